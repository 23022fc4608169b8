// qoractl sim ADAPTER KEY=VALUE...: simulation only — changes the simulated hardware of
// the current machine while it runs.
#include <ostream>

#include "sim/qorapkt/FaultSwitches.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Command.h"

namespace {

using namespace qora;

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() < 2) throw qoractl::UsageError{"needs ADAPTER and at least one KEY=VALUE"};
    NicRecord rec;
    if (!qoractl::resolveAdapterArg(args.positional[0], rec)) {
        err << "qoractl sim: no adapter '" << args.positional[0] << "' (see qoractl list --all)\n";
        return 1;
    }
    for (std::size_t i = 1; i < args.positional.size(); ++i) {
        const std::string& kv = args.positional[i];
        const auto eq = kv.find('=');
        if (eq == std::string::npos) throw qoractl::UsageError{"expected KEY=VALUE, got " + kv};
        const std::string key = kv.substr(0, eq), value = kv.substr(eq + 1);
        std::string error;
        if (key == "fault") {
            if (!pkt::applyFaultSwitch(rec.serviceName, value, error)) throw qoractl::UsageError{error};
        } else {
            throw qoractl::UsageError{"unknown key " + key};
        }
    }
    std::uint32_t bits = 0;
    std::string error;
    if (pkt::runtimeFaultSwitches(rec.serviceName, bits, error)) out << "faults: " << pkt::faultSwitchText(bits) << "\n";
    return 0;
}

qoractl::Registrar reg{{"sim", "sim ADAPTER fault=NAME|none ...   (simulation only)", {}, {}, run}};

}  // namespace
