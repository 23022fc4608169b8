// qoractl's option parsing, apart from the program so other drivers can exercise it.
#include <string>
#include <vector>

#include "tools/qoractl/Command.h"

namespace qoractl {

bool Args::has(const std::string& name) const {
    // This is a linear search over the options in the order given. parseArgs refuses duplicates,
    // so at most one entry matches.
    for (auto& [k, v] : options)
        if (k == name) return true;
    return false;
}

// Returns the matching option's value, which is "" for a flag, or fallback when the option was not
// given.
std::string Args::get(const std::string& name, const std::string& fallback) const {
    for (auto& [k, v] : options)
        if (k == name) return v;
    return fallback;
}

std::vector<Option> optionsOf(const Command& cmd) {
    std::vector<Option> all = cmd.options;
    // --json is accepted only by commands whose entry sets json, while every command takes --help.
    if (cmd.json) all.push_back({"--json", "", "print the result as JSON (keys: qoractl(1))", ""});
    all.push_back({"--help", "", "this help (also -h)", ""});
    return all;
}

Args parseArgs(const Command& cmd, const std::vector<std::string>& argv) {
    const std::vector<Option> known = optionsOf(cmd);
    Args a;
    for (size_t i = 0; i < argv.size(); ++i) {
        // "-h" is renamed before matching, so it goes through exactly the same path as --help,
        // duplicate check included.
        const std::string s = argv[i] == "-h" ? "--help" : argv[i];
        // Only words longer than "--" that start with it are options. "--" alone, "-x" and "-5"
        // fall through as positionals.
        if (s.size() > 2 && s.rfind("--", 0) == 0) {
            const Option* option = nullptr;
            for (const Option& o : known)
                if (o.name == s) option = &o;
            if (!option) {
                // A --json given to a command without json gets its own message, because the
                // option is known to other commands.
                if (s == "--json") throw UsageError{cmd.name + " prints no data: --json does not apply"};
                throw UsageError{"unknown option " + s};
            }
            // Given twice, an option would have one of its values silently ignored.
            if (a.has(s)) throw UsageError{"option " + s + " given more than once"};
            if (!option->value.empty()) {
                // A value-taking option consumes the next word whatever it is: "--times --json"
                // stores "--json" as the value of --times.
                if (i + 1 >= argv.size()) throw UsageError{"option " + s + " needs a value (" + option->value + ")"};
                a.options.emplace_back(s, argv[++i]);
            } else {
                a.options.emplace_back(s, "");
            }
        } else {
            a.positional.push_back(argv[i]);
        }
    }
    return a;
}

}  // namespace qoractl
