// qoractl phyid: the hidden PHY ID command on one adapter.
#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>

#include "adapter/AdapterSession.h"
#include "diagnostics/PhyIdCommand.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/CommandLineUi.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;

// Returns 0 only when the PHY ID read succeeded, in both output modes. An adapter that cannot be
// resolved, or a failed read, returns 1.
int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 1) throw qoractl::UsageError{"needs ADAPTER"};
    NicRecord rec;
    if (!qoractl::resolveAdapter(args.positional[0], rec)) {
        err << "qoractl phyid: " << qoractl::noAdapterText(args.positional[0]) << "\n";
        return 1;
    }
    // Open's result is not checked here, because the outcome text reports an adapter that could
    // not be opened. Close runs right after the read, before any output is formatted.
    AdapterSession::Open(rec);  // when it cannot be opened the command says so itself
    const diag::PhyIdOutcome o = diag::phyIdOutcome();
    AdapterSession::Close(rec);
    if (args.has("--json")) {
        nlohmann::ordered_json j{{"adapter", rec.displayName}, {"service", rec.serviceName}, {"read", o.ok}};
        if (o.ok) {
            // "PHY Reg0x2 = 0x 001f ...": each register's number and value as numbers.
            j["registers"] = nlohmann::ordered_json::array();
            // Both the register number and the value are read as hex, with optional spaces around
            // "=" and after "0x". For example, "Reg0x2 = 0x 001f" gives register 2 and value 31.
            const std::regex reg(R"(Reg0x([0-9A-Fa-f]+)\s*=\s*0x\s*([0-9A-Fa-f]+))");
            for (std::sregex_iterator it(o.text.begin(), o.text.end(), reg), end; it != end; ++it)
                j["registers"].push_back({{"register", std::stoul((*it)[1].str(), nullptr, 16)},
                                          {"value", std::stoul((*it)[2].str(), nullptr, 16)}});
        } else {
            // On failure the JSON carries no registers, only the outcome text, passed through
            // commandLineText.
            j["reason"] = qoractl::commandLineText(o.text);
        }
        qoractl::printJson(out, j);
    } else {
        // A newline is added only when the text does not already end with one, so an empty text
        // prints a single blank line.
        out << o.text << (o.text.empty() || o.text.back() != '\n' ? "\n" : "");
    }
    return o.ok ? 0 : 1;
}

}  // namespace

namespace qoractl::cmd {
int phyid(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
