/*
 * Runs the Setting page's edit state for one adapter's parameters, reading descriptors and display
 * texts through the ParamDescriptor functions. refresh loads the list and selects the first item
 * in tree order. Editor events set pending values, with text refused when the registry could not
 * hold it. apply writes the changed values, inside a device restart where there is one, then reads
 * the list again and reports a failed restart through the host.
 */
#include "config/SettingPageCore.h"

#include <algorithm>
#include <numeric>

#include "config/ConfigIds.h"
#include "config/StoredText.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "resources/StringTable.h"

namespace qora {

namespace {

// A descriptor with only its base set lets ParamParse be used for any base 10 or 16.
std::optional<long> parseIn(const std::string& text, int base) {
    if (base != 10 && base != 16) return std::nullopt;
    ParamDescriptor d;
    d.base = base;
    return ParamParse(d, text);
}

}  // namespace

bool SettingPageCore::refresh(const NicRecord& record, const OSInfo& os) {
    m_record = record;
    m_os = os;
    m_rootText = record.displayName;
    m_selected = -1;
    m_editor = EditorState{};
    const bool ok = ReadParamDescriptors(os, record.instanceNumber, m_params);
    if (!ok) return false;
    auto order = sortedOrder();
    select(order.empty() ? -1 : static_cast<int>(order.front()));
    return true;
}

std::vector<std::size_t> SettingPageCore::sortedOrder() const {
    std::vector<std::size_t> order(m_params.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorted by label ignoring case, as the tree inserts them.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return toUpper(m_params[a].description) < toUpper(m_params[b].description);
    });
    return order;
}

std::string SettingPageCore::label(std::size_t i) const {
    const ParamDescriptor& d = m_params[i];
    std::string shown;
    if (!d.pendingValue.empty())
        shown = ParamDisplayOf(d, d.pendingValue);
    else if (!d.pendingFlag)
        shown = ParamDisplayOf(d, d.currentValue);
    return d.description + " : " + shown;
}

// Afterwards an empty pending value means "unchanged" when current is also empty, and "remove"
// otherwise, and pendingFlag marks exactly the entries Apply will act on.
void SettingPageCore::relabel(std::size_t i) {
    ParamDescriptor& d = m_params[i];
    if (!d.pendingValue.empty()) {
        if (iequals(d.pendingValue, d.currentValue)) {
            d.pendingValue.clear();
            d.pendingFlag = false;
        } else {
            d.pendingFlag = true;
        }
    } else {
        d.pendingFlag = !d.currentValue.empty();  // the value is to be removed
    }
}

// With min 1 and max 10, pending "0" becomes "1"; pending text that does not parse is left as it
// is.
void SettingPageCore::clampPending(std::size_t i) {
    ParamDescriptor& d = m_params[i];
    if (d.kind != ParamDescriptor::Int || d.pendingValue.empty()) return;
    auto v = ParamParse(d, d.pendingValue);
    if (!v) return;
    if (*v > d.maximum)
        d.pendingValue = ParamFormat(d, d.maximum);
    else if (*v < d.minimum)
        d.pendingValue = ParamFormat(d, d.minimum);
    relabel(i);
}

void SettingPageCore::select(int index) {
    if (m_selected >= 0 && static_cast<std::size_t>(m_selected) < m_params.size())
        clampPending(static_cast<std::size_t>(m_selected));
    m_selected = (index >= 0 && static_cast<std::size_t>(index) < m_params.size()) ? index : -1;
    showEditor();
}

void SettingPageCore::showEditor() {
    m_editor = EditorState{};
    if (m_selected < 0) {
        m_editor.editor = m_params.empty() && m_rootText.empty() ? Editor::None : Editor::Root;
        return;
    }
    const ParamDescriptor& d = m_params[static_cast<std::size_t>(m_selected)];
    m_editor.help = ParamHelpText(d);
    const std::string& effective = d.pendingValue.empty() ? d.currentValue : d.pendingValue;
    switch (d.kind) {
        case ParamDescriptor::Enum: {
            m_editor.editor = Editor::Combo;
            const std::string want = ParamDisplayOf(d, effective);
            for (const auto& [value, text] : ParamOptions(d)) {
                if (text == want && m_editor.comboSelection < 0 && !want.empty())
                    m_editor.comboSelection = static_cast<int>(m_editor.comboItems.size());
                m_editor.comboItems.push_back(text);
            }
            break;
        }
        case ParamDescriptor::Int: {
            m_editor.editor = Editor::Spin;
            m_editor.spinMin = d.minimum;
            m_editor.spinMax = d.maximum;
            m_editor.spinBase = d.base;
            auto v = ParamParse(d, effective);
            m_editor.text = v ? ParamFormat(d, *v) : effective;
            break;
        }
        case ParamDescriptor::Edit:
            m_editor.editor = Editor::Text;
            // The box takes no more than a value can hold and still be read back.
            m_editor.textLimit = d.textLimit > 0 && static_cast<std::size_t>(d.textLimit) < kParamValueMaxBytes
                                     ? d.textLimit
                                     : static_cast<int>(kParamValueMaxBytes);
            m_editor.radios = d.optional != 0;
            // A pending removal has an empty pending value, so pendingFlag decides which value the
            // box shows.
            if (!d.pendingFlag) {
                m_editor.text = d.currentValue;
                m_editor.notExistSelected = m_editor.radios && d.currentValue.empty();
            } else {
                m_editor.text = d.pendingValue;
                m_editor.notExistSelected = d.pendingValue.empty();
            }
            break;
    }
}

void SettingPageCore::comboChanged(const std::string& text) {
    if (m_selected < 0) return;
    auto i = static_cast<std::size_t>(m_selected);
    m_params[i].pendingValue = ParamValueOf(m_params[i], text.substr(0, 260));
    relabel(i);
}

bool SettingPageCore::spinChanged(const std::string& text) {
    if (m_selected < 0) return false;
    auto i = static_cast<std::size_t>(m_selected);
    ParamDescriptor& d = m_params[i];
    auto v = parseIn(text, d.base == 16 ? 16 : 10);
    if (!v) return false;
    d.pendingValue = ParamFormat(d, *v);
    relabel(i);
    m_editor.text = text;
    return true;
}

// Returns false when the text was refused; the message is shown and the pending value and box text
// stay unchanged.
bool SettingPageCore::textChanged(const std::string& text) {
    if (m_selected < 0) return false;
    auto i = static_cast<std::size_t>(m_selected);
    // Characters of several bytes can pass the box's limit in bytes: the value keeps whole
    // characters up to what can be read back.
    const std::string kept = CutAtCharacter(text, kParamValueMaxBytes);
    // What the registry cannot keep is refused as the command line refuses it: the value
    // stays as it was.
    if (const std::string problem = StoredTextError(kept, kParamValueText); !problem.empty()) {
        m_host.message(problem, MbIcon::Exclamation, MbButtons::Ok);
        return false;
    }
    m_params[i].pendingValue = kept;
    relabel(i);
    m_editor.text = kept;
    m_editor.notExistSelected = false;
    return true;
}

bool SettingPageCore::valueRadioClicked(const std::string& boxText) {
    return textChanged(boxText);
}

void SettingPageCore::notExistClicked() {
    if (m_selected < 0) return;
    auto i = static_cast<std::size_t>(m_selected);
    m_params[i].pendingValue.clear();
    relabel(i);
    m_editor.notExistSelected = true;
}

bool SettingPageCore::applyEnabled() const {
    return std::any_of(m_params.begin(), m_params.end(), [](const ParamDescriptor& d) { return d.pendingFlag; });
}

bool SettingPageCore::defaultEnabled() const {
    return std::any_of(m_params.begin(), m_params.end(), [](const ParamDescriptor& d) {
        const std::string& effective = d.pendingValue.empty() ? d.currentValue : d.pendingValue;
        return !iequals(effective, d.defaultValue);
    });
}

void SettingPageCore::resetToDefaults() {
    for (std::size_t i = 0; i < m_params.size(); ++i) {
        ParamDescriptor& d = m_params[i];
        const std::string& effective = d.pendingValue.empty() ? d.currentValue : d.pendingValue;
        if (iequals(effective, d.defaultValue)) continue;
        d.pendingValue = d.defaultValue;
        relabel(i);
    }
    showEditor();
}

void SettingPageCore::cancel() {
    for (std::size_t i = 0; i < m_params.size(); ++i) {
        ParamDescriptor& d = m_params[i];
        // Edit entries are included so a pending removal, with an empty pending value, is turned
        // back into the current value.
        if ((!d.pendingValue.empty() || d.kind == ParamDescriptor::Edit) && d.currentValue != d.pendingValue) {
            d.pendingValue = d.currentValue;
            relabel(i);
        }
        // An entry with nothing on either side is no longer flagged as changed.
        if (d.pendingValue.empty() && d.currentValue.empty()) d.pendingFlag = false;
    }
    showEditor();
}

void SettingPageCore::writeValue(const ParamDescriptor& d) {
    IRegistry& r = platform().registry();
    const std::string key = ParamInstanceKey(m_os, m_record.instanceNumber);
    // On 9x the value is also stored as the unnamed value of the parameter's PARAMS subkey.
    if (key.empty() || !r.keyExists(Hive::LocalMachine, key)) return;  // skipped, nothing shown
    if (d.kind != ParamDescriptor::Edit || !d.currentValue.empty())
        reg::writeString(r, Hive::LocalMachine, key, d.name, d.currentValue);
    else
        r.deleteValue(Hive::LocalMachine, key, d.name);
    if (m_os.isWin9x()) reg::writeString(r, Hive::LocalMachine, key + "\\Ndi\\PARAMS\\" + d.name, "", d.currentValue);
}

void SettingPageCore::apply(bool restart) {
    // current is updated for every changed entry before anything is written, so write only reads
    // the finished values.
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < m_params.size(); ++i) {
        ParamDescriptor& d = m_params[i];
        clampPending(i);
        if (d.pendingValue.empty() && !(d.kind == ParamDescriptor::Edit && d.pendingFlag)) continue;
        if (d.currentValue == d.pendingValue) continue;
        d.currentValue = d.pendingValue;
        relabel(i);
        // Indexes are kept so write can run later, inside the restart.
        changed.push_back(i);
    }
    auto write = [&] {
        for (std::size_t i : changed) writeValue(m_params[i]);
    };
    const int selected = m_selected;
    bool restartFailed = false;
    // With a restart the values are written while the device is stopped: its restart is on
    // record before any value changes, so a value written is applied, now or at the next opening.
    if (restart && m_os.isWin2000OrLater())
        restartFailed = !m_host.restartDeviceWith(m_record, write);
    else
        write();
    // refresh reads the list again before the failure message, so the page already shows what the
    // registry holds.
    refresh(m_record, m_os);
    if (restartFailed) {
        std::string text = str(config::sid::RestartFailed);
        const std::string why = m_host.restartFailure();
        // Only the first "%s" is replaced, with "?" when the host gave no reason.
        if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, why.empty() ? "?" : why);
        m_host.message(text, MbIcon::Error, MbButtons::Ok);
    }
    // The same index is selected again, which assumes the registry lists the parameters in the
    // same order.
    if (selected >= 0 && static_cast<std::size_t>(selected) < m_params.size()) select(selected);
    // A reboot is offered only on 9x, and only when a restart was asked for.
    if (restart && m_os.isWin9x() &&
        m_host.message(str(config::sid::Reboot), MbIcon::Question, MbButtons::YesNo) == MbAnswer::Yes)
        m_host.reboot();
}

}  // namespace qora
