#pragma once
// Control, timer and string numbers of the information area (General and Statistics pages,
// NIC Details, the property views).

namespace qora::info {

// Window timers of the pages.
constexpr unsigned GeneralTimerId = 257;
constexpr unsigned GeneralTimerMs = 1000;
constexpr unsigned LampTimerId = 272;                      // the send lamp; the receive lamp's is the next
constexpr unsigned StatisticsTimerId[] = {258, 259, 260};  // one per tab, while its list shows
constexpr unsigned StatisticsTimerMs = 1000;

namespace ctl {
constexpr unsigned AdapterFrame = 1029;    // the General page's frame around the adapter picture
constexpr unsigned AdapterPicture = 1030;  // the adapter picture itself
}  // namespace ctl

namespace sid {
// The list columns (601, 602) and the NIC Details title (1029) are the frame's: shell/FrameIds.h.
constexpr unsigned Ok = 106;
constexpr unsigned PageGeneral = 630, PageSetting = 631, PageStatistics = 632, PageDiagnostics = 634, PageWakeUp = 635;
constexpr unsigned Send = 646, Receive = 647;
constexpr unsigned DriverName = 660, DriverVersion = 661;
constexpr unsigned LinkSpeedLabel = 705, VendorDriverVersionLabel = 712, PacketFilterLabel = 713;
constexpr unsigned FirstHardwareStatus = 720;  // 720-724: the five hardware states
constexpr unsigned MediaConnected = 725, MediaDisconnected = 726;
constexpr unsigned SqeLabel = 1193;
constexpr unsigned FirstMediumName = 21960;
constexpr unsigned ChartSpan = 21974;
constexpr unsigned Link = 21977;
constexpr unsigned BytesTxLabel = 21990, BytesRxLabel = 21991;
constexpr unsigned NotCountedApart = 21992;
constexpr unsigned Yes = 61204, No = 61205;
constexpr unsigned Clock33 = 61265, Clock66 = 61266, Width32 = 61267, Width64 = 61268;
constexpr unsigned DetailAbsent = 23920, DetailEmpty = 23921, DetailUnshown = 23922;  // why a details row is empty
}  // namespace sid

}  // namespace qora::info
