/*
 * Wraps ENet hosts, peers and packets behind opaque types, so that callers need no ENet header.
 * UdpHost and UdpConnection pointers are the ENet pointers themselves, cast back by enetOf on the
 * way in. The library is started first, then a host is created and serviceUdpHost is called
 * repeatedly to move traffic and report one event at a time. Datagrams outside a connection go out
 * through sendUdpDatagram and come in through the hook set by setUdpIntercept, which sees them
 * before ENet does. Only the library start count is guarded by a mutex.
 */
#include "platform/UdpHost.h"

#include <enet/enet.h>

#include <atomic>
#include <mutex>


namespace platform {

namespace {

std::mutex gLibraryMutex;
int gLibraryStarts = 0;

struct InterceptSlot {
    UdpInterceptHook hook = nullptr;
    void* context = nullptr;
};

ENetHost* enetOf(UdpHost* host) { return reinterpret_cast<ENetHost*>(host); }
ENetPeer* enetOf(UdpConnection* connection) { return reinterpret_cast<ENetPeer*>(connection); }

// ENet calls this for each datagram received, before parsing it. Returning 1 means the hook
// consumed the datagram, 0 lets ENet handle it as usual. The bytes lie in ENet's receive buffer,
// so a hook that needs them later must copy them.
int ENET_CALLBACK intercept(ENetHost* host, ENetEvent* event) {
    (void)event;
    auto* slot = static_cast<InterceptSlot*>(host->compressor.context);
    if (slot == nullptr || slot->hook == nullptr) return 0;
    UdpAddress from;
    from.ipv4 = host->receivedAddress.host;
    from.port = host->receivedAddress.port;
    return slot->hook(slot->context, from, host->receivedData, host->receivedDataLength) ? 1 : 0;
}

}  // namespace

bool startUdpLibrary() {
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    // Only the start that finds the count at zero initialises ENet. A failure leaves the count at
    // zero, so the next start tries again.
    if (gLibraryStarts == 0 && enet_initialize() != 0) {
        return false;
    }
    ++gLibraryStarts;
    return true;
}

void stopUdpLibrary() {
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    // The last matching stop shuts ENet down; a stop without a start is ignored rather than
    // driving the count negative.
    if (gLibraryStarts > 0 && --gLibraryStarts == 0) enet_deinitialize();
}

bool resolveUdpAddress(const char* text, uint16_t port, UdpAddress* out) {
    ENetAddress address{};
    if (text == nullptr || text[0] == '\0' || enet_address_set_host(&address, text) != 0) return false;
    out->ipv4 = address.host;
    out->port = port;
    return true;
}

UdpHost* createUdpHost(const char* host, uint16_t port, size_t connections, size_t channels) {
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    if (host != nullptr && host[0] != '\0' && enet_address_set_host(&address, host) != 0) {
        return nullptr;
    }
    ENetHost* created = enet_host_create(&address, connections, channels, 0, 0);
    if (created == nullptr) {
        return nullptr;
    }
    // The compressor slot is unused (no compression): it carries the intercept's target.
    created->compressor.context = new InterceptSlot;
    created->intercept = intercept;
    return reinterpret_cast<UdpHost*>(created);
}

void destroyUdpHost(UdpHost* host) {
    if (host == nullptr) return;
    ENetHost* enet = enetOf(host);
    // ENet knows nothing of the slot, and its pointer lives in the ENetHost, so it has to be freed
    // before the host goes.
    delete static_cast<InterceptSlot*>(enet->compressor.context);
    enet->compressor.context = nullptr;
    enet_host_destroy(enet);
}

// Asks the socket rather than remembering the requested port: a host created with port 0 gets its
// port from the system.
uint16_t udpHostPort(UdpHost* host) {
    ENetAddress address{};
    if (host == nullptr || enet_socket_get_address(enetOf(host)->socket, &address) != 0) return 0;
    return address.port;
}

UdpConnection* connectUdp(UdpHost* host, const UdpAddress& address, size_t channels, uint32_t data) {
    ENetAddress to{};
    to.host = address.ipv4;
    to.port = address.port;
    return reinterpret_cast<UdpConnection*>(enet_host_connect(enetOf(host), &to, channels, data));
}

// Returns 1 with an event filled in, 0 when the timeout passed without one, and -1 on failure.
// Call it again while it returns 1 to drain what is waiting.
int serviceUdpHost(UdpHost* host, UdpEvent* event, uint32_t timeoutMs) {
    ENetEvent raw{};
    const int result = enet_host_service(enetOf(host), &raw, timeoutMs);
    *event = UdpEvent{};
    if (result <= 0) return result < 0 ? -1 : 0;
    event->connection = reinterpret_cast<UdpConnection*>(raw.peer);
    event->data = raw.data;
    event->channel = raw.channelID;
    switch (raw.type) {
        case ENET_EVENT_TYPE_CONNECT: event->type = UdpEventType::connected; break;
        case ENET_EVENT_TYPE_DISCONNECT: event->type = UdpEventType::disconnected; break;
        case ENET_EVENT_TYPE_RECEIVE:
            event->type = UdpEventType::received;
            // The bytes point into the packet, so they last until the caller hands event->packet
            // to releaseUdpPacket, which it must do once per received event.
            event->bytes = raw.packet->data;
            event->size = raw.packet->dataLength;
            event->packet = raw.packet;
            break;
        default: event->type = UdpEventType::none; break;
    }
    return 1;
}

void releaseUdpPacket(void* packet) {
    if (packet != nullptr) enet_packet_destroy(static_cast<ENetPacket*>(packet));
}

bool sendUdp(UdpConnection* connection, uint8_t channel, const void* bytes, size_t size, uint32_t flags) {
    uint32_t enetFlags = 0;
    if (flags & kUdpReliable) enetFlags |= ENET_PACKET_FLAG_RELIABLE;
    if (flags & kUdpUnsequenced) enetFlags |= ENET_PACKET_FLAG_UNSEQUENCED;
    ENetPacket* packet = enet_packet_create(bytes, size, enetFlags);
    if (packet == nullptr) return false;
    // A successful send passes the packet to ENet, which frees it after delivery; a refused one
    // still belongs to us.
    if (enet_peer_send(enetOf(connection), channel, packet) != 0) {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

void flushUdpHost(UdpHost* host) { enet_host_flush(enetOf(host)); }

// With notify, packets already queued go out before the disconnect, and a disconnected event
// follows later. Without it the peer is dropped at once: the other side is not told, no event
// comes here, and data is not used.
void disconnectUdp(UdpConnection* connection, bool notify, uint32_t data) {
    if (notify) enet_peer_disconnect_later(enetOf(connection), data);
    else enet_peer_reset(enetOf(connection));
}

UdpAddress udpConnectionAddress(UdpConnection* connection) {
    UdpAddress address;
    address.ipv4 = enetOf(connection)->address.host;
    address.port = enetOf(connection)->address.port;
    return address;
}

uint32_t udpRoundTripMs(UdpConnection* connection) { return enetOf(connection)->roundTripTime; }

void setUdpTimeouts(UdpConnection* connection, uint32_t limit, uint32_t minimum, uint32_t maximum) {
    enet_peer_timeout(enetOf(connection), limit, minimum, maximum);
}

void setUdpConnectionContext(UdpConnection* connection, void* context) { enetOf(connection)->data = context; }
void* udpConnectionContext(UdpConnection* connection) { return enetOf(connection)->data; }

int sendUdpDatagram(UdpHost* host, const UdpAddress& to, const void* bytes, size_t size) {
    ENetAddress address{};
    address.host = to.ipv4;
    address.port = to.port;
    ENetBuffer buffer;
    buffer.data = const_cast<void*>(bytes);
    buffer.dataLength = size;
    return enet_socket_send(enetOf(host)->socket, &address, &buffer, 1);
}

void setUdpIntercept(UdpHost* host, UdpInterceptHook hook, void* context) {
    auto* slot = static_cast<InterceptSlot*>(enetOf(host)->compressor.context);
    slot->hook = hook;
    slot->context = context;
}

}  // namespace platform
