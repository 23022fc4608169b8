/*
 * Builds a fresh adapter tree with default options and walks the root item's children, counting
 * only adapter-kind records, so a typed number, display name or service name can pick one. When
 * none matches it walks the packet driver's registry records instead. A tree match is copied with
 * its handle set to -1. A registry match yields a record holding only kind, service name and
 * display name.
 */
#include "adapter/FindAdapter.h"

#include <cstdint>

#include "adapter/AdapterTreeModel.h"
#include "adapter/EnumerateAdapters.h"
#include "adapter/W32N.h"
#include "platform/Types.h"
#include "shell/OSInfo.h"

namespace qora {

namespace {

// Digits only, at least one: "007" gives 7. "-1", "1a" or a value too large for 64 bits (stoull
// throws) give false, so the text is then only compared as a name.
bool parseIndex(const std::string& s, std::uint64_t& out) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
    try {
        out = std::stoull(s);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool FindAdapter(const std::string& which, const OSInfo& os, NicRecord& out) {
    AdapterTreeModel tree;
    EnumerateOptions options;
    options.os = os;
    EnumerateAdapters(tree, options);
    TreeItemId root = tree.children(NoItem).empty() ? NoItem : tree.children(NoItem).front();
    std::uint64_t index = 0;
    const bool byIndex = parseIndex(which, index);
    std::uint64_t n = 0;
    for (TreeItemId id : tree.children(root)) {
        const NicRecord* rec = tree.record(id);
        if (!rec || rec->kind != NicRecord::KindAdapter) continue;
        ++n;
        if ((byIndex && n == index) || iequals(rec->displayName, which) || iequals(rec->serviceName, which)) {
            out = *rec;
            out.handle = -1;
            return true;
        }
    }
    std::uint8_t raw[788];
    for (std::uint32_t more = W32N_GetFirstAdapterRegistryInfo(raw); more == 0; more = W32N_GetNextAdapterRegistryInfo(raw)) {
        AdapterRegistryInfo info = AdapterRegistryInfo::decode(raw);
        if (iequals(info.serviceName, which) || iequals(info.name, which) || iequals(info.description, which)) {
            out = NicRecord{};
            out.kind = NicRecord::KindAdapter;
            NicRecord::setText(out.serviceName, info.serviceName);
            NicRecord::setText(out.displayName, info.name);
            return true;
        }
    }
    return false;
}

}  // namespace qora
