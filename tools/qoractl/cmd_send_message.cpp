// qoractl send-message: sends a window message to a titled top-level window of the machine
// and prints its result, as the suite's programs do to find and command each other.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "monitor/MonitorIds.h"
#include "platform/Platform.h"
#include "platform/WindowMessaging.h"
#include "resources/StringTable.h"
#include "tools/qoractl/Command.h"

namespace {

using namespace qora;

std::string format(unsigned id, const std::string& a, const std::string& b = {}, const std::string& c = {}) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, loadString(id), a.c_str(), b.c_str(), c.c_str());
    return buf;
}

// Decimal or 0x-prefixed hexadecimal, optionally negative; nullopt for anything else.
std::optional<std::int64_t> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::string t = text;
    bool negative = t[0] == '-';
    if (negative) t = t.substr(1);
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t = t.substr(2);
    }
    if (t.empty() || t.size() > 20) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(t.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || t[0] == '+' || t[0] == '-' || t[0] == ' ') return std::nullopt;
    return negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

std::string hex(std::uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() < 2 || args.positional.size() > 3)
        throw qoractl::UsageError{"expected TITLE MESSAGE [WPARAM]"};
    const std::string& title = args.positional[0];
    const std::string& message = args.positional[1];

    // A number is taken as the message id itself; anything else is a registered message's name.
    UINT msg = 0;
    if (auto n = parseNumber(message); n && *n > 0 && *n <= 0xFFFF)
        msg = static_cast<UINT>(*n);
    else
        msg = registerWindowMessage(message);
    WPARAM wParam = 0;
    if (args.positional.size() == 3) {
        auto n = parseNumber(args.positional[2]);
        if (!n) throw qoractl::UsageError{format(mon::sid::NotANumber, args.positional[2])};
        wParam = static_cast<WPARAM>(*n);
    }
    LPARAM lParam = 0;
    if (args.has("--lparam")) {
        auto n = parseNumber(args.get("--lparam"));
        if (!n) throw qoractl::UsageError{format(mon::sid::NotANumber, args.get("--lparam"))};
        lParam = *n;
    }
    DWORD timeout = DefaultSendTimeoutMs;
    if (args.has("--timeout")) {
        auto n = parseNumber(args.get("--timeout"));
        if (!n || *n < 0 || *n > 0xFFFFFFFFLL)
            throw qoractl::UsageError{format(mon::sid::NotANumber, args.get("--timeout"))};
        timeout = static_cast<DWORD>(*n);
    }

    WindowSpace space = WindowSpace::current();
    HWND hwnd = space.findWindow(title);
    if (hwnd == 0) {
        err << format(mon::sid::NoSuchWindow, title) << "\n";
        return 1;
    }
    if (args.has("--post")) {
        if (!space.postMessage(hwnd, msg, wParam, lParam)) {
            err << format(mon::sid::NoSuchWindow, title) << "\n";
            return 1;
        }
        out << format(mon::sid::Posted, message, title) << "\n";
        return 0;
    }
    DWORD e = 0;
    auto result = space.sendMessage(hwnd, msg, wParam, lParam, timeout, &e);
    if (!result) {
        unsigned why = e == err::WaitTimeout    ? mon::sid::ReasonTimedOut
                       : e == err::NotSupported ? mon::sid::ReasonRefused
                                                : mon::sid::ReasonGone;
        err << format(mon::sid::NoAnswer, title, message, loadString(why)) << "\n";
        return 1;
    }
    out << hex(static_cast<std::uint64_t>(*result)) << "\n";
    return 0;
}

qoractl::Registrar r{qoractl::Command{
    "send-message",
    "send-message TITLE MESSAGE [WPARAM] [--lparam N] [--timeout MS] [--post]",
    {"--lparam", "--timeout"},
    {"--post"},
    run,
}};

}  // namespace
