#pragma once
// Address and reachability queries of the machine: its IPv4 interface
// addresses, an ICMP echo over an unprivileged ICMP socket, the first answer of
// the system resolver for a name's A records, and the local address the system
// picks for a route. Results go to caller memory; nothing is logged here.

#include <cstddef>
#include <cstdint>

namespace platform {

// The IPv4 addresses of the machine's interfaces (raw words, as the socket
// layer keeps them), at most `capacity`; the count, or -1 with errno's code in *error.
int32_t listIpv4Addresses(uint32_t* out, int32_t capacity, int32_t* error);

// Round trip of one echo in ms (0 or more); kEchoTimedOut when no reply came in
// time; kEchoRefused when the system does not allow the socket (error in *error).
constexpr int32_t kEchoTimedOut = -1;
constexpr int32_t kEchoRefused = -2;
int32_t icmpEcho(uint32_t ipv4, const void* data, size_t size, int32_t timeoutMs, int32_t* error);

constexpr int32_t kDnsRecordAddress = 1;
constexpr int32_t kDnsRecordAlias = 5;
struct DnsAnswer {
    int32_t type = 0;
    uint32_t ipv4 = 0;
    char alias[1025] = {};
};
// The first answer record for the name's A query; 0, or the resolver's error code.
int32_t queryFirstAddressRecord(const char* name, DnsAnswer* out);

// The local IPv4 address of a UDP socket connected to `ipv4`:`port` (no packet
// is sent); false with errno's code in *error.
bool localAddressForRoute(uint32_t ipv4, uint16_t port, uint32_t* out, int32_t* error);

}  // namespace platform
