#pragma once
// Numbers of the remote tools: string-table texts, controls, notification codes and timers.

namespace qora::remote {

namespace sid {
constexpr unsigned ProgramTitle = 310;  // message-box caption
constexpr unsigned WakeUpTab = 635;
constexpr unsigned ComputerName = 603;
constexpr unsigned MacAddress = 640;
constexpr unsigned IpAddress = 641;
constexpr unsigned TypeMagic = 840, TypeArp = 841, TypeDirectedIp = 842, TypeNbt = 843;
constexpr unsigned ButtonMagic = 844, ButtonArp = 845, ButtonDirectedIp = 846, ButtonNbt = 847;
constexpr unsigned Explanation = 848;
constexpr unsigned TypeGroup = 849;
constexpr unsigned RemoteGroup = 850;
constexpr unsigned ComputerNameLabel = 851;
constexpr unsigned MacCellsLabel = 21230;
constexpr unsigned IpCellsLabel = 21231;
constexpr unsigned ChoiceServer = 860, ChoiceClient = 861;
constexpr unsigned Listen = 862, StopServer = 863, Connect = 864, StopClient = 865;
constexpr unsigned ListenTip = 866, StopServerTip = 867, ConnectTip = 868, StopClientTip = 869;
constexpr unsigned ClientInformation = 870, WaitingForClient = 871, ClientConnected = 872;
constexpr unsigned EchoPackets = 873, ServerErrorPackets = 874;
constexpr unsigned ServerInformation = 875, SearchingServer = 876, ServerConnected = 877;
constexpr unsigned PacketsSend = 878, PacketsBack = 879, ClientErrorPackets = 880;
constexpr unsigned CannotFindServer = 881;
constexpr unsigned DuplicatePackets = 21232, OutOfOrderPackets = 21233;
constexpr unsigned NetTestChoiceTip = 1144;
constexpr unsigned NetTestPanels = 22186;  // the panels' accessible name, "Network test"
// Why an address or name entered on the wake-up page cannot be used.
constexpr unsigned EnterFullMac = 852, NoBroadcastMac = 853, BadMac = 854, EnterFullIp = 855, BadIp = 856,
                   EnterComputerName = 857;
// qoractl's own texts.
constexpr unsigned WakeUsage = 21200;
constexpr unsigned NameTooLong = 21201;
constexpr unsigned BadSecureOn = 21202;
constexpr unsigned AdapterNotOpened = 21204;
constexpr unsigned WakeSent = 21205;
constexpr unsigned UnknownHostName = 21206;
constexpr unsigned MalformedMac = 21207;
constexpr unsigned MalformedIp = 21208;
constexpr unsigned NetTestStartFailed = 21210;
constexpr unsigned NetTestNoServer = 21211;
constexpr unsigned NetTestAdapterLost = 21212;
constexpr unsigned CaptureWriteFailed = 21220;
}  // namespace sid

// Dialogs: the wake-up page and the network test's two panels (their object names).
namespace dlg {
constexpr int WakeUp = 429, NetTestServer = 431, NetTestClient = 432;
}  // namespace dlg

// Controls of the wake-up page.
namespace ctl {
constexpr int SendMagic = 1123, SendArp = 1124, SendDirectedIp = 1125, SendNbt = 1126;
constexpr int Animation = 1127, Explanation = 1128, MacGrid = 1129, IpGrid = 1132;
constexpr int TypeGroup = 1133, TypeFirstRadio = 1134, RemoteGroup = 1138;
constexpr int NameLabel = 1139, NameEdit = 1140;
// Network-test controls on the Diagnostics page.
constexpr int NetTestStart = 1142, NetTestStop = 1143, NetTestChoice = 1144;
}  // namespace ctl

// Notification codes posted by the test threads to their panel (code, value).
namespace note {
// Client (message WM_USER + 1).
constexpr int ClientNoServer = 17;
constexpr int ClientConnected = 18;
constexpr int ClientSent = 19;
constexpr int ClientBack = 20;
constexpr int ClientErrors = 21;
constexpr int ClientFinished = 22;
constexpr int ClientSearching = 23;
// Server (message WM_USER).
constexpr int ServerClientConnected = 17;
constexpr int ServerClientLost = 18;
constexpr int ServerClientStopped = 19;
constexpr int ServerFinished = 20;
constexpr int ServerEchoes = 32;
constexpr int ServerErrors = 33;
// Both: 64 with value 2 (client: failure, server: waiting) or 3 (server: failure).
constexpr int Status = 64;
constexpr unsigned StatusWaiting = 2;
constexpr unsigned StatusFailed = 3;
}  // namespace note

namespace timer {
constexpr int ClientProgress = 1104, ClientCounters = 1105;
constexpr int ServerProgress = 1024, ServerCounters = 1025;
constexpr int ProgressMs = 50, CountersMs = 1000;
constexpr int WakeAnimationMs = 40;  // the wake-up page's sending animation, one step
}  // namespace timer

}  // namespace qora::remote
