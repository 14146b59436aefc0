// Addresses from outside: host texts for numeric resolution and raw address
// records for their text forms.
//
// Input: byte 0 picks the family (even IPv4, odd IPv6); the rest is both a
// host text (up to its first NUL) and a raw address record.
//
// Checks: a resolved address is no longer than the buffer says and reads back
// as text; a raw record either gives a port in 0..65535 with its host, or -1
// and the placeholder text, never a crash or a read past its length.
//
// Seeds: the records resolveNumericAddress writes for IPv4, IPv6 and
// IPv4-mapped hosts, and host texts.

#include <cstring>
#include <string>
#include <vector>

#include "net/sockets/Sockets.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

#define FUZZ_CHECK(condition) \
    if (!(condition)) engine::fuzz::failCheck(#condition, __FILE__, __LINE__)

std::vector<uint8_t> resolvedRecord(const char* host, int32_t family) {
    std::vector<uint8_t> record(platform::kMaxSocketAddress + 1);
    net::NumericAddressRequest request;
    request.host = host;
    request.port = 4242;
    request.buffer = record.data() + 1;
    request.bufferSize = platform::kMaxSocketAddress;
    request.family = family;
    const int32_t length = net::resolveNumericAddress(request);
    record.resize(length > 0 ? static_cast<size_t>(length) + 1 : 1);
    record[0] = family == net::kAddressFamilyIpv6 ? 1 : 0;
    return record;
}

}  // namespace

void writeFuzzSeeds() {
    const std::vector<uint8_t> v4 = resolvedRecord("10.0.0.1", net::kAddressFamilyIpv4);
    engine::fuzz::addSeed("ipv4-record", v4.data(), v4.size());
    const std::vector<uint8_t> v6 = resolvedRecord("fe80::1:2", net::kAddressFamilyIpv6);
    engine::fuzz::addSeed("ipv6-record", v6.data(), v6.size());
    const std::vector<uint8_t> mapped = resolvedRecord("192.168.1.10", net::kAddressFamilyIpv6);
    engine::fuzz::addSeed("mapped-record", mapped.data(), mapped.size());
    engine::fuzz::addSeed("host-v4", std::string_view("\x00" "127.0.0.1", 10));
    engine::fuzz::addSeed("host-v6", std::string_view("\x01" "::ffff:1.2.3.4", 15));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int32_t family = (data[0] & 1) != 0 ? net::kAddressFamilyIpv6 : net::kAddressFamilyIpv4;
    const std::string host(reinterpret_cast<const char*>(data + 1), strnlen(reinterpret_cast<const char*>(data + 1), size - 1));
    uint8_t buffer[platform::kMaxSocketAddress];
    net::NumericAddressRequest request;
    request.host = host.c_str();
    request.port = 80;
    request.buffer = buffer;
    request.bufferSize = sizeof buffer;
    request.family = family;
    const int32_t length = net::resolveNumericAddress(request);
    if (length > 0) {
        FUZZ_CHECK(static_cast<size_t>(length) <= sizeof buffer);
        FUZZ_CHECK(net::addressToText(buffer, length) != StdString(net::kUnreadableAddressText));
    }

    // The record exactly as long as the input says, so that a read past it is seen.
    std::vector<uint8_t> record(data + 1, data + size);
    char text[96];
    int32_t port = 7;
    const int32_t got = net::addressToHostAndPort(record.empty() ? nullptr : record.data(),
                                                  static_cast<int32_t>(record.size()), text, sizeof text, &port);
    FUZZ_CHECK(got == port);
    FUZZ_CHECK(got == -1 || (got >= 0 && got <= 65535 && strnlen(text, sizeof text) < sizeof text));
    const StdString shown = net::addressToText(record.empty() ? nullptr : record.data(),
                                               static_cast<int32_t>(record.size()));
    FUZZ_CHECK((got == -1) == (shown == StdString(net::kUnreadableAddressText)));
    return 0;
}
