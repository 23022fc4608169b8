#pragma once
// A second opening of an adapter with its own I/O state, for the loopback test. It owns
// the list of receive records posted on it and frees them when it is closed.

#include <cstdint>
#include <functional>
#include <string>

#include "adapter/driver/W32N.h"
#include "platform/Sync.h"

namespace qora {

// Every receive record on a channel's list begins with these two links.
struct ChannelRecordLink {
    ChannelRecordLink* next;
    ChannelRecordLink* prev;
};

class AdapterChannel {
public:
    // The channel, or nullptr when the adapter cannot be opened or its maximum-size or
    // medium query fails.
    static AdapterChannel* open(const std::string& serviceName);
    // Closes the handle if open, then frees the records on the list and the channel.
    static void close(AdapterChannel* channel);

    // Same contract as AdapterSession::QueryDword, on the channel's handle.
    std::uint32_t queryDword(std::uint32_t oid, std::uint32_t& value);
    // OID_GEN_CURRENT_PACKET_FILTER; 1 on success, 0 on failure.
    int setPacketFilter(std::uint32_t filter);
    // Receive mode for the loopback test: clearCounters first, then the medium's filter chain.
    int setLoopbackReceiveMode(const std::function<void()>& clearCounters);

    // Allocates a zeroed record of `bytes` (at least the links) and links it at the head.
    void* addReceiveRecord(std::size_t bytes);
    ChannelRecordLink* receiveList() { return &m_head; }  // the sentinel; empty when head.next == &head

    const std::string& name() const { return m_name; }
    W32N_HANDLE handle() const { return m_handle; }
    W32N_OVERLAPPED* overlapped() { return &m_overlapped; }
    std::uint32_t medium() const { return m_medium; }
    std::uint32_t maximumTotalSize() const { return m_maxTotalSize; }

private:
    AdapterChannel() = default;
    ~AdapterChannel() = default;

    std::string m_name;
    W32N_HANDLE m_handle = W32N_INVALID_HANDLE;
    W32N_OVERLAPPED m_overlapped{};
    EventPtr m_event;
    std::uint32_t m_medium = 0;
    std::uint32_t m_maxTotalSize = 0;
    ChannelRecordLink m_head{&m_head, &m_head};
};

}  // namespace qora
