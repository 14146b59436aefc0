/*
 * Exercises the UDP socket layer against real sockets and fixed tables: broadcast address
 * derivation, binding, numeric address conversion, handle ownership and error reporting. Several
 * tests first put a marker value in an output variable, so they can tell a written result from one
 * left alone. Sockets are either closed by hand or given to a UdpSocket, whose destructor closes
 * what it owns. The error tests rely on the system's last socket error, so it has to be set or
 * produced directly before the call that reads it.
 */
#include "net/sockets/Sockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Network byte order, as the interface entries and the broadcast results hold it. Text that does
// not parse yields 0.
uint32_t word(const char* dotted) {
    in_addr address{};
    inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

// The inverse of word(). INET_ADDRSTRLEN leaves room for the longest dotted text and its
// terminator.
std::string dotted(uint32_t raw) {
    in_addr address{};
    address.s_addr = raw;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// An interface needs both flags to count. The "down" and "no broadcast" rows each drop one of them
// and expect an empty result.
constexpr uint32_t kUsable = platform::kInterfaceUp | platform::kInterfaceBroadcast;

TEST(BroadcastAddressTest, EachUsableInterfaceGivesItsDirectedBroadcastOnce) {
    using platform::InterfaceEntry;
    struct Row {
        const char* name;
        std::vector<InterfaceEntry> entries;
        std::vector<std::string> expected;
    } rows[] = {
        {"one /24", {{word("192.168.1.10"), word("255.255.255.0"), kUsable}}, {"192.168.1.255"}},
        {"loopback", {{word("127.0.0.1"), word("255.0.0.0"), kUsable | platform::kInterfaceLoopback}}, {}},
        {"down", {{word("10.1.2.3"), word("255.255.0.0"), platform::kInterfaceBroadcast}}, {}},
        {"no broadcast", {{word("10.1.2.3"), word("255.255.0.0"), platform::kInterfaceUp}}, {}},
        {"one subnet twice",
         {{word("192.168.1.10"), word("255.255.255.0"), kUsable}, {word("192.168.1.77"), word("255.255.255.0"), kUsable}},
         {"192.168.1.255"}},
        {"a /16 and a /30",
         {{word("172.16.5.9"), word("255.255.0.0"), kUsable}, {word("10.0.0.5"), word("255.255.255.252"), kUsable}},
         // Ascending by the raw word (network order in memory): 10.0.0.7 is 0x0700000a.
         {"10.0.0.7", "172.16.255.255"}},
        {"none", {}, {}},
    };
    for (const Row& row : rows) {
        uint32_t out[8] = {};
        const int32_t count =
            net::broadcastAddressesOf(row.entries.data(), static_cast<int32_t>(row.entries.size()), out, 8);
        std::vector<std::string> got;
        for (int32_t i = 0; i < count; ++i) got.push_back(dotted(out[i]));
        EXPECT_EQ(got, row.expected) << row.name;
    }
    // At most the capacity is written.
    const platform::InterfaceEntry two[] = {{word("10.0.0.1"), word("255.0.0.0"), kUsable},
                                            {word("11.0.0.1"), word("255.0.0.0"), kUsable}};
    uint32_t one[1] = {};
    EXPECT_EQ(net::broadcastAddressesOf(two, 2, one, 1), 1);
}

// Uses the machine's real interfaces, so it checks properties rather than exact addresses, and an
// empty list passes.
TEST(BroadcastAddressTest, TheMachinesListNamesNoLoopbackAddress) {
    uint32_t out[64];
    const int32_t count = net::enumerateBroadcastAddresses(out, 64);
    ASSERT_GE(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        // rfind with start position 0 finds a match only at the beginning of the text, so a result
        // of 0 means the address starts with "127.".
        EXPECT_NE(dotted(out[i]).rfind("127.", 0), 0u) << dotted(out[i]);
        if (i > 0) {
            EXPECT_LT(out[i - 1], out[i]) << "ascending, no duplicates";
        }
    }
    EXPECT_EQ(net::enumerateBroadcastAddresses(out, 0), 0);
}

TEST(BoundSocketTest, TheWildcardGivesADualStackSocket) {
    int32_t family = -7;
    // A null host asks for the wildcard address and port 0 lets the system pick a free port, so
    // the test cannot clash with one already in use.
    const net::SocketDescriptor socket = net::createBoundUdpSocket(nullptr, 0, &family);
    ASSERT_NE(socket, net::kInvalidSocket);
    EXPECT_EQ(family, net::kAddressFamilyIpv6);
    // Starts at 1 so that the 0 checked below must have come from getsockopt.
    int v6only = 1;
    socklen_t length = sizeof v6only;
    ASSERT_EQ(::getsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &length), 0);
    EXPECT_EQ(v6only, 0) << "it serves IPv4 too";
    EXPECT_NE(::fcntl(socket, F_GETFD) & FD_CLOEXEC, 0) << "children do not inherit it";
    const uint16_t port = net::localPort(socket);
    EXPECT_NE(port, 0);
    // 0xFFFF is what localPort answers for an invalid socket, so it must not show up for a bound
    // one.
    EXPECT_NE(port, 0xFFFF);

    // An IPv4 datagram reaches it through the mapped address.
    net::UdpSocket sender;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // localPort gives the port in host order, so it has to be converted before it goes into the
    // address.
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(sender.sendTo("ping", 4, &target, sizeof target), 4);
    // The receiver takes over the descriptor and closes it when it goes out of scope, so this test
    // must not call close itself.
    net::UdpSocket receiver(socket);
    EXPECT_TRUE(receiver.ownsHandle());
    char buffer[16] = {};
    sockaddr_storage from{};
    // Goes in as the size of the buffer and comes back as the length of the sender's address,
    // which addressToText needs.
    int32_t fromLength = sizeof from;
    int32_t got = -1;
    // An adopted socket is non-blocking, so a receive before the datagram arrives returns -1. The
    // loop tries up to 200 times with 5 ms pauses, about one second in all, before the checks
    // below fail.
    for (int i = 0; i < 200 && got < 0; ++i) {
        got = receiver.receiveFrom(buffer, sizeof buffer, &from, &fromLength);
        if (got < 0) usleep(5000);
    }
    EXPECT_EQ(got, 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    // The sender's port is chosen by the system, so only the part of the text before it is
    // compared.
    EXPECT_EQ(net::addressToText(&from, fromLength).rfind("::ffff:127.0.0.1:", 0), 0u)
        << net::addressToText(&from, fromLength).c_str();
}

TEST(BoundSocketTest, AnIpv4HostBindsAnIpv4SocketAndANameThatDoesNotResolveFails) {
    int32_t family = -7;
    const net::SocketDescriptor socket = net::createBoundUdpSocket("127.0.0.1", 0, &family);
    ASSERT_NE(socket, net::kInvalidSocket);
    EXPECT_EQ(family, net::kAddressFamilyIpv4);
    ::close(socket);
    // Put back to the marker, since the successful call above has changed it. The ".invalid"
    // ending is reserved and does not resolve.
    family = -7;
    EXPECT_EQ(net::createBoundUdpSocket("no-such-host.invalid", 0, &family), net::kInvalidSocket);
    EXPECT_EQ(family, -7) << "not written on failure";
}

// "localhost" fails because names are not looked up. An IPv4 host asked for as IPv6 comes back in
// ::ffff: form, but "::1" cannot be turned into IPv4. The text form puts the port after a colon
// without brackets, so "fe80::1:2" with port 4242 reads "fe80::1:2:4242".
TEST(NumericAddressTest, OnlyNumericHostsResolveAndIpv4BecomesMappedForIpv6) {
    struct Row {
        const char* host;
        int32_t family;
        const char* text;  // null: fails
    } rows[] = {
        {"10.0.0.1", net::kAddressFamilyIpv4, "10.0.0.1:4242"},
        {"10.0.0.1", net::kAddressFamilyIpv6, "::ffff:10.0.0.1:4242"},
        {"::1", net::kAddressFamilyIpv6, "::1:4242"},
        {"fe80::1:2", net::kAddressFamilyIpv6, "fe80::1:2:4242"},
        {"localhost", net::kAddressFamilyIpv4, nullptr},
        {"localhost", net::kAddressFamilyIpv6, nullptr},
        {"::1", net::kAddressFamilyIpv4, nullptr},
        {"10.0.0.1", 7, nullptr},
        {"", net::kAddressFamilyIpv4, nullptr},
    };
    for (const Row& row : rows) {
        sockaddr_storage storage;
        // Filled with nonzero bytes so that the zeros checked after the address can only come from
        // the call.
        std::memset(&storage, 0xAB, sizeof storage);
        net::NumericAddressRequest request;
        request.host = row.host;
        request.port = 4242;
        request.buffer = &storage;
        request.bufferSize = sizeof storage;
        request.family = row.family;
        const int32_t length = net::resolveNumericAddress(request);
        if (row.text == nullptr) {
            EXPECT_EQ(length, -1) << row.host << " family " << row.family;
            continue;
        }
        ASSERT_GT(length, 0) << row.host;
        EXPECT_EQ(std::string(net::addressToText(&storage, length).c_str()), row.text);
        // The rest of the buffer was zeroed before the copy.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&storage);
        for (size_t i = static_cast<size_t>(length); i < sizeof storage; ++i) ASSERT_EQ(bytes[i], 0) << row.host;
    }
    // A small buffer takes only what fits.
    uint8_t small[4];
    // The result is the full size of a sockaddr_in although just four bytes fit, so a caller has
    // to compare it with its buffer size to notice a cut. The request leaves the family at its
    // default, which must give an IPv4 address here.
    std::memset(small, 0xAB, sizeof small);
    net::NumericAddressRequest request;
    request.host = "10.0.0.1";
    request.buffer = small;
    request.bufferSize = sizeof small;
    EXPECT_EQ(net::resolveNumericAddress(request), static_cast<int32_t>(sizeof(sockaddr_in)));
    EXPECT_EQ(small[0], AF_INET & 0xFF);
}

// The port is both returned and stored through the pointer, and both become -1 on failure. Three
// kinds of bad input are covered: an unknown family, a length too short for the address, and a
// null pointer.
TEST(AddressTextTest, AMalformedAddressGivesPortMinusOneAndThePlaceholder) {
    char host[64] = "untouched";
    int32_t port = 5;
    sockaddr_in good{};
    good.sin_family = AF_INET;
    good.sin_port = htons(8080);
    good.sin_addr.s_addr = htonl(0x0A000001);
    EXPECT_EQ(net::addressToHostAndPort(&good, sizeof good, host, sizeof host, &port), 8080);
    EXPECT_EQ(port, 8080);
    EXPECT_STREQ(host, "10.0.0.1");

    sockaddr_in bad = good;
    bad.sin_family = 12345;
    // Moved away from 8080 so that the -1 must have been written by the failing call.
    port = 5;
    EXPECT_EQ(net::addressToHostAndPort(&bad, sizeof bad, host, sizeof host, &port), -1);
    EXPECT_EQ(port, -1);
    EXPECT_EQ(net::addressToHostAndPort(&good, 3, host, sizeof host, &port), -1) << "too short";
    EXPECT_EQ(net::addressToHostAndPort(nullptr, 0, host, sizeof host, &port), -1);
    EXPECT_EQ(net::addressToText(&bad, sizeof bad), StdString(net::kUnreadableAddressText));
}

TEST(UdpSocketTest, AnAdoptedInvalidHandleClosesNothingAndAnAdoptedOneIsOwned) {
    // dup hands out the lowest free number, so closing it at once makes the same number come up
    // again, provided nothing else in the process opens or closes descriptors in between.
    const int probe = ::dup(0);  // the next descriptor the system hands out
    ::close(probe);
    {
        ReportCapture capture;
        net::UdpSocket adopted(net::kInvalidSocket);
        EXPECT_FALSE(adopted.ownsHandle());
        EXPECT_EQ(adopted.addressFamily(), 0);
    }
    // Had the destructor closed "descriptor -1" or anything else, a fresh one would differ.
    const int again = ::dup(0);
    EXPECT_EQ(again, probe);
    ::close(again);

    const int raw = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(raw, 0);
    {
        net::UdpSocket adopted(raw);
        EXPECT_TRUE(adopted.ownsHandle());
        EXPECT_NE(::fcntl(raw, F_GETFL) & O_NONBLOCK, 0) << "switched to non-blocking";
        EXPECT_TRUE(adopted.enableBroadcast());
        char buffer[4];
        int32_t length = 0;
        // Nothing has been sent to this socket, so the receive returns at once with the
        // would-block error. On a blocking socket this line would hang.
        EXPECT_EQ(adopted.receiveFrom(buffer, sizeof buffer, nullptr, &length), -1);
        // Reads the error that receiveFrom has just left behind, so no other system call should be
        // put between the two.
        EXPECT_FALSE(net::checkSocketResult(-1, "receive", platform::socketWouldBlockError(), 0))
            << "the expected error is silent";
    }
    // Asked after the inner scope has ended and before another descriptor is opened. Otherwise the
    // number could have been reused and would look open.
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << "the owned handle was closed";

    net::UdpSocket created;
    EXPECT_TRUE(created.ownsHandle());
    EXPECT_EQ(created.addressFamily(), net::kAddressFamilyIpv4);
    EXPECT_EQ(net::localPort(net::kInvalidSocket), 0xFFFF);
}

// A result of 0 or more is a success even with a stale EBADF pending, and it clears that error. A
// failure counts unless its code equals the expected one. With a null context it is still returned
// as a failure, but no report is made.
TEST(SocketResultTest, FailuresAreReportedWithTheSystemsTextUnlessExpected) {
    struct Row {
        int32_t result;
        int32_t error;
        int32_t expected;
        const char* context;
        bool failed;
        bool reported;
    } rows[] = {
        {0, EBADF, 0, "ctx", false, false},
        {12, EBADF, 0, "ctx", false, false},
        {-1, EWOULDBLOCK, EWOULDBLOCK, "ctx", false, false},
        {-1, EBADF, EWOULDBLOCK, "sending", true, true},
        {-1, EBADF, EWOULDBLOCK, nullptr, true, false},
    };
    for (const Row& row : rows) {
        ReportCapture capture;
        // The error must be planted after the capture is built and right before the check, because
        // checkSocketResult takes the code from there.
        platform::setSocketError(row.error);
        EXPECT_EQ(net::checkSocketResult(row.result, row.context, row.expected, 0), row.failed) << row.result;
        EXPECT_EQ(capture.contains("sending: Bad file descriptor"), row.reported) << row.result;
        if (row.result >= 0) {
            EXPECT_EQ(platform::socketError(), 0) << "reset on success";
        }
    }
}

TEST(SystemErrorTextTest, TheTextIsOneLineOfUtf16PerThread) {
    const char16_t* text = net::systemErrorText(EBADF);
    EXPECT_EQ(net::wideToUtf8(text), StdString("Bad file descriptor"));
    EXPECT_EQ(net::wideToUtf8(nullptr), StdString());
    // Covers the four UTF-8 lengths: 'A' takes one byte, 0x00E9 two, 0x20AC three, and the
    // surrogate pair 0xD83D 0xDE00 joins into one code point of four bytes. Converting each half
    // of the pair by itself would give six bytes instead.
    const char16_t sample[] = {u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0};
    EXPECT_EQ(net::wideToUtf8(sample), StdString("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    EXPECT_FALSE(net::wideToUtf8(net::systemErrorText(123456)).empty()) << "unknown codes still have a text";
}

}  // namespace
}  // namespace engine::test
