/*
 * Reads the driver's advanced-parameter descriptors from the Ndi\PARAMS subkeys of an adapter's
 * instance key, converts stored values to display text and back, and keeps the Setting page's edit
 * state. SettingPageCore holds one ParamDescriptor per parameter: currentValue is what the
 * registry holds, and pendingValue is what the user chose but has not applied. Editor events write
 * pendingValue and call relabel, which keeps pendingFlag in step. apply copies pending into
 * current, writes it, can restart the device, and reads everything again. refresh must run first,
 * because the record, the system info and the list all come from it.
 */
#include "config/ParamEditor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "config/DeviceRestart.h"
#include "config/VlanModel.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "resources/StringTable.h"

namespace qora {

namespace {

// ParamOptions skips enum entries whose raw data is larger than this same size, so both read paths
// drop the same values.
constexpr DWORD kRegStringBytes = 128;  // a longer value counts as absent

// Any failed read becomes "", so a missing value and an empty one look the same here and
// everywhere below.
std::string readText(const std::string& key, const std::string& name) {
    std::string out;
    if (!reg::readString(platform().registry(), Hive::LocalMachine, key, name, out, kRegStringBytes)) return {};
    return out;
}

// Whole text as a number in `base`; nullopt otherwise.
std::optional<long> parseIn(const std::string& text, int base) {
    if (text.empty() || (base != 10 && base != 16)) return std::nullopt;
    // strtol sets errno only on overflow, so a value left over from an earlier call would refuse
    // good text.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, base);
    // A non-NUL end means trailing characters, so "12 " or "12k" are refused.
    if (errno || !end || *end) return std::nullopt;
    return v;
}

// Like atoi/strtol in the given base: what the registry holds is taken as far as it is a number.
int leadingNumber(const std::string& text, int base) {
    // An absent registry value arrives as "" and becomes 0, the limit or step of an unset entry.
    if (text.empty()) return 0;
    return static_cast<int>(std::strtol(text.c_str(), nullptr, base == 16 ? 16 : 10));
}

}  // namespace

// An empty result means this system has no instance key, and every caller stops on it.
std::string ParamInstanceKey(const OSInfo& os, std::int32_t instanceNumber) {
    return DriverInstanceKey(os, instanceNumber);
}

// Each subkey name is both the parameter's value name in the instance key and its descriptor; only
// subkeys with a "type" of enum, int or edit become descriptors, kept in enumeration order.
bool ReadParamDescriptors(const OSInfo& os, std::int32_t instanceNumber, std::vector<ParamDescriptor>& out) {
    // Clearing first means a false return leaves an empty list, which refresh relies on.
    out.clear();
    const std::string instanceKey = ParamInstanceKey(os, instanceNumber);
    if (instanceKey.empty()) return false;
    IRegistry& r = platform().registry();
    const std::string root = instanceKey + "\\Ndi\\PARAMS";
    // An adapter without an Ndi\PARAMS key returns false instead of an empty list.
    if (!r.keyExists(Hive::LocalMachine, instanceKey) || !r.keyExists(Hive::LocalMachine, root)) return false;
    std::string name;
    // The loop ends at the first code that is not success, whether that is the end of the subkeys
    // or an error.
    for (DWORD i = 0; r.enumKey(Hive::LocalMachine, root, i, name) == err::Success; ++i) {
        if (name.size() > 260) continue;
        const std::string sub = root + "\\" + name;
        ParamDescriptor d;
        d.name = name;
        // The live value sits in the instance key itself under the subkey's name; it is "" when
        // the value is not set.
        d.currentValue = readText(instanceKey, name);
        const std::string type = readText(sub, "type");
        // A subkey without a "type" value is not treated as a parameter.
        if (type.empty()) continue;
        d.defaultValue = readText(sub, "default");
        d.description = readText(sub, "ParamDesc");
        // The type matches ignoring case, so "Enum" and "INT" are both taken.
        if (iequals(type, "enum")) {
            d.kind = ParamDescriptor::Enum;
            d.optionsKey = sub + "\\enum";
        } else if (iequals(type, "int")) {
            d.kind = ParamDescriptor::Int;
            d.optionsKey = sub;
            const std::string base = readText(sub, "Base");
            // Base itself is read as decimal: "16" gives 16, and an absent Base gives 10.
            d.base = base.empty() ? 10 : leadingNumber(base, 10);
            // The limits are read in the descriptor's base, so with Base "16" a Max of "ff" gives
            // 255; without a Base, "ff" gives 0.
            d.maximum = leadingNumber(readText(sub, "Max"), d.base);
            d.minimum = leadingNumber(readText(sub, "Min"), d.base);
            d.step = leadingNumber(readText(sub, "Step"), d.base);
        } else if (iequals(type, "edit")) {
            d.kind = ParamDescriptor::Edit;
            d.optionsKey = sub;
            // LimitText is decimal, and an absent one gives 0, which CheckParamValue treats as no
            // limit.
            d.textLimit = leadingNumber(readText(sub, "LimitText"), 10);
            const std::string optional = readText(sub, "optional");
            // An absent "optional" counts as 1, so the value may be removed; "0" makes a value
            // required.
            d.optional = optional.empty() ? 1 : leadingNumber(optional, 10);
        } else {
            continue;  // other widths and kinds are not offered
        }
        out.push_back(std::move(d));
    }
    return true;
}

// For an enum, each REG_SZ value under the "enum" key is one option: its name is the stored value
// and its data is the display text. Other value types and data over 128 bytes are skipped; any
// other kind returns an empty list.
std::vector<std::pair<std::string, std::string>> ParamOptions(const ParamDescriptor& d) {
    std::vector<std::pair<std::string, std::string>> out;
    if (d.kind != ParamDescriptor::Enum) return out;
    RegValue v;
    for (DWORD i = 0; platform().registry().enumValue(Hive::LocalMachine, d.optionsKey, i, v) == err::Success; ++i) {
        if (v.type != REG_SZ || v.data.size() > kRegStringBytes) continue;
        std::string text(v.data.begin(), v.data.end());
        // Building from c_str() stops at the first NUL, which drops the terminator that string
        // data carries.
        out.emplace_back(v.name, std::string(text.c_str()));
    }
    return out;
}

// Other kinds are shown as stored. For an enum, the value is looked up as a value name under the
// "enum" key, and an unknown value shows as "".
std::string ParamDisplayOf(const ParamDescriptor& d, const std::string& value) {
    if (d.kind != ParamDescriptor::Enum) return value;
    // An empty value returns at once, so the empty value name is never read.
    if (value.empty()) return {};
    return readText(d.optionsKey, value);
}

// This is the inverse of ParamDisplayOf: the first option whose text matches ignoring case, in
// registry order; "" when none matches.
std::string ParamValueOf(const ParamDescriptor& d, const std::string& display) {
    if (d.kind != ParamDescriptor::Enum) return display;
    for (const auto& [value, text] : ParamOptions(d))
        if (iequals(text, display)) return value;
    return {};
}

// The value is cast to int for %d and to unsigned for %x, in lowercase without a prefix: 255 gives
// "ff", and -1 in base 16 gives "ffffffff".
std::string ParamFormat(const ParamDescriptor& d, long value) {
    char b[32];
    if (d.base == 10) std::snprintf(b, sizeof b, "%d", static_cast<int>(value));
    else if (d.base == 16) std::snprintf(b, sizeof b, "%x", static_cast<unsigned>(value));
    else return {};
    return b;
}

std::optional<long> ParamParse(const ParamDescriptor& d, const std::string& text) { return parseIn(text, d.base); }

// Enum help lists the options, then the default and current values as display text. Int help gives
// the range, with the default and current values as stored. Edit and other kinds get "".
std::string ParamHelpText(const ParamDescriptor& d) {
    std::string help;
    if (d.kind == ParamDescriptor::Enum) {
        help = "Option :\t\t";
        const auto options = ParamOptions(d);
        for (std::size_t k = 0; k < options.size(); ++k) {
            // A break comes before every even index from 2, so five options print as A B, then C
            // D, then E.
            if (k >= 2 && k % 2 == 0) help += "\r\n\t\t";
            help += "[ " + options[k].second + " ] ";
        }
        help += "\r\nFactory default :\t" + ParamDisplayOf(d, d.defaultValue);
        help += "\r\nLast selection :\t" + ParamDisplayOf(d, d.currentValue);
    } else if (d.kind == ParamDescriptor::Int) {
        char range[64];
        // The range prints in decimal even for a base-16 parameter.
        std::snprintf(range, sizeof range, "[ %d ] ~ [ %d ]", d.minimum, d.maximum);
        help = std::string("Range:\t\t") + range + "\r\nFactory default :\t" + d.defaultValue +
               "\r\nLast selection :\t" + d.currentValue;
    }
    return help;
}

// This checks text as the Setting page would take it and returns the stored form, so a caller
// writes only what the page could have written.
ParamCheck CheckParamValue(const ParamDescriptor& d, const std::string& text) {
    ParamCheck c;
    switch (d.kind) {
    case ParamDescriptor::Enum: {
        std::string names;
        for (const auto& [value, display] : ParamOptions(d)) {
            // Both the stored value and the display text are accepted, ignoring case; the stored
            // value is returned either way.
            if (iequals(value, text) || iequals(display, text)) {
                c.value = value;
                return c;
            }
            names += (names.empty() ? "" : ", ") + value + " (" + display + ")";
        }
        // No option matched, so names lists every option as "value (text)".
        c.error = "'" + text + "' is not an option of " + d.name + "; options: " + names;
        return c;
    }
    case ParamDescriptor::Int: {
        auto v = ParamParse(d, text);
        if (!v) {
            c.error = "'" + text + "' is not a whole number" + (d.base == 16 ? " in hexadecimal" : "");
        } else if (*v < d.minimum || *v > d.maximum) {
            char b[96];
            std::snprintf(b, sizeof b, "%ld is outside the range %d to %d", *v, d.minimum, d.maximum);
            c.error = b;
        } else {
            // The stored form is normalised: base 16 "0x1A" becomes "1a", and base 10 "+007"
            // becomes "7".
            c.value = ParamFormat(d, *v);
        }
        return c;
    }
    case ParamDescriptor::Edit:
        if (text.empty() && !d.optional) {
            c.error = d.name + " must have a value";
        } else if (d.textLimit > 0 && text.size() > static_cast<std::size_t>(d.textLimit)) {
            c.error = "'" + text + "' is longer than " + std::to_string(d.textLimit) + " characters";
        } else {
            c.value = text;
        }
        return c;
    }
    c.error = d.name + " cannot be edited";
    return c;
}

// Any nonzero result from Restart counts as success.
bool PlatformSettingHost::restartDevice(NicRecord& record) { return DeviceRestart::Restart(record) != 0; }

MbAnswer PlatformSettingHost::message(const std::string& text, MbIcon icon, MbButtons buttons) {
    constexpr unsigned kStringFrameTitle = 310;
    return platform().ui().messageBox(text, str(kStringFrameTitle), icon, buttons);
}

// The shutdown privilege is adjusted first because the system's reboot request needs it.
void PlatformSettingHost::reboot() {
    constexpr unsigned kExitReboot = 2;  // EWX_REBOOT
    platform().system().adjustShutdownPrivilege();
    platform().system().exitWindows(kExitReboot);
}

// The selection and editor are reset before reading, so on failure the page shows the root, or no
// editor, over an empty list.
bool SettingPageCore::refresh(const NicRecord& record, const OSInfo& os) {
    m_record = record;
    m_os = os;
    m_rootText = record.displayName;
    // Clearing the selection first stops select from clamping an index that belongs to the
    // previous list.
    m_selected = -1;
    m_editor = EditorState{};
    const bool ok = ReadParamDescriptors(os, record.instanceNumber, m_params);
    if (!ok) return false;
    auto order = sortedOrder();
    // The first item in tree order is selected, not index 0.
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

// A pending value shows its display text. A pending removal, where pendingFlag is set and the
// pending value is empty, shows nothing after " : ". Otherwise the current value shows.
std::string SettingPageCore::label(std::size_t i) const {
    const ParamDescriptor& d = m_params[i];
    std::string shown;
    if (!d.pendingValue.empty()) shown = ParamDisplayOf(d, d.pendingValue);
    else if (!d.pendingFlag) shown = ParamDisplayOf(d, d.currentValue);
    return d.description + " : " + shown;
}

// After this runs, pendingValue is empty or differs from current ignoring case, and pendingFlag
// says whether Apply has work to do. For example, current "100" with pending "100" clears both.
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

// Only an Int with a pending value that parses is clamped: with min 1 and max 10, pending "25"
// becomes "10". relabel then clears the pending value if the clamp lands on the current one.
void SettingPageCore::clampPending(std::size_t i) {
    ParamDescriptor& d = m_params[i];
    if (d.kind != ParamDescriptor::Int || d.pendingValue.empty()) return;
    auto v = ParamParse(d, d.pendingValue);
    if (!v) return;
    if (*v > d.maximum) d.pendingValue = ParamFormat(d, d.maximum);
    else if (*v < d.minimum) d.pendingValue = ParamFormat(d, d.minimum);
    relabel(i);
}

void SettingPageCore::select(int index) {
    // The parameter being left is clamped first, so an out-of-range spin value is corrected when
    // the user moves away.
    if (m_selected >= 0 && static_cast<std::size_t>(m_selected) < m_params.size())
        clampPending(static_cast<std::size_t>(m_selected));
    // Any index outside the list selects the root.
    m_selected = (index >= 0 && static_cast<std::size_t>(index) < m_params.size()) ? index : -1;
    showEditor();
}

void SettingPageCore::showEditor() {
    m_editor = EditorState{};
    if (m_selected < 0) {
        // The root editor is shown whenever there are parameters or a root text.
        m_editor.editor = m_params.empty() && m_rootText.empty() ? Editor::None : Editor::Root;
        return;
    }
    const ParamDescriptor& d = m_params[static_cast<std::size_t>(m_selected)];
    m_editor.help = ParamHelpText(d);
    // For an Edit removal the pending value is empty, so this falls back to current; the Edit
    // branch goes by pendingFlag instead.
    const std::string& effective = d.pendingValue.empty() ? d.currentValue : d.pendingValue;
    switch (d.kind) {
    case ParamDescriptor::Enum: {
        m_editor.editor = Editor::Combo;
        const std::string want = ParamDisplayOf(d, effective);
        for (const auto& [value, text] : ParamOptions(d)) {
            // The first option whose text equals the effective display text is selected; with no
            // match, or an empty value, the selection stays -1.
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
        // A value that parses is shown in normal form, so "0A" in base 16 shows as "a"; text that
        // does not parse is shown raw.
        m_editor.text = v ? ParamFormat(d, *v) : effective;
        break;
    }
    case ParamDescriptor::Edit:
        m_editor.editor = Editor::Text;
        m_editor.textLimit = d.textLimit;
        m_editor.radios = d.optional != 0;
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
    // The chosen text is cut to 260 characters and mapped back to a stored value; no match gives
    // "".
    m_params[i].pendingValue = ParamValueOf(m_params[i], text.substr(0, 260));
    relabel(i);
}

bool SettingPageCore::spinChanged(const std::string& text) {
    if (m_selected < 0) return false;
    auto i = static_cast<std::size_t>(m_selected);
    ParamDescriptor& d = m_params[i];
    // Neither the range nor the step is checked here; clampPending does that when the user moves
    // away or applies.
    auto v = parseIn(text, d.base == 16 ? 16 : 10);
    if (!v) return false;
    d.pendingValue = ParamFormat(d, *v);
    relabel(i);
    // The box keeps the typed text, while the pending value holds the normal form.
    m_editor.text = text;
    return true;
}

void SettingPageCore::textChanged(const std::string& text) {
    if (m_selected < 0) return;
    auto i = static_cast<std::size_t>(m_selected);
    // Empty text leaves the pending value empty, which relabel treats as removing a value that
    // exists.
    m_params[i].pendingValue = text;
    relabel(i);
    m_editor.text = text;
    m_editor.notExistSelected = false;
}

void SettingPageCore::valueRadioClicked(const std::string& boxText) { textChanged(boxText); }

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

// Edit parameters are included even when pending is empty, so a pending removal is undone: for
// current "abc" with pending "", pending becomes "abc" and relabel then clears it.
void SettingPageCore::cancel() {
    for (std::size_t i = 0; i < m_params.size(); ++i) {
        ParamDescriptor& d = m_params[i];
        if ((!d.pendingValue.empty() || d.kind == ParamDescriptor::Edit) && d.currentValue != d.pendingValue) {
            d.pendingValue = d.currentValue;
            relabel(i);
        }
        if (d.pendingValue.empty() && d.currentValue.empty()) d.pendingFlag = false;
    }
    showEditor();
}

// A key that cannot be found skips the write with no report. An Edit parameter with an empty value
// is deleted, and every other kind is written as text. On 9x the value also goes to the unnamed
// value of the parameter's PARAMS subkey.
void SettingPageCore::writeValue(const ParamDescriptor& d) {
    IRegistry& r = platform().registry();
    const std::string key = ParamInstanceKey(m_os, m_record.instanceNumber);
    if (key.empty() || !r.keyExists(Hive::LocalMachine, key)) return;  // skipped, nothing shown
    if (d.kind != ParamDescriptor::Edit || !d.currentValue.empty())
        reg::writeString(r, Hive::LocalMachine, key, d.name, d.currentValue);
    else
        r.deleteValue(Hive::LocalMachine, key, d.name);
    if (m_os.isWin9x())
        reg::writeString(r, Hive::LocalMachine, key + "\\Ndi\\PARAMS\\" + d.name, "", d.currentValue);
}

void SettingPageCore::apply(bool restart) {
    for (std::size_t i = 0; i < m_params.size(); ++i) {
        ParamDescriptor& d = m_params[i];
        // Each pending value is clamped before writing, even for parameters that were never left
        // in the tree.
        clampPending(i);
        // An empty pending value means "no change" except for an Edit marked for removal.
        if (d.pendingValue.empty() && !(d.kind == ParamDescriptor::Edit && d.pendingFlag)) continue;
        if (d.currentValue == d.pendingValue) continue;
        d.currentValue = d.pendingValue;
        relabel(i);
        writeValue(d);
    }
    // The index is saved because refresh selects the first item in sorted order; it is restored by
    // index after the list is read again.
    const int selected = m_selected;
    if (restart) {
        // The restart's result is not checked here.
        if (m_os.isWin2000OrLater()) m_host.restartDevice(m_record);
    }
    refresh(m_record, m_os);
    if (selected >= 0 && static_cast<std::size_t>(selected) < m_params.size()) select(selected);
    if (restart && m_os.isWin9x() &&
        m_host.message(str(paramstr::Reboot), MbIcon::Question, MbButtons::YesNo) == MbAnswer::Yes)
        m_host.reboot();
}

}  // namespace qora
