// libqora_metrics.so: the Prometheus text format and the /metrics server for qoractl metrics.
#include "tools/qoractl/MetricsModule.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <system_error>

#include "platform/ExportGuard.h"
#include "tools/qoractl/MetricsServer.h"
#include "tools/qoractl/MetricsText.h"

namespace {

namespace pm = prometheus;
namespace qm = qoractl::metrics;
// This log category goes to every guardExport call below.
constexpr qora::LogCategory kLog{"metrics"};

// The exception being handled, as the caller's error text.
void setError(std::string* error) noexcept {
    // A null error pointer is accepted, and the text is then dropped.
    if (error) error->assign(qora::currentExceptionText());
}

// This builds a family with a single unlabeled sample.
pm::MetricFamily gauge(const char* name, const char* help, double value) {
    pm::MetricFamily f{name, help, pm::MetricType::Gauge, {}};
    f.metric.emplace_back().gauge.value = value;
    return f;
}

constexpr char kScrapeErrorHelp[] =
    "1 when the adapters' state could not be read (the answer is then 503 and says why), else 0.";

// The listener's own series, only when asked for: scrapes of the adapters need none of them.
void addServerSeries(std::vector<pm::MetricFamily>& out, const qm::ServerCounters& c) {
    out.push_back(gauge("qora_http_connections", "Connections open to the listener.", static_cast<double>(c.open)));
    pm::MetricFamily answers{"qora_http_responses_total", "Answers sent, by status code.", pm::MetricType::Counter, {}};
    // Label i is given answered[i], so this array's order is what pairs each status code with its
    // counter. Exactly six entries are read.
    const char* codes[] = {"200", "404", "405", "400", "431", "503"};
    for (int i = 0; i < 6; ++i) {
        pm::ClientMetric& m = answers.metric.emplace_back();
        m.label = {{"code", codes[i]}};
        m.counter.value = static_cast<double>(c.answered[i]);
    }
    out.push_back(std::move(answers));
    pm::MetricFamily closed{"qora_http_connections_closed_total",
                            "Connections the listener closed on its own: a request or an answer that took too long, "
                            "or the longest idle one at the connection limit.",
                            pm::MetricType::Counter,
                            {}};
    // emplace_back returns the new sample, whose label is set. back() then reaches that same
    // sample to set its count.
    closed.metric.emplace_back().label = {{"reason", "timeout"}};
    closed.metric.back().counter.value = static_cast<double>(c.timedOut);
    closed.metric.emplace_back().label = {{"reason", "evicted"}};
    closed.metric.back().counter.value = static_cast<double>(c.evicted);
    out.push_back(std::move(closed));
}

}  // namespace

// extern "C" keeps the symbol names unmangled, so they equal the kMetrics*Entry strings the module
// is looked up by. Default visibility exports them from the shared library.
#define QORA_METRICS_EXPORT extern "C" __attribute__((visibility("default")))

QORA_METRICS_EXPORT int qora_metrics_text(const std::vector<prometheus::MetricFamily>* families, std::string* text,
                                          std::string* error) noexcept {
    // This never runs. Initialising a pointer of the header's type from this function makes any
    // signature drift a compile error instead of a bad call through the loaded pointer.
    [[maybe_unused]] constexpr qoractl::MetricsText checked = &qora_metrics_text;
    // guardExport is given the log category, the entry's name, the value returned on failure (0
    // here), the body, and the handler that copies the exception text into *error.
    return qora::guardExport(
        kLog, "qora_metrics_text", 0,
        [&] {
            text->clear();
            qm::writeText(*families, *text);
            return 1;
        },
        [&] { setError(error); });
}

QORA_METRICS_EXPORT void* qora_metrics_listen(const char* address, qoractl::MetricsListening* where,
                                              std::string* error) noexcept {
    [[maybe_unused]] constexpr qoractl::MetricsListen checked = &qora_metrics_listen;
    return qora::guardExport(
        kLog, "qora_metrics_listen", static_cast<void*>(nullptr),
        [&]() -> void* {
            // On failure, listen leaves its reason in *error, and the entry returns nullptr
            // without throwing.
            std::unique_ptr<qm::Server> server = qm::Server::listen(address, qm::ServerLimits{}, *error);
            if (!server) return nullptr;
            where->host = server->host();
            where->port = server->port();
            where->loopback = server->loopback();
            // Ownership passes to the caller as a plain pointer. It stays valid for
            // qora_metrics_serve until qora_metrics_stop deletes it.
            return server.release();
        },
        [&] { setError(error); });
}

QORA_METRICS_EXPORT int qora_metrics_serve(void* server, const std::shared_ptr<prometheus::Collectable>* collectable,
                                           const qoractl::MetricsServeOptions* options, std::string* error) noexcept {
    [[maybe_unused]] constexpr qoractl::MetricsServe checked = &qora_metrics_serve;
    return qora::guardExport(
        kLog, "qora_metrics_serve", 0,
        [&] {
            auto& s = *static_cast<qm::Server*>(server);
            sigset_t stop;
            sigemptyset(&stop);
            sigaddset(&stop, SIGINT);
            sigaddset(&stop, SIGTERM);
            // signalfd turns SIGINT and SIGTERM into a readable descriptor that run can wait on
            // with its sockets. This only works because the caller keeps both signals blocked, as
            // the header requires.
            const int stopFd = ::signalfd(-1, &stop, SFD_CLOEXEC);
            if (stopFd < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
            // failing holds the last failure text so that only changes are logged: a new failure,
            // a different failure, or the first success after one.
            std::string failing;  // the reason the last scrape failed, empty while they succeed
            const qm::Scrape scrape = [&](std::string& body, std::string& reason) {
                try {
                    std::vector<pm::MetricFamily> families = (*collectable)->Collect();
                    // Every good scrape carries qora_scrape_error 0, so a scraper sees the same
                    // series whether the read succeeds or fails.
                    families.push_back(gauge("qora_scrape_error", kScrapeErrorHelp, 0));
                    if (options->serverSeries) addServerSeries(families, s.counters());
                    body.clear();
                    qm::writeText(families, body);
                    if (!failing.empty() && options->log)
                        *options->log << "qoractl metrics: the adapters' state is readable again\n" << std::flush;
                    failing.clear();
                    return true;
                } catch (...) {
                    const std::string why = qora::currentExceptionText();
                    // A failure with the same text as the previous one is not logged again. A
                    // scrape every few seconds against a broken adapter would otherwise repeat it
                    // each time.
                    if (why != failing && options->log)
                        *options->log << "qoractl metrics: a scrape failed (answered 503): " << why << "\n"
                                      << std::flush;
                    // When the exception has no text, the word "failed" is stored so that failing
                    // is non-empty. The next success then still logs the recovery.
                    failing = why.empty() ? "failed" : why;
                    // The failed answer's body is a comment giving the reason, followed by
                    // qora_scrape_error 1. run sends it with status 503, as the scrape returns
                    // false.
                    reason = "# the adapters' state could not be read: " + qm::escapeHelp(why) + "\n";
                    qm::writeText({gauge("qora_scrape_error", kScrapeErrorHelp, 1)}, reason);
                    return false;
                }
            };
            // run blocks until a signal arrives on stopFd or the server itself fails. Either way
            // the descriptor is closed before returning.
            const bool ok = s.run(stopFd, scrape, *error);
            ::close(stopFd);
            return ok ? 1 : 0;
        },
        [&] { setError(error); });
}

QORA_METRICS_EXPORT void qora_metrics_stop(void* server) noexcept {
    [[maybe_unused]] constexpr qoractl::MetricsStop checked = &qora_metrics_stop;
    qora::guardExport(kLog, "qora_metrics_stop", 0, [&] {
        // This takes back the pointer qora_metrics_listen released. Deleting nullptr does nothing.
        delete static_cast<qm::Server*>(server);
        return 0;
    });
}

QORA_METRICS_EXPORT void qora_metrics_drop_capabilities(std::string* done) noexcept {
    [[maybe_unused]] constexpr qoractl::MetricsDrop checked = &qora_metrics_drop_capabilities;
    qora::guardExport(
        kLog, "qora_metrics_drop_capabilities", 0,
        [&] {
            *done = qm::dropCapabilities();
            return 0;
        },
        [&] { setError(done); });
}
