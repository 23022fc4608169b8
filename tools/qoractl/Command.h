#pragma once
// qoractl's command table: one entry per command says everything about it (what it does, its
// argument grammar, its options with their help, whether it takes an adapter or answers
// --json, its exit codes, an example). The help texts, the argument checks, "did you mean"
// and shell completion are all made from the entries. The entries of qoractl's own commands
// are in CommandTable.cpp; a library qoractl links whole (the simulation-side commands,
// sim/ctl) adds its entries to the same table with a Registrar.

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

// Thrown by a command for bad arguments: qoractl prints the message and the command's
// synopsis, exits 2.
struct UsageError {
    std::string message;
};

struct Option {
    std::string name;     // "--count"
    std::string value;    // what it takes, "N"; empty for a flag
    std::string help;     // one line
    std::string choices;  // the values it offers, "general|ieee|others|all" (a list: "mac,phy,...")
};

using Run = std::function<int(const Args&, std::ostream& out, std::ostream& err)>;

struct Command {
    std::string name;
    std::string summary;             // one line of the global help, at most 56 characters
    std::vector<std::string> forms;  // argument grammar, one line per form, without "qoractl NAME"
    std::vector<Option> options;     // --json and --help are added from the flags below
    bool needsAdapter = false;       // its first word (or its forms' ADAPTER) names an adapter
    bool json = false;               // answers --json (with data on standard output)
    std::string details;             // more lines of the command's help (may be empty)
    std::string exits;               // what 0 and 1 mean for it (2 is always a usage error)
    std::string example;             // one command line
    Run run;
    // Lines the command adds to its help at run time (the simulation's settings); may be empty.
    std::function<void(std::ostream&)> moreHelp;
};

// Every command, in name order.
const std::vector<Command>& commands();
const Command* findCommand(const std::string& name);

// Adds one entry (a library's own command) to the table.
struct Registrar {
    explicit Registrar(Command c);
};

// One more form of a command, added by a library apart from it (the "--from-host" form of
// "machine"): its synopsis line and options go into the command's entry, and when the trigger
// option is given its run runs. Without the trigger the form's other options are refused.
struct CommandForm {
    std::string command;
    std::string form;
    std::string trigger;
    std::vector<Option> options;
    Run run;
};

struct FormRegistrar {
    explicit FormRegistrar(CommandForm f);
};

// The options a command takes, --json and --help included.
std::vector<Option> optionsOf(const Command& cmd);

// Parses the words after the command name; throws UsageError on an option the command does not
// know ("-h" reads as --help).
Args parseArgs(const Command& cmd, const std::vector<std::string>& argv);

// Texts made from an entry.
void printCommandHelp(const Command& cmd, std::ostream& out);
void printSynopsis(const Command& cmd, std::ostream& out);  // "usage: qoractl ..." lines
void printGlobalHelp(std::ostream& out);
// The command names nearest to a mistyped one (at most 3), for "did you mean".
std::vector<std::string> nearestCommands(const std::string& name);

// Runs qoractl with its words (argv without the program name); what main does.
int dispatch(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace qoractl
