/*
 * Opens a second, private handle to an adapter for the loopback test. It gives the handle its own
 * event and overlapped block, so requests on it do not share the current adapter's I/O state.
 * `open` builds the channel in order: event, handle, then the maximum-size and medium queries. Any
 * failure goes through `close`, which copes with a half-built channel. Receive records are held on
 * an intrusive circular list whose sentinel is `m_head`; the channel frees them when it is closed.
 */
#include "adapter/AdapterChannel.h"

#include <cstdlib>

#include "adapter/AdapterName.h"
#include "adapter/driver/Ndis.h"
#include "adapter/driver/NdisRequestRecord.h"
#include "adapter/PacketFilters.h"

namespace qora {

AdapterChannel* AdapterChannel::open(const std::string& serviceName) {
    auto* ch = new AdapterChannel();
    ch->m_name = serviceName;
    // The event comes before the handle so that `m_overlapped` already names it when the first
    // request runs in the queries below.
    ch->m_event = createEvent(false, false);
    if (!ch->m_event) {
        close(ch);
        return nullptr;
    }
    ch->m_event->reset();
    ch->m_overlapped.hEvent = ch->m_event.get();
    ch->m_handle = W32N_OpenAdapterA(AdapterOpenName(serviceName).c_str());
    if (ch->m_handle == W32N_INVALID_HANDLE) {
        (void)W32N_GetLastError();
        close(ch);
        return nullptr;
    }
    // Both values are cached for the channel's lifetime. A failure of either query discards the
    // whole channel, so callers never see a channel with the 0xFFFFFFFF failure value.
    if (ch->queryDword(ndis::OID_GEN_MAXIMUM_TOTAL_SIZE, ch->m_maxTotalSize) != 0 ||
        ch->queryDword(ndis::OID_GEN_MEDIA_IN_USE, ch->m_medium) != 0) {
        close(ch);
        return nullptr;
    }
    return ch;
}

void AdapterChannel::close(AdapterChannel* ch) {
    if (!ch) return;
    // The handle is closed before the records are freed because the records may still be posted on
    // it as receive buffers.
    if (ch->m_handle != W32N_INVALID_HANDLE) {
        W32N_CloseAdapter(ch->m_handle);  // also drops completions still queued for its reads
        ch->m_handle = W32N_INVALID_HANDLE;
    }
    ChannelRecordLink* r = ch->m_head.next;
    while (r != &ch->m_head) {
        ChannelRecordLink* next = r->next;
        std::free(r);
        r = next;
    }
    // Resetting the sentinel to point at itself leaves the list empty even though its nodes are
    // gone.
    ch->m_head.next = ch->m_head.prev = &ch->m_head;
    ch->m_overlapped.hEvent = nullptr;
    ch->m_event.reset();
    delete ch;
}

std::uint32_t AdapterChannel::queryDword(std::uint32_t oid, std::uint32_t& value) {
    std::uint32_t v = 0;
    NdisRequestRecord r{};
    r.prepare(NdisRequestRecord::Query, oid, &v, 4);
    std::uint32_t status = W32N_MakeNdisRequest(m_handle, &r, &m_overlapped, 1);
    // On failure the caller gets 0xFFFFFFFF in `value` and the nonzero status as the result.
    value = status == 0 ? v : 0xFFFFFFFF;
    return status;
}

int AdapterChannel::setPacketFilter(std::uint32_t filter) {
    return SetPacketFilter(m_handle, &m_overlapped, filter);
}

int AdapterChannel::setLoopbackReceiveMode(const std::function<void()>& clearCounters) {
    // The counters are cleared before the medium check, so they are cleared even when the medium
    // has no chain and 0 is returned.
    if (clearCounters) clearCounters();
    switch (m_medium) {
        case ndis::NdisMedium802_3:
        case ndis::NdisMedium802_5:
        case ndis::NdisMediumDix:
            return RunFilterChain(m_handle, &m_overlapped, FilterChain::LoopbackEthernet);
        case ndis::NdisMediumLocalTalk:
            return RunFilterChain(m_handle, &m_overlapped, FilterChain::LoopbackLocalTalk);
        default:
            return 0;
    }
}

void* AdapterChannel::addReceiveRecord(std::size_t bytes) {
    // A record is never smaller than the two links, because the list writes `next` and `prev` into
    // its start.
    if (bytes < sizeof(ChannelRecordLink)) bytes = sizeof(ChannelRecordLink);
    auto* r = static_cast<ChannelRecordLink*>(std::calloc(1, bytes));
    if (!r) return nullptr;
    r->next = m_head.next;
    r->prev = &m_head;
    m_head.next->prev = r;
    m_head.next = r;
    return r;
}

}  // namespace qora
