// Packets handed to the host directory client, from its directory server or
// from a stranger.
//
// Input: packets, each a byte for the sender (odd: the directory, even: a
// stranger), a 16-bit length and that many bytes, until the input ends (at
// most 16).
//
// Checks: nothing crashes or reads outside a packet; every host of the list
// has a port and addresses of at most 16 characters; a stranger changes
// neither the row id nor the directory address.
//
// Seeds: the fake directory's replies (tables with good, short and bad rows),
// row ids, redirects and notices.

#include <cstring>
#include <string>
#include <vector>

#include "net/peer/BitStream.h"
#include "net/reach/HostDirectoryClient.h"
#include "net/session/NetSessionManager.h"
#include "net/support/FakeHostDirectory.h"
#include "support/FuzzSeeds.h"

using namespace engine;

// Feeds a host directory client a run of framed packets and checks its host list, row id and
// directory address as it goes. One client and one session manager live for the whole input, so
// what an early packet changes is still in force for later ones. The seeds use the framing the
// target takes apart, so the writes in the seed builder and the takes in the loop must change
// together.
#define FUZZ_CHECK(condition) \
    if (!(condition)) engine::fuzz::failCheck(#condition, __FILE__, __LINE__)

namespace {

// The stranger uses 40202 on the same loopback address, so the port alone tells the two senders
// apart.
constexpr uint16_t kDirectoryPort = 40201;

net::SystemAddress loopback(uint16_t port) {
    net::SystemAddress address;
    address.setBinaryAddress("127.0.0.1");
    address.port = port;
    return address;
}

void ignoreMessage(const MessageDescriptor&, bool, int32_t) {}

std::string bytesOf(const net::BitStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetNumberOfBytesUsed());
}

struct Seed {
    fuzz::SeedBytes bytes;
    // Returns the seed so that calls can be chained. The length is cast to 16 bits while the whole
    // of data is appended, so data must stay below 65536 bytes or later packets would be read from
    // the wrong place.
    Seed& packet(uint8_t sender, const std::string& data) {
        bytes.u8(sender).u16(static_cast<uint16_t>(data.size())).bytes(data);
        return *this;
    }
};

}  // namespace

void writeFuzzSeeds() {
    test::FakeHostDirectory::Row host;
    host.rowId = 3;
    host.owner = loopback(25000);
    host.cells[net::HostDirectoryClient::kColumnNames[0]] = {net::DatabaseCellKind::numeric, 1, {}};
    host.cells[net::HostDirectoryClient::kColumnNames[1]] = {net::DatabaseCellKind::text, 0, "Arena"};
    host.cells[net::HostDirectoryClient::kColumnNames[2]] = {net::DatabaseCellKind::numeric, 3, {}};
    host.cells[net::HostDirectoryClient::kColumnNames[3]] = {net::DatabaseCellKind::numeric, 9, {}};
    host.cells[net::HostDirectoryClient::kColumnNames[4]] = {net::DatabaseCellKind::numeric, 0, {}};
    // Two texts start at offsets 0 and 16. Their 8 and 12 characters are copied without a
    // terminator, so the zeros behind them end the texts, and the last 16 bytes stay zero.
    std::string block(48, '\0');
    std::memcpy(&block[0], "10.0.0.7", 8);
    std::memcpy(&block[16], "192.168.1.20", 12);
    host.cells[net::HostDirectoryClient::kColumnNames[5]] = {net::DatabaseCellKind::binary, 0, block};
    host.cells[net::HostDirectoryClient::kColumnNames[6]] = {net::DatabaseCellKind::numeric, 25000, {}};
    host.cells[net::HostDirectoryClient::kColumnNames[7]] = {net::DatabaseCellKind::text, 0, "come in"};
    test::FakeHostDirectory::Row oddBlock = host;
    oddBlock.rowId = 4;
    // Twenty bytes keep the first address and cut the second after four characters, "192.".
    oddBlock.cells[net::HostDirectoryClient::kColumnNames[5]].bytes.resize(20);
    test::FakeHostDirectory::Row noPort = host;
    noPort.rowId = 5;
    // Without this cell the row gives no port, which aims at the check that a listed host's port
    // is not zero.
    noPort.cells.erase(net::HostDirectoryClient::kColumnNames[6]);

    net::BitStream s;
    net::HostDirectoryClient::writeQueryReply(s, test::FakeHostDirectory::replyTable({host, oddBlock, noPort}));
    const std::string reply = bytesOf(s);
    // The reply is already copied out; without the reset the next message would be appended to it.
    s.Reset();
    net::HostDirectoryClient::writeQueryReply(s, test::FakeHostDirectory::replyTable({}));
    const std::string emptyReply = bytesOf(s);
    s.Reset();
    net::HostDirectoryClient::writeRowId(s, 7);
    const std::string rowId = bytesOf(s);
    s.Reset();
    net::HostDirectoryClient::writeRedirect(s, loopback(kDirectoryPort), loopback(50005));
    const std::string redirect = bytesOf(s);
    s.Reset();
    net::HostDirectoryClient::writeNotice(s, "maintenance at noon");
    const std::string notice = bytesOf(s);

    fuzz::addSeed("reply", Seed().packet(1, reply).packet(1, emptyReply).bytes.str());
    fuzz::addSeed("reply-from-stranger", Seed().packet(0, reply).bytes.str());
    fuzz::addSeed("row-id-notice", Seed().packet(1, rowId).packet(1, notice).packet(0, rowId).bytes.str());
    fuzz::addSeed("redirect", Seed().packet(1, redirect).packet(1, reply).bytes.str());
    fuzz::addSeed("library-ids", Seed()
                                     .packet(1, {char(net::kIdConnectionAccepted)})
                                     .packet(1, {char(net::kIdConnectionLost)})
                                     .packet(1, {char(net::kIdDatabaseUnknownTable)})
                                     .bytes.str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    net::setSessionMessageSink(&ignoreMessage);
    net::NetSessionManager::Settings settings;
    settings.connectAttempts = 1;
    settings.attemptIntervalMs = 1;
    net::NetSessionManager session(settings);
    net::HostDirectoryClient client(net::HostDirectoryClient::Settings{1, 1});
    client.setSessionManager(&session);
    client.setDirectoryAddress("127.0.0.1");
    client.setDirectoryPort(kDirectoryPort);
    const net::SystemAddress stranger = loopback(kDirectoryPort + 1);
    for (int i = 0; i < 16 && !input.empty(); ++i) {
        const bool fromDirectory = (input.takeU8() & 1) != 0;
        const uint16_t length = input.takeU16();
        const std::string_view body = input.takeBytes(length);
        // An exact-size copy, so a read past the packet is caught.
        std::vector<uint8_t> bytes(body.begin(), body.end());
        // An empty packet has no id byte to read. Skipping it still uses up one of the 16 turns.
        if (bytes.empty()) continue;
        net::Packet packet;
        packet.data = bytes.data();
        packet.length = static_cast<uint32_t>(bytes.size());
        packet.bitSize = packet.length * 8;
        // Asked anew for each packet, because a redirect may have moved the directory since the
        // last one.
        packet.systemAddress = fromDirectory ? client.getDirectoryAddress() : stranger;
        // Taken just before the packet is handled, since earlier packets from the directory may
        // have changed both values. A stranger's packet is compared with the state it met, not
        // with the starting state.
        const uint32_t rowBefore = client.getRowId();
        const net::SystemAddress directoryBefore = client.getDirectoryAddress();
        client.handlePacket(packet);
        if (!fromDirectory) {
            FUZZ_CHECK(client.getRowId() == rowBefore);
            FUZZ_CHECK(client.getDirectoryAddress() == directoryBefore);
        }
        // The whole list is checked after each handled packet, so a bad entry shows at the packet
        // that brought it in.
        for (const net::HostListEntry& host : client.hostList()) {
            FUZZ_CHECK(host.port != 0);
            for (const std::string& address : host.addresses) FUZZ_CHECK(!address.empty() && address.size() <= 16);
        }
    }
    net::setSessionMessageSink(nullptr);
    return 0;
}
