/*
 * Gathers the computer page's five label and value rows: computer name, user name, workgroup, and
 * the OS name and version.
 */
#include "shell/osinfo/ComputerInfo.h"

#include "platform/Platform.h"
#include "resources/StringTable.h"
#include "shell/osinfo/OSInfo.h"

namespace qora {

// The 9x family reads the workgroup from the VNETSUP registry value, up to 260 characters. The NT
// family asks the system only when NETAPI32 loads and exports both functions. Any other system, or
// any failure, gives an empty string.
std::string Workgroup(Platform& p, const OSInfo& os) {
    if (os.isWin9x()) {
        std::string group;
        reg::readString(p.registry(), Hive::LocalMachine, "System\\CurrentControlSet\\Services\\VxD\\VNETSUP",
                        "Workgroup", group, 260);
        return group;
    }
    if (!os.isNT()) return {};
    // Loaded at run time: a system without the library or either function leaves the row empty.
    ModuleHandle lib = p.modules().load("NETAPI32.DLL");
    // Handles below 32 count as a failed load.
    if (lib < 32) return {};
    std::string group;
    if (p.modules().getProc(lib, "NetWkstaGetInfo") && p.modules().getProc(lib, "NetApiBufferFree")) {
        if (auto g = p.system().workstationLanGroup()) group = *g;
    }
    // The library is freed whether or not a group was found.
    p.modules().free(lib);
    return group;
}

// The computer page's labels (this library sits below the frame's ids).
constexpr unsigned kComputerName = 603, kUserName = 604, kWorkgroup = 605, kOsName = 606, kOsVersion = 607;

std::vector<std::pair<std::string, std::string>> computerPageRows(Platform& p, const OSInfo& os) {
    std::string computer, user;
    // Names read successfully are cut to 15 and 256 characters before they are shown.
    if (p.system().computerName(computer) && computer.size() > 15) computer.resize(15);
    if (p.system().userName(user) && user.size() > 256) user.resize(256);
    return {
        {str(kComputerName), computer},
        {str(kUserName), user},
        {str(kWorkgroup), Workgroup(p, os)},
        {str(kOsName), os.osName(p.registry())},
        {str(kOsVersion), os.versionText(p.registry())},
    };
}

// The same rows for the running system and its OS information.
std::vector<std::pair<std::string, std::string>> computerPageRows() {
    return computerPageRows(platform(), osInfo());
}

}  // namespace qora
