// qoractl metrics: every adapter's link state, the Statistics page's frame, byte and error
// counters and the last self-test results in the Prometheus text format: once on standard
// output, written into the node exporter's textfile directory, or served on /metrics.
// Values are read afresh for each output or scrape; a value the adapter does not give is
// left out, never reported as zero.
#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "adapter/AdapterSession.h"
#include "adapter/AdapterTreeModel.h"
#include "adapter/EnumerateAdapters.h"
#include "adapter/LastResults.h"
#include "adapter/driver/Ndis.h"
#include "adapter/driver/W32N.h"
#include "config/VlanModel.h"
#include "config/access/NetCfgAccess.h"
#include "diagnostics/DiagHistory.h"
#include "info/AdapterQuery.h"
#include "info/OidCatalogue.h"
#include "info/StatisticsPage.h"
#include "platform/Platform.h"
#include "platform/PrivateFiles.h"
#include "shell/StartOptions.h"
#include "shell/osinfo/OSInfo.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/MetricsModule.h"
#include "tools/qoractl/ProgramModule.h"

namespace {

using namespace qora;
using namespace qora::info;
namespace pm = prometheus;

// The Statistics page's rows (General and IEEE 802.3 tabs) that become metrics. Rows of one
// family differ by the "cast" label, so summing over it gives the direction's total where the
// driver counts every kind; a kind it counts only in its totals has no sample (the totals are
// the *_ok_* families).
struct CounterMetric {
    std::uint32_t oid;
    const char* name;
    const char* cast;  // nullptr: no cast label
    bool gauge;
    const char* help;
};

constexpr CounterMetric kCounters[] = {
    {0x00020101, "qora_transmit_ok_frames_total", nullptr, false, "Frames sent without error (Frames Tx OK)."},
    {0x00020102, "qora_receive_ok_frames_total", nullptr, false, "Frames received without error (Frames Rx OK)."},
    {0x00020103, "qora_transmit_failed_frames_total", nullptr, false, "Frames that failed to send (Frames Tx Fail)."},
    {0x00020104, "qora_receive_failed_frames_total", nullptr, false, "Frames received with errors (Frames Rx Fail)."},
    {0x00020105, "qora_receive_no_buffer_frames_total", nullptr, false, "Frames missed for lack of a buffer."},
    {0x0002021A, "qora_transmit_ok_bytes_total", nullptr, false, "Bytes of the frames sent without error (Bytes Tx)."},
    {0x00020219, "qora_receive_ok_bytes_total", nullptr, false,
     "Bytes of the frames received without error (Bytes Rx)."},
    {0x00020201, "qora_transmit_bytes_total", "directed", false, "Bytes sent, by kind of destination."},
    {0x00020202, "qora_transmit_frames_total", "directed", false, "Frames sent, by kind of destination."},
    {0x00020203, "qora_transmit_bytes_total", "multicast", false, "Bytes sent, by kind of destination."},
    {0x00020204, "qora_transmit_frames_total", "multicast", false, "Frames sent, by kind of destination."},
    {0x00020205, "qora_transmit_bytes_total", "broadcast", false, "Bytes sent, by kind of destination."},
    {0x00020206, "qora_transmit_frames_total", "broadcast", false, "Frames sent, by kind of destination."},
    {0x00020207, "qora_receive_bytes_total", "directed", false, "Bytes received, by kind of destination."},
    {0x00020208, "qora_receive_frames_total", "directed", false, "Frames received, by kind of destination."},
    {0x00020209, "qora_receive_bytes_total", "multicast", false, "Bytes received, by kind of destination."},
    {0x0002020A, "qora_receive_frames_total", "multicast", false, "Frames received, by kind of destination."},
    {0x0002020B, "qora_receive_bytes_total", "broadcast", false, "Bytes received, by kind of destination."},
    {0x0002020C, "qora_receive_frames_total", "broadcast", false, "Frames received, by kind of destination."},
    {0x0002020D, "qora_receive_crc_errors_total", nullptr, false, "Frames received with a CRC error."},
    {0x0002020E, "qora_transmit_queue_frames", nullptr, true, "Frames waiting to be sent."},
    {0x01020101, "qora_receive_alignment_errors_total", nullptr, false, "Frames received with an alignment error."},
    {0x01020102, "qora_transmit_single_collision_frames_total", nullptr, false, "Frames sent after one collision."},
    {0x01020103, "qora_transmit_multiple_collision_frames_total", nullptr, false,
     "Frames sent after more than one collision."},
    {0x01020203, "qora_receive_overrun_frames_total", nullptr, false, "Frames lost to a receive overrun."},
    {0x01020204, "qora_transmit_underrun_frames_total", nullptr, false, "Frames that failed on a transmit underrun."},
    {0x01020205, "qora_transmit_heartbeat_failures_total", nullptr, false,
     "Frames sent without the collision-detect heartbeat."},
    {0x01020206, "qora_transmit_carrier_sense_lost_total", nullptr, false, "Frames sent while carrier sense was lost."},
};

const char* const kTestNames[4] = {"mac", "phy", "loopback", "cable"};

// The cable analysis measures in single precision: 5.55f is kept as the double
// 5.550000190734863, and shown as the 5.55 it stands for.
double measured(double value) {
    const auto single = static_cast<float>(value);
    if (static_cast<double>(single) != value) return value;
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, single).ptr;
    std::from_chars(text, end, value);
    return value;
}

// The host's interface behind an adapter, from its device's instance ID ("HOSTNET\eth0"),
// so that its series join the node exporter's node_network_*{device=...}; empty for any
// other device.
std::string hostInterface(const NicRecord& adapter) {
    constexpr std::string_view kHostEnumerator = "HOSTNET\\";
    const std::string_view id(adapter.deviceInstanceId,
                              strnlen(adapter.deviceInstanceId, sizeof adapter.deviceInstanceId));
    return id.substr(0, kHostEnumerator.size()) == kHostEnumerator ? std::string(id.substr(kHostEnumerator.size()))
                                                                   : std::string();
}

// A host interface's VLAN is a kernel interface of its own, which its virtual device names
// (friendly name); empty when there is none.
std::string hostVlanInterface(const NicRecord& vlan) {
    const auto* tail = reinterpret_cast<const char*>(vlan.tail);
    const std::string device(tail, strnlen(tail, sizeof vlan.tail));
    SetupApiUser setup;
    const DevList list = setup->getClassDevs(classguid::Net, "", digcf::Present);
    if (list == InvalidDevList) return {};
    std::string name;
    if (!setup->getDeviceStringProperty(list, device, spdrp::FriendlyName, name)) name.clear();
    setup->destroyList(list);
    return name;
}

// Families in order of first use, each sample added under its family.
class Families {
public:
    void add(const std::string& name, const std::string& help, pm::MetricType type, pm::ClientMetric::Label* labels,
             std::size_t labelCount, double value) {
        auto [it, fresh] = m_index.try_emplace(name, m_all.size());
        if (fresh) m_all.push_back(pm::MetricFamily{name, help, type, {}});
        pm::MetricFamily& f = m_all[it->second];
        if (f.help.empty()) f.help = help;
        pm::ClientMetric m;
        m.label.assign(labels, labels + labelCount);
        if (type == pm::MetricType::Counter)
            m.counter.value = value;
        else
            m.gauge.value = value;
        f.metric.push_back(std::move(m));
    }
    std::vector<pm::MetricFamily> take() { return std::move(m_all); }

private:
    std::vector<pm::MetricFamily> m_all;
    std::map<std::string, std::size_t> m_index;
};

// "2026-03-01T10:00:00Z" as seconds since the epoch; false on anything else.
bool parseUtc(const std::string& text, double& seconds) {
    std::tm tm{};
    char z = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &z) != 7 ||
        z != 'Z')
        return false;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    seconds = static_cast<double>(timegm(&tm));
    return true;
}

// The latest history record that ran each test, per service.
struct LastTest {
    const diag::HistoryRecord* record = nullptr;
};
using LastTests = std::map<std::string, std::array<LastTest, 4>>;

LastTests lastTests(const std::vector<diag::HistoryRecord>& records) {
    LastTests last;
    for (const diag::HistoryRecord& r : records)  // in the order they were written: later wins
        for (int i = 0; i < 4; ++i)
            if ((r.tests & (1u << i)) && r.pass[i] + r.fail[i] > 0) last[r.service][i].record = &r;
    return last;
}

// An adapter's own labels (adapter, service, and device for a host interface), and room for
// the one more a family adds (test, pair, kind, cast).
struct AdapterLabels {
    pm::ClientMetric::Label at[4];
    std::size_t n = 2;
};

class AdapterMetrics : public pm::Collectable {
public:
    explicit AdapterMetrics(bool showAll) : m_showAll(showAll) {}

    std::vector<pm::MetricFamily> Collect() const override {
        // The adapter session is the process's one current adapter: one scrape at a time.
        std::lock_guard lock(m_mutex);
        Families out;
        const std::vector<NicRecord>& adapters = listedAdapters();
        // A damaged history is moved aside by the loader and reported by qoractl diag; here
        // it only means fewer records.
        diag::HistoryLoad history = diag::loadHistory(diag::historyPath());
        const LastTests tests = lastTests(history.records);
        for (std::size_t i = 0; i < adapters.size(); ++i) collectAdapter(adapters[i], m_devices[i], tests, out);
        out.add("qora_adapters", "Adapters and VLANs in the adapter tree.", pm::MetricType::Gauge, nullptr, 0,
                static_cast<double>(adapters.size()));
        return out.take();
    }

private:
    // The tree's adapters and their VLANs. Reading the tree costs far more than reading the
    // counters (every adapter is opened and named), and adapters come and go seldom, so a
    // server re-reads it at most every kRelistMs; an adapter gone since is skipped when it
    // no longer opens.
    static constexpr std::uint64_t kRelistMs = 10000;
    const std::vector<NicRecord>& listedAdapters() const {
        const std::uint64_t now = platform().clock().nowMs();
        if (m_listed && now - m_listedAt < kRelistMs) return m_adapters;
        AdapterTreeModel tree;
        EnumerateOptions options;
        options.os = osInfo();
        options.showAllNic = m_showAll || startShowAllNics(platform().registry());
        options.addVlanItems = [](AdapterTreeModel& t) { vlan::ReadVlanItems(t, osInfo()); };
        EnumerateAdapters(tree, options);
        m_adapters.clear();
        m_devices.clear();
        for (TreeItemId id : tree.adapterIds()) {
            m_adapters.push_back(*tree.record(id));
            m_devices.push_back(hostInterface(m_adapters.back()));
            const bool onHost = !m_devices.back().empty();
            // A VLAN by its tree text ("Sales (VLAN ID : 5)"): its record names the virtual adapter.
            for (TreeItemId v : tree.vlanIdsOf(id)) {
                m_adapters.push_back(*tree.record(v));
                NicRecord::setText(m_adapters.back().displayName, tree.item(v)->text);
                m_devices.push_back(onHost ? hostVlanInterface(m_adapters.back()) : std::string());
            }
        }
        m_listed = true;
        m_listedAt = now;
        return m_adapters;
    }

    static void collectAdapter(const NicRecord& listed, const std::string& device, const LastTests& tests,
                               Families& out) {
        AdapterLabels labels{{{"adapter", listed.displayName}, {"service", listed.serviceName}}, 2};
        if (!device.empty()) labels.at[labels.n++] = {"device", device};
        NicRecord rec = listed;
        rec.handle = -1;
        if (AdapterSession::Open(rec)) {
            collectLink(labels, out);
            collectInfo(labels, out);
            collectCounters(rec, labels, out);
            AdapterSession::Close(rec);
        }
        collectLastResults(labels, out);
        auto found = tests.find(listed.serviceName);
        if (found == tests.end()) return;
        for (int i = 0; i < 4; ++i) {
            const diag::HistoryRecord* r = found->second[i].record;
            if (!r) continue;
            labels.at[labels.n] = {"test", kTestNames[i]};
            out.add("qora_selftest_passed", "1 when the test's last run passed every time, 0 when it failed.",
                    pm::MetricType::Gauge, labels.at, labels.n + 1, r->fail[i] == 0 ? 1 : 0);
            out.add("qora_selftest_last_run_passes", "Passes of the test's last run.", pm::MetricType::Gauge, labels.at,
                    labels.n + 1, r->pass[i]);
            out.add("qora_selftest_last_run_failures", "Failures of the test's last run.", pm::MetricType::Gauge,
                    labels.at, labels.n + 1, r->fail[i]);
            double when = 0;
            if (parseUtc(r->time, when))
                out.add("qora_selftest_last_run_timestamp_seconds", "When the test's last run ended.",
                        pm::MetricType::Gauge, labels.at, labels.n + 1, when);
        }
    }

    // The last cable analysis and echo test kept for the service; a damaged record is left to
    // the next analysis or test to replace and only means fewer series here.
    static void collectLastResults(AdapterLabels& labels, Families& out) {
        const LastResultsLoad load = loadLastResults(lastResultsPath(labels.at[1].value));
        const auto gauge = [&](const char* name, const char* help, pm::ClientMetric::Label* with, std::size_t n,
                               double value) { out.add(name, help, pm::MetricType::Gauge, with, n, value); };
        if (const auto& cable = load.results.cable) {
            for (const auto& [pair, margin] : cable->snrMarginDb) {
                labels.at[labels.n] = {"pair", pair};
                gauge("qora_cable_snr_margin_db", "Signal-to-noise margin of the pair in the last cable analysis.",
                      labels.at, labels.n + 1, measured(margin));
            }
            for (const auto& [kind, margin] : cable->lossMarginDb) {
                labels.at[labels.n] = {"kind", kind};
                gauge("qora_cable_loss_margin_db",
                      "Smallest margin to the limit over the pairs, by loss kind, in the last cable analysis.",
                      labels.at, labels.n + 1, measured(margin));
            }
            gauge("qora_cable_analysis_timestamp_seconds", "When the last cable analysis ended.", labels.at, labels.n,
                  cable->time);
        }
        if (const auto& echo = load.results.echo) {
            if (echo->roundTripMedianSeconds)
                gauge("qora_echo_round_trip_median_seconds", "Median round trip of the last echo test.", labels.at,
                      labels.n, *echo->roundTripMedianSeconds);
            gauge("qora_echo_frames_sent", "Frames the last echo test sent.", labels.at, labels.n,
                  static_cast<double>(echo->sent));
            gauge("qora_echo_frames_back", "Frames that came back in the last echo test.", labels.at, labels.n,
                  static_cast<double>(echo->back));
            gauge("qora_echo_frames_lost", "Frames lost in the last echo test.", labels.at, labels.n,
                  static_cast<double>(echo->lost));
            gauge("qora_echo_duplicates", "Duplicate frames in the last echo test.", labels.at, labels.n,
                  static_cast<double>(echo->duplicates));
            gauge("qora_echo_last_run_timestamp_seconds", "When the last echo test ended.", labels.at, labels.n,
                  echo->time);
        }
    }

    // As the General page: speed and duplex only while the link is up.
    static void collectLink(AdapterLabels& labels, Families& out) {
        std::uint32_t connect = 0;
        if (AdapterSession::QueryDword(ndis::OID_GEN_MEDIA_CONNECT_STATUS, connect) != 0 || connect > 1) return;
        const bool up = connect == 0;
        out.add("qora_link_up", "1 when the adapter has a link.", pm::MetricType::Gauge, labels.at, labels.n,
                up ? 1 : 0);
        if (!up) return;
        std::uint32_t speed = 0;
        if (AdapterSession::QueryDword(ndis::OID_GEN_LINK_SPEED, speed) == 0)
            out.add("qora_link_speed_bytes_per_second", "Link speed (the adapter reports it in units of 100 bit/s).",
                    pm::MetricType::Gauge, labels.at, labels.n, static_cast<double>(speed) * 100.0 / 8.0);
        std::uint32_t duplex = 0;
        if (AdapterSession::QueryDword(ndis::OID_CUSTOM_DUPLEX_MODE, duplex) == 0)
            out.add("qora_link_full_duplex", "1 for a full-duplex link, 0 for half duplex.", pm::MetricType::Gauge,
                    labels.at, labels.n, duplex != 0 ? 1 : 0);
    }

    // One series per adapter naming its driver, the driver's version and the station address
    // (as the node exporter writes addresses), each label there only when the adapter gave it.
    static void collectInfo(const AdapterLabels& labels, Families& out) {
        IAdapterQuery& query = sessionQuery();
        pm::ClientMetric::Label info[7];
        std::copy(labels.at, labels.at + labels.n, info);
        std::size_t n = labels.n;
        std::string driver;
        if (queryText(query, ndis::OID_CUSTOM_DRIVER_NAME, driver) == 0 && !driver.empty())
            info[n++] = {"driver", driver};
        std::uint32_t version = 0, build = 0;
        if (query.queryDword(ndis::OID_GEN_VENDOR_DRIVER_VERSION, version) == 0) {
            const bool buildRead = query.queryDword(ndis::OID_CUSTOM_DRIVER_BUILD, build) == 0;
            info[n++] = {"driver_version", formatDriverVersionLine(true, version, buildRead, build)};
        }
        std::uint8_t mac[6] = {};
        std::uint32_t needed = 0;
        if (query.query(ndis::OID_802_3_CURRENT_ADDRESS, mac, sizeof mac, needed) == 0) {
            char text[18];
            std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                          mac[5]);
            info[n++] = {"address", text};
        }
        out.add("qora_adapter_info", "The adapter's driver, driver version and station address; always 1.",
                pm::MetricType::Gauge, info, n, 1);
    }

    static void collectCounters(NicRecord& rec, AdapterLabels& labels, Families& out) {
        HeadlessStatisticsHost host;
        StatisticsPage page(host);
        page.activate(&rec);
        for (Tab tab : {Tab::General, Tab::Ieee}) {
            page.buildList(tab);
            for (const StatRow& row : page.rows(tab)) {
                if (!row.entry || !row.hasValue) continue;
                for (const CounterMetric& c : kCounters) {
                    if (c.oid != row.entry->oid) continue;
                    labels.at[labels.n] = {"cast", c.cast ? c.cast : ""};
                    out.add(c.name, c.help, c.gauge ? pm::MetricType::Gauge : pm::MetricType::Counter, labels.at,
                            c.cast ? labels.n + 1 : labels.n, static_cast<double>(row.value));
                }
            }
        }
    }

    bool m_showAll;
    mutable std::mutex m_mutex;  // guards the adapter session and the members below
    mutable std::vector<NicRecord> m_adapters;
    mutable std::vector<std::string> m_devices;  // each one's host interface, or empty
    mutable bool m_listed = false;
    mutable std::uint64_t m_listedAt = 0;
};

// The text format, written by the metrics module; false with the reason when it cannot be.
bool exposition(const AdapterMetrics& metrics, std::string& text, std::string& error) {
    const auto serialize = reinterpret_cast<qoractl::MetricsText>(
        qoractl::moduleEntry(qoractl::kMetricsModule, qoractl::kMetricsTextEntry, error));
    if (!serialize) return false;
    const std::vector<pm::MetricFamily> families = metrics.Collect();
    return serialize(&families, &text, &error) != 0;
}

// Written beside the final name and renamed over it, so the node exporter never reads half a file.
int writeTextfile(const std::string& dir, const std::string& text, std::ostream& err) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        err << "qoractl metrics: " << dir << " is not a directory\n";
        return 1;
    }
    const fs::path final = fs::path(dir) / "qora.prom";
    // The folder may be the exporter's, not ours: the temporary ("qora.prom.tmp.*", which the
    // collector skips) is made new under an unguessable name and a link at the final name is
    // replaced, never followed. Readable by the exporter whatever the umask.
    std::string why;
    if (!qora::writeFileAtomically(final.string(), text, &why, {.mode = 0644, .ownFolderOnly = false})) {
        err << "qoractl metrics: cannot write " << final.string() << ": " << why << "\n";
        return 1;
    }
    return 0;
}

// "PORT", "ADDR:PORT" or "[IPV6]:PORT"; a bare port listens on the loopback interface only.
std::string listenAddress(const std::string& arg) {
    std::uint64_t port = 0;
    const std::size_t colon = arg.rfind(':');
    const std::string portText = colon == std::string::npos ? arg : arg.substr(colon + 1);
    if (!qoractl::parseNumber(portText, port) || port > 65535 || portText.empty() ||
        portText.find_first_not_of("0123456789") != std::string::npos)
        throw qoractl::UsageError{"--listen needs [ADDR:]PORT, PORT a number up to 65535"};
    if (colon == std::string::npos) return "127.0.0.1:" + portText;
    const std::string host = arg.substr(0, colon);
    if (host.empty()) throw qoractl::UsageError{"--listen needs an address before ':'"};
    const bool bracketed = host.front() == '[' && host.back() == ']' && host.size() > 2;
    if (!bracketed && host.find_first_of(":[]") != std::string::npos)
        throw qoractl::UsageError{"--listen: an IPv6 address goes in brackets: [" + host + "]:" + portText};
    return arg;
}

int serve(const std::shared_ptr<AdapterMetrics>& metrics, const std::string& address, bool serverSeries,
          std::ostream& out, std::ostream& err) {
    // SIGINT and SIGTERM end the server: they arrive through its loop, not as handlers.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::string error;
    const auto entry = [&](const char* name) {
        return error.empty() ? qoractl::moduleEntry(qoractl::kMetricsModule, name, error) : nullptr;
    };
    const auto listen = reinterpret_cast<qoractl::MetricsListen>(entry(qoractl::kMetricsListenEntry));
    const auto serveOn = reinterpret_cast<qoractl::MetricsServe>(entry(qoractl::kMetricsServeEntry));
    const auto stopServer = reinterpret_cast<qoractl::MetricsStop>(entry(qoractl::kMetricsStopEntry));
    const auto dropCapabilities = reinterpret_cast<qoractl::MetricsDrop>(entry(qoractl::kMetricsDropEntry));
    if (!listen || !serveOn || !stopServer || !dropCapabilities) {
        err << "qoractl metrics: " << error << "\n";
        return 1;
    }
    qoractl::MetricsListening where;
    void* server = listen(address.c_str(), &where, &error);
    if (!server) {
        err << "qoractl metrics: cannot listen on " << address << ": " << error << "\n";
        return 1;
    }
    if (!where.loopback)
        err << "qoractl metrics: warning: " << where.host
            << " is not a loopback address: every machine that reaches it can read the adapters' state "
               "(no password, no encryption)\n";
    // Bound: nothing it does from here on needs a privilege. The process has one thread, the
    // one that serves (capabilities belong to threads).
    std::string dropped;
    dropCapabilities(&dropped);
    if (!dropped.empty()) err << "qoractl metrics: " << dropped << "\n";
    out << "serving http://" << where.host << ":" << where.port << "/metrics\n";
    out.flush();
    const std::shared_ptr<pm::Collectable> collectable = metrics;
    qoractl::MetricsServeOptions options;
    options.serverSeries = serverSeries;
    options.log = &err;
    const int served = serveOn(server, &collectable, &options, &error);
    stopServer(server);
    if (!served) {
        err << "qoractl metrics: the server failed: " << error << "\n";
        return 1;
    }
    return 0;
}

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (!args.positional.empty()) throw qoractl::UsageError{"unexpected argument '" + args.positional[0] + "'"};
    if (args.has("--textfile") && args.has("--listen"))
        throw qoractl::UsageError{"--textfile and --listen cannot be combined"};
    auto metrics = std::make_shared<AdapterMetrics>(args.has("--all"));
    if (args.has("--listener-series") && !args.has("--listen"))
        throw qoractl::UsageError{"--listener-series goes with --listen"};
    if (args.has("--listen"))
        return serve(metrics, listenAddress(args.get("--listen")), args.has("--listener-series"), out, err);
    std::string text, error;
    if (!exposition(*metrics, text, error)) {
        err << "qoractl metrics: " << error << "\n";
        return 1;
    }
    if (args.has("--textfile")) return writeTextfile(args.get("--textfile"), text, err);
    out << text;
    return 0;
}

}  // namespace

namespace qoractl::cmd {
int metrics(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
