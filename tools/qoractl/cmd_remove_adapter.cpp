// qoractl remove-adapter: the main window's "Remove" command on one adapter, through the
// same logic (confirmation box, progress, device removal). Boxes are answered from
// QORA_MSGBOX_ANSWER; without "yes" the confirmation says no and nothing is removed.
#include <nlohmann/json.hpp>
#include <ostream>

#include "adapter/EnumerateAdapters.h"
#include "platform/Platform.h"
#include "shell/FrameCore.h"
#include "shell/osinfo/OSInfo.h"
#include "shell/StartOptions.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Command.h"

namespace {

using namespace qora;

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 1) throw qoractl::UsageError{"name one ADAPTER"};
    const std::string& name = args.positional[0];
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
        out << nlohmann::ordered_json{{"adapter", name}, {"confirmed", confirmed}, {"removed", removed}}.dump(2)
            << "\n";
    } else {
        out << (removed     ? "Removed"
                : confirmed ? "Not removed on this system"
                            : "Not removed (not confirmed)")
            << ": " << name << "\n";
    }
    return removed ? 0 : 1;
}

qoractl::Registrar reg{{"remove-adapter",
                        "remove-adapter ADAPTER [--all] [--json]   (confirm with QORA_MSGBOX_ANSWER=yes)",
                        {},
                        {"--all", "--json"},
                        run}};

}  // namespace
