// qoractl sim: simulation-only switches of a running simulated machine's adapter.
#include <ostream>

#include "adapter/NicRecord.h"
#include "sim/cable/CableModel.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Command.h"

namespace {

// Exit code 1 means the adapter was not found, 2 means a key was recognised but its value failed,
// and 0 means every pair applied. Malformed pairs and unknown keys throw UsageError instead.
int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() < 2) throw qoractl::UsageError{"needs ADAPTER and at least one KEY=VALUE"};
    qora::NicRecord rec;
    if (!qoractl::resolveAdapter(args.positional[0], rec)) {
        err << "qoractl sim: no adapter '" << args.positional[0] << "' (see qoractl list --all)\n";
        return 1;
    }
    // Pairs are applied left to right. When one fails, the earlier ones stay applied and the later
    // ones are not tried.
    for (std::size_t i = 1; i < args.positional.size(); ++i) {
        const std::string& kv = args.positional[i];
        const auto eq = kv.find('=');
        // The '=' must not come first, but the value may be empty, as in "cable=", and is passed
        // on as is.
        if (eq == std::string::npos || eq == 0) throw qoractl::UsageError{"'" + kv + "' is not KEY=VALUE"};
        const std::string key = kv.substr(0, eq), value = kv.substr(eq + 1);
        bool handled = false;
        std::string error;
        // handled tells whether the key is known at all; ok tells whether applying the value
        // worked.
        const bool ok = qora::sim::cable::applySimKey(rec.serviceName, key, value, handled, error);
        if (!handled) throw qoractl::UsageError{"unknown key '" + key + "'"};
        if (!ok) {
            err << "qoractl sim: " << key << ": " << error << "\n";
            return 2;
        }
        out << key << "=" << value << "\n";
    }
    return 0;
}

// This static object hands the command's name, usage line and run to Registrar when the program
// starts.
qoractl::Registrar reg{{"sim",
                        "sim ADAPTER KEY=VALUE...   (simulation only; cable=cat5e,length=37 | cable=reset | "
                        "pairN=normal|open@M|short@M|mismatch@M|crossedN | lengthN=M | skewN=NS | mdi=mdi|mdix)",
                        {},
                        {},
                        run}};

}  // namespace
