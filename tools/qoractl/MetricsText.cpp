/*
 * Writes metric families in the Prometheus text format. writeText emits a HELP and TYPE line per
 * family that has samples; writeMetric then expands each sample by type into one or more lines
 * through writeSample. Label values and HELP text pass through escape, and every number through
 * formatValue, so integers print without an exponent and other doubles in shortest round-trip
 * form.
 */
#include "tools/qoractl/MetricsText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/Utf8.h"

namespace qoractl::metrics {

namespace pm = prometheus;

std::string formatValue(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    // Every integral double below 2^63 converts exactly; -0 is written as 0.
    if (value == std::trunc(value) && std::fabs(value) < 9.2e18) return std::to_string(static_cast<long long>(value));
    char text[64];
    // to_chars without a format gives the shortest form that reads back exactly, e.g. 0.1 + 0.2 as
    // 0.30000000000000004.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

namespace {

// Goes byte by byte: printable ASCII passes, backslash, newline and, with quote, the double quote
// get their escapes, and a byte that utf8SequenceLength reports as a sequence start copies the
// whole sequence. Anything else, such as a tab or a lone 0xFF, becomes backslash, backslash, x and
// two hex digits.
std::string escape(std::string_view text, bool quote) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"' && quote) {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (std::size_t n = c >= 0x80 ? qora::utf8SequenceLength(text, i) : 0;
                   n > 0 && !(c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
            // Valid UTF-8 other than the C1 controls U+0080..U+009F, which terminals obey too.
            out.append(text.substr(i, n));
            i += n;
            continue;
        } else {
            char hex[8];
            // Five characters and the terminator fit in hex[8].
            std::snprintf(hex, sizeof hex, "\\\\x%02X", c);
            out += hex;
        }
        ++i;
    }
    return out;
}

const char* typeName(pm::MetricType type) {
    switch (type) {
        case pm::MetricType::Counter:
            return "counter";
        case pm::MetricType::Gauge:
            return "gauge";
        case pm::MetricType::Summary:
            return "summary";
        case pm::MetricType::Histogram:
            return "histogram";
        default:
            return "untyped";
    }
}

// One sample line: name{labels[,extra]} value [timestamp]
void writeSample(std::string& out, const std::string& name, const char* suffix, const pm::ClientMetric& m,
                 const char* extraName, const std::string& extraValue, double value) {
    // extraValue is written without escaping, matching the formatValue text it gets; labels keep
    // the order of m.label with the extra one last, and a timestamp of 0 writes none.
    out += name;
    out += suffix;
    // Braces appear only when the sample has some label.
    if (!m.label.empty() || extraName) {
        out += '{';
        bool first = true;
        for (const pm::ClientMetric::Label& l : m.label) {
            if (!first) out += ',';
            first = false;
            out += l.name;
            out += "=\"";
            out += escapeLabelValue(l.value);
            out += '"';
        }
        if (extraName) {
            if (!first) out += ',';
            out += extraName;
            out += "=\"";
            out += extraValue;
            out += '"';
        }
        out += '}';
    }
    out += ' ';
    out += formatValue(value);
    if (m.timestamp_ms != 0) {
        out += ' ';
        out += std::to_string(m.timestamp_ms);
    }
    out += '\n';
}

void writeMetric(std::string& out, const pm::MetricFamily& f, const pm::ClientMetric& m) {
    // A summary writes one line per quantile under the bare name plus _sum and _count; a histogram
    // writes a _bucket line per bucket whose le comes from formatValue, so an infinite bound reads
    // "+Inf".
    switch (f.type) {
        case pm::MetricType::Counter:
            writeSample(out, f.name, "", m, nullptr, {}, m.counter.value);
            break;
        case pm::MetricType::Gauge:
            writeSample(out, f.name, "", m, nullptr, {}, m.gauge.value);
            break;
        case pm::MetricType::Summary:
            for (const auto& q : m.summary.quantile)
                writeSample(out, f.name, "", m, "quantile", formatValue(q.quantile), q.value);
            writeSample(out, f.name, "_sum", m, nullptr, {}, m.summary.sample_sum);
            writeSample(out, f.name, "_count", m, nullptr, {}, static_cast<double>(m.summary.sample_count));
            break;
        case pm::MetricType::Histogram:
            for (const auto& b : m.histogram.bucket)
                writeSample(out, f.name, "_bucket", m, "le", formatValue(b.upper_bound),
                            static_cast<double>(b.cumulative_count));
            writeSample(out, f.name, "_sum", m, nullptr, {}, m.histogram.sample_sum);
            writeSample(out, f.name, "_count", m, nullptr, {}, static_cast<double>(m.histogram.sample_count));
            break;
        default:
            writeSample(out, f.name, "", m, nullptr, {}, m.untyped.value);
            break;
    }
}

}  // namespace

std::string escapeLabelValue(std::string_view value) {
    return escape(value, true);
}

std::string escapeHelp(std::string_view help) {
    return escape(help, false);
}

void writeText(const std::vector<pm::MetricFamily>& families, std::string& out) {
    // Appends without clearing out; HELP appears only when non-empty, TYPE always for a family
    // that has samples.
    for (const pm::MetricFamily& f : families) {
        if (f.metric.empty()) continue;
        if (!f.help.empty()) {
            out += "# HELP ";
            out += f.name;
            out += ' ';
            out += escapeHelp(f.help);
            out += '\n';
        }
        out += "# TYPE ";
        out += f.name;
        out += ' ';
        out += typeName(f.type);
        out += '\n';
        for (const pm::ClientMetric& m : f.metric) writeMetric(out, f, m);
    }
}

}  // namespace qoractl::metrics
