/*
 * Runs both sides of the echo test as frame-level state machines. The client's receive path
 * connects on a server reply and counts each echo once by its sequence, using a bit window to tell
 * late echoes from duplicates; its sender path builds discoveries, numbered test frames and the
 * stop frame. The server connects on a discovery, builds the reply, classifies later test-type
 * frames as echoes or the client's stop, and drops a client that stays silent. In both, the peer's
 * MAC is stored before the release store of Connected, so an acquire load that sees Connected also
 * sees the MAC.
 */
#include "remote/NetTestProtocol.h"

#include <cstring>

namespace qora::nettest {

ClientProtocol::Step ClientProtocol::onFrame(const std::uint8_t* frame, std::size_t length, bool* corrupt) {
    // Frames shorter than kMinCheckedLength, or carrying another test ID, fall through to Ignored.
    if (length >= kMinCheckedLength && testIdOf(frame) == m_self.testId) {
        const Tag tag = tagOf(frame);
        const int state = m_state.load(std::memory_order_acquire);
        if (state == Searching && tag == Tag::Reply && length >= kReplyLength && announcesItsSource(frame)) {
            // Bytes 26 to 31 carry the server's MAC.
            std::memcpy(m_serverMac.data(), frame + 26, 6);
            m_sequence.store(0, std::memory_order_relaxed);
            m_sent.store(0, std::memory_order_relaxed);
            m_back.store(0, std::memory_order_relaxed);
            m_errors.store(0, std::memory_order_relaxed);
            m_duplicates.store(0, std::memory_order_relaxed);
            m_outOfOrder.store(0, std::memory_order_relaxed);
            // Every counter and the seen window restart, so each connection begins a fresh run.
            m_seen.fill(0);
            m_highestBack = 0;
            m_state.store(Connected, std::memory_order_release);
            return Step::Connected;
        }
        if (state == Connected && tag == Tag::Echo && length >= kHeaderLength &&
            std::memcmp(frame + 6, m_serverMac.data(), 6) == 0) {
            const std::uint32_t seq = sequenceOf(frame);
            // The sender counts a sequence before the frame goes out, so an echo of this run
            // never carries 0 or more than the sequence counter holds: one that does came back
            // damaged, and counts as back and as an error.
            const bool impossible = seq == 0 || seq > m_sequence.load(std::memory_order_relaxed);
            // An impossible sequence skips countEcho, so a damaged number never moves the window
            // or marks a slot.
            if (impossible) {
                m_back.fetch_add(1, std::memory_order_relaxed);
            } else if (const Step step = countEcho(seq); step != Step::Echo) {
                return step;
            }
            const bool bad = impossible || !payloadIntact(frame, length) || length != m_frameSize;
            if (bad) m_errors.fetch_add(1, std::memory_order_relaxed);
            if (corrupt) *corrupt = bad;
            return Step::Echo;
        }
    }
    m_ignored.fetch_add(1, std::memory_order_relaxed);
    return Step::Ignored;
}

ClientProtocol::Step ClientProtocol::countEcho(std::uint32_t seq) {
    // With kSeenWindow 65536, sequence 70000 maps to slot 4464: word 69, bit 48.
    auto bit = [this](std::uint32_t s) -> std::uint64_t& { return m_seen[(s % kSeenWindow) / 64]; };
    auto mask = [](std::uint32_t s) { return std::uint64_t{1} << (s % 64); };
    if (seq > m_highestBack) {
        // The window moves up to seq: the slots it leaves behind are cleared for the sequences
        // now entering it.
        if (seq - m_highestBack >= kSeenWindow)
            m_seen.fill(0);
        else
            for (std::uint32_t s = m_highestBack + 1; s < seq; ++s) bit(s) &= ~mask(s);
        bit(seq) |= mask(seq);
        m_highestBack = seq;
    } else if (m_highestBack - seq >= kSeenWindow) {
        // Older than the window can tell: it came back far out of order, and is not counted
        // back (if it was a first copy, the frame shows as lost).
        m_outOfOrder.fetch_add(1, std::memory_order_relaxed);
        return Step::Uncounted;
    } else if (bit(seq) & mask(seq)) {
        m_duplicates.fetch_add(1, std::memory_order_relaxed);
        return Step::Uncounted;
    } else {
        bit(seq) |= mask(seq);
        m_outOfOrder.fetch_add(1, std::memory_order_relaxed);
    }
    m_back.fetch_add(1, std::memory_order_relaxed);
    return Step::Echo;
}

std::size_t ClientProtocol::start(std::uint8_t* out) {
    m_state.store(Searching, std::memory_order_release);
    // The discovery built here is the first, so searchAgain allows kMaxDiscoveries in all.
    m_discoveries = 1;
    return buildDiscovery(out, m_self, m_frameSize);
}

std::size_t ClientProtocol::searchAgain(std::uint8_t* out) {
    if (m_discoveries >= kMaxDiscoveries) return 0;
    ++m_discoveries;
    return buildDiscovery(out, m_self, m_frameSize);
}

std::size_t ClientProtocol::nextTestFrame(std::uint8_t* out) {
    // The counter is bumped before building, so the first frame carries 1; an echo carrying 0 is
    // therefore impossible.
    const std::uint32_t seq = m_sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    m_sent.fetch_add(1, std::memory_order_relaxed);
    return buildTestFrame(out, m_self, m_serverMac, seq, m_frameSize);
}

void ClientProtocol::sendRefused() {
    // Undoes both counts of the frame just built; this holds only if no other nextTestFrame ran in
    // between.
    m_sequence.fetch_sub(1, std::memory_order_relaxed);
    m_sent.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t ClientProtocol::stopFrame(std::uint8_t* out) const {
    return buildStop(out, m_self, m_serverMac);
}

ClientCounters ClientProtocol::counters() const {
    ClientCounters c;
    c.sequence = m_sequence.load(std::memory_order_relaxed);
    c.sent = m_sent.load(std::memory_order_relaxed);
    c.back = m_back.load(std::memory_order_relaxed);
    c.errors = m_errors.load(std::memory_order_relaxed);
    c.duplicates = m_duplicates.load(std::memory_order_relaxed);
    c.outOfOrder = m_outOfOrder.load(std::memory_order_relaxed);
    return c;
}

ServerProtocol::Step ServerProtocol::onFrame(const std::uint8_t* frame, std::size_t length, std::uint8_t* reply,
                                             std::size_t* replyLength) {
    const int state = m_state.load(std::memory_order_acquire);
    if (length >= kMinCheckedLength) {
        const std::uint16_t type = typeOf(frame);
        // A discovery must match the type, minimum length, tag and test ID, and must announce its
        // own source.
        if (state == Waiting && type == kDiscoveryType && length >= kDiscoveryLength &&
            tagOf(frame) == Tag::Discovery && testIdOf(frame) == m_self.testId && announcesItsSource(frame)) {
            std::memcpy(m_clientMac.data(), frame + 26, 6);
            m_echoes.store(0, std::memory_order_relaxed);
            m_errors.store(0, std::memory_order_relaxed);
            m_lastEchoes = 0;
            m_idleSeconds = 0;
            m_state.store(Connected, std::memory_order_release);
            // The reply is built only when the caller gave both a buffer and a length to fill.
            if (reply && replyLength) *replyLength = buildReply(reply, m_self, m_clientMac);
            return Step::Connected;
        }
        if (state == Connected && type == kTestType) {
            // The stop frame must come from the connected client with this test's ID; any other
            // test-type frame while connected is returned as an echo.
            if (tagOf(frame) == Tag::Stop && testIdOf(frame) == m_self.testId &&
                std::memcmp(frame + 6, m_clientMac.data(), 6) == 0) {
                m_clientMac.fill(0);
                m_state.store(Waiting, std::memory_order_release);
                return Step::ClientStopped;
            }
            return Step::Echo;
        }
    }
    m_ignored.fetch_add(1, std::memory_order_relaxed);
    return Step::Ignored;
}

std::size_t ServerProtocol::echoFor(std::uint8_t* out, const std::uint8_t* frame, std::size_t length) const {
    return buildEcho(out, frame, length, m_self.mac);
}

// Runs on the receive thread, which calls it once a second.
bool ServerProtocol::idleSecond() {
    if (m_state.load(std::memory_order_acquire) != Connected) return false;
    const std::uint32_t now = m_echoes.load(std::memory_order_relaxed);
    // Example: echoes moving from 120 to 150 restart the silence count, while five calls in a row
    // with no change drop the client.
    if (now != m_lastEchoes) {
        m_lastEchoes = now;
        m_idleSeconds = 0;
        return false;
    }
    if (++m_idleSeconds < kIdleLimitSeconds) return false;
    m_idleSeconds = 0;
    m_clientMac.fill(0);
    m_state.store(Waiting, std::memory_order_release);
    return true;
}

}  // namespace qora::nettest
