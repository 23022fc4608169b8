#pragma once
// Control, timer, icon and string numbers of the Diagnostics page.

#include "remote/RemoteIds.h"

namespace qora::diag {

namespace ctl {
constexpr unsigned List = 1003;
constexpr unsigned Start = 1007;
constexpr unsigned Stop = 1008;
constexpr unsigned Slider = 1010;
constexpr unsigned Times = 1059;
constexpr unsigned TimesLabel = 1060;
constexpr unsigned Elapsed = 1061;
constexpr unsigned Continuous = 1141;
constexpr unsigned Progress = 1062;
// The network test's controls share the page: the remote area numbers and builds them, the
// runner only enables and disables them.
using remote::ctl::NetTestChoice;
using remote::ctl::NetTestStart;
using remote::ctl::NetTestStop;
}  // namespace ctl

namespace timer {
constexpr unsigned LinkRecheck = 288;  // 4000 ms after a run with the cable-link row
constexpr unsigned Progress = 289;     // 50 ms, the cycling progress bar
constexpr unsigned LinkRecheckMs = 4000;
constexpr unsigned ProgressMs = 50;
}  // namespace timer

namespace icon {
constexpr unsigned Running = 387;
constexpr unsigned Idle = 388;
constexpr unsigned Stop = 389;
}  // namespace icon

namespace sid {
constexpr unsigned ColumnItem = 730, ColumnStatus = 731, ColumnPassFail = 732;
constexpr unsigned RowMac = 733, RowPhy = 734, RowLoopback = 736, RowCable = 737;
constexpr unsigned Continuous = 738, Times = 739, Processing = 740;
constexpr unsigned ConfirmLinkOff = 783, PowerDown = 784, StartDiagnose = 797, StopDiagnose = 798, Confirm = 799;
constexpr unsigned StartTip = 1007, StopTip = 1008, SliderTip = 1010, ContinuousTip = 1141;
constexpr unsigned PageCaption = 22180, PhyIdCaption = 22181, PhyIdNoAdapter = 22182, PhyIdUnsupported = 22183,
                   PhyIdStartError = 22184, PhyIdText = 22185, NetTestPlace = remote::sid::NetTestPanels;
constexpr unsigned BadTests = 21800, BadTimes = 21801, TimesAndContinuous = 21802, NoSuchAdapter = 21803,
                   CannotOpen = 21804, HistoryDamaged = 21805, HistoryUnwritable = 21806, HistoryRepaired = 21807;
constexpr unsigned NotSupported = 21808, NoMacAccess = 21809, NoPhyAccess = 21810, NoPhyWrites = 21811,
                   NoLoopback = 21812, NoSelfTest = 21813, SelfTestDenied = 21814, SelfTestFailedToRun = 21815,
                   RowDenied = 21816, StillEnding = 21817;
// A row's reason: not run yet, unchecked, cut short, refused; passed; failed (one per row, in row order); running.
constexpr unsigned WhyNotRunYet = 21830, WhyUnchecked = 21831, WhyCutShort = 21832, WhyRefused = 21833,
                   WhyPassed = 21834, WhyFailedFirst = 21835, WhyRunning = 21839;
// The driver's own self-test behind the rows.
constexpr unsigned ConfirmOffline = 21840, DriverTestPassed = 21841, DriverTestFailed = 21842, DriverTestNotRun = 21843,
                   DriverTestRowTip = 21844, DriverTestsHeading = 21845;
}  // namespace sid

constexpr unsigned WmUser = 0x0400;  // the worker's message

}  // namespace qora::diag
