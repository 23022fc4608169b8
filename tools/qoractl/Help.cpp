// The texts qoractl makes from its command table (the global help, a command's help, its
// synopsis, "did you mean") and the dispatch of a command line to its entry.
#include <algorithm>
#include <exception>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tools/qoractl/Command.h"

#ifndef QORA_VERSION
#define QORA_VERSION "unknown"
#endif

namespace qoractl {

namespace {

constexpr std::size_t kNameColumn = 19;    // "  watch-addresses  " and the summary after it
constexpr std::size_t kOptionColumn = 24;  // "  --listen [ADDR:]PORT  " and the help after it

std::string padded(std::string s, std::size_t width) {
    if (s.size() + 1 < width)
        s.resize(width, ' ');
    else
        s += "  ";
    return s;
}

// Edits between two words, two letters swapped counting as one ("vlna" is one from "vlan").
// Text broken into lines of at most 80 columns at blanks, each further line indented by indent.
std::string wrapped(const std::string& text, std::size_t indent = 0) {
    std::string out, line;
    std::istringstream words(text);
    for (std::string w; words >> w;) {
        if (!line.empty() && line.size() + 1 + w.size() > 80) {
            out += line + "\n";
            line = std::string(indent, ' ');
        }
        line += (line.empty() || line.back() == ' ' ? "" : " ") + w;
    }
    return out + line + "\n";
}

std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

void unknownCommand(const std::string& name, std::ostream& err) {
    err << "qoractl: unknown command '" << name << "'";
    const std::vector<std::string> near = nearestCommands(name);
    for (std::size_t i = 0; i < near.size(); ++i)
        err << (i == 0 ? "; did you mean " : i + 1 == near.size() ? " or " : ", ") << "'" << near[i] << "'";
    err << (near.empty() ? "" : "?") << "\nRun 'qoractl --help' for the list of commands.\n";
}

}  // namespace

void printSynopsis(const Command& cmd, std::ostream& out) {
    const char* lead = "usage: ";
    for (const std::string& form : cmd.forms) {
        out << lead << "qoractl " << cmd.name << (form.empty() ? "" : " ") << form << "\n";
        lead = "       ";
    }
}

void printCommandHelp(const Command& cmd, std::ostream& out) {
    printSynopsis(cmd, out);
    out << "\n" << cmd.summary << ".\n";
    if (!cmd.details.empty()) out << cmd.details << (cmd.details.back() == '\n' ? "" : "\n");
    if (cmd.moreHelp) cmd.moreHelp(out);
    out << "\noptions:\n";
    for (const Option& o : optionsOf(cmd)) {
        const std::string head = "  " + o.name + (o.value.empty() ? "" : " " + o.value);
        out << padded(head, kOptionColumn) << o.help << "\n";
    }
    if (cmd.needsAdapter)
        out << "\nADAPTER: a number 'qoractl list' shows, a display or service name, or a VLAN's\n"
               "text in the tree.\n";
    out << "\n"
        << wrapped("exit status: " + (cmd.exits.empty() ? "0 success; 1 the system reported a failure" : cmd.exits) +
                       "; 2 usage error.",
                   2);
    if (!cmd.example.empty()) out << "example: " << cmd.example << "\n";
}

void printGlobalHelp(std::ostream& out) {
    out << "usage: qoractl COMMAND [ARGS]     qoractl help COMMAND | COMMAND --help\n"
           "       qoractl --version\n\n"
           "commands:\n";
    for (const Command& c : commands()) out << padded("  " + c.name, kNameColumn) << c.summary << "\n";
    out << "\nThe machine is chosen by QORA_MACHINE and QORA_STATE_DIR.\n"
           "Exit status: 0 success, 1 a failure the system reported, 2 a usage error.\n"
           "See qoractl(1).\n";
}

std::vector<std::string> nearestCommands(const std::string& name) {
    std::vector<std::pair<std::size_t, std::string>> scored;
    for (const Command& c : commands()) {
        const std::size_t d = editDistance(name, c.name);
        const bool prefix = name.size() >= 2 && c.name.rfind(name, 0) == 0;
        if (prefix || d <= (name.size() <= 2 ? 1u : 2u)) scored.emplace_back(prefix ? 0 : d, c.name);
    }
    std::stable_sort(scored.begin(), scored.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& [d, n] : scored)
        if (out.size() < 3) out.push_back(n);
    return out;
}

int dispatch(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    if (words.empty()) {
        printGlobalHelp(err);
        return 2;
    }
    const std::string& name = words[0];
    if (name == "--help" || name == "-h" || (name == "help" && words.size() == 1)) {
        printGlobalHelp(out);
        return 0;
    }
    if (name == "--version" || name == "-V") {
        out << "qoractl " << QORA_VERSION << "\n";
        return 0;
    }
    if (name == "help") {
        if (words.size() > 2) {
            err << "qoractl help: takes one COMMAND\n";
            return 2;
        }
        if (const Command* c = findCommand(words[1])) {
            printCommandHelp(*c, out);
            return 0;
        }
        unknownCommand(words[1], err);
        return 2;
    }
    const Command* c = findCommand(name);
    if (!c) {
        unknownCommand(name, err);
        return 2;
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    // Help first, whatever else the line holds.
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end() ||
        std::find(rest.begin(), rest.end(), "-h") != rest.end()) {
        printCommandHelp(*c, out);
        return 0;
    }
    try {
        return c->run(parseArgs(*c, rest), out, err);
    } catch (const UsageError& e) {
        // Some messages come from the pages' string table already saying "usage:"; once is enough.
        std::string message = e.message;
        if (message.rfind("usage: ", 0) == 0) message.erase(0, 7);
        err << "qoractl " << name << ": " << message << "\n";
        printSynopsis(*c, err);
        err << "Run 'qoractl " << name << " --help' for its options.\n";
        return 2;
    } catch (const qora::MachineError& e) {
        err << "qoractl: cannot load the machine: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << "qoractl " << name << ": " << e.what() << "\n";
        return 1;
    } catch (...) {
        err << "qoractl " << name << ": failed with an unknown exception\n";
        return 1;
    }
}

}  // namespace qoractl
