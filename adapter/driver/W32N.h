#pragma once
// The packet-driver library's entry points (library QORAPKT), declared as the suite
// calls them. Handles are 32-bit; -1 means no adapter. Functions return at once unless
// stated; completion routines run on the thread that started the I/O, during its
// alertable waits (qora::waitForSingleObject / qora::sleepEx with alertable = true).

#include <cstdint>

namespace qora {
class Event;
}

extern "C" {

typedef std::int32_t W32N_HANDLE;
#define W32N_INVALID_HANDLE (-1)

// The per-I/O record. Address-holding fields are pointer-sized; callers keep a pointer
// to their own per-I/O record in OffsetHigh.
struct W32N_OVERLAPPED {
    std::uintptr_t Internal;      // library: status of the I/O
    std::uintptr_t InternalHigh;  // library: bytes transferred
    std::uint32_t Offset;
    std::uintptr_t OffsetHigh;  // caller's back link
    qora::Event* hEvent;        // caller's event, signalled when the I/O completes (may be null)
};

// NT form: (error code, byte count, OVERLAPPED). The 9x form takes the OVERLAPPED alone;
// the library calls a routine in the form of the machine's system family.
typedef void (*W32N_COMPLETION_ROUTINE)(std::uint32_t error, std::uint32_t bytes, W32N_OVERLAPPED* ov);
typedef void (*W32N_COMPLETION_ROUTINE_95)(W32N_OVERLAPPED* ov);

// Receive buffer header that precedes the frame bytes in every read buffer.
enum : std::uint32_t {
    W32N_RECV_HEADER_SIZE = 56,
    W32N_RECV_TIMESTAMP_SEC = 0,    // 32-bit, seconds of the platform clock
    W32N_RECV_TIMESTAMP_USEC = 4,   // 32-bit, microseconds
    W32N_RECV_ORIGINAL_LENGTH = 8,  // 32-bit, length of the frame on the wire
    W32N_RECV_IGNORE = 24,          // 32-bit, nonzero: do not use this read (truncated frame)
    W32N_RECV_LENGTH = 48,          // 32-bit, frame bytes stored after the header
    W32N_RECV_CAPACITY = 52,        // 32-bit, set by the caller: room for frame bytes
};

// Largest frame the stand-in adapters send or receive (no jumbo frames).
enum : std::uint32_t { W32N_MAX_FRAME = 1514, W32N_MIN_FRAME = 14 };

int W32N_IsWindowsNT(void) noexcept;
int W32N_IsWindows95(void) noexcept;  // true on the whole 9x family
int W32N_IsNTAfterWin2k(void) noexcept;

W32N_HANDLE W32N_OpenAdapterA(const char* adapterName) noexcept;
int W32N_CloseAdapter(W32N_HANDLE h) noexcept;

// record: an NdisRequestRecord (adapter/driver/NdisRequestRecord.h). wait = 1: done on return.
std::uint32_t W32N_MakeNdisRequest(W32N_HANDLE h, void* record, W32N_OVERLAPPED* ov, int wait) noexcept;
std::uint32_t W32N_MakePrivateRequest(W32N_HANDLE h, void* record, W32N_OVERLAPPED* ov, int wait) noexcept;

int W32N_PacketSend(W32N_HANDLE h, const void* frame, std::uint32_t length, std::uint32_t* sent,
                    W32N_OVERLAPPED* ov) noexcept;
int W32N_PacketSendEx(W32N_HANDLE h, const void* frame, std::uint32_t length, std::uint32_t* sent, W32N_OVERLAPPED* ov,
                      W32N_COMPLETION_ROUTINE routine) noexcept;
int W32N_PacketReadEx(W32N_HANDLE h, void* buffer, std::uint32_t* count, W32N_OVERLAPPED* ov,
                      W32N_COMPLETION_ROUTINE routine) noexcept;
int W32N_CancelPacketRead(W32N_HANDLE h, void* buffer) noexcept;
// Cancels every read outstanding on the handle (what the system's CancelIo does for it).
int W32N_CancelAllReads(W32N_HANDLE h) noexcept;

// Classic BPF program, lengthBytes = 8 per instruction. An invalid program is refused
// (0, last error 87) and the previous one stays.
int W32N_SetBPFProgram(W32N_HANDLE h, const void* program, std::uint32_t lengthBytes) noexcept;
int W32N_SetTimestampResolution(W32N_HANDLE h, std::uint32_t resolution) noexcept;
int W32N_DisableLoopback(W32N_HANDLE h, std::uint32_t offset, std::uint32_t length,
                         const std::uint8_t* address) noexcept;

// PCI type-0 configuration header (64 bytes) of the adapter opened by serviceName.
int W32N_GetDevicePCICfg(const char* serviceName, void* config64) noexcept;

// 788-byte adapter-information records; 0 = filled, nonzero = no more.
std::uint32_t W32N_GetFirstAdapterRegistryInfo(void* record) noexcept;
std::uint32_t W32N_GetNextAdapterRegistryInfo(void* record) noexcept;

std::uint32_t W32N_GetLastError(void) noexcept;

}  // extern "C"
