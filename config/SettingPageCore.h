#pragma once
// The Setting page's logic: pending values, the three editors, Default / Cancel / Apply.
// Toolkit-free: the page widget shows what SettingPageCore says and forwards its
// controls' events.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "adapter/NicRecord.h"
#include "config/ParamDescriptor.h"
#include "platform/UserInteraction.h"
#include "shell/osinfo/OSInfo.h"

namespace qora {

class ISettingPageHost {
public:
    virtual ~ISettingPageHost() = default;
    virtual bool restartDevice(NicRecord& record) = 0;
    // Restarts the device with change made while it is stopped, so that the change is applied
    // by the restart or, when the program dies on the way, by the next opening of the machine.
    // False when the restart failed; change has run unless the device could not be reached.
    virtual bool restartDeviceWith(NicRecord& record, const std::function<void()>& change) {
        change();
        return restartDevice(record);
    }
    // Why the last restart failed, in the words of the device or its driver; empty when unknown.
    virtual std::string restartFailure() const { return {}; }
    virtual MbAnswer message(const std::string& text, MbIcon icon, MbButtons buttons) = 0;
    virtual void reboot() = 0;
};

class SettingPageCore {
public:
    enum class Editor { None, Root, Combo, Spin, Text };
    struct EditorState {
        Editor editor = Editor::None;
        std::vector<std::string> comboItems;
        int comboSelection = -1;
        int spinMin = 0, spinMax = 0, spinBase = 10;
        std::string text;     // spin box or text box
        bool radios = false;  // optional edit: the two radio buttons shown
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
    // False when the text is refused (a control character, say): the refusal is shown and the
    // value stays as it was (editor().text).
    bool textChanged(const std::string& text);
    bool valueRadioClicked(const std::string& boxText);
    void notExistClicked();

    bool applyEnabled() const;
    bool cancelEnabled() const { return applyEnabled(); }
    bool defaultEnabled() const;

    void resetToDefaults();
    void cancel();
    // Writes the changed values, restarts the device (2000 and later) or offers a reboot
    // (9x), then reads the descriptors again. restart = false leaves the device alone. A
    // restart that fails is reported (what was refused keeps its old value after the refresh).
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
