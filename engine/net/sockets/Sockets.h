#pragma once
// Plain UDP sockets for code that works with raw datagrams beside the peer
// library: a socket object with send and receive calls, bound sockets that
// prefer dual-stack IPv6, numeric address resolution, addresses as text, the
// directed broadcast addresses of the machine and the texts of system errors.
// Every failure is logged or reported and turns into -1 (or the value each
// call names); nothing throws.
//
// Threads: any; a socket object is used by one thread at a time. The error
// text buffer is per thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/memory/LabelAllocator.h"
#include "platform/Socket.h"

namespace engine::net {

using SocketDescriptor = platform::SocketDescriptor;
constexpr SocketDescriptor kInvalidSocket = platform::kInvalidSocket;
constexpr int32_t kAddressFamilyIpv4 = platform::kFamilyIpv4;
constexpr int32_t kAddressFamilyIpv6 = platform::kFamilyIpv6;

// The handle and the flags every send and receive ORs in; closes the handle.
class SocketHandle {
public:
    explicit SocketHandle(SocketDescriptor handle = kInvalidSocket) : handle_(handle) {}
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    virtual ~SocketHandle();

    SocketDescriptor handle() const { return handle_; }
    int32_t flags() const { return flags_; }
    void setFlags(int32_t flags) { flags_ = flags; }
    // True when the broadcast option is on.
    bool enableBroadcast();

protected:
    SocketDescriptor handle_;
    int32_t flags_ = 0;
};

struct SocketAddressRecord {
    int32_t extraFlags = 0;
    const void* address = nullptr;
    int32_t addressLength = 0;
};

class UdpSocket : public SocketHandle {
public:
    // A new blocking IPv4 datagram socket; a failure is reported.
    UdpSocket();
    // Adopts `handle` (owned when it is valid) and makes it non-blocking.
    explicit UdpSocket(SocketDescriptor adopted);
    ~UdpSocket() override;

    // To the target's address, or a plain send without one; bytes or -1.
    int32_t send(const void* data, int32_t length, const SocketAddressRecord* target);
    int32_t sendTo(const void* data, int32_t length, const void* address, int32_t addressLength);
    // The sender goes to sourceAddress, its length to *sourceLength; bytes or -1.
    int32_t receiveFrom(void* buffer, int32_t length, void* sourceAddress, int32_t* sourceLength);

    bool ownsHandle() const { return ownsHandle_; }
    int32_t addressFamily() const { return addressFamily_; }

private:
    bool ownsHandle_ = false;
    SocketAddressRecord sendTarget_;
    SocketAddressRecord receiveSource_;
    int32_t addressFamily_ = 0;
};

// The port of the socket's local address in host order; 0xFFFF when unknown.
uint16_t localPort(SocketDescriptor socket);

// False for a result of 0 or more (the error value is reset) and for the
// expected error; otherwise reports (when contextText is given) and answers true.
bool checkSocketResult(int32_t result, const char* contextText, int32_t expectedError, int32_t objectId);

// A UDP socket bound to host (null: the wildcard) and port: a dual-stack IPv6
// socket when one can be had, else the first that works. Writes the family
// (2 or 23) on success; -1 on failure.
SocketDescriptor createBoundUdpSocket(const char* host, uint16_t port, int32_t* family);

struct NumericAddressRequest {
    const char* host = nullptr;
    uint16_t port = 0;
    void* buffer = nullptr;
    size_t bufferSize = 0;
    int32_t family = kAddressFamilyIpv4;
};

// The address length written (the buffer zeroed first, at most its size
// copied), or -1. IPv6 retries a non-IPv6 host as its IPv4-mapped form. No
// name lookups.
int32_t resolveNumericAddress(const NumericAddressRequest& request);

// "host:port", or a placeholder when the address cannot be read.
extern const char kUnreadableAddressText[];
StdString addressToText(const void* address, int32_t length);
// The numeric host into the buffer; the port, also in *port; -1 on failure.
int32_t addressToHostAndPort(const void* address, int32_t length, char* host, size_t hostSize, int32_t* port);

// The directed broadcast words (NOT netmask OR address) of the up,
// broadcast-capable, non-loopback entries, ascending by raw word, duplicates
// collapsed; at most `capacity` written; the count.
int32_t broadcastAddressesOf(const platform::InterfaceEntry* entries, int32_t count, uint32_t* out,
                             int32_t capacity);
// The same over the machine's interfaces (at most `capacity` asked for); -1 on failure.
int32_t enumerateBroadcastAddresses(uint32_t* out, int32_t capacity);

// The system's one-line message for an error code, at most 1024 UTF-16 units,
// in a buffer of the calling thread.
const char16_t* systemErrorText(int32_t code);
// UTF-8 of a UTF-16 text (empty for null).
StdString wideToUtf8(const char16_t* text);

}  // namespace engine::net
