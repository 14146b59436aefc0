// BlockingByteRing framed transfers in every mode on one thread, with the
// total, alignment and piece size taken from the input: a transfer is granted
// or refused with a report, never a read or write outside the buffer, and what
// a granted write put in, a read with the same framing gives back.
//
// Input: mode byte (0, 1 attached, 2 growable, 3: mode 1 over a buffer of its
// own, which it must free), capacity (u16), then
// transfers: total (u16), alignment (u32), piece size (u16), read-only flag.
// The bytes after the transfers are the data written (repeated as needed).

#include <cstring>
#include <vector>

#include "core/threads/BlockingByteRing.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

constexpr int kMaxTransfers = 8;
// A growable ring keeps every unread piece, each padded to its alignment, so
// what it holds is the caller's choice: inputs whose writes would need more
// than this in all are skipped rather than taken for faults at the fuzzer's
// memory limit.
constexpr uint64_t kLargestGrowableFootprint = 64u << 20;

struct Transfer {
    uint32_t total;
    uint32_t alignment;
    uint32_t pieceSize;
    bool readOnly;
};

uint64_t roundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// An upper bound of the bytes a transfer's pieces take in a ring.
uint64_t footprint(const Transfer& t) {
    const uint64_t unit = t.alignment > 4 ? t.alignment : 4;
    const uint64_t piece = t.pieceSize == 0 ? t.total : t.pieceSize;
    const uint64_t pieces = piece == 0 ? 0 : (uint64_t(t.total) + piece - 1) / piece;
    return pieces * (roundUp(piece, unit) + unit + 8);
}

// The header's promise: refused before any region is asked for (a growing
// writer makes room instead of refusing a transfer that does not fit).
bool refusedUpFront(const Transfer& t, uint32_t capacity, bool growingWriter) {
    if (t.pieceSize == 0 && t.total != 0) return true;
    if (t.alignment > 4 && ((t.alignment & (t.alignment - 1)) != 0 || t.alignment > capacity)) return true;
    if (t.total == 0 || growingWriter) return false;
    const uint64_t unit = t.alignment > 4 ? t.alignment : 4;
    const uint64_t first = t.total < t.pieceSize ? t.total : t.pieceSize;
    return 8 + (t.alignment > 4 ? t.alignment - 4 : 0) + roundUp(first, unit) > capacity;
}

// Mode 0 blocks for the other side: on one thread a transfer may only be tried
// when all of it fits the free ring at once (its padding, and one region's worth
// lost at the end of a lap, included).
bool fitsWithoutWaiting(const Transfer& t, uint32_t capacity) {
    const uint64_t unit = t.alignment > 4 ? t.alignment : 4;
    const uint64_t padding = t.alignment > 4 ? t.alignment - 1 : 0;
    const uint64_t pieces = t.total == 0 ? 0 : (uint64_t(t.total) + t.pieceSize - 1) / t.pieceSize;
    const uint64_t region = padding + roundUp(t.pieceSize < t.total ? t.pieceSize : t.total, unit) + 4;
    return 4 + pieces * region + region <= capacity;
}

SeedBytes header(uint8_t mode, uint16_t capacity) {
    SeedBytes seed;
    seed.u8(mode).u16(capacity);
    return seed;
}

void addTransfer(SeedBytes& seed, uint16_t total, uint32_t alignment, uint16_t piece, bool readOnly) {
    seed.u8(1).u16(total).u32(alignment).u16(piece).boolean(readOnly);
}

}  // namespace

void writeFuzzSeeds() {
    SeedBytes threaded = header(0, 256);
    addTransfer(threaded, 100, 16, 24, false);
    addTransfer(threaded, 57, 1, 57, false);
    addTransfer(threaded, 0, 4, 8, false);
    threaded.u8(0).bytes("framed transfer data written by the fuzz seeds");
    threaded.save("mode0");

    SeedBytes growing = header(2, 16);
    addTransfer(growing, 20000, 4, 3000, false);
    addTransfer(growing, 300, 32, 64, false);
    growing.u8(0).bytes("grows");
    growing.save("mode2-grows");

    // The buffer holds a stream as a writer laid it out: the ring's own writer makes it.
    SeedBytes attached = header(1, 0);
    {
        BlockingByteRing writer(0, 64);
        writer.write("ABCDEFG", 7, 8, 4);
        addTransfer(attached, 7, 8, 4, true);
        attached.u8(0).bytes(std::string_view(reinterpret_cast<const char*>(writer.data()), writer.writerCommitted()));
    }
    attached.save("mode1-attached");

    // The faults found by this target: alignments that wrapped the region
    // rounding, a read whose pieces could not fit, and a 2 GiB alignment.
    SeedBytes wrapRead = header(1, 16);
    addTransfer(wrapRead, 1000, 0xFFFFFFFFu, 1000, true);
    wrapRead.u8(0).bytes(std::string(16, 'r'));
    wrapRead.save("regression-read-alignment-wraps");
    SeedBytes wrapWrite = header(2, 16);
    addTransfer(wrapWrite, 1000, 0xFFFFFFFFu, 1000, false);
    wrapWrite.u8(0).bytes("w");
    wrapWrite.save("regression-mode2-alignment-wraps");
    SeedBytes huge = header(2, 16);
    addTransfer(huge, 8, 0x40000000u, 8, false);
    huge.u8(0).bytes("h");
    huge.save("regression-mode2-alignment-grows-2gib");
    SeedBytes unfit = header(1, 16);
    addTransfer(unfit, 1000, 4, 1000, true);
    unfit.u8(0).bytes(std::string(16, 'u'));
    unfit.save("regression-read-does-not-fit");
    SeedBytes own = header(3, 4096);
    addTransfer(own, 16, 4, 16, true);
    own.u8(0).bytes("o");
    own.save("regression-mode1-frees-its-buffer");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t form = input.takeU8() % 4;
    const int32_t mode = form == 3 ? 1 : form;
    const uint32_t capacity = input.takeU16();
    std::vector<Transfer> transfers;
    while (transfers.size() < kMaxTransfers && input.takeU8() == 1) {
        Transfer t;
        t.total = input.takeU16();
        t.alignment = input.takeU32();
        t.pieceSize = input.takeU16();
        t.readOnly = input.takeBool();
        transfers.push_back(t);
    }
    if (mode == 2) {
        uint64_t held = 0;
        for (const Transfer& t : transfers) {
            // Alignments the ring refuses (not a power of two, or past its size) never grow it.
            const bool refusedAlignment = t.alignment > 4 && ((t.alignment & (t.alignment - 1)) != 0);
            if (!t.readOnly && !refusedAlignment) held += footprint(t);
        }
        if (held > kLargestGrowableFootprint) return 0;
    }
    const std::string_view rest = input.rest();
    std::string payload(rest.empty() ? std::string_view("x") : rest);
    while (payload.size() < 65535) payload += payload;

    // Mode 1 reads a buffer of exactly the given bytes (the sanitizer sees any byte past it).
    std::vector<uint8_t> attached(rest.begin(), rest.end());
    BlockingByteRing ring(mode, mode == 1 && form != 3 ? 0 : capacity);
    if (form == 1) ring.attachBuffer(attached.data(), static_cast<uint32_t>(attached.size()));
    // Neither side has a partner thread: a region that is not there is refused at once.
    ring.setSpinLimit(4);

    // A refusal after regions were asked for (bytes never written, no space)
    // leaves the two sides out of step, as any read the writer did not match does:
    // from then on only memory safety is checked, not the bytes.
    bool inStep = true;
    for (const Transfer& t : transfers) {
        std::vector<uint8_t> out(t.total, 0);
        if (t.readOnly || mode == 1) {
            const bool refused = refusedUpFront(t, ring.capacity(), false);
            // Without a writer thread a mode-0 read that is not refused would wait for ever.
            if (mode == 0 && !refused) continue;
            const bool read = ring.read(out.data(), t.total, t.alignment, t.pieceSize);
            ENGINE_FUZZ_CHECK(!(read && refused));
            inStep = inStep && refused;
            continue;
        }
        const bool refused = refusedUpFront(t, ring.capacity(), mode == 2);
        if (mode == 0 && !refused && !fitsWithoutWaiting(t, ring.capacity())) continue;
        const bool caughtUp = ring.readerCommitted() == ring.writerCommitted();
        const bool written = ring.write(payload.data(), t.total, t.alignment, t.pieceSize);
        ENGINE_FUZZ_CHECK(!(written && refused));
        if (mode == 0) ENGINE_FUZZ_CHECK(written != refused);
        inStep = inStep && (written || refused);
        if (!written || !caughtUp || !inStep) continue;
        // What was just written, read with the same framing, comes back.
        ENGINE_FUZZ_CHECK(ring.read(out.data(), t.total, t.alignment, t.pieceSize));
        ENGINE_FUZZ_CHECK(t.total == 0 || std::memcmp(out.data(), payload.data(), t.total) == 0);
    }
    return 0;
}
