#include "net/sockets/AddressHelpers.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/log/Report.h"
#include "platform/NetworkHelpers.h"

namespace engine::net {

namespace {

std::atomic<AddressRecordQuery> gQuery{&platform::queryFirstAddressRecord};

void logLine(const char* text) { reportError(text, 0, __FILE__, __LINE__, kReportLogMessage, 0); }

std::string dotted(uint32_t raw) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&raw);
    char text[kAddressTextSize];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

bool isPrivate(uint32_t raw) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&raw);
    return b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168) ||
           (b[0] == 169 && b[1] == 254) || b[0] == 127;
}

}  // namespace

int32_t getLocalAddresses(char (*entries)[kAddressTextSize]) {
    std::memset(entries, 0, sizeof(char) * kMaxLocalAddresses * kAddressTextSize);
    uint32_t raw[64];
    int32_t error = 0;
    const int32_t found = platform::listIpv4Addresses(raw, 64, &error);
    if (found < 0) {
        char text[160];
        std::snprintf(text, sizeof text, "interface addresses: the system gave none (%s)", std::strerror(error));
        logLine(text);
        return 0;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < found && kept < kMaxLocalAddresses; ++i) {
        const std::string text = dotted(raw[i]);
        if (text == kSkippedLocalAddressText) continue;
        std::memcpy(entries[kept++], text.c_str(), text.size() + 1);
    }
    return kept;
}

bool hasPublicAddress(const uint32_t* addresses, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (!isPrivate(addresses[i])) return true;
    }
    return false;
}

bool hasPublicAddress() {
    char entries[kMaxLocalAddresses][kAddressTextSize];
    const int32_t count = getLocalAddresses(entries);
    uint32_t raw[kMaxLocalAddresses];
    int32_t parsed = 0;
    for (int32_t i = 0; i < count; ++i) {
        SystemAddress address;
        if (address.setBinaryAddress(entries[i])) raw[parsed++] = address.binaryAddress;
    }
    return hasPublicAddress(raw, parsed);
}

std::string getOwnAddressByConnect(const char* target) {
    SystemAddress address;
    if (target == nullptr || !address.setBinaryAddress(target)) {
        logLine("own address: the route target is not an IPv4 address");
        return kNoOwnAddressText;
    }
    uint32_t local = 0;
    int32_t error = 0;
    if (!platform::localAddressForRoute(address.binaryAddress, 80, &local, &error)) {
        char text[160];
        std::snprintf(text, sizeof text, "own address: no route to %s (%s)", target, std::strerror(error));
        logLine(text);
        return kNoOwnAddressText;
    }
    return dotted(local);
}

void setAddressRecordQuery(AddressRecordQuery query) {
    gQuery.store(query != nullptr ? query : &platform::queryFirstAddressRecord);
}

std::string resolveHostName(const char* name) {
    if (name == nullptr || name[0] == '\0' || isReservedInvalidName(name)) return std::string();
    std::string current = name;
    const AddressRecordQuery query = gQuery.load();
    platform::DnsAnswer answer;
    for (int32_t aliases = 0;; ++aliases) {
        const int32_t code = query(current.c_str(), &answer);
        if (code != 0) {
            char text[1200];
            std::snprintf(text, sizeof text, "resolving '%s': the resolver answered error %d", current.c_str(), code);
            logLine(text);
            return std::string();
        }
        if (answer.type == platform::kDnsRecordAddress) return dotted(answer.ipv4);
        if (aliases == kMaxAliases) {
            char text[1200];
            std::snprintf(text, sizeof text, "resolving '%s': more than %d aliases, given up at '%s'", name, kMaxAliases,
                          answer.alias);
            logLine(text);
            return std::string();
        }
        answer.alias[sizeof answer.alias - 1] = '\0';
        current = answer.alias;
    }
}

void setAddressFromHost(SystemAddress& address, const char* host, const char* errorMessage) {
    if (address.binaryAddress != 0 && address.binaryAddress != kNoSystemAddress.binaryAddress) return;
    std::string text = resolveHostName(host);
    if (text.empty()) text = domainNameToIp(host);
    if (text.empty() || !address.setBinaryAddress(text.c_str())) {
        reportError(errorMessage != nullptr ? errorMessage : "a host name did not resolve", 0, __FILE__, __LINE__,
                    kReportError, 0);
    }
}

}  // namespace engine::net
