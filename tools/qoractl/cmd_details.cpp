// qoractl details: the NIC Details dialog's list for one adapter.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>

#include "info/NicDetails.h"
#include "shell/OSInfo.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Command.h"

namespace {

using namespace qora;

const char* sourceName(NicDetailsSource s) {
    switch (s) {
        case NicDetailsSource::DeviceRegistry:
            return "device-registry";
        case NicDetailsSource::PciHeader:
            return "pci-header";
        case NicDetailsSource::None:
            break;
    }
    return "none";
}

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 1) throw qoractl::UsageError{"needs one ADAPTER"};
    NicRecord rec;
    if (!qoractl::resolveAdapter(args.positional[0], rec)) {
        err << "qoractl details: " << qoractl::noAdapterText(args.positional[0]) << "\n";
        return 1;
    }
    const NicDetails details = collectNicDetails(rec, osInfo());
    // This system has a source but it gave nothing: the device or its header could not be read.
    const bool failed = details.source != NicDetailsSource::None && details.rows.empty();

    if (args.has("--json")) {
        nlohmann::ordered_json j;
        j["adapter"] = rec.serviceName;
        j["source"] = sourceName(details.source);
        j["rows"] = nlohmann::ordered_json::array();
        for (const auto& r : details.rows) j["rows"].push_back({{"label", r.label}, {"value", r.value}});
        out << j.dump(2) << "\n";
    } else {
        std::size_t width = 0;
        for (const auto& r : details.rows) width = std::max(width, r.label.size());
        for (const auto& r : details.rows)
            out << r.label << std::string(width - r.label.size() + 2, ' ') << r.value << "\n";
        if (details.source == NicDetailsSource::None) out << "(this system offers no device details)\n";
    }
    if (failed) err << "qoractl details: the device of " << rec.serviceName << " could not be read\n";
    return failed ? 1 : 0;
}

qoractl::Registrar reg{{"details",
                        "details ADAPTER [--json]   (the NIC Details list: device properties or PCI header)",
                        {},
                        {"--json"},
                        run}};

}  // namespace
