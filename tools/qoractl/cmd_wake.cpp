// qoractl wake: sends one wake-up frame from an adapter, as the Wake-up Packet page does.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>

#include "adapter/AdapterSession.h"
#include "adapter/NicRecord.h"
#include "adapter/ProcessMibTable.h"
#include "remote/Ethers.h"
#include "remote/RemoteIds.h"
#include "remote/WakeUpPageCore.h"
#include "resources/StringTable.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;
using wake::PacketType;
namespace sid = remote::sid;

std::string withArg(unsigned id, const std::string& arg) {
    std::string text = str(id);
    if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

// Console stand-in for the page's widget: remembers the input error instead of a box.
class ConsoleHost : public IWakeUpHost {
public:
    unsigned error = 0;
    void showInputError(unsigned messageId) override { error = messageId; }
    void playAnimation() override {}
};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A MAC given as six bytes, or a name from the machine's ethers file. Parts missing get the
// page's "full MAC Address" message; a part that is no hexadecimal byte, or a seventh part,
// is malformed.
wake::Inputs macInputs(const std::string& text) {
    wake::Inputs in;
    if (auto cells = wake::splitMac(text)) {
        in.macCells = *cells;
        return in;
    }
    if (auto mac = remote::lookupEthers(readFile(remote::ethersPath()), text)) {
        for (std::size_t i = 0; i < 6; ++i) {
            char b[3];
            std::snprintf(b, sizeof b, "%02X", (*mac)[i]);
            in.macCells[i] = b;
        }
        return in;
    }
    // A name looks like no MAC: no colon, and not six parts either.
    if (text.find(':') == std::string::npos && std::count(text.begin(), text.end(), '-') != 5)
        throw qoractl::UsageError{withArg(sid::UnknownHostName, text)};
    if (wake::macTextFault(text) == wake::TextFault::Malformed)
        throw qoractl::UsageError{withArg(sid::MalformedMac, text)};
    return in;  // incomplete: the cells stay empty
}

// Four decimal bytes; parts missing get the page's "full IP Address" message, anything else
// (a part above 255, a letter, a fifth part) is malformed.
void ipInputs(const std::string& text, wake::Inputs& in) {
    if (auto cells = wake::splitIpv4(text)) {
        in.ipCells = *cells;
        return;
    }
    if (wake::ipv4TextFault(text) == wake::TextFault::Malformed)
        throw qoractl::UsageError{withArg(sid::MalformedIp, text)};
}

const char* typeName(PacketType t) {
    switch (t) {
        case PacketType::Magic:
            return "magic";
        case PacketType::Arp:
            return "arp";
        case PacketType::DirectedIp:
            return "directed";
        case PacketType::NbtName:
            return "nbt";
    }
    return "";
}

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    const int kinds = args.has("--magic") + args.has("--arp") + args.has("--directed") + args.has("--nbt");
    if (kinds != 1) throw qoractl::UsageError{str(sid::WakeUsage)};
    const bool directed = args.has("--directed");
    if (args.positional.size() != (directed ? 2u : 1u)) throw qoractl::UsageError{str(sid::WakeUsage)};
    if (args.has("--secureon") && !args.has("--magic")) throw qoractl::UsageError{str(sid::WakeUsage)};

    PacketType type = PacketType::Magic;
    wake::Inputs inputs;
    std::string secureOn;
    if (args.has("--magic")) {
        inputs = macInputs(args.get("--magic"));
        if (args.has("--secureon")) {
            auto pw = wake::parseSecureOn(args.get("--secureon"));
            if (!pw) throw qoractl::UsageError{str(sid::BadSecureOn)};
            secureOn = *pw;
        }
    } else if (args.has("--arp")) {
        type = PacketType::Arp;
        ipInputs(args.get("--arp"), inputs);
    } else if (directed) {
        type = PacketType::DirectedIp;
        inputs = macInputs(args.get("--directed"));
        ipInputs(args.positional[1], inputs);
    } else {
        type = PacketType::NbtName;
        const std::string name = args.get("--nbt");
        if (name.size() > wake::kMaxNameLength) throw qoractl::UsageError{str(sid::NameTooLong)};
        inputs.computerName = wake::normaliseComputerName(name);
    }

    NicRecord rec;
    if (!qoractl::resolveAdapter(args.positional[0], rec)) {
        err << "qoractl wake: " << qoractl::noAdapterText(args.positional[0]) << "\n";
        return 1;
    }
    // Input errors come first, as on the page, whether or not the adapter opens.
    wake::Mac mac;
    wake::Ipv4 ip;
    if (int code = wake::validate(type, inputs, mac, ip); code != wake::Ok)
        throw qoractl::UsageError{str(wake::messageId(code))};
    if (!AdapterSession::Open(rec)) {
        err << "qoractl wake: " << str(sid::AdapterNotOpened) << "\n";
        return 1;
    }
    // As the main window does at start: the MIB-II table is the address source of the ARP and
    // NBT frames where the IP helper has none (Windows 95, NT 4).
    LoadProcessMibTable();
    ConsoleHost host;
    WakeUpPageCore core(host, rec);
    const WakeUpResult r = core.send(type, inputs, secureOn);
    AdapterSession::Close(rec);

    std::string hex;
    for (std::uint32_t i = 0; i < r.frame.length; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", r.frame.bytes[i]);
        hex += b;
    }
    if (args.has("--json")) {
        qoractl::printJsonLine(
            out, nlohmann::json{{"type", typeName(type)}, {"length", r.frame.length}, {"sent", r.sent}, {"hex", hex}});
    } else {
        std::string text = str(sid::WakeSent);
        if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, typeName(type));
        if (auto at = text.find("%u"); at != std::string::npos) text.replace(at, 2, std::to_string(r.frame.length));
        out << text << "\n" << hex << "\n";
    }
    return r.sent ? 0 : 1;
}

}  // namespace

namespace qoractl::cmd {
int wake(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
