/*
 * Serves /metrics over HTTP/1.1 from one epoll loop. listen resolves and binds the address; run
 * then waits on the listener, the stop descriptor and every connection, and dispatches to accept,
 * onReadable and flush. Each Connection keeps its unparsed input, its unsent answer and the times
 * that expire checks after every wait. answerPending parses heads with parseRequest and adds one
 * answer at a time, only once the previous answer is fully sent. close erases the Connection from
 * m_connections, so callers look the descriptor up again before touching it. splitAddress serves
 * listen, and dropCapabilities stands apart.
 */
#include "tools/qoractl/MetricsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Clock.h"

namespace qoractl::metrics {

namespace {

// The errno's text as the end of a sentence: "address already in use".
std::string reasonOf(int error) {
    std::string text = std::strerror(error);
    // Lowers only a leading capital followed by a non-capital, so "Address already in use" becomes
    // "address already in use" while a text opening with an acronym keeps it.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    if (error == EACCES) text += " (a port below 1024 needs root)";
    if (error == EADDRNOTAVAIL) text += " (no interface of this machine has this address)";
    return text;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // Lengths must match first; strncasecmp then compares exactly a.size() bytes, so neither view
    // needs a terminating NUL.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Strips spaces and tabs at both ends, and a carriage return only at the end, where a CRLF line
// leaves it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Whether a comma-separated header value holds the token (Connection: keep-alive, Upgrade).
bool hasToken(std::string_view value, std::string_view token) {
    // Each piece between commas is trimmed and compared without case, so "Keep-Alive , Upgrade"
    // holds both keep-alive and upgrade; an empty value holds nothing.
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        if (equalsNoCase(trim(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

bool isLoopback(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return (ntohl(reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr) >> 24) == 127;
    if (a.ss_family != AF_INET6) return false;
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(a).sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// Any code not listed, which among the codes answerPending uses is 503, gets "Service
// Unavailable".
const char* statusText(int code) {
    switch (code) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Service Unavailable";
    }
}

// Positions follow the answered array of ServerCounters: 200, 404, 405, 400, 431, and every other
// code in slot 5.
int counterIndex(int code) {
    switch (code) {
        case 200:
            return 0;
        case 404:
            return 1;
        case 405:
            return 2;
        case 400:
            return 3;
        case 431:
            return 4;
        default:
            return 5;
    }
}

constexpr char kTextFormat[] = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace

// The head ends at the first blank line, CRLF or bare LF. It is TooLarge when head plus terminator
// exceeds maxHeaderBytes, and an unterminated buffer is TooLarge once past the limit, else
// Incomplete. request is reset only after the version checks out, and consumed counts leading
// blank lines too.
ParseResult parseRequest(std::string_view buffer, std::size_t maxHeaderBytes, Request& request, std::size_t& consumed) {
    // Empty lines before a request are allowed (a client's stray CRLF after a body).
    std::size_t start = 0;
    while (start < buffer.size() && (buffer[start] == '\r' || buffer[start] == '\n')) ++start;
    // end points at the LF ending the last header line and headEnd just past the blank line; an
    // earlier bare LF LF wins, e.g. "GET / HTTP/1.0\n\n" gives end 14 and headEnd 16.
    std::size_t end = buffer.find("\n\r\n", start);
    std::size_t headEnd = end == std::string_view::npos ? end : end + 3;
    if (const std::size_t bare = buffer.find("\n\n", start); bare != std::string_view::npos && bare < end) {
        end = bare;
        headEnd = bare + 2;
    }
    if (end == std::string_view::npos)
        return buffer.size() - start > maxHeaderBytes ? ParseResult::TooLarge : ParseResult::Incomplete;
    if (headEnd - start > maxHeaderBytes) return ParseResult::TooLarge;
    std::string_view head = buffer.substr(start, end - start);
    // Request line: METHOD SP TARGET SP HTTP/1.x
    const std::size_t lineEnd = head.find('\n');
    const std::string_view line = trim(head.substr(0, lineEnd));
    // sp1 is the first space and sp2 the last, so the target lies between them; with only one
    // space they coincide and the line is Bad.
    const std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return ParseResult::Bad;
    const std::string_view version = line.substr(sp2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return ParseResult::Bad;
    request = Request{};
    request.method = std::string(line.substr(0, sp1));
    request.target = std::string(trim(line.substr(sp1 + 1, sp2 - sp1 - 1)));
    // A space left inside the target, as in "GET /a b HTTP/1.1", makes it Bad.
    if (request.method.empty() || request.target.empty() ||
        request.method.find_first_of(" \t\r") != std::string::npos || request.target.find(' ') != std::string::npos)
        return ParseResult::Bad;
    // HTTP/1.1 defaults to keep-alive and HTTP/1.0 to close; a Connection header below may change
    // that.
    request.keepAlive = version == "HTTP/1.1";
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view{} : head.substr(lineEnd + 1);
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        const std::string_view field = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (trim(field).empty()) continue;
        const std::size_t colon = field.find(':');
        // A field with no colon or an empty name makes the whole head Bad.
        if (colon == std::string_view::npos || colon == 0) return ParseResult::Bad;
        const std::string_view name = field.substr(0, colon), value = trim(field.substr(colon + 1));
        // close turns keep-alive off; a keep-alive token turns it on for HTTP/1.1, and for
        // HTTP/1.0 only when close is not also listed.
        if (equalsNoCase(name, "Connection")) {
            if (hasToken(value, "close")) request.keepAlive = false;
            if (hasToken(value, "keep-alive")) request.keepAlive = version == "HTTP/1.1" || !hasToken(value, "close");
        } else if (equalsNoCase(name, "Transfer-Encoding")) {
            // Any Transfer-Encoding counts as a body; its value is not looked at.
            request.hasBody = true;
        } else if (equalsNoCase(name, "Content-Length")) {
            // Content-Length must be all digits; any nonzero digit marks a body, so "0" and "000"
            // do not while "007" does.
            if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos)
                return ParseResult::Bad;
            if (value.find_first_not_of('0') != std::string_view::npos) request.hasBody = true;
        }
    }
    consumed = headEnd;
    return ParseResult::Complete;
}

bool splitAddress(const std::string& address, std::string& host, std::string& port, std::string& error) {
    if (!address.empty() && address[0] == '[') {
        const std::size_t close = address.find(']');
        if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':') {
            error = "an IPv6 address goes in brackets before the port: [ADDR]:PORT";
            return false;
        }
        host = address.substr(1, close - 1);
        port = address.substr(close + 2);
        return true;
    }
    const std::size_t colon = address.find(':');
    if (colon == std::string::npos || colon == 0 || address.find(':', colon + 1) != std::string::npos) {
        error = "needs ADDR:PORT (an IPv6 address in brackets: [ADDR]:PORT)";
        return false;
    }
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    return true;
}

// in holds received bytes not yet parsed, out the answer being sent and sent how much of it has
// gone. watchedRead starts true to match the EPOLLIN interest that accept registers.
struct Server::Connection {
    int fd = -1;
    std::string in, out;
    std::size_t sent = 0;
    std::uint64_t since = 0;     // the request's deadline counts from here
    std::uint64_t lastMove = 0;  // the last byte in or out
    bool answered = false;       // has answered a request: waiting for the next is keep-alive
    bool closeAfterSend = false;
    bool eof = false;  // the peer sent all it will: read no more
    // These mirror the epoll interest last registered, so watch calls EPOLL_CTL_MOD only on a
    // change.
    bool watchedWrite = false, watchedRead = true;
    bool sending() const { return sent < out.size(); }
};

// Only the first address getaddrinfo returns is tried. On a failure after the socket exists,
// returning nullptr destroys the Server, whose destructor closes the descriptors opened so far.
std::unique_ptr<Server> Server::listen(const std::string& address, ServerLimits limits, std::string& error) {
    std::string host, port;
    if (!splitAddress(address, host, port, error)) return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV makes a service name instead of a port number fail to resolve.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error = "not an address of this machine: " + host + " (" + ::gai_strerror(rc) + ")";
        return nullptr;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);
    std::unique_ptr<Server> s(new Server);
    s->m_limits = limits;
    s->m_listen = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s->m_listen < 0) {
        error = reasonOf(errno);
        return nullptr;
    }
    const int on = 1;
    ::setsockopt(s->m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(s->m_listen, found->ai_addr, found->ai_addrlen) != 0 || ::listen(s->m_listen, SOMAXCONN) != 0) {
        error = reasonOf(errno);
        return nullptr;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(s->m_listen, reinterpret_cast<sockaddr*>(&bound), &length);
    char text[INET6_ADDRSTRLEN] = {};
    if (bound.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(bound);
        ::inet_ntop(AF_INET6, &a6.sin6_addr, text, sizeof text);
        s->m_host = "[" + std::string(text) + "]";
        s->m_port = ntohs(a6.sin6_port);
    } else {
        const auto& a4 = reinterpret_cast<const sockaddr_in&>(bound);
        ::inet_ntop(AF_INET, &a4.sin_addr, text, sizeof text);
        s->m_host = text;
        s->m_port = ntohs(a4.sin_port);
    }
    s->m_loopback = isLoopback(bound);
    s->m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (s->m_epoll < 0) {
        error = reasonOf(errno);
        return nullptr;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = s->m_listen;
    ::epoll_ctl(s->m_epoll, EPOLL_CTL_ADD, s->m_listen, &ev);
    return s;
}

Server::~Server() {
    // Each connection's descriptor is closed here without the epoll removal that close does, since
    // the epoll descriptor goes too.
    for (auto& [fd, c] : m_connections) ::close(fd);
    if (m_epoll >= 0) ::close(m_epoll);
    if (m_listen >= 0) ::close(m_listen);
}

namespace {
qora::ScaledClock& clock() {
    // A function-local static, built on first use and shared by every deadline in this file.
    static qora::ScaledClock c;
    return c;
}
}  // namespace

// Returns true as soon as stopFd shows up, leaving the rest of that batch unhandled; EINTR only
// starts another round.
bool Server::run(int stopFd, const Scrape& scrape, std::string& error) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = stopFd;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, stopFd, &ev) != 0) {
        error = reasonOf(errno);
        return false;
    }
    epoll_event events[64];
    for (;;) {
        // Deadlines are checked at least every quarter second.
        const int n = ::epoll_wait(m_epoll, events, 64, 250);
        if (n < 0 && errno != EINTR) {
            error = reasonOf(errno);
            return false;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == stopFd) return true;
            if (fd == m_listen) {
                accept();
                continue;
            }
            auto it = m_connections.find(fd);
            if (it == m_connections.end()) continue;
            Connection& c = *it->second;
            // Error or hangup closes at once, before any buffered request is answered.
            if (events[i].events & (EPOLLERR | EPOLLHUP)) {
                close(c);
                continue;
            }
            if (events[i].events & EPOLLOUT) {
                flush(c);
                // flush may close the connection and destroy c, so the map is checked before c is
                // used again; once the answer is fully out, requests that came in meanwhile are
                // answered.
                if (m_connections.count(fd) == 0) continue;
                if (c.sent == c.out.size()) answerPending(c, scrape);  // pipelined requests
                if (m_connections.count(fd) == 0) continue;
            }
            if (events[i].events & EPOLLIN) onReadable(c, scrape);
        }
        // Runs after every wait, including a 250 ms timeout with no events.
        expire(clock().nowMs());
    }
}

// Accepts until accept4 fails, usually with EAGAIN, because the listener is level-triggered and
// one readiness can stand for many pending connections.
void Server::accept() {
    for (;;) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the longest-idle connection makes room, and the next
            // round of the loop accepts again.
            if ((errno == EMFILE || errno == ENFILE) && evictOne()) continue;
            return;
        }
        // At the limit one connection goes first, so the count stays at maxConnections.
        if (m_connections.size() >= m_limits.maxConnections) evictOne();
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        // requestMs counts from the opening until the first request is answered.
        c->since = c->lastMove = clock().nowMs();
        epoll_event ev{};
        // EPOLLRDHUP reports a peer's half-close as an event on this descriptor.
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
        m_connections.emplace(fd, std::move(c));
        m_counters.open = m_connections.size();
    }
}

// Reads until the socket is drained or the buffer cap is reached, answers whatever is complete,
// closes when the peer is done and nothing is left to send, else updates the epoll interest.
void Server::onReadable(Connection& c, const Scrape& scrape) {
    const int fd = c.fd;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            // The peer is gone (or half-closed): what it asked for is still answered below
            // when it is whole, then the connection closes.
            c.closeAfterSend = true;
            c.eof = true;
            break;
        }
        if (n < 0) break;
        const std::uint64_t now = clock().nowMs();
        if (c.answered && c.in.empty() && !c.sending()) c.since = now;  // the next request's first byte
        c.lastMove = now;
        c.in.append(buffer, static_cast<std::size_t>(n));
        // Requests behind an unsent answer wait; one that cannot be complete anyway ends here.
        if (c.in.size() > m_limits.maxHeaderBytes + 4) break;
    }
    if (c.sending() && c.in.size() > m_limits.maxHeaderBytes + 4) {
        close(c);  // piles up requests while it does not read the answers
        return;
    }
    answerPending(c, scrape);
    if (m_connections.count(fd) == 0) return;
    // After end-of-file with the answers all sent, nothing more can arrive or leave.
    if (c.closeAfterSend && !c.sending()) {
        close(c);
        return;
    }
    watch(c);
}

// Answers one request at a time and only when out is empty, so answers leave in request order. A
// Bad or TooLarge head is answered, its input discarded, and the connection closes after sending.
void Server::answerPending(Connection& c, const Scrape& scrape) {
    const int fd = c.fd;
    while (c.sent == c.out.size() && !c.in.empty()) {
        Request r;
        std::size_t consumed = 0;
        const ParseResult result = parseRequest(c.in, m_limits.maxHeaderBytes, r, consumed);
        if (result == ParseResult::Incomplete) break;
        int code = 200;
        std::string body, extra;
        // Only a whole request that wants keep-alive and has no body keeps the connection; a body
        // is never read, so what follows could not be parsed as a head.
        bool keep = result == ParseResult::Complete && r.keepAlive && !r.hasBody;
        if (result == ParseResult::TooLarge) {
            code = 431;
            body = "request headers too large\n";
        } else if (result == ParseResult::Bad) {
            code = 400;
            body = "bad request\n";
        } else {
            // The query is dropped, so "/metrics?x=1" is served like "/metrics".
            const std::string path = r.target.substr(0, r.target.find('?'));
            if (path != "/metrics") {
                code = 404;
                body = "not found: only /metrics is served here\n";
            } else if (r.method != "GET" && r.method != "HEAD") {
                code = 405;
                extra = "Allow: GET, HEAD\r\n";
                body = "method not allowed: GET or HEAD\n";
            } else {
                std::string reason;
                if (!scrape(body, reason)) {
                    code = 503;
                    // Prometheus takes any answer but 200 as a failed scrape; the body says why.
                    body = reason;
                }
            }
        }
        // HEAD gets the same headers, including the Content-Length the GET body would have, but no
        // body.
        const bool head = result == ParseResult::Complete && r.method == "HEAD";
        c.out.erase(0, c.sent);
        c.sent = 0;
        c.out += "HTTP/1.1 " + std::to_string(code) + " " + statusText(code) + "\r\n";
        // A 503 body is the scrape's reason, still labelled with the text format type.
        c.out += std::string("Content-Type: ") + (code == 200 || code == 503 ? kTextFormat : "text/plain") + "\r\n";
        c.out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        c.out += extra;
        c.out += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        if (!head) c.out += body;
        ++m_counters.answered[counterIndex(code)];
        c.answered = true;
        // A Bad or TooLarge head has no known end, so all buffered input goes.
        if (result == ParseResult::Complete)
            c.in.erase(0, consumed);
        else
            c.in.clear();
        if (!keep) {
            c.closeAfterSend = true;
            c.in.clear();
        }
        // Both deadlines restart from the answer, so keep-alive idling counts from here.
        c.since = c.lastMove = clock().nowMs();
        flush(c);
        if (m_connections.count(fd) == 0) return;
    }
}

// MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE; a zero return or any error other than
// EAGAIN or EINTR closes the connection.
void Server::flush(Connection& c) {
    while (c.sent < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) {
            c.sent += static_cast<std::size_t>(n);
            c.lastMove = clock().nowMs();
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && errno == EINTR) continue;
        close(c);
        return;
    }
    // A fully sent answer empties out, and a connection marked closeAfterSend closes here.
    const bool done = c.sent == c.out.size();
    if (done) {
        c.out.clear();
        c.sent = 0;
        if (c.closeAfterSend) {
            close(c);
            return;
        }
    }
    watch(c);
}

// EPOLLOUT is wanted only while an answer is unsent and EPOLLIN only until the peer's end-of-file,
// so the level-triggered loop does not wake for a writable socket or a read side that is done.
void Server::watch(Connection& c) {
    const bool write = c.sending(), read = !c.eof;
    if (write == c.watchedWrite && read == c.watchedRead) return;
    c.watchedWrite = write;
    c.watchedRead = read;
    epoll_event ev{};
    ev.events = (read ? EPOLLIN | EPOLLRDHUP : 0u) | (write ? EPOLLOUT : 0u);
    ev.data.fd = c.fd;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &ev);
}

void Server::close(Connection& c) {
    // Leaves epoll before the descriptor closes; m_counters.open follows the map size.
    const int fd = c.fd;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    m_connections.erase(fd);  // c is gone from here on
    m_counters.open = m_connections.size();
}

// A sending connection gets sendMs from its last byte moved, an idle one after an answer
// keepAliveMs from since, anything else requestMs from since; with defaults, a connection opened
// at 1000 that sends nothing closes at the first check at or after 6000. Late ones are gathered
// first because close erases from the map being walked.
void Server::expire(std::uint64_t now) {
    std::vector<Connection*> late;
    for (auto& [fd, c] : m_connections) {
        std::uint64_t limit = m_limits.requestMs;
        std::uint64_t from = c->since;
        if (c->sending()) {
            limit = m_limits.sendMs;  // an answer on its way: as long as it moves
            from = c->lastMove;
        } else if (c->answered && c->in.empty()) {
            limit = m_limits.keepAliveMs;
        }
        if (now - from >= limit) late.push_back(c.get());
    }
    for (Connection* c : late) {
        ++m_counters.timedOut;
        close(*c);
    }
}

bool Server::evictOne() {
    // The longest-idle connection that is not in the middle of an answer; else the oldest.
    Connection* victim = nullptr;
    for (auto& [fd, c] : m_connections) {
        if (!victim) {
            victim = c.get();
        } else if (victim->sending() != c->sending()) {
            if (victim->sending()) victim = c.get();
        } else if (c->lastMove < victim->lastMove) {
            victim = c.get();
        }
    }
    // Nothing to evict only when there are no connections.
    if (!victim) return false;
    ++m_counters.evicted;
    close(*victim);
    return true;
}

std::string dropCapabilities() {
    // Version 3 spreads 64 capabilities over two 32-bit data structs, hence data[2]; any looks at
    // effective and permitted only.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return "could not read the capabilities: " + reasonOf(errno);
    const bool any = data[0].effective | data[0].permitted | data[1].effective | data[1].permitted;
    std::string done;
    // The bounding set first: taking from it needs CAP_SETPCAP, which goes below.
    int dropped = 0;
    for (int cap = 0; cap <= 63; ++cap) {
        // PR_CAPBSET_READ returns 1 for a capability in the set; a number beyond those the kernel
        // knows fails and is skipped.
        if (::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) != 1) continue;
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) == 0) ++dropped;
    }
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    // Empty when nothing was effective or permitted and nothing left the bounding set; otherwise
    // capset with all-zero sets clears effective, permitted and inheritable.
    if (!any && dropped == 0) return done;
    __user_cap_data_struct none[2] = {};
    if (::syscall(SYS_capset, &header, none) != 0) return "could not drop the capabilities: " + reasonOf(errno);
    return "listening; every capability dropped (" + std::to_string(dropped) + " from the bounding set too)";
}

}  // namespace qoractl::metrics
