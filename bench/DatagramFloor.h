#pragma once
// The floor the packet driver's round trips are measured against: a bare datagram socket
// pair between this process and a child that sends back every datagram it gets.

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

}  // namespace qora::bench
