// A host directory reply of 1,000 rows read into HostListEntry records: the
// client's reader (the table, then each row by position with its checks)
// beside a hand-written reader that walks the same bytes with a byte cursor
// straight into the same records, with the same checks. Both fill the same
// reserved vector each iteration.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/peer/BitStream.h"
#include "net/reach/HostDirectoryClient.h"
#include "net/support/FakeHostDirectory.h"

namespace {

using namespace engine::net;

constexpr int kRows = 1000;

// Builds the serialized reply once, before the timed loop. Nothing in it is random, so both
// readers get the same bytes. Every row is made to pass the readers' checks, which lets the
// benchmarks expect exactly kRows hosts.
std::vector<uint8_t> replyBytes() {
    std::vector<engine::test::FakeHostDirectory::Row> rows;
    for (int i = 0; i < kRows; ++i) {
        engine::test::FakeHostDirectory::Row row;
        row.rowId = static_cast<uint32_t>(i + 1);
        row.owner.setBinaryAddress("127.0.0.1");
        row.owner.port = static_cast<uint16_t>(20000 + i);
        const char* const* names = HostDirectoryClient::kColumnNames;
        // Two 16-byte address slots filled with zeros. The texts take 8 bytes at offset 0 and 12
        // at offset 16, and the zeros left over end each one, so a row yields two addresses.
        std::string block(32, '\0');
        std::memcpy(&block[0], "10.0.0.7", 8);
        std::memcpy(&block[16], "192.168.1.20", 12);
        // The kinds matter as much as the values: the reader treats a number in a text column, or
        // the reverse, as absent.
        row.cells[names[0]] = {DatabaseCellKind::numeric, double(i & 1), {}};
        row.cells[names[1]] = {DatabaseCellKind::text, 0, "Game " + std::to_string(i)};
        row.cells[names[2]] = {DatabaseCellKind::numeric, double(i % 8), {}};
        row.cells[names[3]] = {DatabaseCellKind::numeric, 16, {}};
        row.cells[names[4]] = {DatabaseCellKind::numeric, 0, {}};
        row.cells[names[5]] = {DatabaseCellKind::binary, 0, block};
        row.cells[names[6]] = {DatabaseCellKind::numeric, double(25000 + i), {}};
        row.cells[names[7]] = {DatabaseCellKind::text, 0, "a comment"};
        rows.push_back(row);
    }
    BitStream out;
    writeDatabaseTable(out, engine::test::FakeHostDirectory::replyTable(rows));
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetNumberOfBytesUsed());
}

// The hand-written reader: a byte cursor over the same layout.
class Cursor {
public:
    // Borrows the bytes, which must outlive the cursor. Each read checks the space left before
    // moving, so at_ can't pass end_.
    Cursor(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    size_t left() const { return static_cast<size_t>(end_ - at_); }
    bool u8(uint8_t* v) {
        if (left() < 1) return false;
        *v = *at_++;
        return true;
    }
    // Big-endian: the bytes 00 00 03 E8 give 1000. The casts come before the shifts because a byte
    // of 128 or more, promoted to int, would not fit when shifted by 24.
    bool u32(uint32_t* v) {
        if (left() < 4) return false;
        *v = (uint32_t(at_[0]) << 24) | (uint32_t(at_[1]) << 16) | (uint32_t(at_[2]) << 8) | at_[3];
        at_ += 4;
        return true;
    }
    // Gathers eight big-endian bytes into an integer and copies its bits into the double; 3F F0
    // followed by six zero bytes gives 1.0.
    bool f64(double* v) {
        if (left() < 8) return false;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | at_[i];
        at_ += 8;
        std::memcpy(v, &bits, 8);
        return true;
    }
    // A 4-byte length, then that many bytes. If the length is more than what is left, the cursor
    // has already moved past the length, so the caller must give up rather than retry.
    bool bytes(std::string* out) {
        uint32_t n = 0;
        if (!u32(&n) || n > left()) return false;
        out->assign(reinterpret_cast<const char*>(at_), n);
        at_ += n;
        return true;
    }
    bool skip(uint32_t n) {
        if (n > left()) return false;
        at_ += n;
        return true;
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

// Converting NaN or an out-of-range double to int32_t is undefined, so these cases are handled
// first: NaN, the one value unequal to itself, gives 0, and large values are clamped. The rest
// drop the fraction, so 3.9 becomes 3 and -3.9 becomes -3.
int32_t truncated(double v) {
    if (v != v) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// False means the bytes don't parse, and hosts may then hold the rows read before the bad spot. A
// row that parses but lacks required fields is skipped without failing the reply.
bool handReadHostList(const uint8_t* data, size_t size, const std::string& gameType, std::vector<HostListEntry>* hosts) {
    hosts->clear();
    Cursor in(data, size);
    uint32_t columns = 0, rows = 0;
    // A column takes at least 5 bytes, a 4-byte name length and one more byte. With 50 bytes left,
    // a count above 10 is refused before the loop. Dividing avoids the overflow that multiplying
    // the count could cause.
    if (!in.u32(&columns) || columns > in.left() / 5) return false;
    for (uint32_t c = 0; c < columns; ++c) {
        uint32_t n = 0;
        // Column names are passed over unread, so the cells below are recognized by position
        // alone.
        if (!in.u32(&n) || !in.skip(n) || !in.skip(1)) return false;
    }
    // Each row has at least its 4-byte id and 4-byte cell count, hence the 8.
    if (!in.u32(&rows) || rows > in.left() / 8) return false;
    // Kept across rows to reuse its storage. Text left from an earlier row does no harm, because
    // hasBlock becomes true only when this row has supplied a block of its own.
    std::string block;
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t rowId = 0, cells = 0;
        if (!in.u32(&rowId) || !in.u32(&cells) || cells > in.left()) return false;
        HostListEntry entry;
        bool hasName = false, hasComment = false, hasBlock = false;
        for (uint32_t c = 0; c < cells; ++c) {
            uint8_t kind = 0;
            if (!in.u8(&kind)) return false;
            double number = 0;
            std::string* text = nullptr;
            std::string ignored;
            // The destination is chosen before the payload is read, so text goes straight into the
            // record. Unused columns are read into ignored, as the cursor still has to get past
            // them.
            switch (c) {
                case 5: text = &entry.gameName; break;
                case 9: text = &block; break;
                case 11: text = &entry.directoryText; break;
                case 12: text = &entry.comment; break;
                default: text = &ignored; break;
            }
            // Kind 1 carries an 8-byte double, kinds 2 and 3 a length and bytes, and kind 0
            // nothing. For any other kind the payload length is unknown, so the rest can't be
            // found and reading stops.
            if (kind == 1) {
                if (!in.f64(&number)) return false;
            } else if (kind == 2 || kind == 3) {
                if (!in.bytes(text)) return false;
            } else if (kind != 0) {
                return false;
            }
            switch (c) {
                case 4: entry.natEnabled = kind == 1 ? truncated(number) : 0; break;
                case 5: hasName = kind == 2; break;
                case 6: entry.connectedPlayers = kind == 1 ? truncated(number) : 0; break;
                case 7: entry.playerLimit = kind == 1 ? truncated(number) : 0; break;
                // The number is truncated before the test, so 0.5 counts as not protected.
                case 8: entry.passwordProtected = kind == 1 && truncated(number) != 0; break;
                case 9: hasBlock = kind == 3 && !block.empty(); break;
                case 10: entry.port = kind == 1 ? truncated(number) : 0; break;
                // A cell of kind 3 has already been written into directoryText by now and must be
                // removed. The name and comment need no such step, since a wrong kind there drops
                // the whole row.
                case 11: if (kind != 2) entry.directoryText.clear(); break;
                case 12: hasComment = kind == 2; break;
                default: break;
            }
        }
        // The last position used is 12, so a row needs 13 cells. All its cells have been consumed
        // by this point, so the next row starts at the right byte.
        if (cells < 13 || !hasName || !hasBlock || entry.port == 0 || !hasComment) continue;
        entry.gameType = gameType;
        // A block that isn't a whole number of 16-byte slots gives no addresses, yet the host is
        // still listed.
        if (block.size() % 16 == 0) {
            for (size_t at = 0; at < block.size(); at += 16) {
                if (block[at] == 0) break;
                // strnlen stops at 16 because an address that fills its slot has no terminating
                // zero.
                entry.addresses.emplace_back(block.data() + at, strnlen(block.data() + at, 16));
            }
        }
        hosts->push_back(std::move(entry));
    }
    return true;
}

void BM_HostListReplyOurReader(benchmark::State& state) {
    const std::vector<uint8_t> bytes = replyBytes();
    std::vector<HostListEntry> hosts;
    hosts.reserve(kRows);
    for (auto _ : state) {
        HostDirectoryClient::readHostList(bytes.data(), static_cast<uint32_t>(bytes.size()), "deathmatch", &hosts);
        benchmark::DoNotOptimize(hosts.data());
    }
    // Looks at the result of the last iteration only, and keeps the check out of the timed loop. A
    // reader that failed early or skipped rows would otherwise look fast.
    if (hosts.size() != kRows) state.SkipWithError("the reply did not read whole");
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HostListReplyOurReader);

void BM_HostListReplyHandWrittenReader(benchmark::State& state) {
    const std::vector<uint8_t> bytes = replyBytes();
    std::vector<HostListEntry> hosts;
    hosts.reserve(kRows);
    for (auto _ : state) {
        // The function clears the vector but keeps its capacity, so the reserved storage serves
        // every iteration.
        handReadHostList(bytes.data(), bytes.size(), "deathmatch", &hosts);
        benchmark::DoNotOptimize(hosts.data());
    }
    if (hosts.size() != kRows) state.SkipWithError("the reply did not read whole");
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HostListReplyHandWrittenReader);

}  // namespace
