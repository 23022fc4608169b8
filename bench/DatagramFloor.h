#pragma once
// The floor the packet driver's round trips are measured against: a bare datagram socket
// pair between this process and a child that sends back every datagram it gets; and the
// processor placement both benchmarks measure it under.

#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace qora::bench {

struct DatagramEcho {
    int fd = -1;
    pid_t child = -1;
    bool start() {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_DGRAM, 0, sv) != 0) return false;
        child = ::fork();
        if (child == 0) {
            ::close(sv[0]);
            std::uint8_t buf[2048];
            for (;;) {
                ssize_t n = ::recv(sv[1], buf, sizeof buf, 0);
                if (n <= 0) ::_exit(0);
                if (::send(sv[1], buf, static_cast<std::size_t>(n), 0) < 0) ::_exit(0);
            }
        }
        ::close(sv[1]);
        fd = sv[0];
        return child > 0;
    }
    ~DatagramEcho() {
        if (fd >= 0) ::close(fd);
        if (child > 0) {
            ::kill(child, SIGKILL);  // a datagram socket's reader does not see its peer close
            ::waitpid(child, nullptr, 0);
        }
    }
};

// Where a benchmark's processes run. Helper processes inherit the processor mask at their
// start, so a benchmark pins itself, starts them, then pins itself elsewhere. When the guard
// goes, the original mask comes back and the helper process it was given is stopped.
class Placement {
public:
    Placement() { ::sched_getaffinity(0, sizeof m_original, &m_original); }
    ~Placement() {
        ::sched_setaffinity(0, sizeof m_original, &m_original);
        if (m_peer > 0) {
            ::kill(m_peer, SIGTERM);
            ::waitpid(m_peer, nullptr, 0);
        }
    }
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;

    int processors() const { return CPU_COUNT(&m_original); }
    void pin(int cpu) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        ::sched_setaffinity(0, sizeof set, &set);
    }
    // Stopped (SIGTERM, then reaped) when the guard goes; -1 for none.
    void stopOnExit(pid_t peer) { m_peer = peer; }

private:
    cpu_set_t m_original;
    pid_t m_peer = -1;
};

}  // namespace qora::bench
