#pragma once
// A host of reliable and sequenced UDP connections: bound to an address, it
// connects to other hosts, sends on numbered channels with delivery flags,
// disconnects with or without notice, and hands out connection events and
// packets from its service call. Raw datagrams go through the host's own socket
// both ways: an intercept hook sees every received datagram first and may take
// it. IPv4 only.
//
// Threads: one host is serviced and used by one thread at a time.

#include <cstddef>
#include <cstdint>

namespace platform {

struct UdpHost;
struct UdpConnection;

struct UdpAddress {
    uint32_t ipv4 = 0;  // as the socket layer keeps it (network order)
    uint16_t port = 0;  // host order
};

enum class UdpEventType { none, connected, disconnected, received };

struct UdpEvent {
    UdpEventType type = UdpEventType::none;
    UdpConnection* connection = nullptr;
    uint32_t data = 0;  // the value the other side gave with its connect or disconnect
    uint8_t channel = 0;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    void* packet = nullptr;  // released with releaseUdpPacket
};

constexpr uint32_t kUdpReliable = 1u;
constexpr uint32_t kUdpUnsequenced = 2u;

// False when the library cannot start; counted, so every start has its stop.
bool startUdpLibrary();
void stopUdpLibrary();

// Bound to `host` (null or "" for any) and `port` (0 for any); null on failure.
UdpHost* createUdpHost(const char* host, uint16_t port, size_t connections, size_t channels);
void destroyUdpHost(UdpHost* host);
uint16_t udpHostPort(UdpHost* host);
// Numeric or resolved IPv4 text into an address; false when it does not resolve.
bool resolveUdpAddress(const char* text, uint16_t port, UdpAddress* out);

UdpConnection* connectUdp(UdpHost* host, const UdpAddress& address, size_t channels, uint32_t data);
// 1 with one event, 0 when the timeout passed, -1 on failure.
int serviceUdpHost(UdpHost* host, UdpEvent* event, uint32_t timeoutMs);
void releaseUdpPacket(void* packet);
bool sendUdp(UdpConnection* connection, uint8_t channel, const void* bytes, size_t size, uint32_t flags);
void flushUdpHost(UdpHost* host);
// With notice: the other side gets a disconnect event; without: dropped at once.
void disconnectUdp(UdpConnection* connection, bool notify, uint32_t data);
UdpAddress udpConnectionAddress(UdpConnection* connection);
uint32_t udpRoundTripMs(UdpConnection* connection);
// Time-outs of a connection in milliseconds (limit, minimum, maximum; 0 keeps the default).
void setUdpTimeouts(UdpConnection* connection, uint32_t limit, uint32_t minimum, uint32_t maximum);
void setUdpConnectionContext(UdpConnection* connection, void* context);
void* udpConnectionContext(UdpConnection* connection);

// A raw datagram from the host's socket; bytes sent or -1.
int sendUdpDatagram(UdpHost* host, const UdpAddress& to, const void* bytes, size_t size);
// Called with every datagram the host receives: true takes it from the library.
using UdpInterceptHook = bool (*)(void* context, const UdpAddress& from, const uint8_t* bytes, size_t size);
void setUdpIntercept(UdpHost* host, UdpInterceptHook hook, void* context);

}  // namespace platform
