/*
 * Serves the simulated machine's registry calls from the JSON machine state. Reads run inside
 * readStamped and look keys up through a child index plus a cache of parent keys, both kept only
 * for one state stamp. Writes run inside modify and walk the tree directly. Before a TCP/IP key's
 * value is read, pending address requests are settled, so an arrived lease is already visible.
 */
#include "sim/SimRegistry.h"

#include <cstring>

#include "platform/Types.h"
#include "sim/SimDhcp.h"

namespace qora::sim {

// A zero stamp gives no index, so findKey walks the tree unaided. A stamp unlike the last one
// clears the index and the parent cache, since their pointers belong to an earlier state.
KeyIndex* SimRegistry::indexFor(std::uint64_t stamp) {
    if (!stamp) return nullptr;
    if (stamp != m_indexStamp) {
        m_index.clear();
        m_parents.clear();
        m_indexStamp = stamp;
    }
    return &m_index;
}

// Trailing separators are dropped before splitting. For "System\Services\Foo\", the name is "Foo"
// and the parent path is "System\Services\". The parent is cached under the hive letter plus its
// lowercased path, found recursively so each level is resolved once per stamp. A null parent is
// cached too, so a missing parent stays missing until the stamp changes.
const json* SimRegistry::findKey(const json& state, Hive hive, const std::string& path, KeyIndex* index) {
    if (!index) return RegistryTree::findKey(state, hive, path);
    // The last name of the path, and the parent path before it (separators as the tree splits them).
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    std::size_t end = path.size();
    while (end > 0 && separator(path[end - 1])) --end;
    std::size_t begin = end;
    while (begin > 0 && !separator(path[begin - 1])) --begin;
    // A single name has no parent to cache.
    if (begin == 0) return RegistryTree::findKey(state, hive, path, index);  // a hive's own subkey or the root
    std::string parentKey(1, hive == Hive::LocalMachine ? 'M' : 'U');
    parentKey += toLower(std::string_view(path).substr(0, begin));
    const json* parent = nullptr;
    if (auto at = m_parents.find(parentKey); at != m_parents.end()) {
        parent = at->second;
    } else {
        // Its own parent the same way: one adapter's keys share the service's, and so on up.
        parent = findKey(state, hive, path.substr(0, begin), index);
        m_parents.emplace(std::move(parentKey), parent);
    }
    if (!parent) return nullptr;
    return index->child(*parent, path.substr(begin, end - begin));
}

bool SimRegistry::keyExists(Hive hive, const std::string& path) {
    bool found = false;
    m_ctx.state->readStamped(
        [&](const json& s, std::uint64_t stamp) { found = findKey(s, hive, path, indexFor(stamp)) != nullptr; });
    return found;
}

// The indexed read runs first, so an existing key costs no modify.
DWORD SimRegistry::createKey(Hive hive, const std::string& path) {
    if (keyExists(hive, path)) return err::Success;
    m_ctx.state->modify([&](json& s) {
        RegistryTree::createKey(s, hive, path);
        return true;
    });
    return err::Success;
}

// An empty path names the root and is refused. A missing key makes modify return false and the
// answer FileNotFound.
DWORD SimRegistry::deleteKey(Hive hive, const std::string& path) {
    if (RegistryTree::splitPath(path).empty()) return err::AccessDenied;
    DWORD result = err::FileNotFound;
    m_ctx.state->modify([&](json& s) {
        if (!RegistryTree::deleteKey(s, hive, path)) return false;
        result = err::Success;
        return true;
    });
    return result;
}

DWORD SimRegistry::queryValue(Hive hive, const std::string& path, const std::string& name, DWORD* type, void* data,
                              DWORD* size) {
    // A size pointer without data asks for the length only; a buffer without a size pointer is
    // rejected.
    if (data && !size) return err::InvalidParameter;
    // An address that has arrived meanwhile is there before anyone looks.
    if (dhcp::isTcpipKey(path)) dhcp::settle(m_ctx);
    DWORD result = err::FileNotFound;
    m_ctx.state->readStamped([&](const json& s, std::uint64_t stamp) {
        const json* key = findKey(s, hive, path, indexFor(stamp));
        if (!key) return;
        const json* stored = RegistryTree::findValue(*key, name);
        if (!stored) return;
        RegValue v = RegistryTree::decodeValue(*stored);
        if (type) *type = v.type;
        const auto needed = static_cast<DWORD>(v.data.size());
        if (!data) {
            if (size) *size = needed;
            result = err::Success;
            return;
        }
        // A 4-byte value with *size 2 sets *size to 4 and answers MoreData, leaving the buffer
        // untouched.
        if (*size < needed) {
            *size = needed;
            result = err::MoreData;
            return;
        }
        if (needed) std::memcpy(data, v.data.data(), needed);
        *size = needed;
        result = err::Success;
    });
    return result;
}

DWORD SimRegistry::setValue(Hive hive, const std::string& path, const std::string& name, DWORD type, const void* data,
                            DWORD size) {
    // A zero size stores an empty value even with a null pointer.
    if (size && !data) return err::InvalidParameter;
    RegValue v;
    v.name = name;
    v.type = type;
    if (size) v.data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    DWORD result = err::FileNotFound;
    m_ctx.state->modify([&](json& s) {
        // Setting a value never creates its key: a missing key answers FileNotFound and nothing is
        // written.
        json* key = RegistryTree::findKey(s, hive, path);
        if (!key) return false;
        RegistryTree::setValue(*key, v);
        result = err::Success;
        return true;
    });
    return result;
}

DWORD SimRegistry::deleteValue(Hive hive, const std::string& path, const std::string& name) {
    DWORD result = err::FileNotFound;
    m_ctx.state->modify([&](json& s) {
        json* key = RegistryTree::findKey(s, hive, path);
        if (!key || !RegistryTree::deleteValue(*key, name)) return false;
        result = err::Success;
        return true;
    });
    return result;
}

// A missing key answers FileNotFound, while an existing key whose index is past its subkeys
// answers NoMoreItems, which ends an enumeration.
DWORD SimRegistry::enumKey(Hive hive, const std::string& path, DWORD index, std::string& name) {
    DWORD result = err::FileNotFound;
    m_ctx.state->readStamped([&](const json& s, std::uint64_t stamp) {
        const json* key = findKey(s, hive, path, indexFor(stamp));
        if (!key) return;
        auto keys = key->find("keys");
        if (keys == key->end() || index >= keys->size()) {
            result = err::NoMoreItems;
            return;
        }
        name = (*keys)[index].value("name", std::string());
        result = err::Success;
    });
    return result;
}

// Indexing follows the stored order of "values", as enumKey follows "keys".
DWORD SimRegistry::enumValue(Hive hive, const std::string& path, DWORD index, RegValue& value) {
    DWORD result = err::FileNotFound;
    m_ctx.state->readStamped([&](const json& s, std::uint64_t stamp) {
        const json* key = findKey(s, hive, path, indexFor(stamp));
        if (!key) return;
        auto values = key->find("values");
        if (values == key->end() || index >= values->size()) {
            result = err::NoMoreItems;
            return;
        }
        value = RegistryTree::decodeValue((*values)[index]);
        result = err::Success;
    });
    return result;
}

}  // namespace qora::sim
