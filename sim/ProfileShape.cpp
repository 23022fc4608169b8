/*
 * Checks a parsed machine profile against fixed tables of the JSON kinds each known field may
 * take, and reports the first mismatch as a MachineError carrying a line and column in the
 * profile's text. The Field tables nest: an object field names its own field list, and a list or a
 * keyed object names the shape of each entry. Checker walks the parsed value and the tables
 * together and keeps the path of keys and indexes it is at. On a failure it hands that path to
 * Scanner, which re-reads the raw text to find where that value begins. Keys the tables don't name
 * are never looked at, and an object field without a table, such as the registry section, is
 * checked only for being an object.
 */
#include "sim/ProfileShape.h"

#include <vector>

#include "platform/Platform.h"

namespace qora::sim {

namespace {

using json = nlohmann::json;

// JSON types a field may have.
enum : unsigned {
    // These are bits of a mask: a field accepts a value whose JSON kind has its bit set, so Flag |
    // Num takes both true and 1.
    Obj = 1,
    List = 2,
    Text = 4,
    Flag = 8,
    Num = 16,              // a JSON number
    NumText = Num | Text,  // a number, or one written as text ("0x1F3D")
};

struct Field;
using Fields = std::vector<Field>;

struct Field {
    const char* key;
    unsigned types;
    const Fields* fields = nullptr;  // an object's own fields
    // Used only when fields is null. For a list, it is the shape of each item; for an object, it
    // is the shape of each member's value, and keyProblem is run on that member's key first.
    const Field* each = nullptr;     // the shape of every entry of a list, or value of an object without fields
    std::string (*keyProblem)(const std::string&) = nullptr;  // checks every key of such an object
};

const Field kNumTextEntry{"", NumText};
const Field kTextEntry{"", Text};

const Fields kIp = {{"dhcp", Flag}, {"address", Text}, {"mask", Text}, {"gateway", Text}};
const Fields kPair = {{"length", Num}, {"status", Text}, {"faultAt", Num}, {"crossedWith", Num}, {"skew", Num}};
const Field kPairEntry{"", Obj, &kPair};
const Fields kCable = {{"category", Text}, {"length", Num}, {"mdi", Text}, {"pairs", List, nullptr, &kPairEntry}};
const Fields kFaults = {{"macStuckBits", Obj, nullptr, &kNumTextEntry},
                        {"phyIgnoresWrites", List, nullptr, &kNumTextEntry},
                        {"noLoopback", Flag | Num},
                        {"autonegNeverCompletes", Flag | Num},
                        {"linkDown", Flag | Num},
                        {"queryModeRefused", Flag | Num},
                        {"loopbackCorrupt", Flag | Num},
                        {"noVendorRequests", Flag | Num}};
const Fields kHardware = {
    {"host", Text},
    {"medium", NumText},
    {"physicalMedium", NumText},
    {"linkSpeed", NumText},
    {"link", Flag | Num},
    {"fullDuplex", Flag | Num},
    {"mediaType", NumText},
    {"chipRevision", NumText},
    {"driverName", Text},
    {"driverVersion", NumText},
    {"driverBuild", NumText},
    {"ndisVersion", NumText},
    {"maxLinkSpeed", NumText},
    {"vlanMax", NumText},
    {"pciBusCapability", NumText},
    {"pci66MHz", NumText | Flag},
    {"pci64Bit", NumText | Flag},
    {"rxFlowControl", NumText | Flag},
    {"txFlowControl", NumText | Flag},
    {"eepromPath", NumText | Flag},
    {"macOptions", NumText},
    {"maxTotalSize", NumText},
    {"vendorOids", Text | List, nullptr, &kNumTextEntry},
    {"withoutOids", List, nullptr, &kNumTextEntry},
    {"counters", Obj, nullptr, &kNumTextEntry},
    {"background", Obj},
    {"phyId", List, nullptr, &kNumTextEntry},
    {"macRegisters", Obj, nullptr, &kNumTextEntry},
    {"phyRegisters", Obj, nullptr, &kNumTextEntry},
    {"autonegMs", NumText},
    {"faults", Obj, &kFaults},
    {"cable", Obj, &kCable},
};
const Fields kAdapter = {{"name", Text},        {"description", Text},        {"service", Text},
                         {"vendorId", NumText}, {"deviceId", NumText},        {"exclude", NumText | Flag},
                         {"device", Text},      {"stationAddress", Text},     {"ip", Obj, &kIp},
                         {"segment", Text},     {"hardware", Obj, &kHardware}};
const Fields kPciAddress = {{"bus", NumText}, {"device", NumText}, {"function", NumText}};
const Fields kDevice = {{"instanceId", Text},
                        {"classGuid", Text},
                        {"hardwareIds", List, nullptr, &kTextEntry},
                        {"compatibleIds", List, nullptr, &kTextEntry},
                        {"driver", Text},
                        {"deviceDesc", Text},
                        {"friendlyName", Text},
                        {"mfg", Text},
                        {"service", Text},
                        {"location", Text},
                        {"enumerator", Text},
                        {"pci", Obj, &kPciAddress},
                        {"present", Flag},
                        {"problem", NumText},
                        {"enumeratedBy", Text}};
const Fields kPci = {
    {"bus", NumText},      {"device", NumText},   {"function", NumText},          {"config", Text},
    {"vendorId", NumText}, {"deviceId", NumText}, {"subsystemVendorId", NumText}, {"subsystemId", NumText},
    {"revision", NumText}, {"classCode", NumText}};
const Fields kService = {{"name", Text},     {"displayName", Text}, {"type", NumText},
                         {"start", NumText}, {"imagePath", Text},   {"running", Flag}};
const Field kServiceEntry{"", Obj, &kService};
const Fields kComponent = {{"class", Text},        {"id", Text},
                           {"displayName", Text},  {"bindName", Text},
                           {"pnpDeviceId", Text},  {"instanceGuid", Text},
                           {"helpText", Text},     {"characteristics", NumText},
                           {"parameterKey", Text}, {"services", List, nullptr, &kServiceEntry}};
const Field kComponentEntry{"", Obj, &kComponent};
const Field kInfEntry{"", List, nullptr, &kComponentEntry};
const Fields kModule = {{"name", Text}, {"exports", List, nullptr, &kTextEntry}};
const Fields kOs = {{"platformId", NumText},
                    {"major", NumText},
                    {"minor", NumText},
                    {"build", NumText},
                    {"csd", Text},
                    {"extendedQuery", Flag},
                    {"productType", Text},
                    {"productSuite", List, nullptr, &kTextEntry},
                    {"subVersionNumber", Text},
                    {"csdVersionValue", NumText},
                    {"productName", Text},
                    {"windowsDir", Text},
                    {"systemDir", Text}};
// A module entry is either its name as text or an object with a name and exports.
const Field kModuleEntry{"", Text | Obj, &kModule};
const Field kPciEntry{"", Obj, &kPci};
const Field kDeviceEntry{"", Obj, &kDevice};
const Field kAdapterEntry{"", Obj, &kAdapter};
// The top-level table. Only "files" checks its keys, each through seedFileProblem, and "registry"
// is an object whose contents are not checked.
const Fields kProfile = {{"name", Text},
                         {"description", Text},
                         {"os", Obj, &kOs},
                         {"computerName", Text},
                         {"userName", Text},
                         {"workgroup", Text},
                         {"modules", List, nullptr, &kModuleEntry},
                         {"netcfg", Flag},
                         {"registry", Obj},
                         {"pci", List, nullptr, &kPciEntry},
                         {"devices", List, nullptr, &kDeviceEntry},
                         {"components", List, nullptr, &kComponentEntry},
                         {"infComponents", Obj, nullptr, &kInfEntry},
                         {"services", List, nullptr, &kServiceEntry},
                         {"files", Obj, nullptr, &kTextEntry, seedFileProblem},
                         {"adapters", List, nullptr, &kAdapterEntry}};

// A null is accepted wherever an object is, so an empty section such as "ip": null passes, and
// value then recurses into nothing.
bool accepts(unsigned types, const json& v) {
    if (v.is_object()) return types & Obj;
    if (v.is_array()) return types & List;
    if (v.is_string()) return types & Text;
    if (v.is_boolean()) return types & Flag;
    if (v.is_number()) return types & Num;
    return types & Obj;  // null: an object section left empty
}

// Joins the kinds in a fixed order, with commas and a final "or": NumText | Flag gives "a number,
// text or true or false".
std::string describe(unsigned types) {
    std::vector<std::string> words;
    if (types & Obj) words.push_back("an object");
    if (types & List) words.push_back("a list");
    if (types & Num) words.push_back("a number");
    if (types & Text) words.push_back("text");
    if (types & Flag) words.push_back("true or false");
    std::string s;
    for (std::size_t i = 0; i < words.size(); ++i)
        s += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return s;
}

class Checker {
public:
    Checker(const std::string& text, const std::string& file) : m_text(text), m_file(file) {}

    // Checks only the listed keys present in o, in table order, so the first failure reported
    // follows the table's order, not the text's.
    void object(const json& o, const Fields& fields) {
        for (const Field& f : fields) {
            auto it = o.find(f.key);
            if (it == o.end()) continue;
            m_path.push_back({f.key, 0});
            value(*it, f);
            m_path.pop_back();
        }
    }

private:
    // The kind is checked before any recursion, so a value of the wrong kind fails at its own
    // path; an object with a fields table is never walked member by member, even if each is also
    // set.
    void value(const json& v, const Field& f) {
        if (!accepts(f.types, v)) fail("must be " + describe(f.types));
        if (v.is_object() && f.fields) {
            object(v, *f.fields);
        } else if (v.is_object() && f.each) {
            for (const auto& [key, x] : v.items()) {
                m_path.push_back({key, 0});
                // The key is pushed before its check, so a key problem names that member, such as
                // a bad entry under files.
                if (f.keyProblem)
                    if (const std::string problem = f.keyProblem(key); !problem.empty()) fail(problem);
                value(x, *f.each);
                m_path.pop_back();
            }
        } else if (v.is_array() && f.each) {
            for (std::size_t i = 0; i < v.size(); ++i) {
                m_path.push_back({{}, i});
                value(v[i], *f.each);
                m_path.pop_back();
            }
        }
    }

    // Builds the name from the path, joining keys with dots and writing indexes in brackets:
    // adapters, 2, hardware gives "adapters[2].hardware". Line and column are 1-based and count
    // bytes, and both stay 0 when the scanner cannot find the value.
    [[noreturn]] void fail(const std::string& what) {
        std::string name;
        for (const auto& s : m_path)
            name += s.key.empty() ? "[" + std::to_string(s.index) + "]" : (name.empty() ? "" : ".") + s.key;
        int line = 0, column = 0;
        if (auto at = locateJsonValue(m_text, m_path); at != std::string::npos) {
            line = column = 1;
            for (std::size_t i = 0; i < at; ++i) {
                if (m_text[i] == '\n') {
                    ++line;
                    column = 1;
                } else {
                    ++column;
                }
            }
        }
        throw MachineError(m_file, line, column, "\"" + name + "\" " + what);
    }

    const std::string& m_text;
    const std::string& m_file;
    std::vector<JsonStep> m_path;
};

// A scanner over text the parser accepted: finds where a value starts.
class Scanner {
public:
    explicit Scanner(const std::string& t) : m_t(t) {}

    // Follows the path from the top value. A key step scans every member of an object, an index
    // step counts the items of a list, and a step whose kind does not match the text there gives
    // npos. The result is where the last key is written when the last step is a key; otherwise it
    // is where the value starts.
    std::size_t find(const std::vector<JsonStep>& path) {
        std::size_t at = 0, keyAt = std::string::npos;
        skipSpace(at);
        for (const auto& step : path) {
            if (at >= m_t.size()) return std::string::npos;
            std::size_t next = std::string::npos;
            keyAt = std::string::npos;
            if (m_t[at] == '{' && !step.key.empty()) {
                ++at;
                for (;;) {
                    skipSpace(at);
                    if (at >= m_t.size() || m_t[at] == '}') break;
                    const std::size_t keyStart = at;
                    const std::string key = readString(at);
                    skipSpace(at);
                    // The parser has accepted the text, so the character after a key is its colon.
                    ++at;  // ':'
                    skipSpace(at);
                    if (key == step.key) next = at, keyAt = keyStart;  // the last one counts
                    skipValue(at);
                    skipSpace(at);
                    if (at < m_t.size() && m_t[at] == ',') ++at;
                }
            } else if (m_t[at] == '[' && step.key.empty()) {
                ++at;
                for (std::size_t i = 0;; ++i) {
                    skipSpace(at);
                    if (at >= m_t.size() || m_t[at] == ']') break;
                    if (i == step.index) {
                        next = at;
                        break;
                    }
                    skipValue(at);
                    skipSpace(at);
                    if (at < m_t.size() && m_t[at] == ',') ++at;
                }
            }
            if (next == std::string::npos) return next;
            at = next;
        }
        return keyAt != std::string::npos ? keyAt : at;
    }

private:
    void skipSpace(std::size_t& at) {
        while (at < m_t.size() && (m_t[at] == ' ' || m_t[at] == '\t' || m_t[at] == '\n' || m_t[at] == '\r')) ++at;
    }
    // Decodes only what a key comparison needs: escapes are kept as written, except \" and \\.
    std::string readString(std::size_t& at) {
        // Called with at on the opening quote, it leaves at just past the closing one. A backslash
        // is dropped and the character after it kept, so an escaped quote does not end the string.
        std::string s;
        ++at;  // '"'
        while (at < m_t.size() && m_t[at] != '"') {
            if (m_t[at] == '\\' && at + 1 < m_t.size()) ++at;
            s += m_t[at++];
        }
        ++at;
        return s;
    }
    // Moves past one value. A string at depth 0 is a whole value; strings inside containers are
    // skipped so brackets in them are not counted. A scalar runs until a comma or a closing
    // bracket at depth 0, which is left for the caller.
    void skipValue(std::size_t& at) {
        int depth = 0;
        while (at < m_t.size()) {
            const char c = m_t[at];
            if (c == '"') {
                readString(at);
                if (depth == 0) return;
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') {
                if (depth == 0) return;
                // The container's own closing bracket is consumed, so the caller sees what follows
                // it.
                if (--depth == 0) {
                    ++at;
                    return;
                }
            }
            if (depth == 0 && (c == ',')) return;
            ++at;
        }
    }

    const std::string& m_t;
};

}  // namespace

std::size_t locateJsonValue(const std::string& text, const std::vector<JsonStep>& path) {
    return Scanner(text).find(path);
}

// Accepts only a path starting "C:" and a separator. "C:\Windows\hosts" gives an empty string,
// while "C:\a\..\b" is refused for its ".." part and "C:\dir\" for ending in a separator.
std::string seedFileProblem(const std::string& winPath) {
    const bool onDriveC = winPath.size() >= 3 && (winPath[0] == 'C' || winPath[0] == 'c') && winPath[1] == ':' &&
                          (winPath[2] == '\\' || winPath[2] == '/');
    if (!onDriveC) return "must be a file on drive C: (the machine's own drive, inside its state folder)";
    std::size_t start = 3;
    // i runs up to size inclusive, so the last part is checked as if a separator followed it; only
    // a part that is exactly two dots is refused, so "..." passes.
    for (std::size_t i = 3; i <= winPath.size(); ++i) {
        if (i < winPath.size() && winPath[i] != '\\' && winPath[i] != '/') continue;
        if (winPath.compare(start, i - start, "..") == 0 && i - start == 2)
            return "must not lead out of its folder with \"..\"";
        start = i + 1;
    }
    if (winPath.back() == '\\' || winPath.back() == '/') return "must name a file";
    return {};
}

// Throws on the first problem found; on success it returns without a result.
void checkProfileShape(const nlohmann::json& profile, const std::string& text, const std::string& file) {
    Checker(text, file).object(profile, kProfile);
}

}  // namespace qora::sim
