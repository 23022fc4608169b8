// libqora_metrics.so: the Prometheus text format and the /metrics server for qoractl metrics.
#include "tools/qoractl/MetricsModule.h"

#include <prometheus/exposer.h>
#include <prometheus/text_serializer.h>

#include "platform/ExportGuard.h"

namespace {

constexpr qora::LogCategory kLog{"metrics"};

// The exception being handled, as the caller's error text.
void setError(std::string* error) noexcept {
    if (error) error->assign(qora::currentExceptionText());
}

}  // namespace

#define QORA_METRICS_EXPORT extern "C" __attribute__((visibility("default")))

QORA_METRICS_EXPORT int qora_metrics_text(const std::vector<prometheus::MetricFamily>* families, std::string* text,
                                          std::string* error) noexcept {
    [[maybe_unused]] constexpr qoractl::MetricsText checked = &qora_metrics_text;
    return qora::guardExport(
        kLog, "qora_metrics_text", 0,
        [&] {
            *text = prometheus::TextSerializer().Serialize(*families);
            return 1;
        },
        [&] { setError(error); });
}

QORA_METRICS_EXPORT void* qora_metrics_listen(const char* address,
                                              const std::shared_ptr<prometheus::Collectable>* collectable, int* port,
                                              std::string* error) noexcept {
    [[maybe_unused]] constexpr qoractl::MetricsListen checked = &qora_metrics_listen;
    return qora::guardExport(
        kLog, "qora_metrics_listen", static_cast<void*>(nullptr),
        [&]() -> void* {
            auto exposer = std::make_unique<prometheus::Exposer>(address, 2);
            exposer->RegisterCollectable(*collectable);
            const std::vector<int> ports = exposer->GetListeningPorts();
            *port = ports.empty() ? 0 : ports.front();
            return exposer.release();
        },
        [&] { setError(error); });
}

QORA_METRICS_EXPORT void qora_metrics_stop(void* server) noexcept {
    [[maybe_unused]] constexpr qoractl::MetricsStop checked = &qora_metrics_stop;
    qora::guardExport(kLog, "qora_metrics_stop", 0, [&] {
        delete static_cast<prometheus::Exposer*>(server);
        return 0;
    });
}
