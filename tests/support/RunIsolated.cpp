// run_isolated PROGRAM [ARGS...]: runs a test program that has no main of ours (Qt tests,
// scripts) in its own home, removed afterwards; exits with the program's exit code.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/TestEnvironment.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_isolated PROGRAM [ARGS...]\n");
        return 2;
    }
    qora::test::IsolatedHome home;
    const pid_t pid = ::fork();
    if (pid < 0) return 125;
    if (pid == 0) {
        ::execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
