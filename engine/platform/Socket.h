#pragma once
// Datagram sockets and address calls of the system's socket layer. Address
// families are the engine's numbers (2 IPv4, 23 IPv6), mapped to the system's
// here; addresses travel as raw bytes in caller memory. Error codes are the
// calling thread's socket error value.
//
// Threads: any; nothing is shared but the per-thread error value.

#include <cstddef>
#include <cstdint>

namespace platform {

using SocketDescriptor = int32_t;
constexpr SocketDescriptor kInvalidSocket = -1;

constexpr int32_t kFamilyUnspecified = 0;
constexpr int32_t kFamilyIpv4 = 2;
constexpr int32_t kFamilyIpv6 = 23;
constexpr int32_t kSocketDatagram = 2;
constexpr int32_t kProtocolUdp = 17;

// The largest address any family here takes (the system's storage record).
constexpr size_t kMaxSocketAddress = 128;

int32_t socketError();
void setSocketError(int32_t code);
// The error of a non-blocking call that would have to wait.
int32_t socketWouldBlockError();

// A socket that children do not inherit; kInvalidSocket on failure.
SocketDescriptor createSocket(int32_t family, int32_t type, int32_t protocol);
void closeSocket(SocketDescriptor socket);
bool setSocketNonBlocking(SocketDescriptor socket);
bool setSocketBroadcast(SocketDescriptor socket, bool on);
bool setSocketIpv6Only(SocketDescriptor socket, bool on);
// 0, or -1 with the socket error set.
int32_t bindSocket(SocketDescriptor socket, const void* address, int32_t length);
// Byte counts, or -1 with the socket error set.
int32_t sendSocket(SocketDescriptor socket, const void* data, int32_t length, int32_t flags);
int32_t sendSocketTo(SocketDescriptor socket, const void* data, int32_t length, int32_t flags, const void* address,
                     int32_t addressLength);
int32_t receiveSocketFrom(SocketDescriptor socket, void* buffer, int32_t length, int32_t flags, void* address,
                          int32_t* addressLength);
// The local port in host order; false when it cannot be read.
bool socketLocalPort(SocketDescriptor socket, uint16_t* port);

struct ResolvedAddress {
    int32_t family;  // the engine's number
    int32_t type;
    int32_t protocol;
    int32_t length;
    uint8_t address[kMaxSocketAddress];
};

struct ResolveHints {
    bool passive = false;      // for binding; a null host is the wildcard address
    bool numericOnly = false;  // no name lookups
    int32_t family = kFamilyUnspecified;
    int32_t type = kSocketDatagram;
};

// Resolves host (or null) and port text into at most `capacity` results in the
// system's order; the count, or -1 with a resolver error code in *error.
int32_t resolveAddresses(const char* host, const char* port, const ResolveHints& hints, ResolvedAddress* out,
                         int32_t capacity, int32_t* error);
// The resolver's text for its error codes.
const char* resolverErrorText(int32_t error);

// The numeric host and port of an address; false with a resolver error code.
bool numericHostAndPort(const void* address, int32_t length, char* host, size_t hostSize, char* port,
                        size_t portSize, int32_t* error);

// The system's one-line message for an error code, in `buffer`.
const char* systemErrorMessage(int32_t code, char* buffer, size_t size);

// An IPv4 interface: its address and netmask as raw 32-bit words, and flags.
constexpr uint32_t kInterfaceUp = 1;
constexpr uint32_t kInterfaceBroadcast = 2;
constexpr uint32_t kInterfaceLoopback = 4;
struct InterfaceEntry {
    uint32_t address;
    uint32_t netmask;
    uint32_t flags;
};

// The IPv4 interfaces, asked through `socket`, at most `capacity`; the count,
// or -1 with the socket error set.
int32_t listInterfaces(SocketDescriptor socket, InterfaceEntry* out, int32_t capacity);

}  // namespace platform
