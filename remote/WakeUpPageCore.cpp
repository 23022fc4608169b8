/*
 * Decides which controls each packet type shows and performs one send. The send validates the
 * inputs and either reports the failure through the host or plays the animation. It then reads the
 * local MAC (and, for ARP and NBT, the local IPv4 address), builds the frame, and hands it to the
 * adapter the session currently holds.
 */
#include "remote/WakeUpPageCore.h"

#include <cstring>

#include "adapter/AdapterSession.h"
#include "adapter/driver/Ndis.h"
#include "adapter/NicRecord.h"
#include "adapter/driver/W32N.h"
#include "platform/Sync.h"
#include "platform/Types.h"
#include "remote/LocalAddress.h"
#include "remote/RemoteIds.h"

namespace qora {

using wake::PacketType;

WakeUpLayout wakeUpLayoutFor(PacketType type) {
    namespace c = remote::ctl;
    switch (type) {
        case PacketType::Magic:
            return {c::SendMagic, true, false, false, c::MacGrid};
        case PacketType::Arp:
            return {c::SendArp, false, true, false, c::IpGrid};
        case PacketType::DirectedIp:
            return {c::SendDirectedIp, true, true, false, c::MacGrid};
        case PacketType::NbtName:
            return {c::SendNbt, false, false, true, c::NameEdit};
    }
    return {};
}

// A synchronous success returns at once, and a pending send counts only if its event is signalled
// within 1000 ms. Any failure other than I/O pending, or a missing overlapped event, gives false.
bool sendOnCurrentAdapter(const wake::Frame& frame) {
    std::uint32_t sent = 0;
    W32N_OVERLAPPED* ov = AdapterSession::overlapped();
    if (W32N_PacketSend(AdapterSession::handle(), frame.bytes.data(), frame.length, &sent, ov)) return true;
    if (W32N_GetLastError() != err::IoPending || !ov || !ov->hEvent) return false;
    return waitForSingleObject(*ov->hEvent, 1000, true) == WaitObject0;
}

WakeUpResult WakeUpPageCore::send(PacketType type, const wake::Inputs& inputs, const std::string& secureOn) {
    WakeUpResult result;
    wake::Mac remoteMac{};
    wake::Ipv4 remoteIp{};
    result.code = wake::validate(type, inputs, remoteMac, remoteIp);
    // On a failed check no animation plays and no frame is built or sent.
    if (result.code != wake::Ok) {
        m_host.showInputError(wake::messageId(result.code));
        return result;
    }
    m_host.playAnimation();

    wake::Mac local{};
    std::uint32_t needed = 0;
    // A failed query leaves the source MAC all zero, and the frame is still built and sent.
    if (AdapterSession::Query(ndis::OID_802_3_CURRENT_ADDRESS, local.data(), 6, needed) != 0) local.fill(0);
    wake::Ipv4 localIp{};
    if (type == PacketType::Arp || type == PacketType::NbtName) {
        // strnlen keeps the read inside the array even when the name fills it with no terminator.
        const std::string service(m_record.serviceName, strnlen(m_record.serviceName, sizeof m_record.serviceName));
        localIp = remote::localIpv4(service, local);
    }
    switch (type) {
        case PacketType::Magic:
            result.frame = wake::buildMagicPacket(local, remoteMac, secureOn);
            break;
        case PacketType::Arp:
            result.frame = wake::buildArpRequest(local, localIp, remoteIp);
            break;
        case PacketType::DirectedIp:
            result.frame = wake::buildDirectedIp(local, remoteMac, remoteIp);
            break;
        case PacketType::NbtName:
            // The name is upper-cased and cut to 15 characters here, since validate only checked
            // that one exists.
            result.frame = wake::buildNbtNameQuery(local, localIp, wake::normaliseComputerName(inputs.computerName));
            break;
    }
    result.sent = sendOnCurrentAdapter(result.frame);
    return result;
}

}  // namespace qora
