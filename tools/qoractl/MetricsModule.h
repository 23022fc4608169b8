#pragma once
// The Prometheus text format and the /metrics server, in a module qoractl loads from its own
// folder only for "metrics" (libqora_metrics.so): the other commands start without them.
// Each entry point reports a failure as text, never as an exception.

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace qoractl {

inline constexpr char kMetricsModule[] = "libqora_metrics.so";

// The families in the text exposition format into *text. 1 on success; 0 with the reason.
inline constexpr char kMetricsTextEntry[] = "qora_metrics_text";
using MetricsText = int (*)(const std::vector<prometheus::MetricFamily>* families, std::string* text,
                            std::string* error) noexcept;

// Where a listener listens.
struct MetricsListening {
    std::string host;  // numeric; an IPv6 address in brackets
    int port = 0;
    bool loopback = true;  // false: reachable from other machines
};

// Listens on ADDR:PORT or [ADDR]:PORT; the server (nothing served yet), or nullptr with the
// reason ("address already in use").
inline constexpr char kMetricsListenEntry[] = "qora_metrics_listen";
using MetricsListen = void* (*)(const char* address, MetricsListening* where, std::string* error) noexcept;

struct MetricsServeOptions {
    bool serverSeries = false;    // the listener's own qora_http_* series with the adapters'
    std::ostream* log = nullptr;  // a scrape that fails, and the first that succeeds again
};

// Serves *collectable on /metrics on the calling thread until SIGINT or SIGTERM arrives (the
// caller blocks both). A collection that throws answers 503 with the exception's text; the
// server stays. 1 after a signal; 0 with the reason when the server itself failed.
inline constexpr char kMetricsServeEntry[] = "qora_metrics_serve";
using MetricsServe = int (*)(void* server, const std::shared_ptr<prometheus::Collectable>* collectable,
                             const MetricsServeOptions* options, std::string* error) noexcept;

// Closes a server qora_metrics_listen opened.
inline constexpr char kMetricsStopEntry[] = "qora_metrics_stop";
using MetricsStop = void (*)(void* server) noexcept;

// Drops every capability the process's only thread holds (it needs none once it listens) and
// forbids gaining new ones; what it did, empty when there was nothing to drop.
inline constexpr char kMetricsDropEntry[] = "qora_metrics_drop_capabilities";
using MetricsDrop = void (*)(std::string* done) noexcept;

}  // namespace qoractl
