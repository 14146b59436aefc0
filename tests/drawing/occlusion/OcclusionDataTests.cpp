/*
 * Checks how a block of occlusion data is accepted: classifying its first word, validating and
 * byte-swapping it in place, and loading it into a service that returns a handle. The header tests
 * write bytes by hand, while the load tests use a writer whose description can be made wrong one
 * field at a time. A successful load yields an aligned copy whose address is the handle, and the
 * queries and the release take that handle.
 */
#include "drawing/occlusion/OcclusionData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drawing/occlusion/OcclusionService.h"
#include "occlusion/OcclusionDataWriter.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// A 16-byte aligned buffer of 128 + 16 bytes whose header is written by hand.
struct HeaderBytes {
    // The fixed alignment makes a chosen shift the sole cause of misalignment, and the 16 spare
    // bytes leave room for a whole header shifted by 8: 8 + 128 is within 144.
    alignas(16) uint8_t bytes[kOcclusionHeaderSize + 16] = {};
    void word(uint32_t offset, uint32_t value) { std::memcpy(bytes + offset, &value, 4); }
};

TEST(OcclusionDataHeader, EachCodeFromHandWrittenBytes) {
    struct Case {
        uint32_t word0;
        uint32_t misalign;
        int32_t code;
    };
    // The first three words differ by one in the lowest byte: 0x12 is the accepted version, 0x11
    // is older and 0x13 newer. The swapped row is the accepted word with its four bytes reversed.
    const Case cases[] = {
        {0xD6000012u, 0, kOcclusionHeaderValid},    {0xD6000011u, 0, kOcclusionHeaderOlder},
        {0xD6000013u, 0, kOcclusionHeaderNewer},    {0x120000D6u, 0, kOcclusionHeaderSwapped},
        {0x12345678u, 0, kOcclusionHeaderBadMagic}, {kOcclusionInvalidMarker, 0, kOcclusionHeaderBadMagic},
        {0xD6000012u, 8, kOcclusionHeaderMisaligned},
    };
    for (const Case& c : cases) {
        HeaderBytes header;
        std::memcpy(header.bytes + c.misalign, &c.word0, 4);
        EXPECT_EQ(checkOcclusionDataHeader(header.bytes + c.misalign), c.code) << std::hex << c.word0;
        // The word check gets a value and no address, so it cannot see misalignment. The
        // misaligned row holds the same word as the valid one and therefore expects 0, the valid
        // code.
        EXPECT_EQ(checkOcclusionDataWord(c.word0), c.code == kOcclusionHeaderMisaligned ? 0 : c.code);
    }
    EXPECT_EQ(checkOcclusionDataHeader(nullptr), kOcclusionHeaderNull);
}

TEST(OcclusionDataHeader, ValidationTurnsSwappedDataAndRefusesADeclaredSizeBeyondTheBytes) {
    HeaderBytes header;
    header.word(0, 0x120000D6u);
    header.word(kOcclusionTotalSizeOffset, 0x80000000u);  // 128, swapped
    // Success returns the pointer passed in, and the swap happens in that same buffer, as the
    // reads below confirm.
    ASSERT_EQ(validateDataInPlace(header.bytes, kOcclusionHeaderSize), header.bytes);
    EXPECT_EQ(readOcclusionWord(header.bytes, 0), 0xD6000012u);
    EXPECT_EQ(readOcclusionWord(header.bytes, kOcclusionTotalSizeOffset), kOcclusionHeaderSize);
    EXPECT_EQ(checkOcclusionDataHeader(header.bytes), kOcclusionHeaderValid);

    // Declares 132 bytes when 128 are given. This size stays in the header for the marker and
    // version checks that follow, which is what shows they skip the size comparison.
    header.word(kOcclusionTotalSizeOffset, kOcclusionHeaderSize + 4);
    EXPECT_EQ(validateDataInPlace(header.bytes, kOcclusionHeaderSize), nullptr);
    // The invalid marker and versions 0 and 1 pass whatever size they declare.
    header.word(0, kOcclusionInvalidMarker);
    EXPECT_EQ(validateDataInPlace(header.bytes, kOcclusionHeaderSize), header.bytes);
    header.word(0, 0xD6000001u);
    EXPECT_EQ(validateDataInPlace(header.bytes, kOcclusionHeaderSize), header.bytes);
    // The first word still holds version 1, so being exempt from the size comparison does not lift
    // the need for a full header of bytes.
    EXPECT_EQ(validateDataInPlace(header.bytes, 64), nullptr) << "fewer bytes than a header";
}

struct LoadCase {
    const char* name;
    OcclusionDataDescription data;
    int32_t byteCountDelta;  // bytes given beyond (or short of) the written ones
    bool loads;
};

std::vector<LoadCase> loadCases() {
    std::vector<LoadCase> cases;
    // The valid base has three static entries, two gates and four cells. Each refused case spoils
    // one thing about it, so a refusal can be traced to that one cause.
    OcclusionDataDescription good;
    good.staticTable = {2, 0, 1};
    good.gateTable = {3, 4};
    good.cellCount = 4;
    cases.push_back({"valid", good, 0, true});
    OcclusionDataDescription swapped = good;
    swapped.swapped = true;
    cases.push_back({"byte-swapped", swapped, 0, true});
    // The data itself stays intact; four bytes fewer are passed in, so the size it declares no
    // longer fits.
    cases.push_back({"declared size beyond the bytes", good, -4, false});
    OcclusionDataDescription older = good;
    older.word0 = 0xD6000011u;
    cases.push_back({"older version", older, 0, false});
    OcclusionDataDescription noGateTable = good;
    noGateTable.gateTableOffset = 0;
    cases.push_back({"gates without a gate table", noGateTable, 0, false});
    OcclusionDataDescription gatesPastEnd = good;
    gatesPastEnd.gateCount = 1000;
    cases.push_back({"gate count past the declared size", gatesPastEnd, 0, false});
    OcclusionDataDescription gateTableInHeader = good;
    // Offset 16 lies within the 128-byte header, where no table may start.
    gateTableInHeader.gateTableOffset = 16;
    cases.push_back({"gate table inside the header", gateTableInHeader, 0, false});
    OcclusionDataDescription staticPastEnd = good;
    staticPastEnd.staticCount = 0x40000000;
    cases.push_back({"static count past the declared size", staticPastEnd, 0, false});
    OcclusionDataDescription shortDeclared = good;
    shortDeclared.declaredSize = 160;
    cases.push_back({"tables beyond a smaller declared size", shortDeclared, 0, false});
    OcclusionDataDescription tiny = good;
    tiny.declaredSize = 64;
    cases.push_back({"declared size below the header", tiny, 0, false});
    return cases;
}

TEST(OcclusionDataLoad, EveryTableIsCheckedAgainstTheDeclaredSize) {
    OcclusionService service;
    for (const LoadCase& c : loadCases()) {
        std::vector<uint8_t> bytes = writeOcclusionData(c.data);
        // The sum is made in signed 64-bit so that a delta of -4 subtracts before the result is
        // narrowed.
        const uint32_t given = static_cast<uint32_t>(static_cast<int64_t>(bytes.size()) + c.byteCountDelta);
        ReportCapture capture;
        const uintptr_t handle = service.loadData(bytes.data(), given);
        EXPECT_EQ(handle != 0, c.loads) << c.name;
        // A refused load gives exactly one warning, and an accepted one gives none.
        EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), c.loads ? 0u : 1u) << c.name;
        if (handle == 0) continue;
        EXPECT_EQ(handle % 16, 0u) << "the handle is the aligned copy's address";
        EXPECT_NE(reinterpret_cast<const uint8_t*>(handle), bytes.data());
        EXPECT_EQ(service.getDataSize(handle), given);
        // The table was written as {2, 0, 1}, so index 0 gives 2, index 2 gives 1 and index 3,
        // just past the end, gives -1. The byte-swapped case must give the same values, so its
        // tables have to be turned as well as its header.
        EXPECT_EQ(service.getStaticRendererCount(handle), 3);
        EXPECT_EQ(service.getStaticRendererTableIndex(handle, 0), 2);
        EXPECT_EQ(service.getStaticRendererTableIndex(handle, 2), 1);
        EXPECT_EQ(service.getStaticRendererTableIndex(handle, 3), -1);
        EXPECT_EQ(getOcclusionGateCount(handle), 2);
        service.releaseData(handle);
    }
}

TEST(OcclusionDataLoad, NullEmptyAndShortInputsGiveNoHandle) {
    OcclusionService service;
    const std::vector<uint8_t> bytes = writeOcclusionData(OcclusionDataDescription{});
    EXPECT_EQ(service.loadData(nullptr, 200), 0u);
    EXPECT_EQ(service.loadData(bytes.data(), 0), 0u);
    // Capturing starts after the null and empty calls, so the single warning belongs to the
    // 100-byte input, which is shorter than a header.
    ReportCapture capture;
    EXPECT_EQ(service.loadData(bytes.data(), 100), 0u);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    // Handle 0 is what a failed load returns, so releasing it and asking its size must both be
    // accepted.
    service.releaseData(0);
    EXPECT_EQ(service.getDataSize(0), 0u);
}

TEST(OcclusionDataLoad, TheCopyKeepsTheDistanceToItsAllocationInTheWordBeforeIt) {
    const std::vector<uint8_t> bytes = writeOcclusionData(OcclusionDataDescription{});
    uint8_t* copy = copyOcclusionDataAligned(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u);
    uint32_t back = 0;
    std::memcpy(&back, copy - 4, 4);
    // The distance is at least 4 because the word that stores it must itself fit between the
    // allocation's start and the copy.
    EXPECT_GE(back, 4u);
    EXPECT_EQ(std::memcmp(copy, bytes.data(), bytes.size()), 0);
    // Takes the aligned address, not the start of the allocation.
    freeAlignedData(copy, kMemOcclusion);
}

}  // namespace
}  // namespace engine::test
