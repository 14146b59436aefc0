/*
 * Hands out power-of-two blocks of an offset range, with one bit set per level; level 0 holds the
 * smallest blocks and each level up doubles the size. Allocation pops a free bit at the wanted
 * level or the nearest higher one that has any, then splits downwards. Release absorbs a free
 * buddy and carries the merged block upwards. A set bit means free at exactly that level, so
 * blocks in use, split or merged into a larger one have none. No memory of the managed range is
 * touched here.
 */
#include "gfx/device/memory/BuddyBlockAllocator.h"

#include <bit>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"

namespace engine {

namespace {

uint32_t roundUpToPowerOfTwo(uint32_t value) {
    if (value <= 1) return 1;
    // Clamped before the call because std::bit_ceil is undefined when its result does not fit the
    // type.
    if (value > 0x80000000u) return 0x80000000u;
    return std::bit_ceil(value);
}

}  // namespace

BuddyBlockAllocator::BuddyBlockAllocator(MemoryLabel label, uint32_t minimumSize, uint32_t maximumSize,
                                         uint32_t topBlockCount)
    : label_(label) {
    minimumSize_ = roundUpToPowerOfTwo(minimumSize > 1 ? minimumSize : 1);
    if (minimumSize_ > kBuddyMaxRangeBytes) minimumSize_ = static_cast<uint32_t>(kBuddyMaxRangeBytes);
    // The maximum is never below the rounded minimum, which keeps the level count at one or more.
    maximumSize_ = roundUpToPowerOfTwo(maximumSize > minimumSize_ ? maximumSize : minimumSize_);
    if (maximumSize_ > kBuddyMaxRangeBytes) maximumSize_ = static_cast<uint32_t>(kBuddyMaxRangeBytes);
    topCount_ = topBlockCount > 1 ? topBlockCount : 1;
    // Offsets have 26 bits: the whole range must stay inside 64 MiB.
    if (uint64_t(maximumSize_) * topCount_ > kBuddyMaxRangeBytes) {
        // Both numbers are powers of two and the maximum is at most 64 MiB, so the division is
        // exact and gives at least 1; blocks of 16 MiB leave room for 4.
        const uint32_t fitting = static_cast<uint32_t>(kBuddyMaxRangeBytes / maximumSize_);
        StdString text = formatString(
            "Block allocator range of %u blocks of %u bytes exceeds 64 MiB; using %u top blocks", topCount_,
            maximumSize_, fitting);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        topCount_ = fitting;
    }
    minimumShift_ = static_cast<uint8_t>(std::countr_zero(minimumSize_));
    maximumShift_ = static_cast<uint8_t>(std::countr_zero(maximumSize_));
    // A minimum of 256 and a maximum of 65536 give shifts 8 and 16, so the top level is 8 and
    // there are nine levels.
    topLevel_ = static_cast<uint8_t>(maximumShift_ - minimumShift_);

    // Rounded up so that halving per level stays exact when the top count is no power of two.
    // Three top blocks of 1024 with a minimum of 256 give 4096 / 256 = 16 bits, then 8, then 4;
    // the bits of the padding start clear and are not marked free below.
    const uint64_t levelZeroBlocks = std::bit_ceil(uint64_t(maximumSize_) * topCount_) / minimumSize_;
    const int32_t levelCount = topLevel_ + 1;
    levels_ = static_cast<Level*>(
        memAllocate(sizeof(Level) * levelCount, alignof(Level), label_, 0, ENGINE_MEM_SITE));
    for (int32_t L = 0; L < levelCount; ++L) {
        const uint64_t blocks = levelZeroBlocks >> L;
        const int32_t words = static_cast<int32_t>((blocks + 31) / 32);
        Level* level = new (&levels_[L]) Level{};
        level->wordCount = words;
        level->freeBits = static_cast<std::atomic<uint32_t>*>(
            memAllocate(sizeof(std::atomic<uint32_t>) * (words > 0 ? words : 1), 64, label_, 0, ENGINE_MEM_SITE));
        for (int32_t w = 0; w < words; ++w) new (&level->freeBits[w]) std::atomic<uint32_t>(0);
        level->freeCount.store(0, std::memory_order_relaxed);
        level->hint.store(0, std::memory_order_relaxed);
    }
    for (uint32_t i = 0; i < topCount_; ++i) markFree(topLevel_, i, true);
}

BuddyBlockAllocator::~BuddyBlockAllocator() {
    for (int32_t L = 0; L <= topLevel_; ++L) memFree(levels_[L].freeBits, label_);
    memFree(levels_, label_);
}

void BuddyBlockAllocator::markFree(int32_t level, uint32_t index, bool updateHint) {
    Level& l = levels_[level];
    l.freeBits[index >> 5].fetch_or(1u << (index & 31), std::memory_order_release);
    l.freeCount.fetch_add(1, std::memory_order_release);
    // Stored only when it changes: a plain store to a shared line on every free would be contended.
    const int32_t word = static_cast<int32_t>(index >> 5);
    if (updateHint && l.hint.load(std::memory_order_relaxed) != word) l.hint.store(word, std::memory_order_relaxed);
}

uint32_t BuddyBlockAllocator::allocate(uint32_t* out, uint32_t size) {
    int32_t level = 0;
    // Subtracting 1 keeps exact powers in their own class: with a minimum of 256, size 512 gives 9
    // - 8 = level 1, and 513 gives level 2. Size 0 takes a minimum block. A size above the maximum
    // yields a level past topLevel_, for which allocateAtLevel returns -1.
    if (size > minimumSize_) level = (32 - std::countl_zero(size - 1)) - minimumShift_;
    const int64_t index = allocateAtLevel(level);
    // Storing level + 1 keeps even offset 0 at level 0 distinct from the invalid handle. Index 3
    // at level 1 with a minimum of 256 has offset 1536 and becomes 0x8000600.
    const uint32_t handle =
        index < 0 ? kInvalidBuddyHandle
                  : (static_cast<uint32_t>(index) << (minimumShift_ + level)) |
                        (static_cast<uint32_t>(level + 1) << kBuddyLevelShift);
    *out = handle;
    return handle;
}

int64_t BuddyBlockAllocator::allocateAtLevel(int32_t level) {
    // Iterative: climb until a level has a free block, then split back down.
    int32_t found = level;
    int64_t index = -1;
    for (; found <= topLevel_; ++found) {
        index = popFree(found);
        if (index >= 0) break;
    }
    if (index < 0) return -1;
    // A block found at level 2 with index 1 and wanted at level 0 becomes index 2, freeing 3, then
    // index 4, freeing 5. The index doubles as the size halves, so the offset stays the same.
    for (; found > level; --found) {
        // Keep the even half, free its buddy one level down.
        index *= 2;
        markFree(found - 1, static_cast<uint32_t>(index + 1), true);
    }
    return index;
}

int64_t BuddyBlockAllocator::popFree(int32_t level) {
    Level& l = levels_[level];
    if (l.freeCount.load(std::memory_order_acquire) <= 0) return -1;
    const int32_t hint = l.hint.load(std::memory_order_relaxed);
    // Step -1 tries the hinted word; the later steps scan all words in order and skip the one
    // already tried.
    for (int32_t step = -1; step < l.wordCount; ++step) {
        const int32_t w = step < 0 ? hint : step;
        if (w < 0 || w >= l.wordCount || (step >= 0 && w == hint)) continue;
        std::atomic<uint32_t>& word = l.freeBits[w];
        uint32_t seen = word.load(std::memory_order_acquire);
        while (seen != 0) {
            const uint32_t bit = static_cast<uint32_t>(std::countr_zero(seen));
            // A failed exchange reloads `seen`, so the next round picks from the current bits and
            // the loop ends once the word is empty. Only the thread whose exchange succeeds owns
            // the block.
            if (word.compare_exchange_weak(seen, seen & ~(1u << bit), std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
                l.freeCount.fetch_sub(1, std::memory_order_acq_rel);
                return int64_t(w) * 32 + bit;
            }
        }
    }
    return -1;
}

void BuddyBlockAllocator::release(uint32_t handle) {
    if (handle < kBuddyFirstHandle) return;
    int32_t level = static_cast<int32_t>(handle >> kBuddyLevelShift) - 1;
    // Refuses a level this allocator does not have before it is used to index levels_.
    if (level > topLevel_) return;
    uint32_t index = (handle & kBuddyOffsetMask) >> (minimumShift_ + level);
    for (; level < topLevel_; ++level, index >>= 1) {
        Level& l = levels_[level];
        std::atomic<uint32_t>& word = l.freeBits[index >> 5];
        const uint32_t own = 1u << (index & 31);
        const uint32_t buddy = 1u << ((index ^ 1u) & 31);
        uint32_t seen = word.load(std::memory_order_acquire);
        bool merged;
        // One exchange either takes the buddy's bit or sets the block's own. When both buddies are
        // released at once, the second to succeed therefore sees the first one's bit and merges.
        // Index 5 pairs with 4, and the merged block goes on as index 2 one level up.
        for (;;) {
            merged = (seen & buddy) != 0;
            const uint32_t next = merged ? (seen & ~buddy) : (seen | own);
            if (word.compare_exchange_weak(seen, next, std::memory_order_acq_rel, std::memory_order_acquire)) break;
        }
        if (!merged) {
            l.freeCount.fetch_add(1, std::memory_order_release);
            return;
        }
        l.freeCount.fetch_sub(1, std::memory_order_acq_rel);
        const int32_t changed = static_cast<int32_t>(index >> 5);
        if (l.hint.load(std::memory_order_relaxed) != changed) l.hint.store(changed, std::memory_order_relaxed);
    }
    // Top blocks have no larger size to merge into, so they are just marked free.
    markFree(topLevel_, index, true);
}

uint32_t BuddyBlockAllocator::blockSize(uint32_t handle) const {
    if (handle < kBuddyFirstHandle) return 0;
    // The stored value is level + 1, hence the - 1: for 0x8000600 with a minimum of 256 the shift
    // is 2 + 8 - 1 = 9, giving 512 bytes.
    return 1u << ((handle >> kBuddyLevelShift) + minimumShift_ - 1);
}

int32_t BuddyBlockAllocator::freeCount(int32_t level) const {
    return levels_[level].freeCount.load(std::memory_order_acquire);
}

bool BuddyBlockAllocator::isFree(int32_t level, uint32_t index) const {
    return (levels_[level].freeBits[index >> 5].load(std::memory_order_acquire) >> (index & 31) & 1u) != 0;
}

}  // namespace engine
