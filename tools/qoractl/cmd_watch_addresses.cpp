// qoractl watch-addresses: the main window's address watch on named adapters or VLANs,
// round by round at the window's period (platform clock), until every item has left it.
#include <nlohmann/json.hpp>
#include <ostream>

#include "adapter/EnumerateAdapters.h"
#include "config/VlanModel.h"
#include "platform/Platform.h"
#include "shell/FrameCore.h"
#include "shell/FrameIds.h"
#include "shell/StartOptions.h"
#include "shell/osinfo/OSInfo.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;

// Resolves every name before watching. It then runs watch rounds one period apart until the watch
// reports nothing left or maxRounds is reached. Exit 0 when settled, 1 when still waiting.
int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.empty()) throw qoractl::UsageError{"name at least one adapter"};
    // Defaults to 30 rounds, bounded by 1 and 1000000. Example: with 3 rounds and an address that
    // never comes, 3 rounds are recorded and the exit is 1.
    const int maxRounds = static_cast<int>(qoractl::numberArg(args.get("--rounds", "30"), "--rounds", 1, 1000000));
    AdapterTreeModel tree;
    EnumerateOptions options;
    options.os = osInfo();
    // --all forces every adapter into the tree; otherwise the stored start setting decides.
    options.showAllNic = args.has("--all") || startShowAllNics(platform().registry());  // as the tree at start
    // VLAN items are added during enumeration so that VLAN names can be found below.
    options.addVlanItems = [](AdapterTreeModel& t) { vlan::ReadVlanItems(t, osInfo()); };
    EnumerateAdapters(tree, options);
    std::vector<TreeItemId> items;
    // Each name is tried as an adapter, then as a VLAN, then through resolveAdapter mapped back by
    // service name. The first unresolved name ends the command before any watching.
    for (const auto& name : args.positional) {
        TreeItemId id = tree.findAdapter(name);
        if (id == NoItem) id = tree.findVlan(name);
        // The number "qoractl list" shows.
        if (NicRecord listed; id == NoItem && qoractl::resolveAdapter(name, listed))
            id = tree.findAdapter(listed.serviceName);
        if (id == NoItem) {
            err << "qoractl watch-addresses: " << qoractl::noAdapterText(name) << "\n";
            return 1;
        }
        items.push_back(id);
    }
    HeadlessFrameHost window;
    FrameCore core(tree, window);
    nlohmann::ordered_json rounds = nlohmann::ordered_json::array();
    // When the first call already reports nothing to wait for, no round is recorded and the result
    // is settled.
    bool again = core.watchAddresses(items);
    while (again && static_cast<int>(rounds.size()) < maxRounds) {
        platform().clock().sleepMs(ids::ADDRESS_WATCH_PERIOD_MS);
        again = core.runAddressWatchRound();
        nlohmann::ordered_json left = nlohmann::ordered_json::array();
        // Each round records the labels of the items still watched after it.
        for (TreeItemId id : core.addressWatch().items()) left.push_back(tree.item(id)->text);
        rounds.push_back(left);
    }
    if (args.has("--json")) {
        qoractl::printJson(out, nlohmann::ordered_json{{"rounds", rounds}, {"settled", !again}});
    } else {
        for (std::size_t i = 0; i < rounds.size(); ++i)
            out << "round " << i + 1 << ": " << rounds[i].size() << " adapter(s) still watched\n";
        out << (again ? "Still waiting for an address.\n" : "Every adapter has its address.\n");
    }
    return again ? 1 : 0;
}

}  // namespace

namespace qoractl::cmd {
int watchAddresses(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
