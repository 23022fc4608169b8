#pragma once
// Plain status codes and small value types shared by every platform facility.
// Values match the ones the system's callers compare against.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qora {

using DWORD = std::uint32_t;
using HRESULT = std::int32_t;
using LONG = std::int32_t;

// Win32-style error codes (GetLastError / registry results).
namespace err {
constexpr DWORD Success = 0;
constexpr DWORD FileNotFound = 2;
constexpr DWORD PathNotFound = 3;
constexpr DWORD AccessDenied = 5;
constexpr DWORD InvalidHandle = 6;
constexpr DWORD NotEnoughMemory = 8;
constexpr DWORD InvalidData = 13;
constexpr DWORD NoMoreFiles = 18;
constexpr DWORD NotSupported = 50;
constexpr DWORD FileExists = 80;
constexpr DWORD InvalidParameter = 87;
constexpr DWORD InsufficientBuffer = 122;
constexpr DWORD ProcNotFound = 127;
constexpr DWORD ModNotFound = 126;
constexpr DWORD AlreadyExists = 183;
constexpr DWORD MoreData = 234;
constexpr DWORD WaitTimeout = 258;
constexpr DWORD NoMoreItems = 259;
constexpr DWORD IoPending = 997;
constexpr DWORD ServiceAlreadyRunning = 1056;
constexpr DWORD ServiceDoesNotExist = 1060;
constexpr DWORD ServiceNotActive = 1062;
constexpr DWORD ServiceMarkedForDelete = 1072;
constexpr DWORD ServiceExists = 1073;
constexpr DWORD NoSuchDevinst = 0xE000020B;  // device setup: unknown instance
constexpr DWORD NoDriverSelected = 0xE0000203;
constexpr DWORD InvalidClass = 0xE0000209;
constexpr DWORD SectionNotFound = 0xE0000101;  // device setup: an INF section is missing
}  // namespace err

// HRESULTs used by the configuration engine.
namespace hr {
constexpr HRESULT S_OK_ = 0;
constexpr HRESULT S_FALSE_ = 1;
constexpr HRESULT E_FAIL_ = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG_ = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_NOINTERFACE_ = static_cast<HRESULT>(0x80004002);
constexpr HRESULT NETCFG_E_NO_WRITE_LOCK = static_cast<HRESULT>(0x8004A024);
constexpr HRESULT NETCFG_E_NOT_INITIALIZED = static_cast<HRESULT>(0x8004A025);
constexpr HRESULT NETCFG_S_REBOOT = 0x0004A020;
constexpr HRESULT fromWin32(DWORD code) {
    return code == 0 ? 0 : static_cast<HRESULT>(0x80070000u | (code & 0xFFFF));
}
}  // namespace hr

// A 16-byte GUID with the usual text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
struct Guid {
    std::array<std::uint8_t, 16> bytes{};  // Data1..Data3 little-endian, then Data4, as in memory

    static std::optional<Guid> parse(std::string_view text);  // braces optional, case-insensitive
    std::string toString() const;                             // upper-case, with braces
    bool operator==(const Guid&) const = default;
};

// Well-known device/network class identifiers.
namespace classguid {
inline constexpr const char* Net = "{4D36E972-E325-11CE-BFC1-08002BE10318}";
inline constexpr const char* NetClient = "{4D36E973-E325-11CE-BFC1-08002BE10318}";
inline constexpr const char* NetService = "{4D36E974-E325-11CE-BFC1-08002BE10318}";
inline constexpr const char* NetTrans = "{4D36E975-E325-11CE-BFC1-08002BE10318}";
}  // namespace classguid

// Case-insensitive (ASCII) helpers: the system compares names, paths and IDs this way.
bool iequals(std::string_view a, std::string_view b);
bool istartsWith(std::string_view text, std::string_view prefix);
bool icontains(std::string_view text, std::string_view needle);
std::string toUpper(std::string_view s);
std::string toLower(std::string_view s);

}  // namespace qora
