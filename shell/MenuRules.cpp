/*
 * Holds the main program's menus as plain data and tracks which top-level menus are enabled. The
 * frame calls mainMenuFor to choose a main menu, reset to build its bar, then select on each tree
 * selection and setNicBusy while the Diagnostics tests run. Each of these ends in applyEnables,
 * which works out every top menu's enabled state from the stored selection kind and busy flag.
 * entries turns a menu id into its MenuEntry tree, and the two context-menu methods map item kinds
 * to menu ids.
 */
#include "shell/MenuRules.h"

#include "shell/FrameIds.h"

namespace qora {

using namespace ids;

namespace {

MenuEntry item(unsigned command, unsigned text) {
    return MenuEntry{command, text, {}};
}
// All zero, and text 0 is what isSeparator tests.
MenuEntry separator() {
    return MenuEntry{};
}
MenuEntry popup(unsigned text, std::vector<MenuEntry> items) {
    return MenuEntry{0, text, std::move(items)};
}

std::vector<MenuEntry> computerItems() {
    return {item(ID_REFRESH_NIC_LIST, sid::MenuRefresh), separator(), item(ID_TRAY_ICON, sid::MenuTrayIcon)};
}
std::vector<MenuEntry> nicItems(bool vlan) {
    std::vector<MenuEntry> v{item(ID_NIC_REMOVE, sid::MenuRemove)};
    if (vlan) {
        v.push_back(separator());
        v.push_back(item(ID_NIC_VLAN, sid::MenuAddRemoveVlan));
    }
    return v;
}
std::vector<MenuEntry> vlanItems() {
    return {item(ID_VLAN_REMOVE, sid::MenuRemove), separator(), item(ID_VLAN_PROPERTIES, sid::MenuVlanProperties)};
}
std::vector<MenuEntry> helpItems() {
    return {item(ID_APP_ABOUT, sid::MenuAbout)};
}

}  // namespace

MenuRules::MenuRules(const OSInfo& os) : m_os(os) {}

// Example: NT 4 with no VLAN-capable adapter but one existing team gives 352, while the same state
// on the 9x family gives 328.
unsigned MenuRules::mainMenuFor(bool anyVlanCapable, bool anyVlanOrTeam) const {
    const bool nt4OrLater = m_os.isNT() && m_os.major >= 4;
    return nt4OrLater && (anyVlanCapable || anyVlanOrTeam) ? IDR_MAINFRAME_VLAN : IDR_MAINFRAME;
}

bool MenuRules::showsVlanPanes(unsigned mainMenu) {
    return mainMenu == IDR_MAINFRAME_VLAN;
}

std::vector<MenuEntry> MenuRules::entries(unsigned menuId) {
    switch (menuId) {
        case IDR_MAINFRAME:
            return {popup(sid::MenuMyComputer, computerItems()), popup(sid::MenuNic, nicItems(false)),
                    popup(sid::MenuHelp, helpItems())};
        case IDR_MAINFRAME_VLAN:
            return {popup(sid::MenuMyComputer, computerItems()), popup(sid::MenuNic, nicItems(true)),
                    popup(sid::MenuVlan, vlanItems()), popup(sid::MenuHelp, helpItems())};
        case IDR_POPUP_NIC_VLAN:
            return nicItems(true);
        case IDR_POPUP_NIC:
            return nicItems(false);
        case IDR_POPUP_VLAN:
            return vlanItems();
        case IDR_POPUP_TEAM:
            return {item(ID_TEAM_REMOVE, sid::MenuRemove),
                    popup(sid::MenuTeamMode,
                          {item(ID_TEAM_MODE_LOADBALANCING, sid::MenuTeamLoadBalancing),
                           item(ID_TEAM_MODE_FEC, sid::MenuTeamFec), item(ID_TEAM_MODE_8023AD, sid::MenuTeam8023ad)}),
                    separator(), item(ID_TEAM_ADD_VLAN, sid::MenuTeamAddVlan), item(ID_TEAM_GVRP, sid::MenuTeamGvrp)};
        case IDR_POPUP_COMPUTER:
        // Both computer context menus have the same items; anyVlanCapable only changes which id
        // contextMenuFor returns.
        case IDR_POPUP_COMPUTER_VLAN:
            return computerItems();
        default:
            return {};
    }
}

// Only the three team-mode commands show disabled; every other command, including ids not in any
// menu, counts as enabled.
bool MenuRules::commandEnabled(unsigned command) {
    return command != ID_TEAM_MODE_LOADBALANCING && command != ID_TEAM_MODE_FEC && command != ID_TEAM_MODE_8023AD;
}

void MenuRules::reset(unsigned mainMenu) {
    m_mainMenu = mainMenu;
    m_bar.clear();
    m_selected = false;
    m_kind = 0;
    m_vlanFlag = false;
    static const TopMenu order[] = {TopMenu::MyComputer, TopMenu::Nic, TopMenu::Vlan, TopMenu::Help};
    auto tops = entries(mainMenu);
    // i walks the main menu's top-level submenus in step with order. For 328 the list is My
    // Computer, NIC, Help, so skipping Vlan before i advances lets Help take the third entry.
    std::size_t i = 0;
    for (TopMenu m : order) {
        if (m == TopMenu::Vlan && mainMenu != IDR_MAINFRAME_VLAN) continue;
        if (i >= tops.size()) break;
        // The NIC entry is consumed before the NT 4 check, so on NT 4 the bar loses that menu
        // while Help still lines up with its own entry.
        MenuEntry& e = tops[i++];
        // NT 4 and earlier have no use for the adapter menu: removal needs 2000's installer.
        if (m == TopMenu::Nic && m_os.isNT4OrEarlier()) continue;
        // Every top menu starts enabled, but applyEnables below overrides all but Help, because
        // nothing is selected yet.
        m_bar.push_back(TopMenuState{m, e.text, true, mainMenu, std::move(e.popup)});
    }
    applyEnables();
}

const TopMenuState* MenuRules::find(TopMenu m) const {
    for (auto& t : m_bar)
        if (t.menu == m) return &t;
    return nullptr;
}

// Help is always enabled; each other menu needs a selection of its own kind, and the NIC menu also
// needs the Diagnostics tests to be idle.
void MenuRules::applyEnables() {
    for (auto& t : m_bar) {
        switch (t.menu) {
            case TopMenu::Help:
                t.enabled = true;
                break;
            case TopMenu::MyComputer:
                t.enabled = m_selected && m_kind == kind::Computer;
                break;
            case TopMenu::Nic:
                t.enabled = m_selected && m_kind == kind::Adapter && !m_nicBusy;
                break;
            case TopMenu::Vlan:
                t.enabled = m_selected && m_kind == kind::Vlan;
                break;
        }
    }
}

bool MenuRules::select(unsigned itemKind, bool vlanFlag) {
    // Nothing changes when the kind repeats; for adapters the VLAN flag must repeat as well, while
    // for other kinds it is ignored.
    if (m_selected && itemKind == m_kind && (itemKind != kind::Adapter || vlanFlag == m_vlanFlag)) return false;
    m_selected = true;
    m_kind = itemKind;
    m_vlanFlag = itemKind == kind::Adapter && vlanFlag;
    // Past NT 4 the NIC menu's items are swapped to match the adapter: 397 adds the add/remove
    // VLAN item, 398 has Remove alone.
    if (itemKind == kind::Adapter && !m_os.isNT4OrEarlier()) {
        for (auto& t : m_bar) {
            if (t.menu != TopMenu::Nic) continue;
            t.source = vlanFlag ? IDR_POPUP_NIC_VLAN : IDR_POPUP_NIC;
            t.entries = entries(t.source);
        }
    }
    applyEnables();
    return true;
}

bool MenuRules::setNicBusy(bool busy) {
    // The flag is stored even when false is returned, so a later applyEnables after select or
    // reset still greys the NIC menu.
    if (!find(TopMenu::Nic) || busy == m_nicBusy) {
        m_nicBusy = busy;
        return false;
    }
    m_nicBusy = busy;
    applyEnables();
    return true;
}

// Only adapters look at vlanFlag and only the computer looks at anyVlanCapable; team items get
// their menu on any system, adapters get none on NT 4 and earlier.
unsigned MenuRules::contextMenuFor(unsigned itemKind, bool vlanFlag, bool anyVlanCapable) const {
    switch (itemKind) {
        case kind::Computer:
            return anyVlanCapable ? IDR_POPUP_COMPUTER_VLAN : IDR_POPUP_COMPUTER;
        case kind::Adapter:
            if (m_os.isNT4OrEarlier()) return 0;
            return vlanFlag ? IDR_POPUP_NIC_VLAN : IDR_POPUP_NIC;
        case kind::Vlan:
            return IDR_POPUP_VLAN;
        case kind::Team:
            return IDR_POPUP_TEAM;
        default:
            return 0;
    }
}

// Without any VLAN-capable adapter no list entry gets a menu; otherwise adapters need Windows 2000
// or later and VLANs need the NT family from version 4.
unsigned MenuRules::listContextMenuFor(unsigned itemKind, bool anyVlanCapable) const {
    if (!anyVlanCapable) return 0;
    if (itemKind == kind::Adapter) return m_os.isWin2000OrLater() ? IDR_POPUP_NIC_VLAN : 0;
    if (itemKind == kind::Vlan) return m_os.isNT() && m_os.major >= 4 ? IDR_POPUP_VLAN : 0;
    return 0;
}

}  // namespace qora
