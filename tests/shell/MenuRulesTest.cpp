// Which menus the frame shows and enables, per system and selection.
#include <gtest/gtest.h>

#include "shell/FrameIds.h"
#include "shell/MenuRules.h"

using namespace qora;

namespace {

// Checks MenuRules, which picks the main menu resource for a system and tracks which top-level
// menus the bar shows and enables as the tree selection changes. It also covers the context menus
// for tree and list items. A MenuRules is built for one OSInfo, reset with the chosen main menu,
// and then driven by select and setNicBusy, both of which report whether the bar changed. The
// helpers build an OSInfo from platform and version numbers, flatten the bar to its menu list,
// read a top menu's enabled flag, and collect the command ids of a popup's plain entries.
OSInfo os(DWORD platform, DWORD major, DWORD minor) {
    OSInfo o;
    o.platform = platform;
    o.major = major;
    o.minor = minor;
    o.build = 1000;
    return o;
}
// Each constant stands for the system it is named after, built from a platform and a major and
// minor version.
const OSInfo kNt4 = os(4, 4, 0), kWin2000 = os(4, 5, 0), kXp = os(4, 5, 1), kWin98 = os(3, 4, 10);

std::vector<TopMenu> tops(const MenuRules& r) {
    std::vector<TopMenu> v;
    for (auto& t : r.bar()) v.push_back(t.menu);
    return v;
}

bool enabled(const MenuRules& r, TopMenu m) {
    // A menu that is missing from the bar counts as disabled.
    auto* t = r.find(m);
    return t && t->enabled;
}

std::vector<unsigned> commands(const std::vector<MenuEntry>& entries) {
    std::vector<unsigned> v;
    // Separators and nested popups carry no command of their own, so they are skipped.
    for (auto& e : entries)
        if (!e.isSeparator() && !e.isPopup()) v.push_back(e.command);
    return v;
}

}  // namespace

TEST(MenuRules, MainMenuAndBarPerSystem) {
    using T = TopMenu;
    struct Row {
        const char* name;
        OSInfo os;
        bool vlanCapable, vlanOrTeam;
        unsigned menu;
        std::vector<TopMenu> bar;
    } rows[] = {
        {"xp plain", kXp, false, false, ids::IDR_MAINFRAME, {T::MyComputer, T::Nic, T::Help}},
        {"xp vlan-capable", kXp, true, false, ids::IDR_MAINFRAME_VLAN, {T::MyComputer, T::Nic, T::Vlan, T::Help}},
        {"2000 with a vlan", kWin2000, false, true, ids::IDR_MAINFRAME_VLAN, {T::MyComputer, T::Nic, T::Vlan, T::Help}},
        {"nt4 plain", kNt4, false, false, ids::IDR_MAINFRAME, {T::MyComputer, T::Help}},
        {"nt4 vlan-capable", kNt4, true, false, ids::IDR_MAINFRAME_VLAN, {T::MyComputer, T::Vlan, T::Help}},
        {"98 never vlan menu", kWin98, true, true, ids::IDR_MAINFRAME, {T::MyComputer, T::Nic, T::Help}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        MenuRules rules(r.os);
        // The VLAN main menu is chosen when either flag is set, except on the 98 row, which keeps
        // the plain menu with both flags set.
        unsigned menu = rules.mainMenuFor(r.vlanCapable, r.vlanOrTeam);
        EXPECT_EQ(menu, r.menu);
        // reset builds the bar from the chosen menu; the NT 4 rows get no Nic entry even with the
        // VLAN menu.
        rules.reset(menu);
        EXPECT_EQ(tops(rules), r.bar);
        // Before any selection only Help is usable.
        EXPECT_FALSE(enabled(rules, T::MyComputer));
        EXPECT_FALSE(enabled(rules, T::Nic));
        EXPECT_FALSE(enabled(rules, T::Vlan));
        EXPECT_TRUE(enabled(rules, T::Help));
    }
}

TEST(MenuRules, BarFollowsSelection) {
    MenuRules rules(kXp);
    rules.reset(ids::IDR_MAINFRAME_VLAN);

    // select returns true when the bar had to be redone; repeating the same kind and flag returns
    // false.
    EXPECT_TRUE(rules.select(kind::Computer, false));
    EXPECT_TRUE(enabled(rules, TopMenu::MyComputer));
    EXPECT_FALSE(enabled(rules, TopMenu::Nic));
    EXPECT_FALSE(rules.select(kind::Computer, false));  // same kind: nothing to redo

    EXPECT_TRUE(rules.select(kind::Adapter, false));
    EXPECT_FALSE(enabled(rules, TopMenu::MyComputer));
    ASSERT_TRUE(enabled(rules, TopMenu::Nic));
    EXPECT_EQ(rules.find(TopMenu::Nic)->source, ids::IDR_POPUP_NIC);
    EXPECT_EQ(commands(rules.find(TopMenu::Nic)->entries), std::vector<unsigned>{ids::ID_NIC_REMOVE});

    // Another adapter, now one that carries VLANs: the popup changes.
    EXPECT_TRUE(rules.select(kind::Adapter, true));
    EXPECT_EQ(rules.find(TopMenu::Nic)->source, ids::IDR_POPUP_NIC_VLAN);
    EXPECT_EQ(commands(rules.find(TopMenu::Nic)->entries),
              (std::vector<unsigned>{ids::ID_NIC_REMOVE, ids::ID_NIC_VLAN}));
    EXPECT_FALSE(rules.select(kind::Adapter, true));

    EXPECT_TRUE(rules.select(kind::Vlan, false));
    EXPECT_TRUE(enabled(rules, TopMenu::Vlan));
    EXPECT_FALSE(enabled(rules, TopMenu::Nic));
    EXPECT_TRUE(enabled(rules, TopMenu::Help));
}

TEST(MenuRules, NicBusyGreysAdapterMenuOnlyWhereItExists) {
    MenuRules xp(kXp);
    xp.reset(ids::IDR_MAINFRAME);
    xp.select(kind::Adapter, false);
    // setNicBusy returns true when it changed the Nic menu, and the busy state outlives later
    // selections.
    EXPECT_TRUE(xp.setNicBusy(true));
    EXPECT_FALSE(enabled(xp, TopMenu::Nic));
    xp.select(kind::Computer, false);
    xp.select(kind::Adapter, false);  // a new selection keeps it greyed while busy
    EXPECT_FALSE(enabled(xp, TopMenu::Nic));
    EXPECT_TRUE(xp.setNicBusy(false));
    EXPECT_TRUE(enabled(xp, TopMenu::Nic));

    MenuRules nt4(kNt4);
    nt4.reset(ids::IDR_MAINFRAME);
    nt4.select(kind::Adapter, false);
    // The NT 4 bar has no Nic menu, so marking it busy changes nothing and returns false.
    EXPECT_FALSE(nt4.setNicBusy(true));
}

TEST(MenuRules, NT4AdapterSelectionKeepsBarWithoutNicMenu) {
    MenuRules rules(kNt4);
    rules.reset(ids::IDR_MAINFRAME);
    // Even an adapter carrying VLANs adds no Nic menu on NT 4; only the two base menus remain.
    rules.select(kind::Adapter, true);
    EXPECT_EQ(tops(rules), (std::vector<TopMenu>{TopMenu::MyComputer, TopMenu::Help}));
    EXPECT_TRUE(enabled(rules, TopMenu::Help));
}

TEST(MenuRules, ContextMenuTargets) {
    struct Row {
        const char* name;
        OSInfo os;
        unsigned kind;
        bool vlanFlag, anyVlanCapable;
        unsigned tree, list;
    } rows[] = {
        {"xp computer", kXp, kind::Computer, false, false, ids::IDR_POPUP_COMPUTER, 0},
        {"xp computer, vlans possible", kXp, kind::Computer, false, true, ids::IDR_POPUP_COMPUTER_VLAN, 0},
        {"xp adapter", kXp, kind::Adapter, false, false, ids::IDR_POPUP_NIC, 0},
        {"xp vlan adapter", kXp, kind::Adapter, true, true, ids::IDR_POPUP_NIC_VLAN, ids::IDR_POPUP_NIC_VLAN},
        {"xp vlan", kXp, kind::Vlan, false, true, ids::IDR_POPUP_VLAN, ids::IDR_POPUP_VLAN},
        {"xp team", kXp, kind::Team, false, true, ids::IDR_POPUP_TEAM, 0},
        {"nt4 adapter", kNt4, kind::Adapter, true, true, 0, 0},
        {"nt4 vlan", kNt4, kind::Vlan, false, true, ids::IDR_POPUP_VLAN, ids::IDR_POPUP_VLAN},
        {"98 adapter", kWin98, kind::Adapter, false, false, ids::IDR_POPUP_NIC, 0},
        {"98 vlan entry", kWin98, kind::Vlan, false, true, ids::IDR_POPUP_VLAN, 0},
        {"unknown kind", kXp, 0x42, false, true, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        MenuRules rules(r.os);
        // Tree and list menus are chosen separately; the list side gives 0 for the computer, plain
        // adapters and teams, and for everything on 98 except nothing.
        EXPECT_EQ(rules.contextMenuFor(r.kind, r.vlanFlag, r.anyVlanCapable), r.tree);
        EXPECT_EQ(rules.listContextMenuFor(r.kind, r.anyVlanCapable), r.list);
    }
}

TEST(MenuRules, TeamMenuHasDisabledModes) {
    auto team = MenuRules::entries(ids::IDR_POPUP_TEAM);
    // The team popup has five entries, and the second is a submenu whose mode commands are all
    // disabled, while every top-level command is enabled.
    ASSERT_EQ(team.size(), 5u);
    ASSERT_TRUE(team[1].isPopup());
    for (auto& e : team[1].popup) EXPECT_FALSE(MenuRules::commandEnabled(e.command));
    for (unsigned c : commands(team)) EXPECT_TRUE(MenuRules::commandEnabled(c));
}
