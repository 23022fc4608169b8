#pragma once
// qoractl commands register themselves here; each lives in its own cmd_*.cpp.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace qoractl {

struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // "--name" -> value ("" for flags)
    bool has(const std::string& name) const;
    std::string get(const std::string& name, const std::string& fallback = {}) const;
};

// Thrown by a command for bad arguments: qoractl prints the message and the usage, exits 2.
struct UsageError {
    std::string message;
};

struct Command {
    std::string name;
    std::string usage;                      // one line: "list [--all] [--json]"
    std::vector<std::string> valueOptions;  // options that take a value, e.g. "--count"
    std::vector<std::string> flags;         // options without a value, e.g. "--json"
    std::function<int(const Args&, std::ostream& out, std::ostream& err)> run;
};

std::vector<Command>& commands();

struct Registrar {
    explicit Registrar(Command c) { commands().push_back(std::move(c)); }
};

// Parses the words after the command name; throws UsageError on an option the command does not know.
Args parseArgs(const Command& cmd, const std::vector<std::string>& argv);

}  // namespace qoractl
