#pragma once
// The wake-up page's logic: which inputs each packet type shows, and one send per click
// (validate, play the animation, build the frame, put it on the current adapter).

#include <cstdint>
#include <string>

#include "remote/WakeUpFrames.h"

namespace qora {

class SnmpInterfaceTable;
struct NicRecord;

// What the page's widget does for its logic.
class IWakeUpHost {
public:
    virtual ~IWakeUpHost() = default;
    // An input error: the text's message box with the exclamation icon and OK.
    virtual void showInputError(unsigned messageId) = 0;
    // Plays the send animation once.
    virtual void playAnimation() = 0;
};

struct WakeUpLayout {
    int enabledButton = 0;  // control id of the one enabled send button
    bool macShown = false, ipShown = false, nameShown = false;
    int focus = 0;  // control id that takes the focus
};

WakeUpLayout wakeUpLayoutFor(wake::PacketType type);

// Result of one send.
struct WakeUpResult {
    int code = wake::Ok;  // validation code; Ok when a frame was built
    bool sent = false;    // the driver took the frame (or completed it within 1000 ms)
    wake::Frame frame;    // the frame built, when code is Ok
};

class WakeUpPageCore {
public:
    WakeUpPageCore(IWakeUpHost& host, NicRecord& record) : m_host(host), m_record(record) {}

    wake::PacketType type() const { return m_type; }
    void setType(wake::PacketType type) { m_type = type; }

    // One click of a send button: on the current adapter (AdapterSession), which must be
    // the record's. secureOn: password bytes for a Magic Packet (not on the page).
    WakeUpResult send(wake::PacketType type, const wake::Inputs& inputs, const std::string& secureOn = {});

private:
    IWakeUpHost& m_host;
    NicRecord& m_record;
    wake::PacketType m_type = wake::PacketType::Magic;
};

// Hands a frame to the current adapter: W32N_PacketSend, and when the driver answers "I/O
// pending", up to 1000 ms for its completion. True when the frame went out.
bool sendOnCurrentAdapter(const wake::Frame& frame);

}  // namespace qora
