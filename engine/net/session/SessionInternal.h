#pragma once
// What the session manager's files share: the error report and the message id
// of a received packet.

#include <cstdint>

#include "net/peer/Peer.h"

namespace engine::net::session_detail {

// An error report of the session manager, formatted.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The message id of a packet: its first byte, or past a leading time stamp the byte at offset 9.
inline uint8_t messageIdOf(const uint8_t* data, uint32_t length) {
    if (length == 0) return 0;
    if (data[0] == kIdTimestamp && length > 9) return data[9];
    return data[0];
}

}  // namespace engine::net::session_detail
