#pragma once
// The driver's advanced parameters as its own registry descriptors tell them: one
// descriptor per Ndi\PARAMS subkey, with its kind, limits, default and enum texts.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigIds.h"
#include "config/StoredText.h"
#include "shell/osinfo/OSInfo.h"

namespace qora {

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

// Every parameter string is read back into 128 bytes: a longer value would read back absent.
inline constexpr std::size_t kParamValueMaxBytes = 127;
// A text parameter's value, as the Setting page and the command line take it.
inline constexpr StoredTextRule kParamValueText{kParamValueMaxBytes, config::sid::ValueNotUtf8,
                                                config::sid::ValueControl, config::sid::ValueTooLong};

// A value given as text (stored value or, for an enum, its display text) checked as the
// page would take it. Returns the stored value, or the reason it is refused.
struct ParamCheck {
    std::optional<std::string> value;
    std::string error;
};
ParamCheck CheckParamValue(const ParamDescriptor& d, const std::string& text);

}  // namespace qora
