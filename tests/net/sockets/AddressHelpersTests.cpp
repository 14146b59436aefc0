/*
 * Checks address classification, host name resolution, own-address lookup and ping requests, using
 * a mix of fixed tables and the machine's real loopback. Name lookups go through aliasChain, a
 * resolver installed with setAddressRecordQuery. That hook is shared state, so the tests that set
 * it also clear it before they end. ReportCapture counts the log lines a call produces, which lets
 * a test tell a quiet success from a reported failure. The ping tests adapt to whether the system
 * grants ICMP sockets.
 */
#include "net/sockets/AddressHelpers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/sockets/PingRequest.h"
#include "platform/NetworkHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Gives the address as s_addr holds it, in network byte order. The parse result is not looked at:
// text that does not parse leaves the zeroed struct, so a typo in a row turns into 0.0.0.0.
uint32_t word(const char* dotted) {
    in_addr address{};
    inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

TEST(HasPublicAddressTest, AnyEntryOutsideThePrivateRangesIsPublic) {
    struct Row {
        const char* name;
        std::vector<const char*> addresses;
        bool expected;
    };
    const Row rows[] = {
        {"none", {}, false},
        {"a public address before a private one", {"8.8.8.8", "192.168.1.5"}, true},
        {"a private address before a public one", {"192.168.1.5", "8.8.8.8"}, true},
        {"all private", {"10.1.1.1", "172.20.0.1", "192.168.0.1", "169.254.3.3", "127.0.0.1"}, false},
        {"10.0.0.0 itself", {"10.0.0.0"}, false},
        {"10.255.255.255", {"10.255.255.255"}, false},
        {"127.0.0.2", {"127.0.0.2"}, false},
        {"172.16.0.0 and 172.31.255.255", {"172.16.0.0", "172.31.255.255"}, false},
        {"172.15.255.255", {"172.15.255.255"}, true},
        {"172.32.0.0", {"172.32.0.0"}, true},
        {"192.169.0.0", {"192.169.0.0"}, true},
        {"169.253.255.255", {"169.253.255.255"}, true},
        {"11.0.0.0", {"11.0.0.0"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint32_t> raw;
        for (const char* text : row.addresses) raw.push_back(word(text));
        // In the "none" row the vector is empty and data() may be null, so a count of 0 must be
        // enough to get false.
        EXPECT_EQ(net::hasPublicAddress(raw.data(), static_cast<int32_t>(raw.size())), row.expected);
    }
}

// A resolver of the test's own: "aliasN" answers with "alias(N-1)", "alias0" with an address.
int32_t aliasChain(const char* name, platform::DnsAnswer* out) {
    *out = platform::DnsAnswer{};
    int depth = 0;
    // sscanf returns 1 only when a number follows "alias". Names such as "nothing" or
    // "no.such.host.invalid" therefore get a nonzero code, which stands for failure here.
    if (std::sscanf(name, "alias%d", &depth) != 1) return 3;  // no such name
    if (depth == 0) {
        out->type = platform::kDnsRecordAddress;
        out->ipv4 = word("203.0.113.7");
        return 0;
    }
    out->type = platform::kDnsRecordAlias;
    // Steps one link down the chain: "alias2" answers "alias1", then "alias0", whose answer is the
    // address.
    std::snprintf(out->alias, sizeof out->alias, "alias%d", depth - 1);
    return 0;
}

// "alias8" needs eight alias answers before the address and still resolves. "alias9" needs nine,
// which is past the limit, and gives empty text with one log line, just like a name the resolver
// does not know.
TEST(ResolveHostNameTest, AliasesAreFollowedUpToTheLimit) {
    struct Row {
        const char* name;
        const char* expected;
        size_t logLines;
    };
    const Row rows[] = {
        {"alias0", "203.0.113.7", 0},
        {"alias1", "203.0.113.7", 0},
        {"alias8", "203.0.113.7", 0},
        {"alias9", "", 1},
        {"nothing", "", 1},
    };
    net::setAddressRecordQuery(&aliasChain);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row keeps the count to that row's lines alone.
        ReportCapture capture;
        EXPECT_EQ(net::resolveHostName(row.name), row.expected);
        EXPECT_EQ(capture.count(), row.logLines);
    }
    // The hook outlives the test, so leaving it set would send later lookups through aliasChain.
    // The loop uses EXPECT rather than ASSERT, so a failed row still reaches this line.
    net::setAddressRecordQuery(nullptr);
}

TEST(SetAddressFromHostTest, AnAddressAlreadySetIsKeptAndAFailureIsReported) {
    net::setAddressRecordQuery(&aliasChain);
    ReportCapture capture;
    net::SystemAddress set;
    set.setBinaryAddress("10.0.0.9");
    net::setAddressFromHost(set, "alias0", "no host");
    EXPECT_EQ(set.toString(false), "10.0.0.9");
    EXPECT_EQ(capture.count(), 0u);

    net::SystemAddress empty;
    net::setAddressFromHost(empty, "alias2", "no host");
    EXPECT_EQ(empty.toString(false), "203.0.113.7");

    net::SystemAddress failed;
    net::setAddressFromHost(failed, "no.such.host.invalid", "the master server host did not resolve");
    EXPECT_TRUE(capture.contains("the master server host did not resolve"));
    net::setAddressRecordQuery(nullptr);
}

TEST(OwnAddressTest, ARouteToLoopbackComesFromLoopback) {
    EXPECT_EQ(net::getOwnAddressByConnect("127.0.0.1"), "127.0.0.1");
    // Created after the successful lookup, so the count of 1 belongs to the unparsable text alone.
    ReportCapture capture;
    EXPECT_EQ(net::getOwnAddressByConnect("not an address"), net::kNoOwnAddressText);
    EXPECT_EQ(capture.count(), 1u);
}

TEST(LocalAddressesTest, LoopbackIsLeftOutAndEveryEntryIsDottedText) {
    // Left uninitialised on purpose of the last check: the unused entries can only be empty
    // strings if getLocalAddresses wrote them.
    char entries[net::kMaxLocalAddresses][net::kAddressTextSize];
    const int32_t count = net::getLocalAddresses(entries);
    // Zero is allowed, since a machine may have no interface besides loopback. A negative count
    // has to stop the test because the loops below index with it.
    ASSERT_GE(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_STRNE(entries[i], "127.0.0.1");
        in_addr parsed{};
        EXPECT_EQ(inet_pton(AF_INET, entries[i], &parsed), 1) << entries[i];
    }
    for (int32_t i = count; i < net::kMaxLocalAddresses; ++i) EXPECT_EQ(entries[i][0], '\0');
}

// Probes by opening the same kind of socket a ping needs and closing it at once. When the system
// refuses, the errno text goes to why for the skip message.
bool icmpSocketsAllowed(std::string* why) {
    const int handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (handle < 0) {
        *why = std::strerror(errno);
        return false;
    }
    close(handle);
    return true;
}

TEST(PingRequestTest, APingToLoopbackIsDoneWithATime) {
    std::string why;
    if (!icmpSocketsAllowed(&why)) GTEST_SKIP() << "this system refuses unprivileged ICMP sockets: " << why;
    auto* request = new net::PingRequest("127.0.0.1");
    request->addRef();  // the thread's
    // Runs the thread's function directly on the test's thread, so the outcome is settled when it
    // returns and no waiting is needed. The test's own reference keeps the request alive for the
    // checks until release().
    net::pingThreadMain(request);
    EXPECT_TRUE(request->isDone());
    EXPECT_GE(request->getTime(), 0);
    EXPECT_EQ(request->getHost(), "127.0.0.1");
    request->release();
}

// Runs exactly where the loopback ping test skips, so one of the two applies on a given system. A
// time of -1 marks a request that has no result.
TEST(PingRequestTest, ARefusedIcmpSocketLeavesTheRequestUndoneWithALogLine) {
    std::string why;
    if (icmpSocketsAllowed(&why)) GTEST_SKIP() << "this system allows unprivileged ICMP sockets";
    ReportCapture capture;
    auto* request = new net::PingRequest("127.0.0.1");
    request->addRef();
    net::pingThreadMain(request);
    EXPECT_FALSE(request->isDone());
    EXPECT_EQ(request->getTime(), -1);
    EXPECT_TRUE(capture.contains("refuses an ICMP socket"));
    request->release();
}

// There is no skip here: the single log line and the undone state are expected whether or not the
// system allows ICMP sockets.
TEST(PingRequestTest, ANameThatIsNoAddressStaysUndone) {
    ReportCapture capture;
    auto* request = new net::PingRequest("not-an-address");
    request->addRef();
    net::pingThreadMain(request);
    EXPECT_FALSE(request->isDone());
    EXPECT_EQ(request->getTime(), -1);
    EXPECT_EQ(capture.count(), 1u);
    request->release();
}

}  // namespace
}  // namespace engine::test
