// qoractl machine --from-host: a machine profile with the host's Ethernet interfaces as its
// adapters and the 802.1Q interfaces on them as their VLANs, printed or written to a file (a
// simulation tool: the profile runs as a simulated machine).
#include <ostream>

#include "platform/PrivateFiles.h"
#include "sim/HostProfile.h"
#include "sim/HostVlans.h"
#include "tools/qoractl/Command.h"

namespace {

int fromHost(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    const auto interfaces = qora::sim::hostEthernetInterfaces();
    nlohmann::json profile = qora::sim::hostProfile(interfaces);
    qora::sim::addHostVlans(profile);  // the 802.1Q interfaces on them, as their VLANs
    const std::string text = profile.dump(2) + "\n";
    if (!args.has("--write")) {
        out << text;
    } else {
        const std::string file = args.get("--write");
        // Wherever the user asked, but never through a link planted at the name.
        std::string why;
        if (!qora::writeFileAtomically(file, text, &why, {.ownFolderOnly = false})) {
            err << "cannot write the machine profile " << file << ": " << why << "\n";
            return 1;
        }
        out << "wrote " << file << " with " << interfaces.size() << " host interface(s)\n";
    }
    if (interfaces.empty()) err << "the host has no Ethernet-like interfaces (loopback and others are skipped)\n";
    return interfaces.empty() ? 1 : 0;
}

qoractl::FormRegistrar form{{.command = "machine",
                             .form = "--from-host [--write FILE]",
                             .trigger = "--from-host",
                             .options = {{"--from-host", "", "a machine profile made from the host's interfaces", ""},
                                         {"--write", "FILE", "with --from-host: write the profile to FILE", ""}},
                             .run = fromHost}};

}  // namespace
