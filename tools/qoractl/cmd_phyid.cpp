// qoractl phyid: the hidden PHY ID command on one adapter.
#include <ostream>

#include "adapter/AdapterSession.h"
#include "diagnostics/PhyIdCommand.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Command.h"

namespace {

using namespace qora;

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 1) throw qoractl::UsageError{"needs ADAPTER"};
    NicRecord rec;
    if (!qoractl::resolveAdapter(args.positional[0], rec)) {
        err << "qoractl phyid: " << qoractl::noAdapterText(args.positional[0]) << "\n";
        return 1;
    }
    AdapterSession::Open(rec);  // when it cannot be opened the command says so itself
    const diag::PhyIdOutcome o = diag::phyIdOutcome();
    AdapterSession::Close(rec);
    out << o.text << (o.text.empty() || o.text.back() != '\n' ? "\n" : "");
    return o.ok ? 0 : 1;
}

qoractl::Registrar reg{{"phyid", "phyid ADAPTER   (the PHY ID registers, or the message of the failure)", {}, {}, run}};

}  // namespace
