// qoractl completion: shell completion from the command table itself. The scripts printed
// here only hand the command line to "qoractl completion line", which answers from the
// entries' names, argument grammar, options and their choices, and from the running machine's
// adapters, so a command or option added to the table completes without touching the scripts.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "adapter/AdapterTreeModel.h"
#include "platform/Platform.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Commands.h"

namespace {

using namespace qora;
using Words = std::vector<std::string>;

// Splits a command line as the shell would for completion: blanks separate words, quotes
// and backslashes keep them together. The last word is the one being completed ("" after a
// blank).
Words splitLine(const std::string& line) {
    Words words{""};
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                words.back() += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '\\' && i + 1 < line.size()) {
            words.back() += line[++i];
        } else if (c == ' ' || c == '\t') {
            if (!words.back().empty()) words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    return words;
}

// Each form of the entry's argument grammar as its words.
std::vector<Words> alternatives(const qoractl::Command& cmd) {
    std::vector<Words> alts;
    for (const std::string& form : cmd.forms) {
        std::istringstream in(form);
        alts.emplace_back();
        for (std::string w; in >> w;) alts.back().push_back(w);
    }
    return alts;
}

std::optional<qoractl::Option> optionNamed(const qoractl::Command& cmd, const std::string& name) {
    for (const qoractl::Option& o : qoractl::optionsOf(cmd))
        if (o.name == name) return o;
    return std::nullopt;
}

bool takesValue(const qoractl::Command& cmd, const std::string& name) {
    const auto o = optionNamed(cmd, name);
    return o && !o->value.empty();
}

// The positional words of an alternative: option groups ("[--tab X]") and options with
// their values ("--arp IP") left out.
Words positionals(const qoractl::Command& cmd, const Words& alt) {
    Words out;
    int skipDepth = 0;
    for (std::size_t i = 0; i < alt.size(); ++i) {
        const std::string& w = alt[i];
        int net = 0;
        for (char c : w) net += c == '[' ? 1 : c == ']' ? -1 : 0;
        if (skipDepth > 0) {
            skipDepth += net;
            continue;
        }
        if (w.rfind("[-", 0) == 0) {
            skipDepth = net;
            continue;
        }
        if (w.rfind("--", 0) == 0) {
            if (takesValue(cmd, w)) ++i;
            continue;
        }
        std::string bare = w;
        while (!bare.empty() && (bare.front() == '[' || bare.front() == '(')) bare.erase(0, 1);
        while (!bare.empty() && (bare.back() == ']' || bare.back() == ')')) bare.pop_back();
        if (!bare.empty()) out.push_back(bare);
    }
    return out;
}

bool isLiteral(const std::string& w) {
    for (char c : w)
        if ((c >= 'A' && c <= 'Z') || c == '=' || c == '.') return false;
    return true;
}

Words splitOn(const std::string& text, char sep) {
    Words out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        if (!part.empty()) out.push_back(part);
    return out;
}

// The adapters of the tree as the commands take them: list number, display name, service
// name, and the VLAN items' tree texts.
Words adapterWords() {
    Words out;
    try {
        AdapterTreeModel tree;
        qoractl::readTree(tree);
        int n = 0;
        for (TreeItemId id : tree.adapterIds()) {
            const NicRecord* rec = tree.record(id);
            out.push_back(std::to_string(++n));
            out.push_back(rec->displayName);
            out.push_back(rec->serviceName);
            for (TreeItemId v : tree.vlanIdsOf(id)) out.push_back(tree.item(v)->text);
        }
    } catch (const MachineError&) {
        // No machine to ask (a bad QORA_MACHINE): nothing to offer rather than an error mid-line.
    }
    return out;
}

// The settings "qoractl sim --help" lists, as KEY=VALUES pairs ("pairN" as pair1..pair4).
std::vector<std::pair<std::string, Words>> simSettings() {
    std::vector<std::pair<std::string, Words>> out;
    const qoractl::Command* sim = qoractl::findCommand("sim");
    if (!sim || !sim->moreHelp) return out;
    std::ostringstream help;
    sim->moreHelp(help);
    std::istringstream lines(help.str());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  ", 0) != 0) continue;
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            const std::size_t eq = w.find('=');
            if (eq == std::string::npos || eq == 0) break;
            std::string key = w.substr(0, eq);
            Words values;
            for (const std::string& v : splitOn(w.substr(eq + 1), '|'))
                if (isLiteral(v) && v.find(',') == std::string::npos && v.find('@') == std::string::npos)
                    values.push_back(v);
            if (!key.empty() && key.back() == 'N') {
                key.pop_back();
                for (char n = '1'; n <= '4'; ++n) out.emplace_back(key + n, values);
            } else {
                out.emplace_back(key, values);
            }
        }
    }
    return out;
}

// What a usage word offers at its place.
Words offersOf(const std::string& word) {
    if (word.find("ADAPTER") != std::string::npos) return adapterWords();
    if (word.find("SETTING=VALUE") != std::string::npos) {
        Words keys;
        for (auto& [key, values] : simSettings()) keys.push_back(key + "=");
        return keys;
    }
    if (isLiteral(word)) return splitOn(word, '|');
    return {};
}

Words candidates(Words words) {
    // Leading VAR=VALUE words name the machine to ask, as they will for the command itself.
    while (words.size() > 1 && words[0].find('=') != std::string::npos && words[0].rfind("QORA_", 0) == 0) {
        const std::size_t eq = words[0].find('=');
        ::setenv(words[0].substr(0, eq).c_str(), words[0].substr(eq + 1).c_str(), 1);
        words.erase(words.begin());
    }
    if (words.size() < 2) return {};
    const std::string& cur = words.back();
    if (words.size() == 2) {
        Words names{"--help", "--version", "help"};
        for (const qoractl::Command& c : qoractl::commands()) names.push_back(c.name);
        return names;
    }
    if (words[1] == "help" && words.size() == 3) {
        Words names;
        for (const qoractl::Command& c : qoractl::commands()) names.push_back(c.name);
        return names;
    }
    const qoractl::Command* cmd = qoractl::findCommand(words[1]);
    if (!cmd) return {};
    const std::string& prev = words[words.size() - 2];
    if (const auto o = optionNamed(*cmd, prev); o && !o->value.empty())
        // "--tab general|ieee|others|all": the values the entry lists for it, if any.
        return splitOn(o->choices, o->choices.find(',') != std::string::npos ? ',' : '|');
    if (cur.rfind("-", 0) == 0) {
        Words opts;
        for (const qoractl::Option& o : qoractl::optionsOf(*cmd)) opts.push_back(o.name);
        return opts;
    }
    // The words typed so far in positional places.
    Words typed;
    for (std::size_t i = 2; i + 1 < words.size(); ++i) {
        if (words[i].rfind("--", 0) == 0) {
            if (takesValue(*cmd, words[i])) ++i;
            continue;
        }
        typed.push_back(words[i]);
    }
    // A sim setting's values after its "KEY=".
    if (cmd->name == "sim" && !typed.empty() && cur.find('=') != std::string::npos) {
        const std::string key = cur.substr(0, cur.find('='));
        Words out;
        for (auto& [k, values] : simSettings())
            if (k == key)
                for (const std::string& v : values) out.push_back(k + "=" + v);
        return out;
    }
    Words out;
    for (const Words& alt : alternatives(*cmd)) {
        const Words pos = positionals(*cmd, alt);
        bool matches = true;
        for (std::size_t i = 0; i < typed.size() && i < pos.size() && matches; ++i)
            if (isLiteral(pos[i])) {
                const Words lit = splitOn(pos[i], '|');
                matches = std::find(lit.begin(), lit.end(), typed[i]) != lit.end();
            }
        if (!matches) continue;
        std::string word;
        if (typed.size() < pos.size())
            word = pos[typed.size()];
        else if (!pos.empty() && pos.back().size() > 3 && pos.back().ends_with("..."))
            word = pos.back();
        for (std::string& w : offersOf(word))
            if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(std::move(w));
    }
    return out;
}

const char kBash[] = R"sh(# bash completion for qoractl: candidates come from "qoractl completion line".
_qoractl() {
    local line=${COMP_LINE:0:COMP_POINT} c
    # The word readline replaces ends at the last = or : (word breaks); trim candidates to it.
    local typed=${line##*[[:space:]]}
    local keep=${typed%"${typed##*[=:]}"}
    COMPREPLY=()
    while IFS= read -r c; do
        [[ $c == "$typed"* ]] || continue
        c=${c#"$keep"}
        # Names with blanks or parentheses ("Sales (VLAN ID : 5)") are quoted for the line.
        [[ $c == *[!A-Za-z0-9_.,:=@%+/{}-]* ]] && printf -v c '%q' "$c"
        COMPREPLY+=("$c")
    done < <(command "$1" completion line "$line" 2>/dev/null)
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return 0
}
complete -o default -F _qoractl qoractl
)sh";

const char kZsh[] = R"sh(#compdef qoractl
# zsh completion for qoractl through the bash one (same candidates).
autoload -U +X bashcompinit && bashcompinit
)sh";

const char kFish[] = R"sh(# fish completion for qoractl: candidates come from "qoractl completion line".
complete -c qoractl -f -a '(qoractl completion line (commandline -cp) 2>/dev/null)'
)sh";

int run(const qoractl::Args& args, std::ostream& out, std::ostream&) {
    if (args.positional.empty()) throw qoractl::UsageError{"needs bash, zsh or fish"};
    const std::string& what = args.positional[0];
    if (what == "line") {
        if (args.positional.size() != 2) throw qoractl::UsageError{"line needs the command line as one word"};
        const Words words = splitLine(args.positional[1]);
        for (const std::string& c : candidates(words))
            if (c.rfind(words.back(), 0) == 0) out << c << "\n";
        return 0;
    }
    if (args.positional.size() != 1) throw qoractl::UsageError{"unexpected argument '" + args.positional[1] + "'"};
    if (what == "bash")
        out << kBash;
    else if (what == "zsh")
        out << kZsh << kBash;
    else if (what == "fish")
        out << kFish;
    else
        throw qoractl::UsageError{"no completion for '" + what + "' (bash, zsh or fish)"};
    return 0;
}

}  // namespace

namespace qoractl::cmd {
int completion(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
