// qoractl: drives the system's core headlessly, for scripts, benchmarks and tests.
#include <iostream>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tools/qoractl/Command.h"

namespace qoractl {

std::vector<Command>& commands() {
    static std::vector<Command> all;
    return all;
}

static void usage(std::ostream& err) {
    err << "usage: qoractl COMMAND [ARGS]\n\ncommands:\n";
    for (auto& c : commands()) err << "  qoractl " << c.usage << "\n";
    err << "\nThe machine is chosen by QORA_MACHINE and QORA_STATE_DIR.\n";
}

}  // namespace qoractl

int main(int argc, char** argv) {
    using namespace qoractl;
    if (argc < 2) {
        usage(std::cerr);
        return 2;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        usage(std::cout);
        return 0;
    }
    for (auto& c : commands()) {
        if (c.name != name) continue;
        try {
            std::vector<std::string> rest(argv + 2, argv + argc);
            return c.run(parseArgs(c, rest), std::cout, std::cerr);
        } catch (const UsageError& e) {
            std::cerr << "qoractl " << name << ": " << e.message << "\nusage: qoractl " << c.usage << "\n";
            return 2;
        } catch (const qora::MachineError& e) {
            std::cerr << "qoractl: cannot load the machine: " << e.what() << "\n";
            return 1;
        }
    }
    std::cerr << "qoractl: unknown command '" << name << "'\n";
    usage(std::cerr);
    return 2;
}
