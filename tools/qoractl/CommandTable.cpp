// qoractl's command table. Each entry is the whole description of one command: what --help,
// "qoractl help", the global help, completion and the manual page's check are made from.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tools/qoractl/Commands.h"

namespace qoractl {

namespace {

// The entries use designated initializers, so any field left out keeps the Command default: no
// options, needsAdapter and json false, and empty details, exits and moreHelp. Each run names a
// cmd:: function; this table only points at it. Every option offered here must also appear in the
// entry's forms text, since parseArgs accepts only what options (plus --json and --help) lists.
std::vector<Command> ownCommands() {
    // The entries are written in name order, but table() sorts them anyway, so a new entry may go
    // anywhere in this list. A choices string such as "general|ieee|others|all" sits beside the
    // help text that names the same values, so changing one means changing the other.
    return {
        {.name = "cable",
         .summary = "Link and cable analysis of a gigabit copper adapter",
         .forms = {"ADAPTER [--link] [--loss] [--summary] [--plot FILE.png] [--json]",
                   "ADAPTER --termination [--json]"},
         .options = {{"--link", "", "link analysis: SNR margins, error rates, termination", ""},
                     {"--loss", "", "cable analysis: loss curves against their limits", ""},
                     {"--summary", "", "the analysis summary (the default)", ""},
                     {"--plot", "FILE.png", "draw the loss curves into a picture", ""},
                     {"--termination", "", "the PHY's cable test alone, whatever the link", ""}},
         .needsAdapter = true,
         .json = true,
         .details = "The link drops while the termination test runs.",
         .exits = "0 every limit met (every pair terminated); 1 a limit missed or not measured",
         .example = "qoractl cable 2 --summary",
         .run = cmd::cable},
        {.name = "completion",
         .summary = "Shell completion script for bash, zsh or fish",
         .forms = {"bash|zsh|fish", "line LINE"},
         .details = "'completion line LINE' prints the candidates for LINE (what the scripts ask).",
         .exits = "0 the script was printed",
         .example = "source <(qoractl completion bash)",
         .run = cmd::completion},
        {.name = "details",
         .summary = "NIC Details: device properties or the PCI header",
         .forms = {"ADAPTER [--json]"},
         .needsAdapter = true,
         .json = true,
         .example = "qoractl details 1",
         .run = cmd::details},
        {.name = "diag",
         .summary = "Hardware self-tests of an adapter, and their history",
         .forms = {"ADAPTER [--tests LIST] [--times N | --continuous] [--verbose] [--json]",
                   "ADAPTER --driver-test [--offline] [--json]", "--history [ADAPTER] [--csv | --json]"},
         .options = {{"--tests", "LIST", "rows to run (default all): mac,phy,loopback,cable", "mac,phy,loopback,cable"},
                     {"--times", "N", "cycles, 1 to 100000 (default 5)", ""},
                     {"--continuous", "", "run until interrupted (Ctrl-C)", ""},
                     {"--verbose", "", "a line per cycle on standard error", ""},
                     {"--driver-test", "", "the adapter driver's own self-test", ""},
                     {"--offline", "", "with --driver-test: also its offline part (link drops)", ""},
                     {"--history", "", "the recorded runs (of ADAPTER)", ""},
                     {"--csv", "", "with --history: as CSV", ""}},
         .needsAdapter = true,
         .json = true,
         .details = "Prints each selected row: passed, failed (in how many cycles) or not supported.\n"
                    "A run with the cable row ends with the link recheck, 4 seconds later.",
         .exits = "0 every row that ran passed; 1 a row failed, or nothing could be run",
         .example = "qoractl diag 1 --tests loopback --times 3",
         .run = cmd::diag},
        {.name = "info",
         .summary = "Station address, IP address, link speed and duplex",
         .forms = {"ADAPTER [--json]"},
         .needsAdapter = true,
         .json = true,
         .example = "qoractl info 1 --json",
         .run = cmd::info},
        {.name = "inventory",
         .summary = "The computer's network components",
         .forms = {"[--class CLASS] [--json]"},
         .options = {{"--class", "CLASS", "only one class: client, nic, protocol or service",
                      "client|nic|protocol|service"}},
         .json = true,
         .example = "qoractl inventory --class nic",
         .run = cmd::inventory},
        {.name = "list",
         .summary = "The adapters and VLANs, numbered as ADAPTER takes them",
         .forms = {"[--all] [--json]"},
         .options = {{"--all", "", "also the adapters the tree leaves out (unnumbered)", ""}},
         .json = true,
         .example = "qoractl list --all",
         .run = cmd::list},
        {.name = "machine",
         .summary = "The machine's operating-system record",
         .forms = {"[--json]"},
         .json = true,
         .example = "qoractl machine --json",
         .run = cmd::machine},
        {.name = "metrics",
         .summary = "Adapter state and counters for Prometheus",
         .forms = {"[--all] [--textfile DIR | --listen [ADDR:]PORT [--listener-series]]"},
         .options = {{"--all", "", "also the adapters the tree leaves out", ""},
                     {"--textfile", "DIR", "write DIR/qora.prom for a textfile collector", ""},
                     {"--listen", "[ADDR:]PORT", "serve /metrics (PORT alone: 127.0.0.1; [::1]:PORT)", ""},
                     {"--listener-series", "", "with --listen: the listener's own qora_http_* series", ""}},
         .details = "Prints the Prometheus text format on standard output unless told otherwise.",
         .example = "qoractl metrics --listen 9341",
         .run = cmd::metrics},
        {.name = "nettest",
         .summary = "The two-machine network echo test",
         .forms = {"server|client ADAPTER [--seconds N] [--json]"},
         .options = {{"--seconds", "N", "stop after N seconds (default: at an interrupt)", ""}},
         .needsAdapter = true,
         .json = true,
         .exits = "0 every frame came back once and intact; 1 loss, duplicates, corruption or no server",
         .example = "qoractl nettest client 1 --seconds 10",
         .run = cmd::nettest},
        {.name = "params",
         .summary = "The driver's advanced parameters; set one",
         .forms = {"ADAPTER [--json]", "ADAPTER set NAME VALUE [--no-restart] [--json]"},
         .options = {{"--no-restart", "", "with set: write only, restart the device later", ""}},
         .needsAdapter = true,
         .json = true,
         .details = "set checks the value, writes it, restarts the device and reads it back.",
         .exits = "0 listed, or the value is kept; 1 the value was refused or not kept",
         .example = "qoractl params 1 set SpeedDuplex 2",
         .run = cmd::params},
        {.name = "phyid",
         .summary = "The PHY ID registers of an adapter",
         .forms = {"ADAPTER [--json]"},
         .needsAdapter = true,
         .json = true,
         .example = "qoractl phyid 2",
         .run = cmd::phyid},
        {.name = "query",
         .summary = "One driver request (OID) on an adapter",
         .forms = {"ADAPTER OID [--len N] [--json]"},
         .options = {{"--len", "N", "the answer's buffer size in bytes", ""}},
         .needsAdapter = true,
         .json = true,
         .example = "qoractl query 1 0x00010107",
         .run = cmd::query},
        {.name = "remove-adapter",
         .summary = "Remove an adapter's device (asks to confirm)",
         .forms = {"ADAPTER [--all] [--json]"},
         .options = {{"--all", "", "ADAPTER may be one the tree leaves out", ""}},
         .needsAdapter = true,
         .json = true,
         .details = "The confirmation is answered from QORA_MSGBOX_ANSWER (yes removes).",
         .example = "QORA_MSGBOX_ANSWER=yes qoractl remove-adapter 2",
         .run = cmd::removeAdapter},
        {.name = "send-message",
         .summary = "Send a registered window message to a program",
         .forms = {"TITLE MESSAGE [WPARAM] [--lparam N] [--timeout MS] [--post] [--json]"},
         .options = {{"--lparam", "N", "the message's second parameter", ""},
                     {"--timeout", "MS", "wait at most MS for the answer", ""},
                     {"--post", "", "post the message without waiting", ""}},
         .json = true,
         .exits = "0 a window answered; 1 no window has the title, or it did not answer",
         .example = "qoractl send-message QORAMon CheckQORAMonIsRunning",
         .run = cmd::sendMessage},
        {.name = "stats",
         .summary = "Statistics counters of an adapter, once or at intervals",
         .forms = {"ADAPTER [--tab TAB] [--watch SECONDS [--count N]] [--json]", "ADAPTER --driver [--json]"},
         .options = {{"--tab", "TAB", "general (default), ieee, others or all", "general|ieee|others|all"},
                     {"--driver", "", "the driver's own named counters instead", ""},
                     {"--watch", "SECONDS", "read again every SECONDS, printing what changed", ""},
                     {"--count", "N", "with --watch: stop after N readings", ""}},
         .needsAdapter = true,
         .json = true,
         .example = "qoractl stats 1 --watch 2 --count 5",
         .run = cmd::stats},
        {.name = "vlan",
         .summary = "List, add, remove or change the VLANs of an adapter",
         .forms = {"list [ADAPTER] [--json]", "add ADAPTER ID NAME [--yes] [--json]",
                   "remove ADAPTER ID [--yes] [--json]", "change ADAPTER ID [--id NEW] [--name NEW] [--yes] [--json]"},
         .options = {{"--id", "NEW", "with change: the new VLAN ID (1 to 4094)", ""},
                     {"--name", "NEW", "with change: the new name", ""},
                     {"--yes", "", "answer the tagging question with Yes", ""}},
         .needsAdapter = true,
         .json = true,
         .details = "A change holds the configuration lock from the lookup of ADAPTER to its end:\n"
                    "a number names the adapter 'list' shows while no other change is under way.",
         .example = "qoractl vlan add 2 7 Eng",
         .run = cmd::vlan},
        {.name = "wake",
         .summary = "Send one wake-up frame",
         .forms = {"ADAPTER --magic MAC|NAME [--secureon PASSWORD] [--json]", "ADAPTER --arp IP [--json]",
                   "ADAPTER --directed MAC IP [--json]", "ADAPTER --nbt NAME [--json]"},
         .options = {{"--magic", "MAC|NAME", "a Magic Packet (a name is looked up in ethers)", ""},
                     {"--secureon", "PASSWORD", "with --magic: the SecureOn password", ""},
                     {"--arp", "IP", "an ARP request for IP", ""},
                     {"--directed", "MAC", "a directed IP frame to MAC (and the IP after it)", ""},
                     {"--nbt", "NAME", "a NetBIOS name query for NAME", ""}},
         .needsAdapter = true,
         .json = true,
         .example = "qoractl wake 1 --magic 00:1f:3d:10:01:02",
         .run = cmd::wake},
        {.name = "watch-addresses",
         .summary = "Watch address assignment; restart fixed ones",
         .forms = {"ADAPTER|VLAN... [--rounds N] [--all] [--json]"},
         .options = {{"--rounds", "N", "stop after N rounds of 2 seconds", ""},
                     {"--all", "", "also the adapters the tree leaves out", ""}},
         .needsAdapter = true,
         .json = true,
         .example = "qoractl watch-addresses 1 --rounds 5",
         .run = cmd::watchAddresses},
    };
}

// The table is a function-local static built on first use. A Registrar in another file that runs
// during static initialization therefore finds it already built, whatever order the files are
// initialized in.
std::vector<Command>& table() {
    // The lambda runs once, and C++ makes that first initialization thread-safe.
    static std::vector<Command> all = [] {
        std::vector<Command> own = ownCommands();
        // The sort by name is what lets commands() promise name order and lets Registrar insert
        // with upper_bound, which needs a sorted range.
        std::sort(own.begin(), own.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
        return own;
    }();
    // The reference is mutable because both registrars change the table in place. commands() hands
    // it out read-only.
    return all;
}

// Forms whose command has not registered yet (registrars of different files run in any order).
std::vector<CommandForm>& waitingForms() {
    // This uses the same function-local static pattern, so a FormRegistrar that runs before its
    // command's Registrar still has a list to wait in.
    static std::vector<CommandForm> forms;
    return forms;
}

// Merges a form into a command. The form's synopsis line is appended to forms, and its options are
// appended to options, so optionsOf and parseArgs accept them. The command's earlier run is
// wrapped in a new one.
void addForm(Command& c, CommandForm f) {
    c.forms.push_back(f.form);
    c.options.insert(c.options.end(), f.options.begin(), f.options.end());
    // The previous run moves into the lambda, so forms stack. If form A is added and then form B,
    // B's trigger is tested first, then A's, then the base run.
    c.run = [base = std::move(c.run), form = std::move(f)](const Args& args, std::ostream& out, std::ostream& err) {
        // When the trigger is given, the form's run takes over, and neither the base run nor
        // earlier forms see the arguments.
        if (args.has(form.trigger)) return form.run(args, out, err);
        // Without the trigger, any of the form's options is refused with a message naming the
        // trigger, so such an option cannot slip through to a base run that ignores it.
        for (const Option& o : form.options)
            if (args.has(o.name)) throw UsageError{o.name + " goes with " + form.trigger};
        // With none of the form's options given, the command behaves as it did before the form was
        // added.
        return base(args, out, err);
    };
}

}  // namespace

// A read-only view in name order, holding the own commands and every library command whose
// Registrar has already run.
const std::vector<Command>& commands() {
    return table();
}

// An exact-name linear search that returns the first entry with the name, or nullptr when no entry
// has it.
const Command* findCommand(const std::string& name) {
    for (const Command& c : table())
        if (c.name == name) return &c;
    return nullptr;
}

// Forms registered before this command are picked up here, so a form takes effect whatever order
// the two registrars run in.
Registrar::Registrar(Command c) {
    auto& waiting = waitingForms();
    // erase returns the next iterator, so the loop advances by hand only past non-matching
    // entries. Every waiting form for this name is merged, in the order the forms were registered.
    for (auto it = waiting.begin(); it != waiting.end();) {
        if (it->command != c.name) {
            ++it;
            continue;
        }
        addForm(c, std::move(*it));
        it = waiting.erase(it);
    }
    auto& all = table();
    // upper_bound keeps the table sorted: with "cable", "completion" and "details", a command
    // named "config" lands between "completion" and "details". A duplicate name goes after the
    // existing entry, and findCommand returns the first one.
    auto at = std::upper_bound(all.begin(), all.end(), c.name,
                               [](const std::string& name, const Command& other) { return name < other.name; });
    all.insert(at, std::move(c));
}

// A form whose command is already in the table is merged at once, and only into the first entry
// with that name. A form for one of the own commands always finds it here, since table() builds
// them on first use.
FormRegistrar::FormRegistrar(CommandForm f) {
    for (Command& c : table()) {
        if (c.name != f.command) continue;
        addForm(c, std::move(f));
        return;
    }
    // Otherwise the form waits until a Registrar with that name runs. If none ever does, the form
    // stays here and appears in no command.
    waitingForms().push_back(std::move(f));
}

}  // namespace qoractl
