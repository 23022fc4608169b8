/*
 * Resolves a host name to a MAC address from text in ethers format, and names the file this
 * machine keeps it in. Lines are scanned in order and the first line that matches fully wins.
 */
#include "remote/Ethers.h"

#include <cstdlib>
#include <sstream>

#include "platform/Platform.h"
#include "platform/Types.h"

namespace qora::remote {

std::optional<wake::Mac> lookupEthers(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Comments are cut before the fields are split, so "# name" text never matches a host.
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream fields(line);
        std::string address, host;
        // Lines with fewer than two fields are skipped, and any fields after the second are
        // ignored.
        if (!(fields >> address >> host) || !iequals(host, name)) continue;
        auto cells = wake::splitMac(address);
        if (!cells) continue;
        wake::Mac mac{};
        bool complete = true;
        for (std::size_t i = 0; i < 6; ++i) {
            // strtoul would read an empty cell as 0, so a line with an empty cell is rejected and
            // the search goes on to later lines.
            complete = complete && !(*cells)[i].empty();
            mac[i] = static_cast<std::uint8_t>(std::strtoul((*cells)[i].c_str(), nullptr, 16));
        }
        if (complete) return mac;
    }
    return std::nullopt;
}

std::string ethersPath() {
    return platform().stateDir() + "/ethers";
}

}  // namespace qora::remote
