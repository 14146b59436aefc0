/*
 * Carries UDP datagrams, converts addresses and fetches system error texts on top of the platform
 * socket calls. UdpSocket adds its stored flags to each transfer, and the base destructor closes
 * the handle that is left in handle_. The free functions resolve into arrays on the stack; a
 * socket they open is closed again on failure, and only createBoundUdpSocket hands an open one to
 * its caller. Error codes are read before a socket is closed, since closing may change them.
 * Logged codes become text through systemErrorText and then wideToUtf8.
 */
#include "net/sockets/Sockets.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "core/log/Report.h"
#include "core/text/UtfConversion.h"

namespace engine::net {

// The extern declaration in the header gives this constant external linkage; without it a
// namespace-scope const would be private to one translation unit.
const char kUnreadableAddressText[] = "(unreadable address)";

namespace {

constexpr size_t kSystemErrorUnits = 1024;
constexpr size_t kMappedHostLimit = 64;
constexpr char kMappedPrefix[] = "::ffff:";

// Reports made through here all carry this line as their position, so the text has to tell one
// case from another.
void reportAt(const char* text, int32_t objectId) { reportError(text, 0, __FILE__, __LINE__, kReportError, objectId); }

// Returns a string of its own, so the text outlives the next use of the thread's shared error
// buffer.
StdString systemErrorUtf8(int32_t code) { return wideToUtf8(systemErrorText(code)); }

void logSystemError(const char* context, int32_t code) {
    logMessagef("%s: %s (%d)\n", context, systemErrorUtf8(code).c_str(), code);
}

void logResolverError(const char* context, const char* host, int32_t error) {
    logMessagef("%s '%s': %s\n", context, host != nullptr ? host : "(any)", platform::resolverErrorText(error));
}

// Creation as every helper here does it: non-inheritable, reported on failure.
SocketDescriptor openSocket(int32_t family, int32_t type, int32_t protocol) {
    const SocketDescriptor socket = platform::createSocket(family, type, protocol);
    if (socket == kInvalidSocket) logSystemError("A socket could not be created", platform::socketError());
    return socket;
}

// An IPv6 socket that also serves IPv4; false (logged) when the option is refused.
bool makeDualStack(SocketDescriptor socket) {
    // On refusal the socket stays open; closing it is up to the caller, as both loops of
    // createBoundUdpSocket do.
    if (platform::setSocketIpv6Only(socket, false)) return true;
    logSystemError("An IPv6 socket cannot also serve IPv4", platform::socketError());
    return false;
}

}  // namespace

SocketHandle::~SocketHandle() { platform::closeSocket(handle_); }

bool SocketHandle::enableBroadcast() { return platform::setSocketBroadcast(handle_, true); }

UdpSocket::UdpSocket()
    : SocketHandle(platform::createSocket(platform::kFamilyIpv4, platform::kSocketDatagram, platform::kProtocolUdp)) {
    checkSocketResult(handle_, "A UDP socket could not be created", 0, 0);
    // Set whatever the creation gave; unlike the adopting constructor, this one does not tie
    // ownership to a valid handle.
    ownsHandle_ = true;
    addressFamily_ = kAddressFamilyIpv4;
}

UdpSocket::UdpSocket(SocketDescriptor adopted) : SocketHandle(adopted) {
    ownsHandle_ = adopted != kInvalidSocket;
    if (!platform::setSocketNonBlocking(handle_)) {
        reportAt("An adopted socket cannot be made non-blocking", 0);
        if (ownsHandle_) platform::closeSocket(handle_);
        // The base destructor closes whatever handle_ holds. Clearing it here keeps a handle that
        // was just closed from being closed a second time, when its number may already belong to
        // another socket.
        handle_ = kInvalidSocket;
        ownsHandle_ = false;
        logMessagef("The adopted socket is not used\n");
    }
}

UdpSocket::~UdpSocket() {
    // Runs before the base destructor, which then finds no handle to close. This is how a handle
    // that is not owned stays open.
    if (!ownsHandle_) handle_ = kInvalidSocket;
}

int32_t UdpSocket::send(const void* data, int32_t length, const SocketAddressRecord* target) {
    // The socket's own flags go into both forms; the target's extra flags are added only when
    // there is a target. Without one the socket must already be connected, as for any plain send.
    const int32_t sent =
        target != nullptr
            ? platform::sendSocketTo(handle_, data, length, flags_ | target->extraFlags, target->address,
                                     target->addressLength)
            : platform::sendSocket(handle_, data, length, flags_);
    // A successful system call need not reset the error value, so an older code could still be
    // standing there. Clearing it lets a caller read the error after a success and find 0.
    if (sent >= 0) platform::setSocketError(0);
    return sent;
}

int32_t UdpSocket::sendTo(const void* data, int32_t length, const void* address, int32_t addressLength) {
    sendTarget_.address = address;
    sendTarget_.addressLength = addressLength;
    return send(data, length, &sendTarget_);
}

int32_t UdpSocket::receiveFrom(void* buffer, int32_t length, void* sourceAddress, int32_t* sourceLength) {
    receiveSource_.address = sourceAddress;
    // On entry *sourceLength is the room at sourceAddress, and that is what the record keeps. The
    // sender's real length reaches the caller through the pointer only.
    receiveSource_.addressLength = sourceLength != nullptr ? *sourceLength : 0;
    const int32_t got = platform::receiveSocketFrom(handle_, buffer, length, flags_ | receiveSource_.extraFlags,
                                                    sourceAddress, sourceLength);
    if (got >= 0) platform::setSocketError(0);
    return got;
}

uint16_t localPort(SocketDescriptor socket) {
    uint16_t port = 0;
    return platform::socketLocalPort(socket, &port) ? port : 0xFFFF;
}

bool checkSocketResult(int32_t result, const char* contextText, int32_t expectedError, int32_t objectId) {
    if (result >= 0) {
        platform::setSocketError(0);
        return false;
    }
    const int32_t code = platform::socketError();
    // An expected code counts as no failure and is not reported. The error value is left standing
    // in that case, so the caller can still tell it from a success. An expectedError of 0
    // therefore lets a negative result with no error code pass as false.
    if (code == expectedError) return false;
    if (contextText != nullptr) {
        char message[1536];
        std::snprintf(message, sizeof message, "%s: %s (%d)", contextText, systemErrorUtf8(code).c_str(), code);
        reportAt(message, objectId);
    }
    return true;
}

SocketDescriptor createBoundUdpSocket(const char* host, uint16_t port, int32_t* family) {
    char portText[8];
    // The longest text is "65535", six bytes with its terminator.
    std::snprintf(portText, sizeof portText, "%u", static_cast<unsigned>(port));
    platform::ResolveHints hints;
    hints.passive = true;
    constexpr int32_t kCapacity = 16;
    platform::ResolvedAddress results[kCapacity];
    int32_t error = 0;
    const int32_t count = platform::resolveAddresses(host, portText, hints, results, kCapacity, &error);
    if (count < 0) {
        logResolverError("No address to bind for", host, error);
        return kInvalidSocket;
    }
    SocketDescriptor socket = kInvalidSocket;
    const platform::ResolvedAddress* taken = nullptr;
    // The first pass looks at IPv6 results only, so a dual-stack socket wins even where the
    // resolver lists IPv4 first. For the results IPv4, IPv6 it skips index 0 and takes index 1 if
    // the socket can be created and accepts the option.
    for (int32_t i = 0; i < count && taken == nullptr; ++i) {
        if (results[i].family != kAddressFamilyIpv6) continue;
        socket = openSocket(results[i].family, results[i].type, results[i].protocol);
        if (socket == kInvalidSocket) continue;
        if (makeDualStack(socket)) {
            taken = &results[i];
        } else {
            platform::closeSocket(socket);
            socket = kInvalidSocket;
        }
    }
    // The second pass runs only when the first took nothing, and goes through the results in the
    // resolver's order. An IPv6 result must still become dual-stack here. After each refusal the
    // socket is reset to invalid, so an open socket always goes with a set `taken`.
    for (int32_t i = 0; i < count && taken == nullptr; ++i) {
        socket = openSocket(results[i].family, results[i].type, results[i].protocol);
        if (socket == kInvalidSocket) continue;
        if (results[i].family != kAddressFamilyIpv6 || makeDualStack(socket)) {
            taken = &results[i];
        } else {
            platform::closeSocket(socket);
            socket = kInvalidSocket;
        }
    }
    if (taken == nullptr) {
        logMessagef("No usable address to bind a UDP socket for '%s'\n", host != nullptr ? host : "(any)");
        return kInvalidSocket;
    }
    // Only the chosen result is bound: a failed bind ends the call without trying the remaining
    // results. *family is written after this point, so it keeps the caller's value on failure.
    if (platform::bindSocket(socket, taken->address, taken->length) != 0) {
        logSystemError("A UDP socket could not be bound", platform::socketError());
        platform::closeSocket(socket);
        return kInvalidSocket;
    }
    *family = taken->family;
    return socket;
}

int32_t resolveNumericAddress(const NumericAddressRequest& request) {
    const char* host = request.host != nullptr ? request.host : "";
    if (request.family != kAddressFamilyIpv4 && request.family != kAddressFamilyIpv6) {
        logMessagef("No numeric address of family %d for '%s' port %u\n", request.family, host,
                    static_cast<unsigned>(request.port));
        return -1;
    }
    char portText[8];
    std::snprintf(portText, sizeof portText, "%u", static_cast<unsigned>(request.port));
    platform::ResolveHints hints;
    hints.numericOnly = true;
    hints.family = request.family;
    platform::ResolvedAddress result;
    int32_t error = 0;
    int32_t count = platform::resolveAddresses(host, portText, hints, &result, 1, &error);
    if (count <= 0 && request.family == kAddressFamilyIpv6) {
        // An IPv4 text becomes its IPv4-mapped IPv6 form.
        char mapped[sizeof kMappedPrefix + kMappedHostLimit];
        std::snprintf(mapped, sizeof mapped, "%s%.*s", kMappedPrefix, static_cast<int>(kMappedHostLimit), host);
        count = platform::resolveAddresses(mapped, portText, hints, &result, 1, &error);
    }
    if (count <= 0) {
        // A count of 0 sets no resolver error, so 0 is passed on in place of a code.
        logResolverError("No numeric address for", host, count < 0 ? error : 0);
        return -1;
    }
    if (request.buffer != nullptr) {
        std::memset(request.buffer, 0, request.bufferSize);
        // The copy is cut to the buffer, but the full length is returned: a 16-byte address with
        // an 8-byte buffer copies 8 bytes and answers 16. A caller can compare the two to notice
        // the cut.
        const size_t copied = static_cast<size_t>(result.length) < request.bufferSize
                                  ? static_cast<size_t>(result.length)
                                  : request.bufferSize;
        std::memcpy(request.buffer, result.address, copied);
    }
    return result.length;
}

StdString addressToText(const void* address, int32_t length) {
    char host[96];
    char port[16];
    int32_t error = 0;
    if (!platform::numericHostAndPort(address, length, host, sizeof host, port, sizeof port, &error)) {
        logMessagef("An address cannot be shown: %s\n", platform::resolverErrorText(error));
        return StdString(kUnreadableAddressText);
    }
    StdString text = host;
    text += ':';
    text += port;
    return text;
}

int32_t addressToHostAndPort(const void* address, int32_t length, char* host, size_t hostSize, int32_t* port) {
    char portText[16];
    int32_t error = 0;
    int32_t value = -1;
    if (platform::numericHostAndPort(address, length, host, hostSize, portText, sizeof portText, &error)) {
        // The port arrives as decimal text; it is parsed only on success, so a failure leaves the
        // -1 set above for both the return value and *port.
        value = static_cast<int32_t>(std::strtol(portText, nullptr, 10));
    } else {
        logMessagef("An address cannot be read: %s\n", platform::resolverErrorText(error));
    }
    if (port != nullptr) *port = value;
    return value;
}

int32_t broadcastAddressesOf(const platform::InterfaceEntry* entries, int32_t count, uint32_t* out,
                             int32_t capacity) {
    // The set both sorts and removes duplicates: two interfaces on one subnet give one word. When
    // the capacity is smaller than the set, the lowest words are kept.
    std::set<uint32_t, std::less<uint32_t>, LabelAllocator<uint32_t, kMemInterfaceLists>> words;
    for (int32_t i = 0; i < count; ++i) {
        const platform::InterfaceEntry& entry = entries[i];
        const uint32_t wanted = platform::kInterfaceUp | platform::kInterfaceBroadcast;
        // Both wanted bits must be set, so an interface that can broadcast but is down is left
        // out.
        if ((entry.flags & wanted) != wanted || (entry.flags & platform::kInterfaceLoopback) != 0) continue;
        words.insert(~entry.netmask | entry.address);
    }
    int32_t written = 0;
    for (uint32_t word : words) {
        if (written == capacity) break;
        out[written++] = word;
    }
    return written;
}

int32_t enumerateBroadcastAddresses(uint32_t* out, int32_t capacity) {
    const SocketDescriptor socket =
        platform::createSocket(platform::kFamilyIpv4, platform::kSocketDatagram, platform::kProtocolUdp);
    // The second test is needed because checkSocketResult answers false for an invalid socket
    // whose error code equals the expected 0.
    if (checkSocketResult(socket, "No socket to list the interfaces", 0, 0) || socket == kInvalidSocket) return -1;
    if (capacity <= 0) {
        platform::closeSocket(socket);
        return 0;
    }
    auto* entries = static_cast<platform::InterfaceEntry*>(
        memAllocate(sizeof(platform::InterfaceEntry) * static_cast<size_t>(capacity), 16, kMemInterfaceLists, 0,
                    ENGINE_MEM_SITE));
    // The capacity bounds the entries listed, before filtering and merging, so fewer words than
    // that may come out. A failed allocation takes the same path as a failed listing.
    const int32_t found = entries != nullptr ? platform::listInterfaces(socket, entries, capacity) : -1;
    int32_t result = -1;
    if (found < 0) {
        logSystemError("The network interfaces cannot be listed", platform::socketError());
    } else {
        result = broadcastAddressesOf(entries, found, out, capacity);
    }
    memFree(entries, kMemInterfaceLists);
    platform::closeSocket(socket);
    return result;
}

const char16_t* systemErrorText(int32_t code) {
    // The next call on the same thread overwrites this buffer, so a returned pointer must be used
    // or copied before then.
    thread_local char16_t buffer[kSystemErrorUnits];
    char bytes[kSystemErrorUnits];
    const char* message = platform::systemErrorMessage(code, bytes, sizeof bytes);
    if (message == nullptr) message = "";
    const size_t length = std::strlen(message);
    // One line: line ends become blanks.
    int32_t count = 0;
    uint16_t* target = reinterpret_cast<uint16_t*>(buffer);
    // At most 1023 bytes are converted. UTF-8 never yields more UTF-16 units than it has bytes, so
    // the result and its terminator fit in 1024 units. A failed conversion gives an empty text.
    if (!utf8ToUtf16Count(message, static_cast<int32_t>(length < kSystemErrorUnits - 1 ? length : kSystemErrorUnits - 1),
                          target, &count)) {
        count = 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (buffer[i] == u'\r' || buffer[i] == u'\n') buffer[i] = u' ';
    }
    buffer[count] = u'\0';
    return buffer;
}

StdString wideToUtf8(const char16_t* text) {
    StdString result;
    if (text == nullptr) return result;
    size_t length = 0;
    while (text[length] != u'\0') ++length;
    // Three bytes per unit bound every character (a pair of units is four bytes).
    result.resize(length * 3);
    const auto* source = reinterpret_cast<const uint16_t*>(text);
    auto* start = reinterpret_cast<uint8_t*>(result.data());
    uint8_t* target = start;
    encodeUtf16ToUtf8(&source, source + length, &target, start + result.size(), true);
    // The string was sized for the worst case and is now cut to the bytes written: a single unit
    // for "é" reserves three bytes and uses two.
    result.resize(static_cast<size_t>(target - start));
    return result;
}

}  // namespace engine::net
