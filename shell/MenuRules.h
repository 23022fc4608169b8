#pragma once
// The main program's menus as plain data, and the rules that pick them: which main menu,
// which top-level menus are enabled for the selected item, which context menu an item gets.
// The frame mirrors what this class says into real menus.

#include <vector>

#include "shell/osinfo/OSInfo.h"

namespace qora {

// Tree item kinds, as the first byte of an item's record.
namespace kind {
constexpr unsigned Computer = 0x01;
constexpr unsigned Adapter = 0x11;
constexpr unsigned Vlan = 0x21;
constexpr unsigned Team = 0x31;
}  // namespace kind

struct MenuEntry {
    unsigned command = 0;  // 0 for separators and submenus
    unsigned text = 0;     // label string id; 0 = separator
    std::vector<MenuEntry> popup;

    bool isSeparator() const { return text == 0; }
    bool isPopup() const { return !popup.empty(); }
};

enum class TopMenu { MyComputer, Nic, Vlan, Help };

struct TopMenuState {
    TopMenu menu;
    unsigned text;  // title string id
    bool enabled;
    unsigned source;  // menu resource the entries come from (main menu, 397 or 398)
    std::vector<MenuEntry> entries;
};

class MenuRules {
public:
    explicit MenuRules(const OSInfo& os);

    // 352 on the NT family (4 or later) when an adapter can carry VLANs or a VLAN/team
    // exists; 328 otherwise.
    unsigned mainMenuFor(bool anyVlanCapable, bool anyVlanOrTeam) const;
    // Whether the left column's lower pane (the VLAN lists) is shown with that main menu.
    static bool showsVlanPanes(unsigned mainMenu);

    // Builds the menu bar of a main menu as it is before any selection.
    void reset(unsigned mainMenu);
    // Follows a new selection. False when the bar stays as it is (same kind, same flag).
    bool select(unsigned itemKind, bool vlanFlag);
    // The Diagnostics page greys the whole "&NIC" menu while its tests run. False when
    // there is no such menu (NT 4) or nothing changed.
    bool setNicBusy(bool busy);

    unsigned mainMenu() const { return m_mainMenu; }
    const std::vector<TopMenuState>& bar() const { return m_bar; }
    const TopMenuState* find(TopMenu m) const;

    // Context menu of a tree item; 0 = none.
    unsigned contextMenuFor(unsigned itemKind, bool vlanFlag, bool anyVlanCapable) const;
    // Context menu of an entry of the two list panes; 0 = none.
    unsigned listContextMenuFor(unsigned itemKind, bool anyVlanCapable) const;

    // The entries of a menu resource: for 328/352 the top-level submenus, for the
    // context menus their items.
    static std::vector<MenuEntry> entries(unsigned menuId);
    // Commands that have no handler and show disabled.
    static bool commandEnabled(unsigned command);

private:
    void applyEnables();

    OSInfo m_os;
    unsigned m_mainMenu = 0;
    std::vector<TopMenuState> m_bar;
    bool m_selected = false;
    unsigned m_kind = 0;
    bool m_vlanFlag = false;
    bool m_nicBusy = false;
};

}  // namespace qora
