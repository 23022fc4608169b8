#pragma once
// Numbered resources of the main program: commands, menus, dialogs, timers and the
// texts the frame uses. Command ids double as string ids for their status-bar help.

namespace qora::ids {

// Commands.
constexpr unsigned ID_NIC_REMOVE = 33000;
constexpr unsigned ID_NIC_VLAN = 33001;
constexpr unsigned ID_VLAN_REMOVE = 33003;
constexpr unsigned ID_VLAN_PROPERTIES = 33004;
constexpr unsigned ID_TEAM_REMOVE = 33008;
constexpr unsigned ID_TEAM_MODE_LOADBALANCING = 33009;
constexpr unsigned ID_TEAM_MODE_FEC = 33010;
constexpr unsigned ID_TEAM_MODE_8023AD = 33011;
constexpr unsigned ID_TEAM_ADD_VLAN = 33012;
constexpr unsigned ID_REFRESH_NIC_LIST = 33017;
constexpr unsigned ID_TEAM_GVRP = 33018;
constexpr unsigned ID_PHY_ID = 33020;
constexpr unsigned ID_TRAY_ICON = 33021;
constexpr unsigned ID_INTERNAL_SETTING = 33024;
constexpr unsigned ID_APP_ABOUT = 57664;
constexpr unsigned ID_CONTEXT_HELP = 57669;
constexpr unsigned ID_HELP = 57670;

// Menus (328 is also the frame's resource: menu, accelerators, icon).
constexpr unsigned IDR_MAINFRAME = 328;
constexpr unsigned IDR_MAINFRAME_VLAN = 352;
constexpr unsigned IDR_POPUP_NIC_VLAN = 397;
constexpr unsigned IDR_POPUP_NIC = 398;
constexpr unsigned IDR_POPUP_VLAN = 399;
constexpr unsigned IDR_POPUP_TEAM = 400;
constexpr unsigned IDR_POPUP_COMPUTER = 401;
constexpr unsigned IDR_POPUP_COMPUTER_VLAN = 402;

// Dialogs and image lists.
constexpr unsigned IDD_ABOUTBOX = 332;
constexpr unsigned IDB_TREE_IMAGES = 337;
constexpr unsigned IDB_LIST_IMAGES = 398;
constexpr unsigned IDD_PROGRESS = 416;
constexpr unsigned IDD_INTERNAL_SETTING = 420;

// About box controls.
constexpr unsigned IDC_LINK_WEBSITE = 504;
constexpr unsigned IDC_LINK_PRODUCTS = 505;
constexpr unsigned IDC_LINK_DRIVER = 506;

// The address-watch timer of the frame and its period.
constexpr unsigned TIMER_ADDRESS_WATCH = 768;
constexpr unsigned ADDRESS_WATCH_PERIOD_MS = 2000;

// Power notifications answered by the frame.
constexpr unsigned PBT_APMRESUMECRITICAL = 6;
constexpr unsigned PBT_APMRESUMESUSPEND = 7;
constexpr unsigned WM_POWERBROADCAST = 0x0218;  // wParam: the PBT_ event

}  // namespace qora::ids

namespace qora::sid {

constexpr unsigned MakerName = 100;
constexpr unsigned WebCompany = 102;
constexpr unsigned WebProducts = 103;
constexpr unsigned WebDriver = 104;
constexpr unsigned LinkColour = 107;
constexpr unsigned VisitedColour = 108;
constexpr unsigned HoverColour = 109;
constexpr unsigned FrameTitle = 310;
constexpr unsigned ColumnItem = 601, ColumnProperty = 602;  // the computer and component pages' lists
constexpr unsigned NicDetails = 1029;                       // the dialog's title, its tooltip after the newline
constexpr unsigned MonitorTitle = 311;
constexpr unsigned MonitorProgram = 312;
constexpr unsigned NetworkComponent = 550;
constexpr unsigned ManagementNic = 551;
constexpr unsigned VlanPane = 552;
constexpr unsigned ProductName = 560;
constexpr unsigned MyComputer = 600;
constexpr unsigned VlanIdLabel = 789;
constexpr unsigned RemovingNic = 813;
constexpr unsigned RemovingNicDone = 814;
constexpr unsigned ConfirmRemoveNic = 815;
constexpr unsigned VersionLabel = 61257;

constexpr unsigned MenuMyComputer = 22000;
constexpr unsigned MenuNic = 22001;
constexpr unsigned MenuVlan = 22002;
constexpr unsigned MenuHelp = 22003;
constexpr unsigned MenuRefresh = 22004;
constexpr unsigned MenuTrayIcon = 22005;
constexpr unsigned MenuRemove = 22006;
constexpr unsigned MenuAddRemoveVlan = 22007;
constexpr unsigned MenuVlanProperties = 22008;
constexpr unsigned MenuAbout = 22009;
constexpr unsigned MenuTeamMode = 22010;
constexpr unsigned MenuTeamLoadBalancing = 22011;
constexpr unsigned MenuTeamFec = 22012;
constexpr unsigned MenuTeam8023ad = 22013;
constexpr unsigned MenuTeamAddVlan = 22014;
constexpr unsigned MenuTeamGvrp = 22015;
constexpr unsigned InternalSetting = 22020;
constexpr unsigned OptionOidTooltips = 22021;
constexpr unsigned OptionShowAllNics = 22022;
constexpr unsigned OptionShowAnalysisPages = 23450;  // text kept with the analysis pages' strings
constexpr unsigned ButtonOk = 22023;
constexpr unsigned ButtonCancel = 22024;
constexpr unsigned AboutTitle = 22025;
constexpr unsigned DefaultVersion = 22026;
constexpr unsigned NoStatusBar = 22030;
constexpr unsigned Ready = 22031;
constexpr unsigned NeedsDisplay = 22040;
constexpr unsigned MachineFailed = 22041;
constexpr unsigned ProgramHelp = 22042;

}  // namespace qora::sid
