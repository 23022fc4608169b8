#pragma once
// Machines with adapters for the packet-driver and adapter tests: a profile written to a
// temporary folder, a private wire folder, and a fast clock.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/TempMachine.h"
#include "tests/support/TestEnvironment.h"

namespace qora::test {

// An XP-like workstation profile with the given adapters.
inline nlohmann::json pktProfile(nlohmann::json adapters, int platformId = 2, int major = 5, int minor = 1,
                                 int build = 2600) {
    return {{"name", "pkt-test"},
            {"os", {{"platformId", platformId}, {"major", major}, {"minor", minor}, {"build", build}, {"csd", ""}}},
            {"modules", {"SETUPAPI.DLL", "IPHLPAPI.DLL", "INETMIB1.DLL"}},
            {"netcfg", platformId == 2 && major >= 5},
            {"adapters", std::move(adapters)}};
}

// One maker adapter on segment "seg" with the given hardware section.
inline nlohmann::json pktAdapter(const std::string& service, nlohmann::json hardware = nlohmann::json::object(),
                                 const std::string& mac = "00-1F-3D-00-00-01", const std::string& segment = "seg") {
    return {{"name", "Adapter " + service}, {"description", "Adapter " + service + " [1]"},
            {"service", service},           {"vendorId", "0x1F3D"},
            {"deviceId", "0x1001"},         {"stationAddress", mac},
            {"segment", segment},           {"hardware", std::move(hardware)}};
}

// A workstation with n of the maker's gigabit adapters, each with its own service and address.
inline nlohmann::json generatedProfile(int n) {
    nlohmann::json adapters = nlohmann::json::array();
    for (int i = 0; i < n; ++i) {
        char mac[32], service[64];
        std::snprintf(mac, sizeof mac, "00-1F-3D-20-%02X-%02X", i / 256, i % 256);
        std::snprintf(service, sizeof service, "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E%04X}", i);
        auto a = pktAdapter(service, {{"maxLinkSpeed", 1000000}}, mac);
        a["description"] = "QORA GE1001 Gigabit Ethernet Adapter [" + std::to_string(i + 1) + "]";
        adapters.push_back(a);
    }
    return pktProfile(adapters);
}

// A machine from a profile object, with its own wire folder and QORA_TIME_SCALE.
class PktMachine {
public:
    explicit PktMachine(const nlohmann::json& profile, double timeScale = 1000)
        : m_wire("QORA_WIRE_DIR", m_wireDir.path()), m_scale("QORA_TIME_SCALE", std::to_string(timeScale)) {
        m_profilePath = m_profileDir.path() + "/pkt-test.json";
        std::ofstream(m_profilePath) << profile.dump(2);
        m_machine = std::make_unique<TempMachine>(m_profilePath);
    }
    TempMachine& machine() { return *m_machine; }
    const std::string& wireDir() const { return m_wireDir.path(); }

private:
    TempDir m_profileDir, m_wireDir;
    ScopedEnv m_wire, m_scale;
    std::string m_profilePath;
    std::unique_ptr<TempMachine> m_machine;
};

}  // namespace qora::test
