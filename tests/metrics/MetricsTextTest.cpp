// What reaches a scraper: values exactly as the collection had them, label values that a
// terminal and a parser take safely, and requests read as the listener must read them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools/qoractl/MetricsServer.h"
#include "tools/qoractl/MetricsText.h"

namespace {

using namespace qoractl::metrics;
namespace pm = prometheus;

// formatValue must give the shortest text that reads back as the same double. 9007199254740993 has
// no double of its own and is stored as 2^53, printed 9007199254740992. 123456789012345678 still
// prints whole while 1e21 takes an exponent. Negative zero prints as 0.
TEST(MetricsText, ValuesAreWrittenExactly) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {3.0, "3"},
        {-0.0, "0"},
        {125000000.0, "125000000"},
        {9007199254740993.0, "9007199254740992"},           // the double it is, not rounded to 16 digits
        {123456789012345678.0, "123456789012345680"},       // an integer stays one, no exponent
        {0.1 + 0.2, "0.30000000000000004"},                 // 17 digits where 16 would read back otherwise
        {static_cast<double>(5.55f), "5.550000190734863"},  // the double it is (the collection rounds floats)
        {-1.5, "-1.5"},
        {1e21, "1e+21"},
        {1e-7, "1e-07"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
        {std::nan(""), "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatValue(c.value), c.text) << c.text;
}

// Quote, backslash and newline take the format's own escapes. Every other control byte, a C1
// control encoded in UTF-8, and any byte outside valid UTF-8 become an escaped backslash followed
// by x and two hex digits. A parser thus reads back four visible characters instead of the raw
// byte. Valid UTF-8 text passes unchanged.
TEST(MetricsText, LabelValuesAreEscaped) {
    const struct {
        const char* raw;
        const char* written;
    } cases[] = {
        {"plain (VLAN ID : 5)", "plain (VLAN ID : 5)"},
        {"a\"b\\c\nd", "a\\\"b\\\\c\\nd"},  // the format's own escapes
        {"\x1b[31mred", "\\\\x1B[31mred"},  // a terminal escape: visible, inert
        {"tab\there\r", "tab\\\\x09here\\\\x0D"},
        {"del\x7f", "del\\\\x7F"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 text kept
        {"csi\xc2\x9b", "csi\\\\xC2\\\\x9B"},                      // U+009B, a C1 control in UTF-8
        {"bad\xff\xc3", "bad\\\\xFF\\\\xC3"},                      // not UTF-8: a parser would refuse the scrape
    };
    for (const auto& c : cases) EXPECT_EQ(escapeLabelValue(c.raw), c.written) << c.raw;
    // Help text escapes the newline but leaves the quotes alone.
    EXPECT_EQ(escapeHelp("say \"x\"\n"), "say \"x\"\\n");
}

// qora_empty has no samples, and the expected text holds nothing of it, not even its HELP and TYPE
// lines.
TEST(MetricsText, FamiliesInTheTextFormat) {
    std::vector<pm::MetricFamily> families(2);
    families[0] = {"qora_link_up", "1 when up.", pm::MetricType::Gauge, {}};
    families[0].metric.emplace_back().label = {{"adapter", "A\x1b"}, {"device", "eth0"}};
    families[0].metric.back().gauge.value = 1;
    families[1] = {"qora_empty", "no samples", pm::MetricType::Counter, {}};
    std::string text;
    writeText(families, text);
    EXPECT_EQ(text,
              "# HELP qora_link_up 1 when up.\n# TYPE qora_link_up gauge\n"
              "qora_link_up{adapter=\"A\\\\x1B\",device=\"eth0\"} 1\n");
}

// HTTP/1.1 stays open unless Connection: close, and 1.0 closes unless Connection: Keep-Alive. Bare
// LF line ends and a leading empty line are accepted. A header without a colon, an unknown
// version, a missing target or a negative Content-Length is Bad.
TEST(MetricsServer, RequestsAreReadAsHttp11) {
    const struct {
        const char* bytes;
        ParseResult result;
        const char* method;
        const char* target;
        bool keepAlive, hasBody;
    } cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", ParseResult::Complete, "GET", "/metrics", true, false},
        {"HEAD /metrics?x=1 HTTP/1.1\r\n\r\n", ParseResult::Complete, "HEAD", "/metrics?x=1", true, false},
        {"GET /metrics HTTP/1.0\r\n\r\n", ParseResult::Complete, "GET", "/metrics", false, false},
        {"GET /metrics HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", ParseResult::Complete, "GET", "/metrics", true,
         false},
        {"GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n", ParseResult::Complete, "GET", "/metrics", false, false},
        {"POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n\r\na=1", ParseResult::Complete, "POST", "/metrics", true,
         true},
        {"GET /metrics HTTP/1.1\n\n", ParseResult::Complete, "GET", "/metrics", true, false},
        {"\r\nGET /metrics HTTP/1.1\r\n\r\n", ParseResult::Complete, "GET", "/metrics", true, false},
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n", ParseResult::Incomplete, "", "", true, false},
        {"", ParseResult::Incomplete, "", "", true, false},
        {"GET /metrics HTTP/2.0\r\n\r\n", ParseResult::Bad, "", "", true, false},
        {"GET\r\n\r\n", ParseResult::Bad, "", "", true, false},
        {"GET /metrics HTTP/1.1\r\nno colon\r\n\r\n", ParseResult::Bad, "", "", true, false},
        {"GET /metrics HTTP/1.1\r\nContent-Length: -1\r\n\r\n", ParseResult::Bad, "", "", true, false},
    };
    for (const auto& c : cases) {
        Request r;
        std::size_t consumed = 0;
        // 8192 is the header bound; consumed must stop at the end of the headers, so only a body
        // such as "a=1" is left after it.
        EXPECT_EQ(parseRequest(c.bytes, 8192, r, consumed), c.result) << c.bytes;
        if (c.result != ParseResult::Complete) continue;
        EXPECT_EQ(r.method, c.method) << c.bytes;
        EXPECT_EQ(r.target, c.target) << c.bytes;
        EXPECT_EQ(r.keepAlive, c.keepAlive) << c.bytes;
        EXPECT_EQ(r.hasBody, c.hasBody) << c.bytes;
        EXPECT_EQ(std::string(c.bytes).substr(consumed), c.hasBody ? "a=1" : "") << c.bytes;
    }
    // Headers past the bound: refused whether or not their end has arrived.
    Request r;
    std::size_t consumed = 0;
    // About 9000 header bytes exceed the 8192 bound, so the result is TooLarge both before and
    // after the blank line arrives.
    const std::string big = "GET /metrics HTTP/1.1\r\nX: " + std::string(9000, 'a');
    EXPECT_EQ(parseRequest(big, 8192, r, consumed), ParseResult::TooLarge);
    EXPECT_EQ(parseRequest(big + "\r\n\r\n", 8192, r, consumed), ParseResult::TooLarge);
}

// An IPv6 host must be bracketed with the port after a colon; a bare IPv6 host, a missing colon or
// closing bracket, and an empty host are refused with an error text.
TEST(MetricsServer, ListenAddresses) {
    const struct {
        const char* address;
        bool ok;
        const char* host;
        const char* port;
    } cases[] = {
        {"127.0.0.1:9321", true, "127.0.0.1", "9321"},
        {"[::1]:9321", true, "::1", "9321"},
        {"[::]:0", true, "::", "0"},
        {"::1:9321", false, "", ""},
        {"[::1]9321", false, "", ""},
        {"[::1", false, "", ""},
        {":9321", false, "", ""},
    };
    for (const auto& c : cases) {
        std::string host, port, error;
        EXPECT_EQ(splitAddress(c.address, host, port, error), c.ok) << c.address;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.address;
            continue;
        }
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
    std::string error;
    // Server::listen refuses the same malformed address, returning no server and an error that
    // mentions brackets.
    EXPECT_EQ(Server::listen("[::1", {}, error), nullptr);
    EXPECT_NE(error.find("brackets"), std::string::npos) << error;
}

}  // namespace
