#pragma once
// This machine's addresses and name resolution for the session code: the IPv4
// interface addresses, whether one of them is public, the address the system
// routes through, host names to IPv4 text through the resolver (following at
// most kMaxAliases aliases), and a peer address filled from a host name.
//
// Threads: any.

#include <cstdint>
#include <string>

#include "net/peer/Peer.h"

namespace platform {
struct DnsAnswer;
}

namespace engine::net {

constexpr int32_t kMaxLocalAddresses = 10;
constexpr int32_t kAddressTextSize = 16;
constexpr int32_t kMaxAliases = 8;
// The answer of getOwnAddressByConnect when the system gives none.
constexpr const char* kNoOwnAddressText = "0.0.0.0";
// getLocalAddresses leaves out the loopback address.
constexpr const char* kSkippedLocalAddressText = "127.0.0.1";

// Up to ten dotted IPv4 texts, the entries cleared first; the count (0 on failure, logged).
int32_t getLocalAddresses(char (*entries)[kAddressTextSize]);
// Public when any address lies outside 10/8, 172.16/12, 192.168/16, 169.254/16
// and 127/8 (their bounds included). Over raw words as the socket layer keeps them.
bool hasPublicAddress(const uint32_t* addresses, int32_t count);
bool hasPublicAddress();

// The local address of a route to `target` (a UDP connect; no packet is sent);
// kNoOwnAddressText, logged, when there is none.
std::string getOwnAddressByConnect(const char* target = "198.51.100.1");

// The query resolveHostName asks; the system resolver unless a test installs another.
using AddressRecordQuery = int32_t (*)(const char* name, platform::DnsAnswer* out);
void setAddressRecordQuery(AddressRecordQuery query);

// IPv4 text of the name's address, or "" (logged) when it does not resolve or
// its aliases run past kMaxAliases.
std::string resolveHostName(const char* name);
// Fills the address's IPv4 part from the host unless it is already set; reports errorMessage when nothing resolves.
void setAddressFromHost(SystemAddress& address, const char* host, const char* errorMessage);

}  // namespace engine::net
