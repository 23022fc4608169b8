// qoractl inventory: the My Computer page's network component tabs, every component with
// its property rows.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>

#include "config/DeviceRestart.h"
#include "resources/StringTable.h"
#include "shell/NetworkComponents.h"
#include "shell/osinfo/OSInfo.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;

// Gives the words --class accepts and the JSON writes as "class"; a value the switch does not list
// gives an empty string.
const char* className(ComponentClass c) {
    switch (c) {
        case ComponentClass::Client:
            return "client";
        case ComponentClass::Nic:
            return "nic";
        case ComponentClass::Protocol:
            return "protocol";
        case ComponentClass::Service:
            return "service";
    }
    return "";
}

// Frees the helper library however the command ends.
struct HelperLibrary {
    // The library loads as the object is built, and the destructor frees it on every return,
    // including the error return when the components cannot be read.
    ModuleHandle handle = DeviceRestart::LoadHelperLibrary();
    ~HelperLibrary() { DeviceRestart::FreeHelperLibrary(); }
};

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (!args.positional.empty()) throw qoractl::UsageError{"unexpected argument '" + args.positional[0] + "'"};
    const std::string only = args.get("--class");
    bool known = only.empty();
    // --class is valid when empty or equal to one of the classes' words, and it is checked before
    // the helper library loads.
    for (const auto& c : componentClasses()) known = known || only == className(c.cls);
    if (!known) throw qoractl::UsageError{"--class must be client, nic, protocol or service"};

    HelperLibrary helper;
    NetworkComponents inventory(osInfo(), helper.handle);
    if (!inventory.reachable()) {
        err << "qoractl inventory: the network components cannot be read on this machine\n";
        return 1;
    }
    nlohmann::ordered_json classes = nlohmann::ordered_json::array();
    for (const auto& c : componentClasses()) {
        // With --class given, the other classes are left out of both outputs.
        if (!only.empty() && only != className(c.cls)) continue;
        const std::vector<unsigned> labels = inventory.propertyLabels(c.cls);
        nlohmann::ordered_json j;
        j["class"] = className(c.cls);
        j["tab"] = str(c.tabLabelId);
        j["components"] = nlohmann::ordered_json::array();
        for (const ComponentEntry& e : inventory.list(c.cls)) {
            const std::vector<std::string> values = inventory.properties(c.cls, e);
            nlohmann::ordered_json comp;
            comp["name"] = e.text;
            comp["properties"] = nlohmann::ordered_json::array();
            // The row count follows the labels: a missing value becomes an empty string, and
            // values beyond the labels are dropped.
            for (std::size_t i = 0; i < labels.size(); ++i)
                comp["properties"].push_back(
                    {{"label", str(labels[i])}, {"value", i < values.size() ? values[i] : ""}});
            j["components"].push_back(std::move(comp));
        }
        classes.push_back(std::move(j));
    }

    if (args.has("--json")) {
        nlohmann::ordered_json doc;
        // The JSON lists the classes even when hasInventory is false and reports that in
        // "available". The text output instead prints a notice line before the classes.
        doc["available"] = inventory.hasInventory();
        doc["classes"] = std::move(classes);
        qoractl::printJson(out, doc);
        return 0;
    }
    if (!inventory.hasInventory()) out << "(this system keeps no network component inventory)\n";
    for (const auto& cls : classes) {
        out << "[" << cls["tab"].get<std::string>() << "]\n";
        for (const auto& comp : cls["components"]) {
            out << "  " << comp["name"].get<std::string>() << "\n";
            // width is computed per component, so values line up within one component only.
            std::size_t width = 0;
            for (const auto& p : comp["properties"]) width = std::max(width, p["label"].get<std::string>().size());
            for (const auto& p : comp["properties"]) {
                const std::string label = p["label"];
                out << "    " << label << std::string(width - label.size() + 2, ' ') << p["value"].get<std::string>()
                    << "\n";
            }
        }
    }
    return 0;
}

}  // namespace

namespace qoractl::cmd {
int inventory(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
