// qoractl: drives the system's core headlessly, for scripts, benchmarks and tests.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/Log.h"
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

// An exception that escapes a worker thread ends the process through terminate: it still
// ends with the message and exit 1, the documented code for a failure, never an abort.
[[noreturn]] static void failOnTerminate() {
    std::string text = "the program failed";
    if (std::current_exception()) text = qora::currentExceptionText();
    std::cout.flush();
    std::fprintf(stderr, "qoractl: internal failure: %s\n", text.c_str());
    std::fflush(stderr);
    ::_exit(1);
}

}  // namespace qoractl

int main(int argc, char** argv) {
    using namespace qoractl;
    std::set_terminate(failOnTerminate);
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
        } catch (const std::exception& e) {
            std::cerr << "qoractl " << name << ": " << e.what() << "\n";
            return 1;
        } catch (...) {
            std::cerr << "qoractl " << name << ": failed with an unknown exception\n";
            return 1;
        }
    }
    std::cerr << "qoractl: unknown command '" << name << "'\n";
    usage(std::cerr);
    return 2;
}
