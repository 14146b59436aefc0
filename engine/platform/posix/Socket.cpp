/*
 * Wraps the BSD socket calls, translating between the engine's family and type constants and the
 * system's. Calls that fail on a socket leave their reason in errno, which socketError reads,
 * while the two name lookup functions report a separate getaddrinfo code through their error
 * parameter, which resolverErrorText puts into words. Addresses pass through as raw sockaddr bytes
 * with a length, so a resolved address can go straight to bindSocket or sendSocketTo.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

// Any other value becomes AF_UNSPEC, which lets resolveAddresses return both IPv4 and IPv6
// results.
int systemFamily(int32_t family) {
    switch (family) {
        case kFamilyIpv4: return AF_INET;
        case kFamilyIpv6: return AF_INET6;
        default: return AF_UNSPEC;
    }
}

// An unknown system family passes through unchanged, unlike in systemFamily.
int32_t engineFamily(int family) {
    switch (family) {
        case AF_INET: return kFamilyIpv4;
        case AF_INET6: return kFamilyIpv6;
        default: return family;
    }
}

// Only the datagram type is translated; other values reach the system as they are.
int systemType(int32_t type) { return type == kSocketDatagram ? SOCK_DGRAM : type; }

}  // namespace

// Read this right after the failed call, since a later library call on the same thread may
// overwrite errno.
int32_t socketError() { return errno; }
void setSocketError(int32_t code) { errno = code; }
int32_t socketWouldBlockError() { return EWOULDBLOCK; }

SocketDescriptor createSocket(int32_t family, int32_t type, int32_t protocol) {
    // Setting close-on-exec at creation leaves no moment in which another thread's fork and exec
    // could inherit the descriptor.
    int fd = ::socket(systemFamily(family), systemType(type) | SOCK_CLOEXEC, protocol);
    if (fd < 0 && errno == EINVAL) {
        // A system without the creation flag: mark the handle afterwards.
        fd = ::socket(systemFamily(family), systemType(type), protocol);
        if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return fd < 0 ? kInvalidSocket : fd;
}

void closeSocket(SocketDescriptor socket) {
    if (socket >= 0) ::close(socket);
}

bool setSocketNonBlocking(SocketDescriptor socket) {
    // The current flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
    // alone would drop the others.
    const int flags = ::fcntl(socket, F_GETFL, 0);
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool setSocketBroadcast(SocketDescriptor socket, bool on) {
    const int value = on ? 1 : 0;
    return ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0;
}

bool setSocketIpv6Only(SocketDescriptor socket, bool on) {
    const int value = on ? 1 : 0;
    return ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof value) == 0;
}

int32_t bindSocket(SocketDescriptor socket, const void* address, int32_t length) {
    return ::bind(socket, static_cast<const sockaddr*>(address), static_cast<socklen_t>(length)) == 0 ? 0 : -1;
}

int32_t sendSocket(SocketDescriptor socket, const void* data, int32_t length, int32_t flags) {
    // Without MSG_NOSIGNAL, sending on a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default; with it the call fails with EPIPE. The result may be less than
    // length on a stream socket.
    const ssize_t sent = ::send(socket, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
    return sent < 0 ? -1 : static_cast<int32_t>(sent);
}

int32_t sendSocketTo(SocketDescriptor socket, const void* data, int32_t length, int32_t flags, const void* address,
                     int32_t addressLength) {
    const ssize_t sent = ::sendto(socket, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL,
                                  static_cast<const sockaddr*>(address), static_cast<socklen_t>(addressLength));
    return sent < 0 ? -1 : static_cast<int32_t>(sent);
}

int32_t receiveSocketFrom(SocketDescriptor socket, void* buffer, int32_t length, int32_t flags, void* address,
                          int32_t* addressLength) {
    // The length goes in as the room at address and comes back as the size of the sender's
    // address. With a null address the system is given no size, and the caller's value comes back
    // unchanged.
    socklen_t size = addressLength != nullptr ? static_cast<socklen_t>(*addressLength) : 0;
    const ssize_t got = ::recvfrom(socket, buffer, static_cast<size_t>(length), flags,
                                   static_cast<sockaddr*>(address), address != nullptr ? &size : nullptr);
    // Zero is not an error: it means the peer closed a stream, or an empty datagram arrived. On
    // failure addressLength is left alone.
    if (got < 0) return -1;
    if (addressLength != nullptr) *addressLength = static_cast<int32_t>(size);
    return static_cast<int32_t>(got);
}

// Gives the port in host byte order, which is how to learn the one the system chose after binding
// to port 0. The port is written only for IPv4 and IPv6 sockets.
bool socketLocalPort(SocketDescriptor socket, uint16_t* port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    if (address.ss_family == AF_INET) {
        *port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
        return true;
    }
    if (address.ss_family == AF_INET6) {
        *port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
        return true;
    }
    return false;
}

int32_t resolveAddresses(const char* host, const char* port, const ResolveHints& hints, ResolvedAddress* out,
                         int32_t capacity, int32_t* error) {
    // The fields not set below must be zero, as getaddrinfo requires of its hints.
    addrinfo request{};
    request.ai_family = systemFamily(hints.family);
    request.ai_socktype = systemType(hints.type);
    request.ai_flags = (hints.passive ? AI_PASSIVE : 0) | (hints.numericOnly ? AI_NUMERICHOST : 0);
    addrinfo* results = nullptr;
    const int status = ::getaddrinfo(host, port, &request, &results);
    if (status != 0) {
        *error = status;
        return -1;
    }
    int32_t count = 0;
    // Results past the capacity are dropped silently, in the resolver's order of preference.
    for (const addrinfo* entry = results; entry != nullptr && count < capacity; entry = entry->ai_next) {
        // An oversized address is skipped before a slot is taken, so the output has no gaps and
        // the copy below stays within target.address.
        if (entry->ai_addrlen > kMaxSocketAddress) continue;
        ResolvedAddress& target = out[count++];
        target.family = engineFamily(entry->ai_family);
        target.type = entry->ai_socktype == SOCK_DGRAM ? kSocketDatagram : entry->ai_socktype;
        target.protocol = entry->ai_protocol;
        target.length = static_cast<int32_t>(entry->ai_addrlen);
        std::memcpy(target.address, entry->ai_addr, entry->ai_addrlen);
    }
    ::freeaddrinfo(results);
    return count;
}

const char* resolverErrorText(int32_t error) { return ::gai_strerror(error); }

bool numericHostAndPort(const void* address, int32_t length, char* host, size_t hostSize, char* port,
                        size_t portSize, int32_t* error) {
    // Only whole IPv4 and IPv6 records are addresses with a numeric host and
    // port; any other family (a local socket's path, say) is refused. The
    // record is copied first: the caller's bytes need not be aligned.
    sockaddr_storage record{};
    sa_family_t family = AF_UNSPEC;
    // The family is read only when the length covers it; otherwise it stays AF_UNSPEC and the
    // record is refused below.
    if (address != nullptr && length >= static_cast<int32_t>(sizeof(sa_family_t)))
        std::memcpy(&family, static_cast<const uint8_t*>(address) + offsetof(sockaddr, sa_family), sizeof family);
    // The length must cover the whole structure for its family: an IPv4 record takes 16 bytes, so
    // 12 are refused, while of 128 only the first 16 are used.
    const int32_t needed = family == AF_INET    ? static_cast<int32_t>(sizeof(sockaddr_in))
                           : family == AF_INET6 ? static_cast<int32_t>(sizeof(sockaddr_in6))
                                                : 0;
    if (needed == 0 || length < needed) {
        *error = EAI_FAMILY;
        return false;
    }
    std::memcpy(&record, address, static_cast<size_t>(needed));
    // The numeric flags keep the call from asking a name server, so it does not block on the
    // network.
    const int status = ::getnameinfo(reinterpret_cast<const sockaddr*>(&record), static_cast<socklen_t>(needed), host,
                                     static_cast<socklen_t>(hostSize), port, static_cast<socklen_t>(portSize),
                                     NI_NUMERICHOST | NI_NUMERICSERV);
    if (status != 0) {
        *error = status;
        return false;
    }
    return true;
}

const char* systemErrorMessage(int32_t code, char* buffer, size_t size) {
    // The GNU form may return its own static text instead of filling the buffer.
    return ::strerror_r(code, buffer, size);
}

// Asks the kernel for the interface list, then makes two more requests per IPv4 entry for its
// netmask and flags. Returns -1 only when the list itself cannot be read.
int32_t listInterfaces(SocketDescriptor socket, InterfaceEntry* out, int32_t capacity) {
    if (capacity <= 0) return 0;
    std::vector<ifreq> requests(static_cast<size_t>(capacity));
    ifconf list{};
    list.ifc_len = static_cast<int>(requests.size() * sizeof(ifreq));
    list.ifc_req = requests.data();
    if (::ioctl(socket, SIOCGIFCONF, &list) != 0) return -1;
    // The kernel has replaced ifc_len with the bytes it filled in: with 40-byte records, 80 bytes
    // mean two interfaces.
    const int32_t found = static_cast<int32_t>(static_cast<size_t>(list.ifc_len) / sizeof(ifreq));
    int32_t count = 0;
    for (int32_t i = 0; i < found && count < capacity; ++i) {
        // Work on a copy, because address, netmask and flags share one union inside ifreq. Each
        // request overwrites the last answer, so each value must be taken out before the next
        // ioctl; the interface name stays.
        ifreq entry = requests[static_cast<size_t>(i)];
        if (entry.ifr_addr.sa_family != AF_INET) continue;
        InterfaceEntry& target = out[count];
        target.address = reinterpret_cast<const sockaddr_in*>(&entry.ifr_addr)->sin_addr.s_addr;
        // Since count rises only at the end of the loop body, an interface that fails here leaves
        // its half-filled slot to the next one.
        if (::ioctl(socket, SIOCGIFNETMASK, &entry) != 0) continue;
        target.netmask = reinterpret_cast<const sockaddr_in*>(&entry.ifr_netmask)->sin_addr.s_addr;
        if (::ioctl(socket, SIOCGIFFLAGS, &entry) != 0) continue;
        // ifr_flags is a signed short; going through unsigned short keeps a set top bit from
        // spreading into the upper bits.
        const unsigned flags = static_cast<unsigned short>(entry.ifr_flags);
        target.flags = ((flags & IFF_UP) != 0 ? kInterfaceUp : 0u) |
                       ((flags & IFF_BROADCAST) != 0 ? kInterfaceBroadcast : 0u) |
                       ((flags & IFF_LOOPBACK) != 0 ? kInterfaceLoopback : 0u);
        ++count;
    }
    return count;
}

}  // namespace platform
