// qoractl: drives the system's core headlessly, for scripts, benchmarks and tests.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/Platform.h"
#include "tools/qoractl/Command.h"
#include "tools/qoractl/TerminalOutput.h"

namespace qoractl {

std::vector<Command>& commands() {
    static std::vector<Command> all;
    return all;
}

namespace {

// Forms whose command has not registered yet (registrars of different files run in any order).
std::vector<CommandForm>& waitingForms() {
    static std::vector<CommandForm> forms;
    return forms;
}

void addForm(Command& c, CommandForm f) {
    c.usage += " | " + f.usage;
    c.valueOptions.insert(c.valueOptions.end(), f.valueOptions.begin(), f.valueOptions.end());
    c.flags.insert(c.flags.end(), f.flags.begin(), f.flags.end());
    c.run = [base = std::move(c.run), form = std::move(f)](const Args& args, std::ostream& out, std::ostream& err) {
        if (args.has(form.trigger)) return form.run(args, out, err);
        for (const auto* options : {&form.valueOptions, &form.flags})
            for (const std::string& o : *options)
                if (args.has(o)) throw UsageError{o + " goes with " + form.trigger};
        return base(args, out, err);
    };
}

}  // namespace

Registrar::Registrar(Command c) {
    auto& waiting = waitingForms();
    for (auto it = waiting.begin(); it != waiting.end();) {
        if (it->command != c.name) {
            ++it;
            continue;
        }
        addForm(c, std::move(*it));
        it = waiting.erase(it);
    }
    auto& all = commands();
    auto at = std::upper_bound(all.begin(), all.end(), c.name,
                               [](const std::string& name, const Command& other) { return name < other.name; });
    all.insert(at, std::move(c));
}

FormRegistrar::FormRegistrar(CommandForm f) {
    for (Command& c : commands()) {
        if (c.name != f.command) continue;
        addForm(c, std::move(f));
        return;
    }
    waitingForms().push_back(std::move(f));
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
    const TerminalSafeStream safeOut(std::cout), safeErr(std::cerr);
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
