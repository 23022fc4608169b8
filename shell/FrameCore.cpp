/*
 * Carries the main window's logic over the adapter tree model. Menu ids come from MenuRules fed by
 * the tree's shape, and selection changes close the old item's adapter and open the new one. The
 * address watch is pruned, remapped or ticked under its lock; removal and rebuild wait at most two
 * seconds for it and go ahead without it. After changes the IFrameHost rebuilds its lists or
 * rereads the right pane. The helper library is freed on close and again on destruction.
 */
#include "shell/FrameCore.h"

#include "adapter/AdapterSession.h"
#include "adapter/ProcessMibTable.h"
#include "config/DeviceRestart.h"
#include "config/access/NetCfgAccess.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"
#include "shell/AppLifecycle.h"
#include "shell/FrameIds.h"
#include "shell/osinfo/OSInfo.h"

namespace qora {

namespace {
// How long a removal waits for a watch round that holds the watch.
constexpr DWORD RemovalWatchWaitMs = 2000;
}  // namespace

FrameCore::FrameCore(AdapterTreeModel& tree, IFrameHost& host) : m_tree(tree), m_host(host), m_rules(osInfo()) {}

FrameCore::~FrameCore() {
    DeviceRestart::FreeHelperLibrary();
}

void FrameCore::onCreate() {
    // The maker's helper library is loaded on the 9x family only.
    DeviceRestart::LoadHelperLibrary();
    // The MIB-II interface table: the pages' IP address source where the IP helper has none.
    LoadProcessMibTable();
}

void FrameCore::onClose() {
    if (AppLifecycle::removeIntermediateOnClose(m_tree.anyVlanOrTeam(), IsNT4OrLaterSystem(platform().system())))
        RemoveIntermediateDriver();
    DeviceRestart::FreeHelperLibrary();
}

unsigned FrameCore::resetMainMenu() {
    const unsigned menu = m_rules.mainMenuFor(m_tree.anyVlanCapable(), m_tree.anyVlanOrTeam());
    m_rules.reset(menu);
    return menu;
}

unsigned FrameCore::contextMenuIdFor(TreeItemId item) {
    NicRecord* r = m_tree.record(item);
    if (!r) return 0;
    // A nonzero vlanFlag counts as set for the menu choice.
    return m_rules.contextMenuFor(r->kind, r->vlanFlag != 0, m_tree.anyVlanCapable());
}

unsigned FrameCore::listContextMenuIdFor(TreeItemId item) {
    NicRecord* r = m_tree.record(item);
    if (!r) return 0;
    return m_rules.listContextMenuFor(r->kind, m_tree.anyVlanCapable());
}

void FrameCore::selectionMoved(TreeItemId oldItem, TreeItemId newItem) {
    // A handle of -1 marks a closed adapter, so only an open one is closed here and only a closed
    // one is opened.
    if (NicRecord* old = m_tree.record(oldItem); old && old->isAdapterOrVlan() && old->handle != -1)
        AdapterSession::Close(*old);
    openAdapterOf(newItem);
}

void FrameCore::openAdapterOf(TreeItemId item) {
    if (NicRecord* r = m_tree.record(item); r && r->isAdapterOrVlan() && r->handle == -1) AdapterSession::Open(*r);
}

bool FrameCore::removeAdapter(TreeItemId item) {
    if (m_removing) return false;
    NicRecord* r = m_tree.record(item);
    if (!r || r->kind != NicRecord::KindAdapter) return false;
    // The guard clears m_removing on every return, including a refusal, and a second call made
    // meanwhile stops at the check above.
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(m_removing);
    if (platform().ui().messageBox(str(sid::ConfirmRemoveNic), str(sid::FrameTitle), MbIcon::Question,
                                   MbButtons::YesNo) != MbAnswer::Yes)
        return false;
    ProgressOptions po;
    po.title = str(sid::FrameTitle);
    po.text = str(sid::RemovingNic);
    auto progress = platform().ui().progress(po);
    {
        // The watch lock is held only while the adapter and its VLANs leave the watch, not during
        // the device removal.
        AddressWatch::Lock lock(m_watch, RemovalWatchWaitMs);
        m_watch.remove(item);
        for (TreeItemId v : m_tree.vlanIdsOf(item)) m_watch.remove(v);
    }
    // On NT 4 and earlier nothing is removed; only the progress texts are shown and the lists are
    // rebuilt.
    if (!osInfo().isNT4OrEarlier()) {
        // The right pane must not keep showing an item that is about to go.
        const TreeItemId selected = m_tree.selected();
        // The selection moves to the root first when the adapter itself or an item under it is
        // selected.
        if (selected == item || m_tree.adapterOf(selected) == item) m_tree.select(m_tree.rootId());
        // The record is copied before the tree drops it, and the copy's handle is set to -1
        // because removing the item has already closed the adapter.
        NicRecord copy = *r;
        m_tree.remove(item);  // closes the adapter if it is open
        copy.handle = -1;
        DeviceRestart::Remove(copy);
    }
    progress->setText(str(sid::RemovingNicDone));
    m_host.rebuildLists();
    if (NicRecord* sel = m_tree.record(m_tree.selected()); sel && sel->kind == NicRecord::KindComputer)
        m_host.refreshRightView();
    progress->close();
    return true;
}

TreeItemId FrameCore::itemLike(std::uint8_t kind, const std::string& service) const {
    switch (kind) {
        case NicRecord::KindComputer:
            return m_tree.rootId();
        case NicRecord::KindAdapter:
            return m_tree.findAdapter(service);
        case NicRecord::KindVlan:
            return m_tree.findVlan(service);
        default:
            return NoItem;
    }
}

FrameCore::Rebuilt FrameCore::rebuildTree(const std::function<void()>& rebuild) {
    AddressWatch::Lock lock(m_watch, RemovalWatchWaitMs);
    using Identity = std::pair<std::uint8_t, std::string>;
    std::vector<Identity> watched;
    for (TreeItemId id : m_watch.items())
        if (const NicRecord* r = m_tree.record(id)) watched.emplace_back(r->kind, r->serviceName);
    std::optional<Identity> selected;
    if (const NicRecord* r = m_tree.record(m_tree.selected())) selected.emplace(r->kind, r->serviceName);
    // Example: a watched VLAN with service "svcA" is remembered as (KindVlan, "svcA"); after the
    // rebuild findVlan gives its new id, which is watched, while an identity no longer found gives
    // NoItem and is dropped.
    m_watch.clear();
    rebuild();
    for (const auto& [kind, service] : watched)
        if (TreeItemId id = itemLike(kind, service); id != NoItem) m_watch.add(id);
    Rebuilt result;
    result.watchDue = !m_watch.empty();
    if (selected) result.selection = itemLike(selected->first, selected->second);
    return result;
}

bool FrameCore::watchAddresses(const std::vector<TreeItemId>& items) {
    for (TreeItemId id : items) m_watch.add(id);
    return !m_watch.empty();
}

bool FrameCore::runAddressWatchRound() {
    // An empty tree has nothing to watch, so the list is emptied and no further round is due.
    if (m_tree.size() == 0) {
        m_watch.clear();
        return false;
    }
    const TreeItemId selected = m_tree.selected();
    bool restartedSelected = false;
    const bool again = m_watch.tick(
        [this](AddressWatch::Item id) -> std::optional<AddressAssignment> {
            NicRecord* r = m_tree.record(id);
            // Reporting a vanished item as assigned makes tick drop it without a restart.
            if (!r) return AddressAssignment::DhcpWithAddress;  // the item is gone: nothing left to watch
            return AdapterAddressAssignment(*r);
        },
        [&](AddressWatch::Item id) {
            if (NicRecord* r = m_tree.record(id)) {
                DeviceRestart::Restart(*r);
                // Compared with the selection taken before the round, so the right pane is
                // refreshed once afterwards rather than once per restart.
                if (id == selected) restartedSelected = true;
            }
        });
    if (restartedSelected) m_host.refreshRightView();
    return again;
}

long FrameCore::onPowerBroadcast(unsigned event, TreeItemId target) {
    // Other events leave the adapter alone, and every event returns 1.
    if (event == ids::PBT_APMRESUMECRITICAL || event == ids::PBT_APMRESUMESUSPEND) {
        if (NicRecord* r = m_tree.record(target); r && r->isAdapterOrVlan()) {
            AdapterSession::Close(*r);
            AdapterSession::Open(*r);
        }
    }
    return 1;
}

}  // namespace qora
