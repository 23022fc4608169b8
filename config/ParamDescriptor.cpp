/*
 * Reads the configurable parameters of a driver instance from the registry's Ndi\PARAMS subkeys
 * into ParamDescriptor entries, and converts values between their stored form, their display text
 * and what a user types. ReadParamDescriptors fills the list; each function after it takes one
 * descriptor and, for the enum kind, reads the options again from optionsKey on every call.
 * CheckParamValue validates typed text according to the kind and returns either the value to store
 * or an error message.
 */
#include "config/ParamDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "config/ConfigIds.h"
#include "config/StoredText.h"
#include "config/VlanModel.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "resources/StringTable.h"

namespace qora {

namespace {

// Passed to readString as the size limit; readText then yields empty, the same as for a missing
// value.
constexpr DWORD kRegStringBytes = 128;  // a longer value counts as absent

std::string readText(const std::string& key, const std::string& name) {
    std::string out;
    if (!reg::readString(platform().registry(), Hive::LocalMachine, key, name, out, kRegStringBytes)) return {};
    return out;
}

// Whole text as a number in `base`; nullopt otherwise.
std::optional<long> parseIn(const std::string& text, int base) {
    // Only bases 10 and 16 are accepted, and the whole text must parse: "1A" in base 16 gives 26,
    // while "12x" fails because end stops at the x; errno catches values out of the range of long.
    if (text.empty() || (base != 10 && base != 16)) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, base);
    if (errno || !end || *end) return std::nullopt;
    return v;
}

// Like atoi/strtol in the given base: what the registry holds is taken as far as it is a number.
int leadingNumber(const std::string& text, int base) {
    // Reads as far as a number goes: "12x" gives 12, and "" or "x" gives 0.
    if (text.empty()) return 0;
    return static_cast<int>(std::strtol(text.c_str(), nullptr, base == 16 ? 16 : 10));
}

}  // namespace

std::string ParamInstanceKey(const OSInfo& os, std::int32_t instanceNumber) {
    return DriverInstanceKey(os, instanceNumber);
}

bool ReadParamDescriptors(const OSInfo& os, std::int32_t instanceNumber, std::vector<ParamDescriptor>& out) {
    out.clear();
    const std::string instanceKey = ParamInstanceKey(os, instanceNumber);
    // An empty instance key means there is no such instance; the result is false with out left
    // empty.
    if (instanceKey.empty()) return false;
    IRegistry& r = platform().registry();
    const std::string root = instanceKey + "\\Ndi\\PARAMS";
    if (!r.keyExists(Hive::LocalMachine, instanceKey) || !r.keyExists(Hive::LocalMachine, root)) return false;
    std::string name;
    for (DWORD i = 0; r.enumKey(Hive::LocalMachine, root, i, name) == err::Success; ++i) {
        // Parameter names longer than 260 characters are skipped.
        if (name.size() > 260) continue;
        const std::string sub = root + "\\" + name;
        ParamDescriptor d;
        d.name = name;
        // The current value sits in the instance key itself, under the parameter's name, and is
        // empty when not set.
        d.currentValue = readText(instanceKey, name);
        const std::string type = readText(sub, "type");
        // A subkey without a type is not a parameter and is skipped.
        if (type.empty()) continue;
        d.defaultValue = readText(sub, "default");
        d.description = readText(sub, "ParamDesc");
        if (iequals(type, "enum")) {
            d.kind = ParamDescriptor::Enum;
            d.optionsKey = sub + "\\enum";
        } else if (iequals(type, "int")) {
            d.kind = ParamDescriptor::Int;
            d.optionsKey = sub;
            const std::string base = readText(sub, "Base");
            // Base is read as decimal and defaults to 10; Max, Min and Step are then read in that
            // base, so Base "16" with Max "ff" gives 255.
            d.base = base.empty() ? 10 : leadingNumber(base, 10);
            d.maximum = leadingNumber(readText(sub, "Max"), d.base);
            d.minimum = leadingNumber(readText(sub, "Min"), d.base);
            d.step = leadingNumber(readText(sub, "Step"), d.base);
        } else if (iequals(type, "edit")) {
            d.kind = ParamDescriptor::Edit;
            d.optionsKey = sub;
            d.textLimit = leadingNumber(readText(sub, "LimitText"), 10);
            const std::string optional = readText(sub, "optional");
            // A missing optional value counts as 1; "0" makes a value required.
            d.optional = optional.empty() ? 1 : leadingNumber(optional, 10);
        } else {
            continue;  // other widths and kinds are not offered
        }
        out.push_back(std::move(d));
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> ParamOptions(const ParamDescriptor& d) {
    std::vector<std::pair<std::string, std::string>> out;
    if (d.kind != ParamDescriptor::Enum) return out;
    RegValue v;
    for (DWORD i = 0; platform().registry().enumValue(Hive::LocalMachine, d.optionsKey, i, v) == err::Success; ++i) {
        // The value name is the stored value and its data is the display text; values that are not
        // strings, or are longer than 128 bytes, are skipped.
        if (v.type != REG_SZ || v.data.size() > kRegStringBytes) continue;
        std::string text(v.data.begin(), v.data.end());
        // Building from c_str cuts the text at its first NUL, which drops the stored terminator.
        out.emplace_back(v.name, std::string(text.c_str()));
    }
    return out;
}

std::string ParamDisplayOf(const ParamDescriptor& d, const std::string& value) {
    if (d.kind != ParamDescriptor::Enum) return value;
    if (value.empty()) return {};
    // The display text is the value under optionsKey whose name is the stored value; an unknown
    // value gives empty.
    return readText(d.optionsKey, value);
}

std::string ParamValueOf(const ParamDescriptor& d, const std::string& display) {
    if (d.kind != ParamDescriptor::Enum) return display;
    // The comparison ignores case, the first matching option wins, and no match gives empty.
    for (const auto& [value, text] : ParamOptions(d))
        if (iequals(text, display)) return value;
    return {};
}

std::string ParamFormat(const ParamDescriptor& d, long value) {
    char b[32];
    // Hexadecimal comes out in lower case with no prefix (255 becomes "ff"); any base other than
    // 10 or 16 gives empty text.
    if (d.base == 10)
        std::snprintf(b, sizeof b, "%d", static_cast<int>(value));
    else if (d.base == 16)
        std::snprintf(b, sizeof b, "%x", static_cast<unsigned>(value));
    else
        return {};
    return b;
}

std::optional<long> ParamParse(const ParamDescriptor& d, const std::string& text) {
    return parseIn(text, d.base);
}

std::string ParamHelpText(const ParamDescriptor& d) {
    std::string help;
    if (d.kind == ParamDescriptor::Enum) {
        help = "Option :\t\t";
        const auto options = ParamOptions(d);
        for (std::size_t k = 0; k < options.size(); ++k) {
            // Two options per line: a break is inserted before the third, the fifth, and so on.
            if (k >= 2 && k % 2 == 0) help += "\r\n\t\t";
            help += "[ " + options[k].second + " ] ";
        }
        help += "\r\nFactory default :\t" + ParamDisplayOf(d, d.defaultValue);
        help += "\r\nLast selection :\t" + ParamDisplayOf(d, d.currentValue);
    } else if (d.kind == ParamDescriptor::Int) {
        char range[64];
        std::snprintf(range, sizeof range, "[ %d ] ~ [ %d ]", d.minimum, d.maximum);
        help = std::string("Range:\t\t") + range + "\r\nFactory default :\t" + d.defaultValue +
               "\r\nLast selection :\t" + d.currentValue;
    }
    return help;
}

ParamCheck CheckParamValue(const ParamDescriptor& d, const std::string& text) {
    ParamCheck c;
    switch (d.kind) {
        case ParamDescriptor::Enum: {
            std::string names;
            for (const auto& [value, display] : ParamOptions(d)) {
                // Either the stored value or its display text is accepted, ignoring case, and the
                // stored value is returned; on failure every option is listed as "value
                // (display)".
                if (iequals(value, text) || iequals(display, text)) {
                    c.value = value;
                    return c;
                }
                names += (names.empty() ? "" : ", ") + value + " (" + display + ")";
            }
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
                // The stored value is normalised, so in base 10 "007" is stored as "7".
                c.value = ParamFormat(d, *v);
            }
            return c;
        }
        case ParamDescriptor::Edit:
            // The stored-text check runs first, then the required check, then the length limit; a
            // textLimit of 0 or less means no limit, and the length is counted in bytes.
            if (std::string problem = StoredTextError(text, kParamValueText); !problem.empty()) {
                c.error = std::move(problem);
            } else if (text.empty() && !d.optional) {
                c.error = d.name + " must have a value";
            } else if (d.textLimit > 0 && text.size() > static_cast<std::size_t>(d.textLimit)) {
                c.error = "'" + text + "' is longer than " + std::to_string(d.textLimit) + " characters";
            } else {
                c.value = text;
            }
            return c;
    }
    // Reached only by a kind other than the three handled above.
    c.error = d.name + " cannot be edited";
    return c;
}

}  // namespace qora
