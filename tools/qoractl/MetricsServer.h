#pragma once
// The /metrics listener: a small HTTP/1.1 server on one thread and one epoll loop. No client
// can hold it: every connection is non-blocking, a request must arrive whole within a few
// seconds, headers are bounded, and at the connection limit the longest-idle connection
// makes room for the new one. Answers GET and HEAD of /metrics (keep-alive), 404 for other
// paths, 405 for other methods.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qoractl::metrics {

struct ServerLimits {
    std::size_t maxConnections = 512;
    std::size_t maxHeaderBytes = 8192;
    std::uint64_t requestMs = 5000;     // a request, from its connection's opening or its first byte, to its end
    std::uint64_t keepAliveMs = 60000;  // between an answer and the next request's first byte
    std::uint64_t sendMs = 10000;       // without any progress in sending an answer
};

// One parsed request head.
struct Request {
    std::string method, target;
    bool keepAlive = true;
    bool hasBody = false;  // a body we do not read: the connection closes after the answer
};
enum class ParseResult { Incomplete, Complete, Bad, TooLarge };
// The request head at the start of buffer; consumed: its length (Complete only).
ParseResult parseRequest(std::string_view buffer, std::size_t maxHeaderBytes, Request& request, std::size_t& consumed);

// "HOST:PORT" or "[IPV6]:PORT" into its parts; false with the reason on anything else.
bool splitAddress(const std::string& address, std::string& host, std::string& port, std::string& error);

// What a scrape answers: the body in the text format, or false with the reason.
using Scrape = std::function<bool(std::string& body, std::string& error)>;

struct ServerCounters {
    std::size_t open = 0;
    std::uint64_t answered[6] = {};  // 200, 404, 405, 400, 431, 503
    std::uint64_t timedOut = 0, evicted = 0;
};

class Server {
public:
    // Listens on address; nullptr with the reason ("address already in use").
    static std::unique_ptr<Server> listen(const std::string& address, ServerLimits limits, std::string& error);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const { return m_port; }
    const std::string& host() const { return m_host; }  // numeric, an IPv6 address in brackets
    bool loopback() const { return m_loopback; }
    const ServerCounters& counters() const { return m_counters; }

    // Answers until stopFd becomes readable (a signalfd). false with the reason when the loop
    // itself fails.
    bool run(int stopFd, const Scrape& scrape, std::string& error);

private:
    struct Connection;
    Server() = default;
    void accept();
    void onReadable(Connection& c, const Scrape& scrape);
    void answerPending(Connection& c, const Scrape& scrape);
    void flush(Connection& c);
    void close(Connection& c);
    void expire(std::uint64_t now);
    bool evictOne();
    void watch(Connection& c);

    int m_listen = -1, m_epoll = -1;
    int m_port = 0;
    std::string m_host;
    bool m_loopback = true;
    ServerLimits m_limits;
    ServerCounters m_counters;
    std::unordered_map<int, std::unique_ptr<Connection>> m_connections;
};

// Drops every capability of the calling thread (effective, permitted, inheritable, ambient
// and the bounding set) and forbids gaining new ones; what it did, for the log. Nothing
// to do (empty) for a process that has none.
std::string dropCapabilities();

}  // namespace qoractl::metrics
