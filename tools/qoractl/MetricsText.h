#pragma once
// The Prometheus text exposition format (version 0.0.4) of metric families, written here
// rather than by the client library's serializer: that one prints 16 significant digits
// (0.30000000000000004 comes out as 0.3, a counter of 123456789012345678 as
// 1.234567890123457e+17) and passes control characters in label values through raw.

#include <prometheus/metric_family.h>

#include <string>
#include <string_view>
#include <vector>

namespace qoractl::metrics {

// A value as the format writes it: an integral value as an integer (no exponent, no
// fraction), any other finite value in the shortest form that reads back as the same double,
// and NaN, +Inf, -Inf.
std::string formatValue(double value);

// A label value inside its quotes: backslash, quote and newline escaped as the format
// wants, every other control character and every byte that is not part of valid UTF-8 as
// the visible text \xHH (written escaped, so a reader sees a backslash), so that text from
// the machine's state never reaches a reader's terminal raw or makes a scrape invalid.
std::string escapeLabelValue(std::string_view value);

// A HELP text: the same, except that a quote needs no escape there.
std::string escapeHelp(std::string_view help);

// The families in the text format, appended to out. A family without samples is left out.
void writeText(const std::vector<prometheus::MetricFamily>& families, std::string& out);

}  // namespace qoractl::metrics
