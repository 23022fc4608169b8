/*
 * Resource numbers for the two analysis pages and the summary dialog: the dialogs, the controls in
 * each dialog, and the string-table entries the code passes to str() for labels, messages and
 * format strings.
 */
#pragma once
// Dialog, control and string numbers of the cable and link analysis pages.

namespace qora::cable::ids {

// Dialogs.
constexpr unsigned kDlgWaitBox = 416;
constexpr unsigned kDlgCableAnalysis = 433;
constexpr unsigned kDlgLinkAnalysis = 434;
constexpr unsigned kDlgAnalysisSummary = 435;

// Link Analysis controls.
constexpr unsigned kQualityList = 1003;
constexpr unsigned kChannelList = 1004;
// Lamp and label numbers do not follow one order: Good's label is one above its lamp, while
// Normal's and Poor's are one below. Neither can be derived from the other.
constexpr unsigned kLampGood = 1168, kLabelGood = 1169;
constexpr unsigned kLampNormal = 1171, kLabelNormal = 1170;
constexpr unsigned kLampPoor = 1173, kLabelPoor = 1172;
constexpr unsigned kGroupQuality = 1174, kGroupPhy = 1175, kGroupCable = 1176;
constexpr unsigned kBtnRefresh = 1177, kBtnSummary = 1179;
constexpr unsigned kEditBytesPerFrame = 1180, kLabelBytesPerFrame = 1181;
constexpr unsigned kEditEstimated = 1182, kLabelEstimated = 1183;
constexpr unsigned kLabelLocal = 1199, kLabelRemote = 1200;
constexpr unsigned kBitmapLamps = 394;
constexpr unsigned kIconRefresh = 444, kIconSummary = 439;

// Cable Analysis controls.
constexpr unsigned kLossList = 1003;
constexpr unsigned kComboKind = 1165, kComboPair = 1166;
constexpr unsigned kBtnLossRefresh = 1167;

// Summary dialog.
constexpr unsigned kBtnSummaryOk = 1198;

// Strings.
constexpr unsigned kYes = 61204, kNo = 61205;
constexpr unsigned kCableAnalysis = 61206;
constexpr unsigned kColPair = 61207, kColFrequency = 61208, kColLoss = 61209, kColMargin = 61210, kColCompliant = 61211;
// These are looked up through the kind table in kind-list order. The Next Loss kind also uses the
// next-loss curve error as its standard error, since no separate string is defined here.
constexpr unsigned kKindCableLoss = 61212, kKindReturnLoss = 61213, kKindNextLoss = 61214;
constexpr unsigned kLinkAnalysis = 61215;
constexpr unsigned kRowBitErrorRate = 61219, kRowFrameLossRate = 61220, kRowFreqOffset = 61221, kRowMdi = 61222;
// The four channel strings are a run of consecutive numbers, one per channel.
constexpr unsigned kChannelA = 61223;  // .. 61226 for D
constexpr unsigned kMdi = 61227, kMdiX = 61228;
constexpr unsigned kColChannel = 61230, kColCableLength = 61231, kColSnrMargin = 61232, kColDelaySkew = 61233;
constexpr unsigned kWaitLinkQuality = 61234, kWaitPhyInformation = 61235, kWaitCableInformation = 61236;
constexpr unsigned kEstimatedLength = 61237, kMinSnrMargin = 61238;
constexpr unsigned kMinCableLossMargin = 61239, kMinReturnLossMargin = 61240, kMinNextLossMargin = 61241;
constexpr unsigned kNeedGigabitLink = 61242;
constexpr unsigned kErrorLoad = 61246;
constexpr unsigned kTerminationStatus = 61250, kLinkDown = 61251, kClickForTermination = 61252;
constexpr unsigned kLinkStatusError = 61254;
constexpr unsigned kIncompatible = 61256;
// Shown when the bytes-per-frame field holds no digit; the field then goes back to 1000.
constexpr unsigned kBytesPerFrameRange = 61258;
// Compared with the first three characters of the driver name, upper-cased, when the maximum link
// speed request is unknown or reports the listed maximum.
constexpr unsigned kCapabilityPrefix = 61260;

constexpr unsigned kGroupQualityText = 23400, kGroupPhyText = 23401, kGroupCableText = 23402;
constexpr unsigned kGood = 23403, kNormal = 23404, kPoor = 23405;
constexpr unsigned kBytesPerFrame = 23406, kLocal = 23407, kRemote = 23408, kRefresh = 23409, kSummary = 23410;
constexpr unsigned kFaultyPoint = 23411, kShort = 23412, kOpen = 23413, kTerminated = 23414;
constexpr unsigned kAnalysisSummary = 23415, kCableDiagnostic = 23416, kLinkDiagnostic = 23417, kOk = 23418;
// pairNames adds the curve index to this number, so the four channel names must stay consecutive.
constexpr unsigned kPairChannel12 = 23419;  // .. 23422 "Pair 7 8"
// The same holds for the six channel-pair names of the next-loss kind.
constexpr unsigned kPairNext1236 = 23423;   // .. 23428 "Pair 45 78"
// kDbSuffix follows the kind's name in the chart title; kPpmFormat is used as a printf format with
// the frequency offset as its only argument.
constexpr unsigned kDbSuffix = 23429, kPpmFormat = 23430;
constexpr unsigned kErrSnrByChannel = 23431, kErrSnrByPhy = 23432, kErrBitErrorRate = 23433;
constexpr unsigned kErrFrameLossRate = 23434, kErrLengthByPhy = 23435, kErrLengthByChannel = 23436;
constexpr unsigned kErrLengthByIndex = 23437, kErrDelaySkew = 23438, kErrWireMap = 23439;
constexpr unsigned kErrBeginTerm = 23440, kErrTermByPhy = 23441, kErrEndTerm = 23442;
constexpr unsigned kErrStartLoss = 23443, kErrCableLossCurve = 23444, kErrReturnLossCurve = 23445;
constexpr unsigned kErrNextLossCurve = 23446, kErrEndLoss = 23447, kErrCableLossStandard = 23448;
constexpr unsigned kErrReturnLossStandard = 23449;
constexpr unsigned kOptionShowAnalysisPages = 23450;
constexpr unsigned kWorstMargin = 23452, kLimit = 23453;
// What a cell or a summary value says when this analysis did not measure it.
constexpr unsigned kNotMeasured = 23454;
// Termination status: a pair whose impedance does not match; an adapter whose PHY cannot say.
constexpr unsigned kMismatch = 23455, kNoCableTest = 23456, kCableTestDenied = 23457;

}  // namespace qora::cable::ids
