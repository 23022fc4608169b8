#pragma once
// The driver's advanced parameters: descriptors read from the instance key's Ndi\PARAMS
// subkeys, their display texts, and the Setting page's logic (pending values, the three
// editors, Default / Cancel / Apply). Toolkit-free: the page widget shows what
// SettingPageCore says and forwards its controls' events.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adapter/NicRecord.h"
#include "platform/UserInteraction.h"
#include "shell/OSInfo.h"

namespace qora {

namespace paramstr {
inline constexpr unsigned Reboot = 509, Setting = 631, NotExist = 650, Default = 777, Cancel = 778, Apply = 779,
                          DefaultTip = 1062, ApplyTip = 1063, CancelTip = 1064;
}

struct ParamDescriptor {
    enum Kind { Enum = 1, Int = 2, Edit = 3 };
    int kind = 0;
    std::string optionsKey;  // enum: the "enum" key; int/edit: the parameter's subkey
    std::string description, name, defaultValue, currentValue, pendingValue;
    int base = 0, maximum = 0, minimum = 0, step = 0;
    int optional = 1, textLimit = 0;
    bool pendingFlag = false;
};

// The instance key path and the descriptor root ("" when the system is of neither family).
std::string ParamInstanceKey(const OSInfo& os, std::int32_t instanceNumber);
// Reads every accepted descriptor in enumeration order. False when the instance key or its
// Ndi\PARAMS key cannot be opened (or the system is of neither family).
bool ReadParamDescriptors(const OSInfo& os, std::int32_t instanceNumber, std::vector<ParamDescriptor>& out);

// Enum options (stored value, display text) in registry order.
std::vector<std::pair<std::string, std::string>> ParamOptions(const ParamDescriptor& d);
std::string ParamDisplayOf(const ParamDescriptor& d, const std::string& value);
std::string ParamValueOf(const ParamDescriptor& d, const std::string& display);
// "%d" or "%x" of a number in the descriptor's base; "" for another base.
std::string ParamFormat(const ParamDescriptor& d, long value);
// The number in the descriptor's base; nullopt when the text is not one.
std::optional<long> ParamParse(const ParamDescriptor& d, const std::string& text);
// The help text of the selected parameter.
std::string ParamHelpText(const ParamDescriptor& d);

// A value given as text (stored value or, for an enum, its display text) checked as the
// page would take it. Returns the stored value, or the reason it is refused.
struct ParamCheck {
    std::optional<std::string> value;
    std::string error;
};
ParamCheck CheckParamValue(const ParamDescriptor& d, const std::string& text);

class ISettingPageHost {
public:
    virtual ~ISettingPageHost() = default;
    virtual bool restartDevice(NicRecord& record) = 0;
    virtual MbAnswer message(const std::string& text, MbIcon icon, MbButtons buttons) = 0;
    virtual void reboot() = 0;
};

// Restarts through the device-setup library, asks through the platform's message boxes,
// reboots through the system's exit request.
class PlatformSettingHost : public ISettingPageHost {
public:
    bool restartDevice(NicRecord& record) override;
    MbAnswer message(const std::string& text, MbIcon icon, MbButtons buttons) override;
    void reboot() override;
};

class SettingPageCore {
public:
    enum class Editor { None, Root, Combo, Spin, Text };
    struct EditorState {
        Editor editor = Editor::None;
        std::vector<std::string> comboItems;
        int comboSelection = -1;
        int spinMin = 0, spinMax = 0, spinBase = 10;
        std::string text;           // spin box or text box
        bool radios = false;        // optional edit: the two radio buttons shown
        bool notExistSelected = false;
        int textLimit = 0;
        std::string help;
    };

    explicit SettingPageCore(ISettingPageHost& host) : m_host(host) {}

    // Reads the descriptors of the record's adapter. False when they cannot be read (the
    // list is then empty).
    bool refresh(const NicRecord& record, const OSInfo& os);
    const std::vector<ParamDescriptor>& params() const { return m_params; }
    const std::string& rootText() const { return m_rootText; }
    // Items in tree order (sorted by label); index into params().
    std::vector<std::size_t> sortedOrder() const;
    std::string label(std::size_t i) const;
    bool changedIcon(std::size_t i) const { return m_params[i].pendingFlag; }

    // -1 selects the root.
    void select(int index);
    int selected() const { return m_selected; }
    const EditorState& editor() const { return m_editor; }

    void comboChanged(const std::string& text);
    // False when the text is not an integer (the value is not taken).
    bool spinChanged(const std::string& text);
    void textChanged(const std::string& text);
    void valueRadioClicked(const std::string& boxText);
    void notExistClicked();

    bool applyEnabled() const;
    bool cancelEnabled() const { return applyEnabled(); }
    bool defaultEnabled() const;

    void resetToDefaults();
    void cancel();
    // Writes the changed values, restarts the device (2000 and later) or offers a reboot
    // (9x), then reads the descriptors again. restart = false leaves the device alone.
    void apply(bool restart = true);

private:
    void relabel(std::size_t i);
    void clampPending(std::size_t i);
    void showEditor();
    void writeValue(const ParamDescriptor& d);

    ISettingPageHost& m_host;
    NicRecord m_record;
    OSInfo m_os;
    std::string m_rootText;
    std::vector<ParamDescriptor> m_params;
    int m_selected = -1;
    EditorState m_editor;
};

}  // namespace qora
