/*
 * Pins down how network view ids are written to a bit stream and stored in an archive, and how an
 * allocator turns numbered batches into ids. Most tests walk a table of rows, building the stream,
 * reader or allocator afresh for each one, so that no state passes between rows. Compact reads are
 * checked twice: against fixed bytes, and against a plain bit-by-bit model fed with pseudo-random
 * streams. The allocator tests follow batches from being added, through handing out numbers, to
 * finding out who owns a number.
 */
#include "net/state/NetworkViewId.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "net/peer/BitStream.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ContainerTransfers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using net::BitStream;
using net::NetworkViewId;
using net::NetworkViewIdAllocator;

// A last byte that is only partly used is copied whole, so expected bytes must include its unused
// bits.
std::vector<uint8_t> bytesOf(const BitStream& stream) {
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

// Values go in without a range check here, which lets the tests build ids such as prefix -1 that
// no compact form can hold.
NetworkViewId scene(int32_t prefix, int32_t number) {
    NetworkViewId id = NetworkViewId::makeScene(number);
    id.setLevelPrefix(prefix);
    return id;
}

TEST(NetworkViewIdTest, CompactFormsHaveTheirExactBits) {
    struct Row {
        const char* name;
        NetworkViewId id;
        uint32_t bits;
        std::vector<uint8_t> bytes;
    };
    // The rows sit on both sides of each size limit: a 16-bit form has 14 bits for an allocated
    // number, or 4 for the prefix and 10 for a scene number. 291 is 0x123, so after the bits 0 1
    // comes its low byte 00100011 and then 000001, which packs to 48 C1. Prefix 16 needs a fifth
    // bit, so scene 16/1 goes wide even though its number is small.
    const Row rows[] = {
        {"allocated 1", NetworkViewId::makeAllocated(1), 16, {0x40, 0x40}},
        {"allocated 291", NetworkViewId::makeAllocated(291), 16, {0x48, 0xC1}},
        {"allocated 16383", NetworkViewId::makeAllocated(16383), 16, {0x7F, 0xFF}},
        // 1 0 1, then 16384 (bytes 00 40 00 00) in 29 bits.
        {"allocated 16384", NetworkViewId::makeAllocated(16384), 32, {0xA0, 0x08, 0x00, 0x00}},
        {"allocated largest", NetworkViewId::makeAllocated(0x1FFFFFFF), 32, {0xBF, 0xFF, 0xFF, 0xFF}},
        {"scene 15/1023", scene(15, 1023), 16, {0x3F, 0xFF}},
        {"scene 0/0", scene(0, 0), 16, {0x00, 0x00}},
        // 1 0 0, prefix 0 in 15 bits, 1024 (00 04) in 14 bits: 00000000 000100.
        {"scene 0/1024", scene(0, 1024), 32, {0x80, 0x00, 0x00, 0x04}},
        {"scene 16/1", scene(16, 1), 32, {0x82, 0x00, 0x00, 0x40}},
        {"scene largest", scene(0x7FFF, 0x3FFF), 32, {0x9F, 0xFF, 0xFF, 0xFF}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BitStream stream;
        ASSERT_TRUE(row.id.write(stream));
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), row.bits);
        EXPECT_EQ(bytesOf(stream), row.bytes);
        NetworkViewId back;
        ASSERT_TRUE(back.read(stream));
        EXPECT_EQ(back, row.id);
        EXPECT_EQ(stream.GetNumberOfUnreadBits(), 0u);
    }
}

TEST(NetworkViewIdTest, AnIdTooLargeForItsLargestFormWritesNothingAndSaysSo) {
    // The positive values are one past what the 32-bit form holds: 29 bits for an allocated
    // number, 14 for a scene number and 15 for a prefix. Negative values have no form at all.
    const NetworkViewId rows[] = {NetworkViewId::makeAllocated(0x20000000), NetworkViewId::makeAllocated(-1),
                                  scene(0, 16384), scene(0x8000, 1), scene(-1, 1)};
    for (const NetworkViewId& id : rows) {
        SCOPED_TRACE(id.toString().c_str());
        // Made anew for each id, so the count of one means one report per failed write.
        ReportCapture capture;
        BitStream stream;
        EXPECT_FALSE(id.write(stream));
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), 0u);
        EXPECT_EQ(capture.count(), 1u);
    }
}

TEST(NetworkViewIdTest, ShortStreamsFailAndLeaveTheZeroId) {
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t bits;
    };
    const Row rows[] = {
        {"15 bits of a 16-bit form", {0x40, 0x40}, 15},
        {"31 bits of a 32-bit form", {0xA0, 0x08, 0x00, 0x00}, 31},
        {"16 bits of a 32-bit form", {0x80, 0x00}, 16},
        {"nothing", {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows need lengths that end inside a byte, so the wanted number of bits is copied
        // from the full bytes into a second stream, which then holds just that many.
        BitStream full(row.bytes.data(), static_cast<uint32_t>(row.bytes.size()), true);
        BitStream stream;
        uint8_t chunk[8] = {};
        full.ReadBits(chunk, row.bits, false);
        stream.WriteBits(chunk, row.bits, false);
        // Starts from a nonzero id, so the check below shows that a failed read clears the target
        // and does not merely leave it alone.
        NetworkViewId id = scene(3, 7);
        EXPECT_FALSE(id.read(stream));
        EXPECT_TRUE(id.isZero());
    }
}

TEST(NetworkViewIdTest, TheReservedWideFormReadsAsAZeroNumberOfItsKind) {
    // 1 1, then kind bit 0 (scene), padding to 16 bits.
    const uint8_t bytes[] = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    BitStream stream(bytes, sizeof bytes, false);
    NetworkViewId id;
    ASSERT_TRUE(id.read(stream));
    EXPECT_EQ(id, scene(0, 0));
    // Only the two size bits and the kind bit are taken. The rest of the 64 bits has to be present
    // but stays unread, so whoever reads next starts at bit 3.
    EXPECT_EQ(stream.GetReadOffset(), 3u);
}

// The compact form read bit by bit: what a read of `bits` has to give, and how
// many bits it takes (on failure too).
struct CompactRead {
    bool ok = false;
    NetworkViewId id;
    uint32_t taken = 0;
};
// Serves as the expected result for the random test, so it must stay independent of the real
// reader. Under 16 bits it fails with nothing taken; a wide form cut short fails after its two
// size bits. In both cases the id stays at its default.
CompactRead readCompactBits(const std::vector<bool>& bits) {
    // A number's bits: whole bytes first, least significant first, the rest in the next byte's low bits.
    auto number = [&](size_t at, uint32_t count) {
        uint32_t value = 0;
        // Takes up to 8 bits per turn, each group with its high bit first. For 16384 in 29 bits
        // the groups are 8, 8, 8 and 5 bits with values 00, 40, 00, 00, and 0x40 shifted by 8
        // gives 16384.
        for (uint32_t shift = 0; count > 0; shift += 8) {
            const uint32_t take = count < 8 ? count : 8;
            uint32_t byte = 0;
            for (uint32_t i = 0; i < take; ++i) byte = byte << 1 | (bits[at++] ? 1u : 0u);
            value |= byte << shift;
            count -= take;
        }
        return static_cast<int32_t>(value);
    };
    CompactRead read;
    if (bits.size() < 16) return read;
    const bool wide = bits[0];
    const uint32_t size = !wide ? 16 : bits[1] ? 64 : 32;
    if (wide && bits.size() < size) {
        read.taken = 2;
        return read;
    }
    const bool allocated = bits[wide ? 2 : 1];
    read.ok = true;
    read.id.kind = allocated ? 0 : 1;
    // The 64-bit form counts as 3 bits taken, and since none of the lines below match that size,
    // its number and prefix remain zero.
    read.taken = size == 64 ? 3 : size;
    if (size == 16 && allocated) read.id.number = number(2, 14);
    if (size == 16 && !allocated) read.id = {number(2, 4), number(6, 10), 1};
    if (size == 32 && allocated) read.id.number = number(3, 29);
    if (size == 32 && !allocated) read.id = {number(3, 15), number(18, 14), 1};
    return read;
}

// Any bits after any number of bits already read, in a stream of its own
// bytes and in one over outside bytes (whole bytes, the rest zeros).
TEST(NetworkViewIdTest, ReadsTakeTheFormsBitsWhereverTheyStartAndHoweverShort) {
    // The fixed seed makes each run produce the same streams, so a failing round can be repeated.
    // The high half of the state is used because the low bits of such a generator repeat after
    // short periods.
    uint32_t state = 99;
    auto random = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int round = 0; round < 3000; ++round) {
        const uint32_t before = random() % 20;
        // Lengths of 0 to 71 fall on both sides of the 16, 32 and 64 bit limits.
        const uint32_t length = random() % 72;
        std::vector<bool> bits;
        for (uint32_t i = 0; i < length; ++i) bits.push_back((random() & 1) != 0);
        // Some rounds start with a form's size bits, so that every form comes up often.
        if (length >= 2 && round % 3 != 2) {
            bits[0] = true;
            // Remainder 0 gives 1 1, the 64-bit form, and remainder 1 gives 1 0, the 32-bit form.
            // Remainder 2 keeps its random bits, which is where the 16-bit form comes from.
            bits[1] = round % 3 == 0;
        }
        BitStream own;
        for (uint32_t i = 0; i < before; ++i) own.Write1();
        for (bool bit : bits) bit ? own.Write1() : own.Write0();
        std::vector<bool> outsideBits = bits;
        // Rounds the total up to whole bytes and leaves out the bits before the start. The two
        // streams can therefore differ in outcome: with 0 bits before and 15 after, the own stream
        // is too short, while the outside one has 16 bits and reads an id.
        outsideBits.resize((before + length + 7) / 8 * 8 - before, false);
        const std::vector<uint8_t> bytes = bytesOf(own);
        BitStream outside(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
        for (auto [stream, seen] : {std::pair{&own, &bits}, std::pair{&outside, &outsideBits}}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", after " << before << " bits, "
                                            << seen->size() << " bits left"
                                            << (stream == &outside ? ", outside bytes" : ""));
            stream->SetReadOffset(before);
            const CompactRead expected = readCompactBits(*seen);
            NetworkViewId id = scene(3, 7);
            EXPECT_EQ(id.read(*stream), expected.ok);
            EXPECT_EQ(id, expected.id);
            EXPECT_EQ(stream->GetReadOffset(), before + expected.taken);
        }
    }
}

TEST(NetworkViewIdTest, KindAndFieldsAllTakePartInEquality) {
    EXPECT_NE(NetworkViewId::makeAllocated(5), NetworkViewId::makeScene(5));
    EXPECT_NE(scene(1, 5), scene(2, 5));
    EXPECT_EQ(scene(1, 5), scene(1, 5));
    EXPECT_STRNE(NetworkViewId::makeAllocated(5).toString().c_str(), NetworkViewId::makeScene(5).toString().c_str());
}

TEST(NetworkViewIdTest, TheStoredFormIsNumberThenKindInEitherByteOrder) {
    struct Row {
        const char* name;
        bool swapped;
        std::vector<uint8_t> bytes;
    };
    // Both rows hold number 0x123 and kind 1 as two 4-byte integers. The native row expects a
    // little-endian host.
    const Row rows[] = {
        {"native", false, {0x23, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {"swapped", true, {0x00, 0x00, 0x01, 0x23, 0x00, 0x00, 0x00, 0x01}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DynamicArray<uint8_t> array(kMemDefault);
        array.resizeZeroed(static_cast<int32_t>(row.bytes.size()), kMemDefault);
        std::memcpy(array.data(), row.bytes.data(), row.bytes.size());
        ByteArrayPageSource source(&array);
        ArchiveReader reader(row.swapped ? kArchiveSwapped : 0, kMemDefault);
        reader.stream.attach(&source, 0, static_cast<uint32_t>(row.bytes.size()));
        // Prefix 9 is set beforehand because the read must leave it as it was.
        NetworkViewId id = scene(9, 0);
        // The byte order is a template argument, so the row's runtime flag has to pick the
        // instantiation, and it must agree with the flag given to the reader.
        if (row.swapped) readField<true>(reader, id);
        else readField<false>(reader, id);
        EXPECT_EQ(reader.stream.detach(), 8u);
        EXPECT_EQ(id.number, 0x123);
        EXPECT_EQ(id.kind, 1);
        EXPECT_EQ(id.levelPrefix, 9) << "the prefix is not stored";
    }
}

// Batch b covers the numbers from b * 50 to b * 50 + 49. Batch 0 yields only 49 ids because number
// 0 would be the zero id, which stands for "none left".
TEST(NetworkViewIdAllocatorTest, AFreshServerHandsOutOneToFortyNineThenTheNextBatch) {
    NetworkViewIdAllocator allocator;
    allocator.configure(50, 100, 0, -1);
    // Recording an owner returns the index of the new batch, and that index is then added as an
    // own batch before numbers can be drawn from it.
    EXPECT_EQ(allocator.addBatchOwner(0), 0);
    allocator.addOwnBatch(0);
    for (int32_t expected = 1; expected <= 49; ++expected) EXPECT_EQ(allocator.allocate(), NetworkViewId::makeAllocated(expected));
    EXPECT_TRUE(allocator.allocate().isZero()) << "batch 0 is spent";
    EXPECT_EQ(allocator.addBatchOwner(0), 1);
    allocator.addOwnBatch(1);
    EXPECT_EQ(allocator.allocate(), NetworkViewId::makeAllocated(50));
    EXPECT_EQ(allocator.allocate(), NetworkViewId::makeAllocated(51));
}

TEST(NetworkViewIdAllocatorTest, BatchesNeededLiftTheFreeNumbersToTheMinimum) {
    struct Row {
        const char* name;
        int32_t freeNumbers;
        int32_t pending;
        int32_t needed;
    };
    // The shortfall is 100 minus the free numbers minus 50 for each pending batch, rounded up to
    // whole batches. 30 free leaves 70 missing, so 2 batches; 99 free leaves 1 missing, which
    // still costs a whole batch.
    const Row rows[] = {
        {"30 free", 30, 0, 2},
        {"100 free", 100, 0, 0},
        {"99 free", 99, 0, 1},
        {"none free", 0, 0, 2},
        {"none free, one batch pending", 0, 1, 1},
        {"none free, two pending", 0, 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NetworkViewIdAllocator allocator;
        allocator.configure(50, 100, 0, 3);
        // Granted batches of 50, then numbers taken off the front down to the row's count.
        int32_t have = 0;
        // Starts at batch 1 because batch 0 would give 49 numbers and upset the count. For 99
        // free, two batches are added and one number is drawn.
        for (int32_t batch = 1; have < row.freeNumbers; ++batch, have += 50) allocator.addGrantedBatch(batch);
        for (; have > row.freeNumbers; --have) allocator.allocate();
        allocator.setPendingBatchRequests(row.pending);
        EXPECT_EQ(allocator.batchesNeeded(), row.needed);
    }
}

TEST(NetworkViewIdAllocatorTest, AnEmptyAllocatorGivesTheZeroId) {
    NetworkViewIdAllocator allocator;
    EXPECT_TRUE(allocator.allocate().isZero());
}

TEST(NetworkViewIdAllocatorTest, OwnersOnTheServerAndOnAClient) {
    NetworkViewIdAllocator server;
    server.addBatchOwner(0);
    server.addBatchOwner(4);
    EXPECT_EQ(server.ownerOf(NetworkViewId::makeAllocated(49)), 0);
    // The owner is found by dividing the number by the batch size: 49 falls in batch 0, 50 in
    // batch 1. This server was never configured, so the result relies on a default size of 50.
    EXPECT_EQ(server.ownerOf(NetworkViewId::makeAllocated(50)), 4);
    EXPECT_EQ(server.ownerOf(NetworkViewId::makeAllocated(100)), -1) << "past the last batch";
    // Scene ids do not go through the batch table: the same number 100 as an allocated id has no
    // owner.
    EXPECT_EQ(server.ownerOf(NetworkViewId::makeScene(100)), 0);

    NetworkViewIdAllocator client;
    client.configure(50, 100, 0, 7);
    // Batch 3 covers 150 to 199. A client knows just its own granted ranges, so a number outside
    // them is put down to owner 0, not -1.
    client.addGrantedBatch(3);
    EXPECT_EQ(client.ownerOf(NetworkViewId::makeAllocated(150)), 7);
    EXPECT_EQ(client.ownerOf(NetworkViewId::makeAllocated(199)), 7);
    EXPECT_EQ(client.ownerOf(NetworkViewId::makeAllocated(200)), 0) << "an ungranted batch is the server's";
    EXPECT_EQ(client.ownerOf(NetworkViewId::makeAllocated(10)), 0);
    client.configure(50, 100, 0, 7);
    EXPECT_TRUE(client.allocate().isZero()) << "configure empties the ranges";
}

// Batches come from the wire: one whose numbers would not fit an id number is
// refused and adds nothing; the last one that fits is taken.
TEST(NetworkViewIdAllocatorTest, BatchesBeyondTheIdNumbersAreRefused) {
    // The maximum 2147483647 divided by 50 is 42949672. That batch would end at 2147483649, past
    // the maximum, so the last full one is 42949671, ending at 2147483599.
    const int32_t lastFitting = std::numeric_limits<int32_t>::max() / 50 - 1;
    struct Case {
        int32_t batch;
        bool taken;
    };
    const Case cases[] = {{-1, false}, {lastFitting + 1, false}, {1946157057, false},
                          {std::numeric_limits<int32_t>::max(), false}, {lastFitting, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch);
        NetworkViewIdAllocator client;
        client.configure(50, 100, 0, 7);
        EXPECT_EQ(client.addGrantedBatch(c.batch), c.taken);
        // The return value alone is not enough: a refused batch must also leave no number to hand
        // out.
        EXPECT_EQ(client.allocate().isZero(), !c.taken);
        NetworkViewIdAllocator server;
        server.configure(50, 100, 0, 0);
        // A server adding its own batch is held to the same limit as a client being granted one.
        EXPECT_EQ(server.addOwnBatch(c.batch), c.taken);
    }
}

}  // namespace
}  // namespace engine::test
