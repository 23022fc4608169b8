/*
 * Gives the setup texts fixed string-table numbers, grouped by use in blocks of ten: titles and
 * version, usage lines, INF-file errors, progress and device errors, completion messages, and
 * system error texts from 20100. fillTexts then puts values into a loaded text in order.
 */
#pragma once
// String-table numbers of the setup programs' texts (resources/strings_setup.inc).

namespace qora::setup::ids {

constexpr unsigned TitlePnpSetup = 20000;
constexpr unsigned TitleCardSetup = 20001;
constexpr unsigned Version = 20002;

constexpr unsigned UsagePnpSetupHead = 20010;
constexpr unsigned UsageCardSetupHead = 20011;
constexpr unsigned UsageArguments = 20012;
constexpr unsigned UsageHelp = 20013;
constexpr unsigned UsageInstall = 20014;
constexpr unsigned UsageRemove = 20015;
constexpr unsigned UsageInfFile = 20016;
constexpr unsigned UsageSourceDir = 20017;
constexpr unsigned UsageReboot = 20018;
constexpr unsigned UsageWindowsCd = 20019;
constexpr unsigned UsageVersion = 20020;
constexpr unsigned UsageNoComplete = 20021;
constexpr unsigned UsageProgressLauncher = 20022;
constexpr unsigned UsageKeepInf = 20023;
constexpr unsigned UsageProgressOff = 20024;

constexpr unsigned MoreThanTwoInf = 20030;
constexpr unsigned NoInfFiles = 20031;
constexpr unsigned OpenInfFailed = 20032;
constexpr unsigned MoreThanTwoValidInf = 20033;

constexpr unsigned ProgressInstalling = 20040;
constexpr unsigned UpdateDriverFailed = 20041;
constexpr unsigned ProgressEnumerating = 20042;
constexpr unsigned RemoveDeviceFailed = 20043;
constexpr unsigned SystemErrorFormat = 20044;
constexpr unsigned StepGetClassDevs = 20045;
constexpr unsigned StepGetRegistryProperty = 20046;
constexpr unsigned MemoryAllocationFailed = 20047;

constexpr unsigned TwoTextsFormat = 20060;
constexpr unsigned TargetNotFound = 20061;
constexpr unsigned NoProperNic = 20062;
constexpr unsigned UninstallCompleted = 20063;
constexpr unsigned InstallCompleted = 20064;
constexpr unsigned RebootAfterRemove = 20065;
constexpr unsigned RebootAfterInstall = 20066;
constexpr unsigned ChildStartFailed = 20067;

// Looked up by systemErrorText; ErrUnknown is used there as a printf format that receives the
// numeric code.
constexpr unsigned ErrSuccess = 20100;
constexpr unsigned ErrFileNotFound = 20101;
constexpr unsigned ErrPathNotFound = 20102;
constexpr unsigned ErrAccessDenied = 20103;
constexpr unsigned ErrInvalidHandle = 20104;
constexpr unsigned ErrNotEnoughMemory = 20105;
constexpr unsigned ErrInvalidData = 20106;
constexpr unsigned ErrInvalidParameter = 20107;
constexpr unsigned ErrInsufficientBuffer = 20108;
constexpr unsigned ErrNoMoreItems = 20109;
constexpr unsigned ErrNotSupported = 20110;
constexpr unsigned ErrNoSuchDevinst = 20111;
constexpr unsigned ErrNoDriverSelected = 20112;
constexpr unsigned ErrInvalidClass = 20113;
constexpr unsigned ErrUnknown = 20114;

}  // namespace qora::setup::ids

#include <initializer_list>
#include <string>

namespace qora::setup {

// Fills each "%s" of a table text in turn, so user data never becomes a format.
inline std::string fillTexts(std::string format, std::initializer_list<std::string> values) {
    // The search resumes after each inserted value, so a "%s" inside user data is never filled:
    // with "%s : %s" and {"Open", "50%s"} the result is "Open : 50%s".
    std::size_t pos = 0;
    for (const auto& v : values) {
        pos = format.find("%s", pos);
        // Values beyond the last placeholder are dropped; with fewer values than placeholders, the
        // remaining ones stay as "%s".
        if (pos == std::string::npos) break;
        // Replacing two characters removes exactly the placeholder and nothing around it.
        format.replace(pos, 2, v);
        pos += v.size();
    }
    return format;
}

}  // namespace qora::setup
