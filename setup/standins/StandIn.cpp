// Stand-in for a setup program of an older Windows: appends what it was started with
// (one JSON line: program, command line, working directory) to the file named by
// QORA_STANDIN_LOG and exits with QORA_STANDIN_EXIT (default 0).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

int main(int argc, char** argv) {
    std::string program = argc > 0 ? argv[0] : "";
    if (auto slash = program.rfind('/'); slash != std::string::npos) program = program.substr(slash + 1);
    // The exact command line when the starter passed it, else the words rejoined.
    std::string commandLine;
    if (const char* cl = std::getenv("QORA_COMMAND_LINE")) {
        commandLine = cl;
    } else {
        for (int i = 0; i < argc; ++i) commandLine += (i ? " " : "") + std::string(argv[i]);
    }
    char cwd[4096];
    std::string dir = ::getcwd(cwd, sizeof cwd) ? cwd : "";

    int code = 0;
    if (const char* e = std::getenv("QORA_STANDIN_EXIT")) code = std::atoi(e);
    if (const char* log = std::getenv("QORA_STANDIN_LOG"); log && *log) {
        std::ofstream out(log, std::ios::app);
        nlohmann::json rec{{"program", program}, {"commandLine", commandLine}, {"cwd", dir}, {"exitCode", code}};
        out << rec.dump() << "\n";
        if (!out) {
            std::cerr << program << ": cannot write " << log << "\n";
            return 1;
        }
    }
    std::cerr << "[" << program << "] " << commandLine << "\n";
    return code;
}
