// qoractl's option parsing, apart from the program so other drivers can exercise it.
#include <string>
#include <vector>

#include "tools/qoractl/Command.h"

namespace qoractl {

bool Args::has(const std::string& name) const {
    for (auto& [k, v] : options)
        if (k == name) return true;
    return false;
}

std::string Args::get(const std::string& name, const std::string& fallback) const {
    for (auto& [k, v] : options)
        if (k == name) return v;
    return fallback;
}

Args parseArgs(const Command& cmd, const std::vector<std::string>& argv) {
    Args a;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& s = argv[i];
        if (s.size() > 2 && s.rfind("--", 0) == 0) {
            bool takesValue = false;
            for (auto& o : cmd.valueOptions) takesValue |= (o == s);
            bool isFlag = false;
            for (auto& o : cmd.flags) isFlag |= (o == s);
            // Given twice, an option would have one of its values silently ignored.
            if ((takesValue || isFlag) && a.has(s)) throw UsageError{"option " + s + " given more than once"};
            if (takesValue) {
                if (i + 1 >= argv.size()) throw UsageError{"option " + s + " needs a value"};
                a.options.emplace_back(s, argv[++i]);
            } else if (isFlag) {
                a.options.emplace_back(s, "");
            } else {
                throw UsageError{"unknown option " + s};
            }
        } else {
            a.positional.push_back(s);
        }
    }
    return a;
}

}  // namespace qoractl
