// qoractl sim: SIMULATION ONLY. Changes the running simulated machine's adapter for every
// process that has it open. Each setting is one row of the table below: its key, the help
// for its value, and the function (in sim/) that checks the value and returns the change.
#include <ostream>
#include <stdexcept>
#include <vector>

#include "sim/Machine.h"
#include "sim/SimDhcp.h"
#include "sim/cable/CableModel.h"
#include "sim/qorapkt/FaultSwitches.h"
#include "sim/qorapkt/SimControls.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Command.h"

namespace {

using namespace qora::pkt;

// One row of kSettings: the key before '=', the value form and meaning that help shows, and the
// function that checks a value.
struct SimSetting {
    const char* key;
    const char* values;
    const char* meaning;
    // Returns the change as a callable without making it. A value it rejects is thrown as
    // std::invalid_argument, which run turns into a usage error.
    SimChange (*prepare)(const AdapterEntry& adapter, const std::string& value);
};

// The machine's DHCP server, whichever adapter is named: held, no address arrives.
SimChange prepareDhcp(const AdapterEntry&, const std::string& value) {
    if (value != "hold" && value != "answer") throw std::invalid_argument("dhcp: hold or answer");
    // Only the hold flag is captured. The machine is looked up when the change runs, so a missing
    // machine fails at that point, not while preparing.
    return [held = value == "hold"] {
        qora::sim::Machine* m = qora::sim::Machine::current();
        if (!m) throw std::runtime_error("dhcp: no simulated machine");
        qora::sim::dhcp::hold(m->context(), held);
    };
}

// Found by exact key; help lists the rows in this order.
const SimSetting kSettings[] = {
    {"link", "up|down", "cable plugged in or not", prepareLink},
    {"partner", "present|absent", "a link partner at the cable's far end or not", preparePartner},
    {"speed", "10|100|1000", "link speed in Mbit/s", prepareSpeed},
    {"duplex", "half|full", "duplex mode", prepareDuplex},
    {"traffic", "TX_FPS,RX_FPS[,TX_BPS,RX_BPS]", "background frames (and bytes) per second", prepareTraffic},
    {"power", "suspend|resume", "power broadcast to the machine's windows (suspend drops open handles)", preparePower},
    {"fault", "NAME|none", "a hardware or driver failure for the self-tests (none heals all)", prepareFault},
    {"dhcp", "hold|answer", "the machine's DHCP server withholds addresses or answers", prepareDhcp},
};

void help(std::ostream& out) {
    out << "SIMULATION ONLY: changes the simulated machine (not a feature of the suite). ADAPTER is also\n"
           "a service name, name or description from the machine profile. Settings:\n";
    for (const SimSetting& s : kSettings) {
        std::string form = std::string(s.key) + "=" + s.values;
        // Pads the key=values form to 40 columns to line up the meanings. A longer form is not
        // cut; it only pushes its meaning right.
        if (form.size() < 40) form.resize(40, ' ');
        out << "  " << form << " " << s.meaning << "\n";
    }
    out << "  cable=CATEGORY[,length=M]|reset           the adapter's cable (cat5, cat5e, cat6...)\n"
           "  pairN=normal|open@M|short@M|mismatch@M|crossedK   one pair (1-4) of the cable\n"
           "  lengthN=M, skewN=NS, mdi=mdi|mdix         length and extra delay (ns) of a pair, crossover\n";
    out << "The cable keys apply in their order to one copy of the cable. Nothing is changed unless\n"
           "every setting is valid.\n";
}

// Every setting is prepared before any is applied, so a bad word leaves the machine unchanged.
int run(const qoractl::Args& args, std::ostream&, std::ostream& err) {
    if (args.positional.size() < 2) throw qoractl::UsageError{"needs ADAPTER and at least one SETTING=VALUE"};
    AdapterEntry adapter;
    qora::NicRecord listed;  // also the number or name "qoractl list" shows
    // Tried first as a simulated adapter name, then as anything qoractl list resolves, whose
    // service name is then looked up.
    if (!findSimAdapter(args.positional[0], adapter) &&
        !(qoractl::resolveAdapter(args.positional[0], listed) && findSimAdapter(listed.serviceName, adapter)))
        throw qoractl::UsageError{qoractl::noAdapterText(args.positional[0])};
    std::vector<SimChange> changes;
    // Kept as key and value pairs in the order given, which is the order they apply to the cable.
    std::vector<std::pair<std::string, std::string>> cableKeys;
    for (std::size_t i = 1; i < args.positional.size(); ++i) {
        const std::string& word = args.positional[i];
        // A word without '=' has eq npos and keeps the whole word as key. Such a word never counts
        // as a cable key and fails below.
        const std::size_t eq = word.find('=');
        const std::string key = word.substr(0, eq);
        if (eq != std::string::npos && qora::sim::cable::isCableKey(key)) {
            cableKeys.emplace_back(key, word.substr(eq + 1));
            continue;
        }
        const SimSetting* setting = nullptr;
        for (const SimSetting& s : kSettings)
            if (key == s.key) setting = &s;
        if (eq == std::string::npos || !setting)
            throw qoractl::UsageError{"'" + word + "' is not a SETTING=VALUE (see qoractl sim --help)"};
        // A rejected value becomes a usage error. Any other exception while preparing ends with
        // exit 1 before any change is made.
        try {
            changes.push_back(setting->prepare(adapter, word.substr(eq + 1)));
        } catch (const std::invalid_argument& e) {
            throw qoractl::UsageError{e.what()};
        } catch (const std::exception& e) {
            err << "qoractl sim: " << e.what() << "\n";
            return 1;
        }
    }
    // All cable keys, wherever they stood among the words, become one change, prepared and run
    // after every other setting.
    if (!cableKeys.empty()) {
        try {
            changes.push_back(prepareCable(adapter, cableKeys));
        } catch (const std::invalid_argument& e) {
            throw qoractl::UsageError{e.what()};
        } catch (const std::exception& e) {
            err << "qoractl sim: " << e.what() << "\n";
            return 1;
        }
    }
    try {
        // Changes run in the order they were prepared. If one throws, the rest do not run, and
        // those before it stay made.
        for (const SimChange& c : changes) c();
    } catch (const std::exception& e) {
        err << "qoractl sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

qoractl::Registrar reg{{.name = "sim",
                        .summary = "Change the simulated machine (simulation only)",
                        .forms = {"ADAPTER SETTING=VALUE..."},
                        .needsAdapter = true,
                        .exits = "0 every setting was made; 1 the machine refused one",
                        .example = "qoractl sim 2 link=down",
                        .run = run,
                        .moreHelp = help}};

}  // namespace
