/*
 * Checks page regions from systemAllocatePages against both the allocator's own byte count and the
 * kernel's view of the process. The test walks a table of sizes around kLargePageRegionBytes, and
 * for each one allocates, inspects, fills and frees a region. The large-page verdict comes from
 * mappingFlags, which scans /proc/self/smaps for the mapping that holds a given address.
 */
#include "core/memory/SystemAllocation.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace engine {
namespace {

// The flags the kernel shows for the mapping holding `address` ("hg": offered
// to large pages); empty when no mapping holds it.
std::string mappingFlags(const void* address) {
    FILE* maps = std::fopen("/proc/self/smaps", "r");
    if (!maps) return {};
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    std::string flags;
    char line[512];
    while (std::fgets(line, sizeof(line), maps)) {
        uintptr_t start = 0;
        uintptr_t end = 0;
        char dash = 0;
        // Only a mapping's header line, such as 7f00-7f80, scans as hex, dash, hex; field lines
        // fail and leave inside as the last header set it.
        if (std::sscanf(line, "%" SCNxPTR "%c%" SCNxPTR, &start, &dash, &end) == 3 && dash == '-') {
            inside = start <= at && at < end;
        } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
            flags = line + 8;
            break;
        }
    }
    std::fclose(maps);
    return flags;
}

// The leading space anchors the match to the start of a flag; mappingFlags keeps the space after
// the colon, so a first flag matches too.
bool offeredToLargePages(const void* address) { return mappingFlags(address).find(" hg") != std::string::npos; }

// Only regions of at least the threshold are offered to large pages; every
// region, offered or not, is zeroed, aligned, writable and counted.
TEST(SystemPages, OnlyRegionsOfTheThresholdAndAboveAreOfferedToLargePages) {
    std::FILE* setting = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!setting) GTEST_SKIP() << "the kernel has no large pages for ordinary memory";
    std::fclose(setting);
    constexpr size_t kAlignment = size_t(2) << 20;
    struct Case {
        size_t size;
        bool offered;
    };
    // The third size sits one 2 MiB alignment step below the threshold, the fourth exactly on it.
    const Case cases[] = {
        {size_t(1) << 20, false},
        {size_t(4) << 20, false},
        {kLargePageRegionBytes - kAlignment, false},
        {kLargePageRegionBytes, true},
        {kLargePageRegionBytes * 2, true},
    };
    for (const Case& c : cases) {
        const size_t held = systemBytesHeld();
        char* pages = static_cast<char*>(systemAllocatePages(c.size, kAlignment));
        ASSERT_NE(pages, nullptr) << c.size;
        EXPECT_EQ(systemBytesHeld(), held + c.size) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pages) % kAlignment, 0u) << c.size;
        // Zeroing must be checked before the memset below overwrites the region.
        EXPECT_EQ(pages[0], 0) << c.size;
        EXPECT_EQ(pages[c.size - 1], 0) << c.size;
        std::memset(pages, 5, c.size);
        EXPECT_EQ(offeredToLargePages(pages), c.offered) << c.size << ":" << mappingFlags(pages);
        // The last byte is looked up separately because the kernel may list one region as several
        // mappings with different flags.
        EXPECT_EQ(offeredToLargePages(pages + c.size - 1), c.offered) << c.size;
        systemFreePages(pages, c.size);
        EXPECT_EQ(systemBytesHeld(), held) << c.size;
    }
}

}  // namespace
}  // namespace engine
