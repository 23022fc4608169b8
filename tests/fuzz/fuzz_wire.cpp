// Datagrams from the virtual wire and the frames inside them, as the driver, the capture
// tap, the echo test and the loopback check read them.
// Input byte 0 even: the rest is a datagram as it arrives on a socket.
// Input byte 0 odd: the rest is a frame, wrapped by the sender's encoder first (so frames
// reach the readers behind the datagram checks).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diagnostics/LoopbackTest.h"
#include "remote/NetTestFrames.h"
#include "remote/NetTestProtocol.h"
#include "sim/qorapkt/WireSegment.h"

using namespace qora;

namespace {

void readFrame(const std::uint8_t* frame, std::uint32_t length) {
    nettest::Identity self;
    self.mac = {0x00, 0x1F, 0x3D, 0x00, 0x00, 0x01};
    self.setName("fuzz");
    std::uint8_t out[nettest::kMaxFrame];

    nettest::ServerProtocol server(self);
    server.listen();
    std::uint8_t reply[nettest::kReplyLength];
    std::size_t replyLength = 0;
    if (server.onFrame(frame, length, reply, &replyLength) == nettest::ServerProtocol::Step::Echo)
        server.echoFor(out, frame, length);
    server.onFrame(frame, length, reply, &replyLength);  // once more, connected now perhaps

    nettest::ClientProtocol client(self);
    client.start(out);
    bool corrupt = false;
    client.onFrame(frame, length, &corrupt);
    client.onFrame(frame, length, &corrupt);

    if (length >= nettest::kDetailsOffset + nettest::kDetailsLength) {
        nettest::detailsFromDiscovery(frame + nettest::kDetailsOffset);
        nettest::detailsFromReply(frame + nettest::kDetailsOffset);
    }
    const int seq = diag::loopbackFrameSequence(frame, length);
    if (seq < -1 || seq >= diag::LoopbackFrameCount) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t* body = data + 1;
    const std::size_t bodySize = size - 1;
    pkt::WireFrame f;
    if (data[0] % 2 == 0) {
        if (pkt::decodeWireDatagram(body, bodySize, f)) {
            // What decodes lies wholly inside the datagram.
            if (f.data < body || f.data + f.length > body + bodySize) std::abort();
            readFrame(f.data, f.length);
        }
        return 0;
    }
    if (bodySize > 0xFFFF) return 0;
    auto dgram = pkt::encodeWireDatagram(0x1F3D, 7, body, static_cast<std::uint32_t>(bodySize));
    if (!pkt::decodeWireDatagram(dgram.data(), dgram.size(), f)) return 0;  // not a frame the wire carries
    if (f.length != bodySize || std::memcmp(f.data, body, bodySize) != 0 || f.sequence != 7) std::abort();
    readFrame(f.data, f.length);
    return 0;
}
