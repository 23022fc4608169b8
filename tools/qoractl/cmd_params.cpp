// qoractl params: the driver's advanced parameters of an adapter as the Setting page shows
// them, and setting one through the page's own Apply (write, then restart the device).
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "config/PlatformSettingHost.h"
#include "config/access/ConfigLock.h"
#include "shell/osinfo/OSInfo.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;

const char* kindName(int kind) {
    switch (kind) {
        case ParamDescriptor::Enum:
            return "enum";
        case ParamDescriptor::Int:
            return "int";
        case ParamDescriptor::Edit:
            return "edit";
    }
    return "?";
}

nlohmann::ordered_json describe(const ParamDescriptor& d) {
    nlohmann::ordered_json j;
    j["name"] = d.name;
    j["description"] = d.description;
    j["type"] = kindName(d.kind);
    j["value"] = d.currentValue;
    j["display"] = ParamDisplayOf(d, d.currentValue);
    j["default"] = d.defaultValue;
    if (d.kind == ParamDescriptor::Int) {
        j["base"] = d.base;
        j["min"] = d.minimum;
        j["max"] = d.maximum;
    } else if (d.kind == ParamDescriptor::Enum) {
        // Values are the driver's texts, not keys: a list, so no key style touches them.
        nlohmann::ordered_json options = nlohmann::ordered_json::array();
        for (const auto& [value, text] : ParamOptions(d)) options.push_back({{"value", value}, {"text", text}});
        j["options"] = options;
    } else {
        j["optional"] = d.optional != 0;
        j["limit"] = d.textLimit;
    }
    return j;
}

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    const auto& p = args.positional;
    const bool setting = p.size() >= 2 && p[1] == "set";
    if (p.empty() || (!setting && p.size() != 1) || (setting && p.size() != 4))
        throw qoractl::UsageError{"needs ADAPTER, or ADAPTER set NAME VALUE"};
    // A change holds the machine's configuration lock from the lookup of ADAPTER to its restart,
    // as every writer does: a number cannot name another adapter while one is being restarted.
    std::optional<ConfigLock> lock;
    if (setting && !qoractl::lockForChange(lock, p[0], "params", err)) return 1;
    NicRecord rec;
    if (!qoractl::resolveTreeAdapter(p[0], rec)) {
        err << "qoractl params: " << qoractl::noAdapterText(p[0], true) << "\n";
        return 1;
    }
    PlatformSettingHost host;
    SettingPageCore page(host);
    if (!page.refresh(rec, osInfo())) {
        err << "qoractl params: the driver parameters of '" << rec.displayName << "' cannot be read\n";
        return 1;
    }
    if (!setting) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (std::size_t i : page.sortedOrder()) list.push_back(describe(page.params()[i]));
        if (args.has("--json")) {
            // A stored value that is not UTF-8 (written by something else) is shown, not fatal.
            qoractl::printJson(out, list);
            return 0;
        }
        for (auto& j : list) {
            out << j["name"].get<std::string>() << " (" << j["type"].get<std::string>() << ") "
                << j["description"].get<std::string>() << " = '" << j["value"].get<std::string>() << "'";
            if (j["display"] != j["value"]) out << " " << j["display"].get<std::string>();
            out << "  default '" << j["default"].get<std::string>() << "'";
            if (j.contains("min"))
                out << "  range " << j["min"].get<int>() << ".." << j["max"].get<int>() << " base "
                    << j["base"].get<int>();
            out << "\n";
        }
        return 0;
    }
    int index = -1;
    for (std::size_t i = 0; i < page.params().size(); ++i)
        if (iequals(page.params()[i].name, p[2])) index = static_cast<int>(i);
    if (index < 0)
        throw qoractl::UsageError{"'" + p[2] + "' is not a parameter of this adapter (see qoractl params " + p[0] +
                                  ")"};
    const ParamDescriptor& d = page.params()[static_cast<std::size_t>(index)];
    const ParamCheck check = CheckParamValue(d, p[3]);
    if (!check.value) throw qoractl::UsageError{check.error};
    page.select(index);
    switch (d.kind) {
        case ParamDescriptor::Enum:
            page.comboChanged(ParamDisplayOf(d, *check.value));
            break;
        case ParamDescriptor::Int:
            page.spinChanged(*check.value);
            break;
        default:
            if (check.value->empty())
                page.notExistClicked();
            else
                page.textChanged(*check.value);
    }
    if (!page.applyEnabled()) {
        if (args.has("--json"))
            qoractl::printJson(out, {{"name", d.name}, {"value", d.currentValue}, {"restarted", false}});
        else
            out << d.name << " is already '" << d.currentValue << "'\n";
        return 0;
    }
    const std::string name = d.name, wanted = *check.value;
    page.apply(!args.has("--no-restart"));
    // Success is what the registry gives back, not what was meant to be written.
    // Said as the page shows it ("100Mbps/Full Duplex"), as the user may have written it.
    std::optional<std::string> stored;
    std::string shown;
    if (page.refresh(rec, osInfo()))
        for (const auto& q : page.params())
            if (iequals(q.name, name)) stored = q.currentValue, shown = ParamDisplayOf(q, q.currentValue);
    // The page has shown why the device refused (the kernel's reason on a host interface).
    if (!host.restartFailure().empty()) {
        err << "qoractl params: " << name << " did not take effect (reads back '" << shown << "')\n";
        return 1;
    }
    if (!stored || !iequals(*stored, wanted)) {
        err << "qoractl params: " << name << " was not kept (reads back '" << shown << "')\n";
        return 1;
    }
    if (args.has("--json"))
        qoractl::printJson(out, {{"name", name}, {"value", shown}, {"restarted", !args.has("--no-restart")}});
    else
        out << name << " = '" << shown << "'" << (args.has("--no-restart") ? " (device not restarted)" : "") << "\n";
    return 0;
}

}  // namespace

namespace qoractl::cmd {
int params(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
