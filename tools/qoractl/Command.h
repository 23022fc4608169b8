#pragma once
// qoractl commands register themselves here; each lives in its own cmd_*.cpp, or in a library
// qoractl links whole (the simulation-side commands, sim/ctl).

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

// In name order, whatever order the registrars ran in.
std::vector<Command>& commands();

struct Registrar {
    explicit Registrar(Command c);
};

// One more form of a command, added by a library apart from it: its alternative in the usage
// text ("machine --from-host [--write FILE]"), its options, and what runs when the trigger
// flag is given. Without the trigger the form's other options are refused ("--write goes with
// --from-host"). The trigger is one of the flags.
struct CommandForm {
    std::string command;
    std::string usage;
    std::string trigger;
    std::vector<std::string> valueOptions;
    std::vector<std::string> flags;
    std::function<int(const Args&, std::ostream& out, std::ostream& err)> run;
};

struct FormRegistrar {
    explicit FormRegistrar(CommandForm f);
};

// Parses the words after the command name; throws UsageError on an option the command does not know.
Args parseArgs(const Command& cmd, const std::vector<std::string>& argv);

}  // namespace qoractl
