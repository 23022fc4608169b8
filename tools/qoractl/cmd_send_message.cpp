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
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;

// The loaded string is the printf format, and it always receives three string arguments. Ones the
// format does not use are ignored. Output longer than 1023 characters is cut.
std::string format(unsigned id, const std::string& a, const std::string& b = {}, const std::string& c = {}) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, loadString(id), a.c_str(), b.c_str(), c.c_str());
    return buf;
}

// qoractl's number, optionally negative (a message parameter may be); nullopt for anything else.
std::optional<std::int64_t> parseNumber(const std::string& text) {
    // A leading '-' is stripped and the rest goes through qoractl's unsigned parser, then negated.
    // For example, "-0x10" gives -16.
    const bool negative = !text.empty() && text[0] == '-';
    std::uint64_t v = 0;
    if (!qoractl::parseNumber(negative ? text.substr(1) : text, v)) return std::nullopt;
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
    // Only ids 1 through 0xFFFF are used directly. Zero, negative or larger numbers fall through
    // and are registered as a message name, so "0" becomes a message named "0".
    if (auto n = parseNumber(message); n && *n > 0 && *n <= 0xFFFF)
        msg = static_cast<UINT>(*n);
    else
        msg = registerWindowMessage(message);
    WPARAM wParam = 0;
    if (args.positional.size() == 3) {
        auto n = parseNumber(args.positional[2]);
        if (!n) throw qoractl::UsageError{format(mon::sid::NotANumber, args.positional[2])};
        // A negative value converts into the unsigned WPARAM as two's complement, so -1 becomes
        // all bits set.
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
        // The timeout must fit a DWORD; zero is accepted.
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
    // --post returns without waiting for the window. A failed post is reported with the same text
    // as a window that was not found.
    if (args.has("--post")) {
        if (!space.postMessage(hwnd, msg, wParam, lParam)) {
            err << format(mon::sid::NoSuchWindow, title) << "\n";
            return 1;
        }
        if (args.has("--json"))
            qoractl::printJson(out, {{"window", title}, {"message", msg}, {"posted", true}});
        else
            out << format(mon::sid::Posted, message, title) << "\n";
        return 0;
    }
    DWORD e = 0;
    auto result = space.sendMessage(hwnd, msg, wParam, lParam, timeout, &e);
    // The error code picks the reason: a timeout, a refusal (NotSupported), or any other code,
    // which is reported as the window having gone.
    if (!result) {
        unsigned why = e == err::WaitTimeout    ? mon::sid::ReasonTimedOut
                       : e == err::NotSupported ? mon::sid::ReasonRefused
                                                : mon::sid::ReasonGone;
        err << format(mon::sid::NoAnswer, title, message, loadString(why)) << "\n";
        return 1;
    }
    if (args.has("--json"))
        qoractl::printJson(out, {{"window", title}, {"message", msg}, {"result", static_cast<std::int64_t>(*result)}});
    else
        out << hex(static_cast<std::uint64_t>(*result)) << "\n";
    return 0;
}

}  // namespace

namespace qoractl::cmd {
int sendMessage(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
