// qoractl remove-adapter: the main window's "Remove" command on one adapter, through the
// same logic (confirmation box, progress, device removal). Boxes are answered from
// QORA_MSGBOX_ANSWER; without "yes" the confirmation says no and nothing is removed.
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "adapter/EnumerateAdapters.h"
#include "platform/Platform.h"
#include "shell/FrameCore.h"
#include "shell/StartOptions.h"
#include "shell/osinfo/OSInfo.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 1) throw qoractl::UsageError{"name one ADAPTER"};
    const std::string& name = args.positional[0];
    // Held from the lookup to the removal, as by every writer: a number names what list showed.
    std::optional<ConfigLock> lock;
    if (!qoractl::lockForChange(lock, name, "remove-adapter", err)) return 1;
    AdapterTreeModel tree;
    EnumerateOptions options;
    options.os = osInfo();
    options.showAllNic = args.has("--all") || startShowAllNics(platform().registry());
    EnumerateAdapters(tree, options);
    TreeItemId item = tree.findAdapter(name);
    // The number "qoractl list" shows.
    if (NicRecord listed; item == NoItem && qoractl::resolveAdapter(name, listed))
        item = tree.findAdapter(listed.serviceName);
    if (item == NoItem) {
        err << "qoractl remove-adapter: " << qoractl::noAdapterText(name) << "\n";
        return 1;
    }
    const std::string service = tree.record(item)->serviceName;  // the item goes with the removal
    HeadlessFrameHost window;
    FrameCore core(tree, window);
    core.onCreate();
    const bool confirmed = core.removeAdapter(item);
    const bool removed = confirmed && tree.findAdapter(service) == NoItem;
    if (args.has("--json")) {
        qoractl::printJson(out,
                           nlohmann::ordered_json{{"adapter", name}, {"confirmed", confirmed}, {"removed", removed}});
    } else {
        out << (removed     ? "Removed"
                : confirmed ? "Not removed on this system"
                            : "Not removed (not confirmed)")
            << ": " << name << "\n";
    }
    return removed ? 0 : 1;
}

}  // namespace

namespace qoractl::cmd {
int removeAdapter(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
