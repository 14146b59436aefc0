/*
 * Pins the byte layout of database tables and requests and of the NAT type answer, and checks that
 * readers take back what the writers produce. Tables carry 32-bit counts and lengths ahead of
 * their contents, and each cell starts with a kind byte that decides what follows. Requests start
 * with an id byte that the caller skips before handing the stream to the reader, then an options
 * record. Malformed tables must make the reader return false.
 */
#include "net/peer/DatabaseClient.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/peer/NatTypeDetectionClient.h"
#include "support/ReportCapture.h"

namespace engine::net {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const BitStream& stream) {
    return Bytes(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

TEST(DatabaseTable, TheWrittenBytesAreTheTableLayout) {
    DatabaseTable table;
    table.columns = {{"n", DatabaseCellKind::numeric}};
    // The row has four cells though the table has one column, so the cell count is written per row
    // and need not match the columns. The binary cell starts with a zero byte, which shows that
    // its length comes from the string's size and not from a terminator.
    table.rows = {{7, {{DatabaseCellKind::numeric, 1.0, {}}, {DatabaseCellKind::text, 0, "ab"},
                       {DatabaseCellKind::binary, 0, std::string("\0x", 2)}, {}}}};
    BitStream out;
    writeDatabaseTable(out, table);
    const Bytes expected = {
        0, 0, 0, 1, 0, 0, 0, 1, 'n', 1,                  // one column: "n", numeric
        0, 0, 0, 1,                                      // one row
        0, 0, 0, 7, 0, 0, 0, 4,                          // row id 7, four cells
        1, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,                 // 1.0
        2, 0, 0, 0, 2, 'a', 'b',                         // "ab"
        3, 0, 0, 0, 2, 0, 'x',                           // two bytes
        0,                                               // empty
    };
    EXPECT_EQ(bytesOf(out), expected);
    BitStream in(expected.data(), uint32_t(expected.size()), false);
    DatabaseTable read;
    ASSERT_TRUE(readDatabaseTable(in, &read));
    EXPECT_EQ(read, table);
    EXPECT_EQ(in.GetNumberOfUnreadBits(), 0u) << "the read position moves past the table";

    // A table that does not start on a byte reads the same.
    BitStream shifted;
    // One bit ahead moves every count, length and text off its byte boundary. The copy made from
    // whole bytes also carries padding bits after the table, which the reader has to leave alone.
    shifted.Write1();
    writeDatabaseTable(shifted, table);
    BitStream shiftedIn(shifted.GetData(), shifted.GetNumberOfBytesUsed(), false);
    shiftedIn.IgnoreBits(1);
    DatabaseTable readShifted;
    ASSERT_TRUE(readDatabaseTable(shiftedIn, &readShifted));
    EXPECT_EQ(readShifted, table);
}

// Counts and lengths are checked against the bytes left before anything is sized.
TEST(DatabaseTable, ReadsThatRunPastThePacketFail) {
    struct Row {
        const char* name;
        Bytes bytes;
    };
    // Each row is valid up to the one field that must stop the reader. The unknown column kind,
    // for example, has one column with an empty name and kind 7, followed by a complete row count
    // of 0, so only the kind check can reject it. The cut double has 2 of its 8 bytes.
    const Row rows[] = {
        {"empty", {}},
        {"a huge column count", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"a huge row count", {0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}},
        {"a huge cell count", {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0x40, 0, 0, 0}},
        {"a text longer than the packet", {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0, 0, 9, 'a'}},
        {"an unknown cell kind", {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 9}},
        {"an unknown column kind", {0, 0, 0, 1, 0, 0, 0, 0, 7, 0, 0, 0, 0}},
        {"a cut double", {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0x3F, 0xF0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BitStream in(row.bytes.data(), uint32_t(row.bytes.size()), false);
        DatabaseTable table;
        EXPECT_FALSE(readDatabaseTable(in, &table));
    }
}

TEST(DatabaseRequests, RoundTripWithTheOptionsRecordAhead) {
    DatabaseUpdateRequest update;
    update.table = "t";
    update.hasRowId = true;
    update.rowId = 5;
    update.cells = {{"c", {DatabaseCellKind::numeric, 2.0, {}}}};
    BitStream out;
    writeDatabaseUpdate(out, update);
    const Bytes bytes = bytesOf(out);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), (Bytes{kIdDatabaseUpdateRow, 0, 2})) << "uint16 2 first";
    // The flag takes a single bit, the top one of byte 3, so everything after the options record
    // sits one bit off a byte boundary. That is why the remaining fields are checked through the
    // reader and not as bytes.
    EXPECT_EQ(bytes[3] & 0x80, 0) << "then the flag, false";
    BitStream in(bytes.data(), uint32_t(bytes.size()), false);
    // The reader expects the position just after the id byte. Without this skip it would take the
    // id as the first half of the uint16 that opens the options.
    in.IgnoreBits(8);
    DatabaseUpdateRequest read;
    ASSERT_TRUE(readDatabaseUpdate(in, &read));
    EXPECT_EQ(read.table, "t");
    EXPECT_TRUE(read.hasRowId);
    EXPECT_EQ(read.rowId, 5u);
    // The mode was not set above, so this also fixes the default of a new request; the query below
    // does the same for default options, 2 and false.
    EXPECT_EQ(read.mode, kDatabaseUpdateOrAdd);
    EXPECT_EQ(read.cells, update.cells);

    BitStream query;
    writeDatabaseQuery(query, {{}, "t", ""});
    BitStream queryIn(query.GetData(), query.GetNumberOfBytesUsed(), false);
    queryIn.IgnoreBits(8);
    DatabaseQueryRequest readQuery;
    ASSERT_TRUE(readDatabaseQuery(queryIn, &readQuery));
    EXPECT_EQ(readQuery.table, "t");
    EXPECT_EQ(readQuery.options, (DatabaseRequestOptions{2, false}));
}

TEST(NatTypeDetection, TheAnswerIsTheIdAndOneByte) {
    BitStream answer;
    NatTypeDetectionClient::writeAnswer(answer, 3);
    EXPECT_EQ(bytesOf(answer), (Bytes{kIdNatTypeDetectionResult, 3}));
    // The capture is declared ahead of the client and so outlives it. Nothing is done to set the
    // client up before the call, and detection must then be refused through the return value.
    test::ReportCapture quiet;
    NatTypeDetectionClient detached;
    EXPECT_FALSE(detached.detectNatType(SystemAddress{}));
}

}  // namespace
}  // namespace engine::net
