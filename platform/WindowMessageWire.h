#pragma once
// The request another process writes to a window's socket: fixed size, little-endian,
// magic and version first. Anything that does not decode is refused.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/WindowMessaging.h"

namespace qora {

constexpr std::size_t WindowRequestSize = 32;

struct WindowRequest {
    std::uint16_t kind = 0;  // 1 send (the sender waits for the result), 2 post
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

std::array<std::uint8_t, WindowRequestSize> encodeWindowRequest(const WindowRequest& request);
// nullopt unless size is WindowRequestSize and every header field is right.
std::optional<WindowRequest> decodeWindowRequest(const std::uint8_t* bytes, std::size_t size);

}  // namespace qora
