// qoractl: drives the system's core headlessly, for scripts, benchmarks and tests.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/UserInteraction.h"
#include "tools/qoractl/Command.h"
#include "tools/qoractl/CommandLineUi.h"
#include "tools/qoractl/TerminalOutput.h"

namespace {

// An exception that escapes a worker thread ends the process through terminate: it still
// ends with the message and exit 1, the documented code for a failure, never an abort.
[[noreturn]] void failOnTerminate() {
    std::string text = "the program failed";
    if (std::current_exception()) text = qora::currentExceptionText();
    std::cout.flush();
    std::fprintf(stderr, "qoractl: internal failure: %s\n", text.c_str());
    std::fflush(stderr);
    ::_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    std::set_terminate(failOnTerminate);
    const qoractl::TerminalSafeStream safeOut(std::cout), safeErr(std::cerr);
    // The system's boxes and progress windows speak as qoractl on its standard error.
    qora::setConsoleUserInteractionFactory(qoractl::makeCommandLineUi);
    return qoractl::dispatch(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
