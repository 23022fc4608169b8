/*
 * Runs the loopback test by sending numbered test frames through the adapter session while a
 * second channel on the same adapter posts asynchronous reads, then counting which sequence
 * numbers come back. LoopbackTest builds receive records on the channel, posts them, sends the
 * frames through sendFrames, and then waits alertably on a done event. Completion routines run
 * inside those waits and call complete, which checks each frame with loopbackFrameSequence, bumps
 * its counter and posts the read again. Once every counter is nonzero, the reads are cancelled and
 * the event is set. g_run carries the counters, the done flag and the event between the test and
 * the routines, so doneEvent must be set before any read is posted.
 */
#include "diagnostics/LoopbackTest.h"

#include <cstddef>
#include <cstring>

#include "adapter/AdapterChannel.h"
#include "adapter/AdapterSession.h"
#include "adapter/driver/Ndis.h"
#include "diagnostics/DiagnosticsJob.h"
#include "diagnostics/RegisterAccess.h"
#include "platform/Platform.h"
#include "platform/Sync.h"
#include "shell/osinfo/OSInfo.h"

namespace qora::diag {

namespace {

// The text starts after 6 destination bytes, 6 source bytes, 2 type bytes (0x60 0x00) and 2
// sequence bytes.
constexpr std::uint32_t kTextOffset = 16;
constexpr std::uint32_t kTextLength = sizeof(LoopbackText);  // 28 with the zero
// The filler runs from 16 + 28 = 44 to the end of the frame at 128, so 84 bytes are checked on
// receive.
constexpr std::uint32_t kFillerOffset = kTextOffset + kTextLength;
constexpr std::uint8_t kFiller = 0x5A;
// This is the most records asked for; the run goes on with fewer when the channel hands out no
// more.
constexpr int kReceiveRecords = 20;
constexpr DWORD kSendWaitMs = 1000;
// Each completion restarts this wait, so a run ends as failed only after 2000 ms with neither a
// completion nor the done event.
constexpr DWORD kSilenceMs = 2000;
// Win32's ERROR_IO_PENDING, the last error meaning a send was accepted but has not finished.
constexpr std::uint32_t kErrorIoPending = 997;

// One posted read. The completion routine finds its record through OffsetHigh.
struct ReceiveRecord {
    // This must stay the first member: LoopbackTest walks the channel's receive list and casts
    // each link straight to a ReceiveRecord.
    ChannelRecordLink links;
    AdapterChannel* owner;
    // LoopbackTest stores the record's own address in OffsetHigh.
    W32N_OVERLAPPED ov;
    std::uint32_t count;
    // W32N_RECV_CAPACITY, _IGNORE and _LENGTH are fields in this header; the record is allocated
    // with room for a whole frame after it.
    alignas(8) std::uint8_t buffer[W32N_RECV_HEADER_SIZE];  // the frame bytes follow
};

// Process-wide run state. Only the worker thread touches it: its own code and the
// completion routines that run in its alertable waits.
struct RunState {
    std::array<std::uint8_t, LoopbackFrameCount> counters{};
    // Once nonzero, complete drops every completion without posting its read again, including
    // completions still queued after the test returns.
    std::uint32_t done = 0;
    Event* doneEvent = nullptr;
    // Chosen once per run in LoopbackTest, and decides which routine signature goes to each read.
    bool form95 = false;
};
RunState g_run;

void routineNt(std::uint32_t error, std::uint32_t bytes, W32N_OVERLAPPED* ov);
void routine95(W32N_OVERLAPPED* ov);

W32N_COMPLETION_ROUTINE routineForm() {
    // routine95 takes only the overlapped pointer, so on Windows 95 it is cast to the common
    // completion type.
    return g_run.form95 ? reinterpret_cast<W32N_COMPLETION_ROUTINE>(reinterpret_cast<void*>(&routine95)) : &routineNt;
}

bool postRead(ReceiveRecord* r) {
    if (W32N_PacketReadEx(r->owner->handle(), r->buffer, &r->count, &r->ov, routineForm())) return true;
    (void)W32N_GetLastError();  // a refused read is dropped
    return false;
}

// The system's CancelIo where it has one (not on Windows 95).
void cancelOutstandingReads(AdapterChannel* channel) {
    const OSInfo& os = osInfo();
    if (!(os.isNT() || os.isWin98OrME())) return;
    IModules& modules = platform().modules();
    const ModuleHandle kernel = modules.load("KERNEL32.DLL");
    if (kernel < 32) return;
    // The driver's cancel is called only when KERNEL32 exports CancelIo; the module is freed
    // either way.
    if (modules.getProc(kernel, "CancelIo")) W32N_CancelAllReads(channel->handle());
    modules.free(kernel);
}

void complete(W32N_OVERLAPPED* ov) {
    // A completion after success or after the test has ended posts no new read.
    if (g_run.done) return;
    auto* r = reinterpret_cast<ReceiveRecord*>(ov->OffsetHigh);
    std::uint32_t ignore = 0, length = 0;
    std::memcpy(&ignore, r->buffer + W32N_RECV_IGNORE, 4);
    std::memcpy(&length, r->buffer + W32N_RECV_LENGTH, 4);
    // A record with a nonzero ignore field, or a frame that does not count, is just posted again.
    if (ignore == 0) {
        const int seq = loopbackFrameSequence(r->buffer + W32N_RECV_HEADER_SIZE, length);
        if (seq >= 0) {
            ++g_run.counters[seq];
            bool all = true;
            for (auto c : g_run.counters) all = all && c != 0;
            // Success needs each of the ten sequence numbers at least once; duplicates only raise
            // a counter.
            if (all) {
                cancelOutstandingReads(r->owner);
                g_run.done = 1;
                g_run.doneEvent->set();
                return;
            }
        }
    }
    postRead(r);
}

void routineNt(std::uint32_t, std::uint32_t, W32N_OVERLAPPED* ov) {
    complete(ov);
}
void routine95(W32N_OVERLAPPED* ov) {
    complete(ov);
}

// 0 when the frames went out; NDIS_STATUS_FAILURE when a send did not complete in time.
std::uint32_t sendFrames() {
    std::uint8_t source[6] = {};
    std::uint32_t needed = 0;
    // result starts as this query's status. If no send succeeds or pends, that status is returned:
    // 0 when the address was read, so the caller waits for silence, and otherwise a nonzero status
    // that ends the run as failed.
    std::uint32_t result = AdapterSession::Query(ndis::OID_802_3_CURRENT_ADDRESS, source, 6, needed);
    // When the address cannot be read, the frames carry an all-zero source.
    if (result != 0) std::memset(source, 0, sizeof source);
    W32N_OVERLAPPED* ov = AdapterSession::overlapped();
    for (std::uint16_t seq = 0; seq < LoopbackFrameCount; ++seq) {
        auto frame = buildLoopbackFrame(source, seq);
        std::uint32_t sent = 0;
        if (W32N_PacketSend(AdapterSession::handle(), frame.data(), LoopbackFrameLength, &sent, ov)) {
            result = 0;
            continue;
        }
        // Only a send failure other than pending is skipped; it does not fail the run.
        if (W32N_GetLastError() != kErrorIoPending) continue;  // this frame is skipped
        // A pending send without an event counts as a timeout and fails the whole send. The wait
        // is alertable, so receive routines can run during it.
        const DWORD w = ov->hEvent ? waitForSingleObject(*ov->hEvent, kSendWaitMs, true) : WaitTimeout;
        if (w != WaitObject0 && w != WaitIoCompletion) return ndis::NDIS_STATUS_FAILURE;
        result = 0;
    }
    return result;
}

}  // namespace

// Layout: bytes 0-5 are 0xFF, bytes 6-11 the source or zeros, bytes 12-13 are 0x60 0x00, bytes
// 14-15 the sequence low byte first, then the text, then 0x5A filler. For sequence 3, f[14] is 3
// and f[15] is 0.
std::array<std::uint8_t, LoopbackFrameLength> buildLoopbackFrame(const std::uint8_t* source, std::uint16_t sequence) {
    std::array<std::uint8_t, LoopbackFrameLength> f;
    f.fill(kFiller);
    std::memset(f.data(), 0xFF, 6);
    if (source)
        std::memcpy(f.data() + 6, source, 6);
    else
        std::memset(f.data() + 6, 0, 6);
    f[12] = 0x60;
    f[13] = 0x00;
    f[14] = static_cast<std::uint8_t>(sequence);
    f[15] = static_cast<std::uint8_t>(sequence >> 8);
    std::memcpy(f.data() + kTextOffset, LoopbackText, kTextLength);
    return f;
}

int loopbackFrameSequence(const std::uint8_t* frame, std::uint32_t length) {
    // Longer frames are accepted; only the first 128 bytes are checked.
    if (length < LoopbackFrameLength) return -1;
    for (std::uint32_t i = 0; i < kTextLength; ++i) {
        const auto a = static_cast<unsigned char>(frame[kTextOffset + i]);
        const auto b = static_cast<unsigned char>(LoopbackText[i]);
        // Only ASCII A-Z are folded to lower case.
        const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(a) != lower(b)) return -1;
    }
    // A frame that came back altered is not a frame that came back.
    for (std::uint32_t i = kFillerOffset; i < LoopbackFrameLength; ++i)
        if (frame[i] != kFiller) return -1;
    // The sequence is read low byte first. For example, bytes 0x0A 0x00 give 10, which is out of
    // range, so the frame counts as -1.
    const int seq = frame[14] | (frame[15] << 8);
    return seq < LoopbackFrameCount ? seq : -1;
}

const std::array<std::uint8_t, LoopbackFrameCount>& loopbackCounters() {
    return g_run.counters;
}

int LoopbackTest(const std::string& serviceName) {
    // The adapter is put back in service for the test and taken out again before returning.
    enableAdapter();
    g_run.done = 0;
    EventPtr doneEvent = createEvent(false, false);
    doneEvent->reset();
    g_run.doneEvent = doneEvent.get();
    g_run.form95 = W32N_IsWindows95() != 0;
    // When neither W32N check is true, no reads are posted, so no frame is counted and the run can
    // only return 0.
    const bool formNt = !g_run.form95 && W32N_IsWindowsNT() != 0;
    int result = 0;
    AdapterChannel* channel = AdapterChannel::open(serviceName);
    if (channel) {
        // Each record holds its fields, the receive header, and the channel's largest frame.
        const std::size_t bytes = offsetof(ReceiveRecord, buffer) + W32N_RECV_HEADER_SIZE + channel->maximumTotalSize();
        for (int i = 0; i < kReceiveRecords; ++i) {
            auto* r = static_cast<ReceiveRecord*>(channel->addReceiveRecord(bytes));
            if (!r) break;
            r->owner = channel;
            r->ov.OffsetHigh = reinterpret_cast<std::uintptr_t>(r);
            if (g_run.form95) r->ov.hEvent = channel->overlapped()->hEvent;
            const std::uint32_t capacity = channel->maximumTotalSize();
            // The capacity is written into each record's header before the record is posted.
            std::memcpy(r->buffer + W32N_RECV_CAPACITY, &capacity, 4);
        }
        if (g_run.form95 || formNt) {
            for (ChannelRecordLink* l = channel->receiveList()->next; l != channel->receiveList(); l = l->next)
                postRead(reinterpret_cast<ReceiveRecord*>(l));
        }
        // The callback clears the counters. It comes after the reads are posted and before any
        // frame is sent, so only this run's frames are counted.
        channel->setLoopbackReceiveMode([] { g_run.counters.fill(0); });
        // A failed send marks the run done and leaves result at 0.
        if (sendFrames() != 0) {
            g_run.done = 1;
            doneEvent->set();
        } else {
            for (;;) {
                const DWORD w = waitForSingleObject(*doneEvent, kSilenceMs, true);
                if (w == WaitTimeout) break;
                // A completion routine ran; wait again for the full silence period.
                if (w == WaitIoCompletion) continue;
                g_run.done = 1;
                result = 1;
                break;
            }
        }
        g_run.done = 1;  // routines still queued for this thread find the run over
        // The packet filter is cleared before the channel closes.
        channel->setPacketFilter(0);
        AdapterChannel::close(channel);
    }
    // The pointer is cleared before the event is destroyed.
    g_run.doneEvent = nullptr;
    doneEvent.reset();
    disableAdapter();
    return result;
}

int LoopbackItem(const std::string& serviceName, bool makersAdapter) {
    // A driver without a loopback mode, by request or through its registers: frames sent now
    // would go to the wire, and what came back would not be the adapter's own. Nothing is sent.
    const int cannot = makersAdapter ? 0 : UnsupportedLoopback;
    const std::uint32_t status = setLoopbackMode(LoopbackOn);
    if (status == ndis::NDIS_STATUS_NOT_SUPPORTED) return cannot;
    if (status == ndis::NDIS_STATUS_ACCESS_DENIED) return UnsupportedDenied;
    if (status == ndis::NDIS_STATUS_INVALID_OID) {
        const std::uint32_t registers = registerLoopbackSwitch(LoopbackOn);
        // Any other status from either path still lets the test run.
        if (registers == ndis::NDIS_STATUS_INVALID_OID || registers == ndis::NDIS_STATUS_NOT_SUPPORTED) return cannot;
    }
    const int result = LoopbackTest(serviceName);
    // Loopback is switched off the same way it was switched on, by falling back to the registers
    // when the driver does not know the request.
    if (setLoopbackMode(LoopbackOff) == ndis::NDIS_STATUS_INVALID_OID) registerLoopbackSwitch(LoopbackOff);
    return result;
}

}  // namespace qora::diag
