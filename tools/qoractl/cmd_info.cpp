// qoractl info: the General page's information items, formatted as the page shows them.
#include <nlohmann/json.hpp>
#include <ostream>

#include "adapter/AdapterSession.h"
#include "adapter/ProcessMibTable.h"
#include "info/GeneralPage.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;
using namespace qora::info;

// Keeps what the page would show; lamps, chart and timers have no meaning here.
struct ItemsOnly : IGeneralHost {
    std::string root;
    std::vector<std::string> lines;
    void setInfoItems(const std::string& r, bool, const std::vector<std::string>& l) override { root = r, lines = l; }
    void setLinkLamp(bool, const std::string&) override {}
    void lightLamp(Lamp, unsigned) override {}
    void setChartCaptions(const std::string&, const std::string&) override {}
    void pushSample(double, double) override {}
    void startTimer(unsigned, unsigned) override {}
    void raiseCommand(unsigned) override {}
};

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 1) throw qoractl::UsageError{"needs ADAPTER"};
    NicRecord rec;
    if (!qoractl::resolveAdapter(args.positional[0], rec)) {
        err << "qoractl info: " << qoractl::noAdapterText(args.positional[0]) << "\n";
        return 1;
    }
    if (!AdapterSession::Open(rec)) {
        err << "qoractl info: cannot open adapter " << rec.serviceName << " (error " << W32N_GetLastError() << ")\n";
        return 1;
    }
    // As the main window does at start: the MIB-II table is the address source where the
    // IP helper has none.
    LoadProcessMibTable();
    ItemsOnly host;
    GeneralPage page(host);
    page.initialise(&rec);
    AdapterSession::Close(rec);

    if (args.has("--json")) {
        const GeneralItems& it = page.items();
        nlohmann::ordered_json j;
        j["name"] = host.root;
        j["service"] = rec.serviceName;
        if (rec.kind == NicRecord::KindVlan) {
            j["vlanId"] = rec.vlanFlag;
            j["vlanName"] = rec.deviceInstanceId;
        }
        // Values for scripts: a bare address, the speed in bit/s, the duplex as a word; null
        // where the adapter gave none.
        const auto mac = qoractl::bareMac(it.macAddress);
        const auto speed = qoractl::bitsPerSecond(it.linkSpeed);
        j["mac_address"] = mac ? nlohmann::ordered_json(*mac) : nlohmann::ordered_json(nullptr);
        j["ip_address"] = it.ipAddress.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(it.ipAddress);
        j["link_speed"] = speed ? nlohmann::ordered_json(*speed) : nlohmann::ordered_json(nullptr);
        j["duplex"] =
            it.duplex.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(qoractl::stateWord(it.duplex));
        j["lines"] = host.lines;
        qoractl::printJson(out, j);
        return 0;
    }
    out << host.root << "\n";
    for (const std::string& l : host.lines) out << "  " << l << "\n";
    return 0;
}

}  // namespace

namespace qoractl::cmd {
int info(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
