#pragma once
// The Prometheus text format and the /metrics server, in a module qoractl loads from its own
// folder only for "metrics" (libqora_metrics.so): the other commands start without the
// Prometheus libraries and the HTTP server's. Each entry point reports a failure as text,
// never as an exception.

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qoractl {

inline constexpr char kMetricsModule[] = "libqora_metrics.so";

// The families in the text exposition format into *text. 1 on success; 0 with the reason.
inline constexpr char kMetricsTextEntry[] = "qora_metrics_text";
using MetricsText = int (*)(const std::vector<prometheus::MetricFamily>* families, std::string* text,
                            std::string* error) noexcept;

// Serves *collectable on http://ADDRESS/metrics from the module's threads; the server, and in
// *port the port it listens on, or nullptr with the reason.
inline constexpr char kMetricsListenEntry[] = "qora_metrics_listen";
using MetricsListen = void* (*)(const char* address, const std::shared_ptr<prometheus::Collectable>* collectable,
                                int* port, std::string* error) noexcept;

// Stops a server qora_metrics_listen started (its threads joined).
inline constexpr char kMetricsStopEntry[] = "qora_metrics_stop";
using MetricsStop = void (*)(void* server) noexcept;

}  // namespace qoractl
