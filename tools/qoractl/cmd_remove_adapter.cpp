// qoractl remove-adapter: the main window's "Remove" command on one adapter, through the
// same logic (confirmation box, progress, device removal). Boxes are answered from
// QORA_MSGBOX_ANSWER; without "yes" the confirmation says no and nothing is removed.
#include <nlohmann/json.hpp>
#include <ostream>

#include "adapter/EnumerateAdapters.h"
#include "shell/FrameCore.h"
#include "shell/OSInfo.h"
#include "tools/qoractl/Command.h"

namespace {

using namespace qora;

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 1) throw qoractl::UsageError{"name one adapter (its name or service)"};
    const std::string& name = args.positional[0];
    AdapterTreeModel tree;
    EnumerateOptions options;
    options.os = osInfo();
    options.showAllNic = args.has("--all");
    EnumerateAdapters(tree, options);
    const TreeItemId item = tree.findAdapter(name);
    if (item == NoItem) {
        err << "No adapter named \"" << name << "\" is listed.\n";
        return 1;
    }
    HeadlessFrameHost window;
    FrameCore core(tree, window);
    core.onCreate();
    const bool confirmed = core.removeAdapter(item);
    const bool removed = confirmed && tree.findAdapter(name) == NoItem;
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
                        "remove-adapter NAME [--all] [--json]   (confirm with QORA_MSGBOX_ANSWER=yes)",
                        {},
                        {"--all", "--json"},
                        run}};

}  // namespace
