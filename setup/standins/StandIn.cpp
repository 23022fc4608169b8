// Stand-in for a setup program of an older Windows: appends what it was started with
// (one JSON line: program, command line, working directory) to the file named by
// QORA_STANDIN_LOG and exits with QORA_STANDIN_EXIT (default 0).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
        nlohmann::json rec{{"program", program}, {"commandLine", commandLine}, {"cwd", dir}, {"exitCode", code}};
        const std::string line = rec.dump() + "\n";
        // One write to the end of the file (never through a link), so lines of two runs do not mix.
        const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        if (fd >= 0) ::close(fd);
        if (!written) {
            std::cerr << program << ": cannot write " << log << "\n";
            return 1;
        }
    }
    std::cerr << "[" << program << "] " << commandLine << "\n";
    return code;
}
