#pragma once
// The General page's behaviour without its widgets: the information items, the link, send
// and receive lamps, and the 100-sample traffic chart with its scale, refreshed by timer 257.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adapter/NicRecord.h"
#include "info/AdapterQuery.h"
#include "info/InfoIds.h"

namespace qora {
class SnmpInterfaceTable;
}

namespace qora::info {

enum class Lamp { Link, Send, Receive };

// What the page's widget does for the logic.
class IGeneralHost {
public:
    virtual ~IGeneralHost() = default;
    // Root text (display name), then the item lines ("MAC Address : [..]", ...).
    virtual void setInfoItems(const std::string& root, bool vlan, const std::vector<std::string>& lines) = 0;
    // Link lamp lit steadily or dark, with its tooltip.
    virtual void setLinkLamp(bool lit, const std::string& tooltip) = 0;
    // Send/receive lamp: lit for ms milliseconds (restarting its timer), or put out (ms 0).
    virtual void lightLamp(Lamp lamp, unsigned ms) = 0;
    virtual void setChartCaptions(const std::string& unit, const std::string& fullScale) = 0;
    virtual void pushSample(double sent, double received) = 0;
    virtual void startTimer(unsigned id, unsigned ms) = 0;
    // A command of the main window (the hidden PHY ID command).
    virtual void raiseCommand(unsigned command) = 0;
};

struct GeneralItems {
    std::string macAddress, ipAddress, linkSpeed, duplex;
    std::vector<std::string> lines() const;  // as the page lists them (VLAN lines added by the page)
};

class GeneralPage {
public:
    // IP lookup for a record and its station address; empty result when nothing is known.
    using IpLookup = std::function<std::string(const NicRecord& record, const std::uint8_t mac[6], bool macValid)>;

    GeneralPage(IGeneralHost& host, IAdapterQuery& query = sessionQuery());
    void setIpLookup(IpLookup lookup) { m_ipLookup = std::move(lookup); }

    // The page is shown (first time or again, possibly for another record).
    void initialise(const NicRecord* record);
    void onTimer(unsigned id);
    // Click on the adapter picture; ctrl: the Ctrl key was held.
    void onPictureClicked(bool ctrl);

    // Updates the items from the adapter (also used by qoractl info).
    void updateItems();
    const GeneralItems& items() const { return m_items; }
    bool linkUp() const { return m_linkUp; }
    bool bytesMode() const { return m_bytesMode; }
    std::uint32_t divisor() const { return m_divisor; }
    const std::string& fullScaleCaption() const { return m_fullScale; }

private:
    void configureScale();
    void tick();
    void publishItems();
    double byteSample(std::uint32_t oid, std::uint64_t& previous);
    double frameSample(std::uint32_t oid, std::uint32_t& previous, Lamp lamp);

    IGeneralHost& m_host;
    IAdapterQuery& m_query;
    IpLookup m_ipLookup;
    const NicRecord* m_record = nullptr;
    bool m_initialised = false;
    bool m_linkUp = false;
    bool m_linkLampLit = false;
    bool m_bytesMode = true;
    std::uint32_t m_txBytesOid = 0, m_rxBytesOid = 0;  // the byte counters charted
    std::uint32_t m_divisor = 125000;
    std::string m_fullScale = "100";
    std::uint64_t m_prevTxBytes = 0, m_prevRxBytes = 0;
    std::uint32_t m_prevTxFrames = 0, m_prevRxFrames = 0;
    GeneralItems m_items;
};

// The default IP lookup: the IP-helper list, then the MIB-II interface table when the main
// window has loaded one (table returns nullptr while it has not).
GeneralPage::IpLookup defaultIpLookup();

}  // namespace qora::info
