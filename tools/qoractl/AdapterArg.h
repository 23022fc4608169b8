#pragma once
// The ADAPTER argument of the commands that act on one adapter: the number shown by
// "qoractl list", a display name, or a service name of any adapter the packet driver knows.

#include <cstdint>
#include <string>

#include "adapter/AdapterTreeModel.h"
#include "adapter/EnumerateAdapters.h"
#include "adapter/NicRecord.h"
#include "adapter/W32N.h"
#include "platform/Types.h"
#include "shell/OSInfo.h"

namespace qoractl {

inline bool resolveAdapterArg(const std::string& which, qora::NicRecord& out) {
    using namespace qora;
    AdapterTreeModel tree;
    EnumerateOptions options;
    options.os = osInfo();
    EnumerateAdapters(tree, options);
    const TreeItemId root = tree.children(NoItem).empty() ? NoItem : tree.children(NoItem).front();
    std::uint64_t index = 0;
    bool byIndex = !which.empty() && which.find_first_not_of("0123456789") == std::string::npos && which.size() < 10;
    if (byIndex) index = std::stoull(which);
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
    for (std::uint32_t more = W32N_GetFirstAdapterRegistryInfo(raw); more == 0;
         more = W32N_GetNextAdapterRegistryInfo(raw)) {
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

}  // namespace qoractl
