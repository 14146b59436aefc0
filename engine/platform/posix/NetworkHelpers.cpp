/*
 * IPv4 helpers over sockets and the system resolver: they list the machine's addresses, time an
 * echo, fetch one DNS answer and find the local address a route would use. They share no state;
 * each call releases what it opened before it returns. Addresses pass through in network byte
 * order. The DNS query answers a resolver code, 0 for success, while the others put errno in
 * `error` when a system call fails.
 */
#include "platform/NetworkHelpers.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

// Answers how many addresses were written, or -1. The walk stops once `capacity` is reached, so
// further addresses are dropped without an error. Loopback is not filtered out.
int32_t listIpv4Addresses(uint32_t* out, int32_t capacity, int32_t* error) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        *error = errno;
        return -1;
    }
    int32_t count = 0;
    for (ifaddrs* entry = list; entry != nullptr && count < capacity; entry = entry->ifa_next) {
        // An interface can have no address at all, so the null test has to come before the family
        // is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in address;
        std::memcpy(&address, entry->ifa_addr, sizeof address);
        out[count++] = address.sin_addr.s_addr;
    }
    freeifaddrs(list);
    return count;
}

// Answers the round trip in whole milliseconds or one of the kEcho codes; a timeout leaves `error`
// alone. A payload over 512 bytes is cut to 512.
int32_t icmpEcho(uint32_t ipv4, const void* data, size_t size, int32_t timeoutMs, int32_t* error) {
    // On Linux a datagram ICMP socket needs no raw-socket privilege, and the kernel fills in the
    // identifier and checksum, which is why the header below leaves both at zero.
    const int handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (handle < 0) {
        *error = errno;
        return kEchoRefused;
    }
    uint8_t packet[8 + 512] = {};
    if (size > 512) size = 512;
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.sequence = htons(1);
    std::memcpy(packet, &header, sizeof header);
    std::memcpy(packet + 8, data, size);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ipv4;
    const auto start = std::chrono::steady_clock::now();
    if (sendto(handle, packet, 8 + size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        *error = errno;
        close(handle);
        return kEchoRefused;
    }
    int32_t result = kEchoTimedOut;
    for (;;) {
        // The wait is worked out anew each round, so other packets cannot stretch the timeout:
        // with 1000 ms allowed and 300 gone, poll waits at most 700.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= timeoutMs) break;
        pollfd wait{handle, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(timeoutMs - elapsed)) <= 0) break;
        uint8_t reply[8 + 512];
        const ssize_t got = recv(handle, reply, sizeof reply, 0);
        if (got >= 8 && reply[0] == ICMP_ECHOREPLY) {
            result = static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start).count());
            break;
        }
    }
    close(handle);
    return result;
}

// Looks only at the first record of the answer. When that is an alias, its name is handed back and
// the caller has to query again for an address.
int32_t queryFirstAddressRecord(const char* name, DnsAnswer* out) {
    *out = DnsAnswer{};
    unsigned char answer[4096];
    struct __res_state state;
    std::memset(&state, 0, sizeof state);
    if (res_ninit(&state) != 0) return NO_RECOVERY;
    const int length = res_nquery(&state, name, ns_c_in, ns_t_a, answer, sizeof answer);
    if (length < 0) {
        // The code lives in the resolver state, so it is copied out before the state is closed.
        const int code = state.res_h_errno != 0 ? state.res_h_errno : NO_RECOVERY;
        res_nclose(&state);
        return code;
    }
    res_nclose(&state);
    ns_msg message;
    ns_rr record;
    if (ns_initparse(answer, length, &message) != 0 || ns_msg_count(message, ns_s_an) == 0 ||
        ns_parserr(&message, ns_s_an, 0, &record) != 0) {
        return NO_DATA;
    }
    if (ns_rr_type(record) == ns_t_a && ns_rr_rdlen(record) == 4) {
        out->type = kDnsRecordAddress;
        std::memcpy(&out->ipv4, ns_rr_rdata(record), 4);
        return 0;
    }
    if (ns_rr_type(record) == ns_t_cname &&
        dn_expand(ns_msg_base(message), ns_msg_end(message), ns_rr_rdata(record), out->alias, sizeof out->alias) >= 0) {
        out->type = kDnsRecordAlias;
        return 0;
    }
    return NO_DATA;
}

bool localAddressForRoute(uint32_t ipv4, uint16_t port, uint32_t* out, int32_t* error) {
    const int handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (handle < 0) {
        *error = errno;
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ipv4;
    to.sin_port = htons(port);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // Connecting a UDP socket sends nothing; it makes the kernel choose a route, and getsockname
    // then reads the source address chosen for it.
    const bool ok = connect(handle, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
                    getsockname(handle, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    // errno is saved before close, which may change it.
    if (!ok) *error = errno;
    else *out = local.sin_addr.s_addr;
    close(handle);
    return ok;
}

}  // namespace platform
