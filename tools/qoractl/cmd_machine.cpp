// qoractl machine: the OS record, the answers to the OS questions and the computer page.
#include <iomanip>
#include <nlohmann/json.hpp>
#include <ostream>

#include "platform/Platform.h"
#include "shell/osinfo/ComputerInfo.h"
#include "shell/osinfo/OSInfo.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;

// Pairs each OS question's label with its answer, in the order both output forms list them; every
// answer but the last comes from the OS record, and the last is asked of the system interface.
std::vector<std::pair<const char*, bool>> questions(const OSInfo& os, ISystemInfo& system) {
    return {
        {"Windows 9x family", os.isWin9x()},
        {"NT family", os.isNT()},
        {"NT 4 or earlier", os.isNT4OrEarlier()},
        {"Windows 2000 or later", os.isWin2000OrLater()},
        {"Windows XP or later", os.isWinXPOrLater()},
        {"Windows 98 or ME", os.isWin98OrME()},
        {"Windows 95", os.isWin95()},
        {"Windows 95 SP1", os.isWin95SP1()},
        {"Windows 95 OSR2", os.isWin95OSR2()},
        {"Windows 98", os.isWin98()},
        {"Windows 98 SP1", os.isWin98SP1()},
        {"Windows 98 Second Edition", os.isWin98SE()},
        {"Windows ME", os.isWinME()},
        {"Windows 2000", os.isWin2000()},
        {"Windows XP", os.isWinXP()},
        {"NT 4 or later", IsNT4OrLaterSystem(system)},
    };
}

// Takes no positional argument and never writes to the error stream; with --json it prints one
// ordered JSON object, otherwise the same data as text, and returns 0 either way.
int run(const qoractl::Args& args, std::ostream& out, std::ostream&) {
    if (!args.positional.empty()) throw qoractl::UsageError{"unexpected argument '" + args.positional[0] + "'"};
    Platform& p = platform();
    const OSInfo& os = osInfo();
    // Rows and answers are gathered once, before the format is chosen, so both forms show the same
    // data.
    auto rows = computerPageRows(p, os);
    auto answers = questions(os, p.system());

    if (args.has("--json")) {
        nlohmann::ordered_json j;
        j["machine"] = p.machineName();
        j["os"] = {{"platform", os.platform},
                   {"major", os.major},
                   {"minor", os.minor},
                   {"build", os.build},
                   {"servicePackText", os.spText},
                   {"servicePackNumber", os.spNumber}};
        // Each label becomes a key of the "questions" object, created on first use; a repeated
        // label would keep only its last answer.
        for (auto& [q, a] : answers) j["questions"][q] = a;
        for (auto& [label, value] : rows) j["computerPage"].push_back({{"item", label}, {"property", value}});
        qoractl::printJson(out, j);
        return 0;
    }
    out << "Machine: " << p.machineName() << "\n\n";
    out << "OS record: platform " << os.platform << ", version " << os.major << "." << os.minor << ", build "
        << os.build << ", service pack \"" << os.spText << "\" (" << os.spNumber << ")\n\n";
    // std::left stays set, but setw applies only to the next insertion, so each label is padded to
    // 28 columns: "Windows 98 Second Edition" (25 characters) gets 3 spaces before its answer.
    for (auto& [q, a] : answers) out << "  " << std::left << std::setw(28) << q << (a ? "yes" : "no") << "\n";
    out << "\n";
    // A label of 16 or more characters runs straight into its value.
    for (auto& [label, value] : rows) out << std::left << std::setw(16) << label << value << "\n";
    return 0;
}

// The simulation-side commands add the "machine --from-host" form.

}  // namespace

namespace qoractl::cmd {
int machine(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
