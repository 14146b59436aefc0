/*
 * Manages one caller-supplied stretch of memory as a chain of physical blocks, with free blocks
 * also held in size-sorted lists. Two levels of bitmaps mark the non-empty lists, so finding a
 * fitting block takes a few bit operations and no list walk. Allocation takes a block from the
 * lists and returns its unused tail; freeing merges the block with free neighbours first, so two
 * free blocks never stay adjacent. The bookkeeping sits at the start of the same memory and an
 * empty, used end marker closes the chain. Nothing here takes a lock, so calls on one pool must
 * not overlap.
 */
#include "core/memory/tlsf/Tlsf.h"

#include <bit>
#include <cstring>

namespace engine::tlsf {
namespace {

// Each power-of-two range [2^f, 2^(f+1)) is split into 32 lists; below 512
// bytes the lists are 16 bytes apart and exact.
constexpr uint32_t kSecondLevelLog2 = 5;
constexpr uint32_t kSecondLevelCount = 1u << kSecondLevelLog2;
constexpr uint32_t kAlignmentLog2 = 4;
constexpr uint32_t kFirstLevelShift = kSecondLevelLog2 + kAlignmentLog2;
constexpr size_t kSmallBlockSize = size_t(1) << kFirstLevelShift;
constexpr uint32_t kFirstLevelMax = 32;
// Comes to 24 rows: row 0 holds sizes below 512, row 1 holds 512 to 1023, and row 23 starts at
// 2^31.
constexpr uint32_t kFirstLevelCount = kFirstLevelMax - kFirstLevelShift + 1;

// Block sizes are multiples of the alignment, so the low bits of the size word are free to carry
// these flags.
constexpr uintptr_t kFreeBit = 1;
constexpr uintptr_t kPreviousFreeBit = 2;
constexpr uintptr_t kFlagMask = kAlignment - 1;

// The header in front of every payload. It is 16 bytes on 32- and 64-bit
// targets so that payloads keep the pool's 16-byte alignment.
struct alignas(16) Block {
    // Null for the pool's first block. Kept current for used neighbours too, but free() follows it
    // only when the previous-free flag is set.
    Block* previousPhysical;
    // The size counts the payload alone, without this header.
    uintptr_t sizeAndFlags;
};
static_assert(sizeof(Block) == kBlockHeaderSize);

// Free blocks keep their list links at the start of the payload.
struct FreeLinks {
    Block* next;
    Block* previous;
};
static_assert(sizeof(FreeLinks) <= kMinimumBlockSize);

// A gap cut off in front of an aligned block must be a whole free block.
constexpr size_t kMinimumGap = kBlockHeaderSize + kMinimumBlockSize;

}  // namespace

// Sits at the very start of the managed memory. A second-level bit is set exactly while its list
// has a head, and a first-level bit exactly while its row has any second-level bit; the search
// relies on both and would otherwise take a null head.
struct Control {
    uint32_t firstLevelBitmap;
    uint32_t secondLevelBitmap[kFirstLevelCount];
    Block* heads[kFirstLevelCount][kSecondLevelCount];
    char* poolStart;
    char* poolEnd;  // the end marker's header starts 16 bytes before this
};

namespace {

size_t sizeOf(const Block* block) { return block->sizeAndFlags & ~kFlagMask; }
bool isFree(const Block* block) { return (block->sizeAndFlags & kFreeBit) != 0; }
bool isPreviousFree(const Block* block) { return (block->sizeAndFlags & kPreviousFreeBit) != 0; }
// Keeps both flags, so a block can grow or shrink without losing its own state or its
// predecessor's.
void setSize(Block* block, size_t size) { block->sizeAndFlags = size | (block->sizeAndFlags & kFlagMask); }
void setFree(Block* block, bool value) {
    block->sizeAndFlags = value ? (block->sizeAndFlags | kFreeBit) : (block->sizeAndFlags & ~kFreeBit);
}
void setPreviousFree(Block* block, bool value) {
    block->sizeAndFlags =
        value ? (block->sizeAndFlags | kPreviousFreeBit) : (block->sizeAndFlags & ~kPreviousFreeBit);
}

char* payloadOf(Block* block) { return reinterpret_cast<char*>(block) + kBlockHeaderSize; }
Block* blockOf(void* payload) { return reinterpret_cast<Block*>(static_cast<char*>(payload) - kBlockHeaderSize); }
const Block* blockOf(const void* payload) {
    return reinterpret_cast<const Block*>(static_cast<const char*>(payload) - kBlockHeaderSize);
}
// Must not be asked of the end marker: its size is 0, so the result would lie past the pool.
Block* nextPhysical(const Block* block) {
    return reinterpret_cast<Block*>(const_cast<char*>(reinterpret_cast<const char*>(block)) + kBlockHeaderSize +
                                    sizeOf(block));
}
FreeLinks* linksOf(Block* block) { return reinterpret_cast<FreeLinks*>(payloadOf(block)); }

uint32_t floorLog2(size_t value) { return uint32_t(std::bit_width(value) - 1); }

// The alignment must be a power of two, as the mask depends on it.
size_t alignUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Payload size for a request: whole granules, at least one minimum block;
// 0 when the request cannot be served by any block.
size_t adjustRequest(size_t size) {
    // Tested before rounding, because a size near the top of size_t would wrap to a tiny one in
    // alignUp. A request of 0 bytes passes and gets a minimum block.
    if (size > kMaximumBlockSize) return 0;
    size_t adjusted = alignUp(size, kAlignment);
    return adjusted < kMinimumBlockSize ? kMinimumBlockSize : adjusted;
}

void mapping(size_t size, uint32_t* firstLevel, uint32_t* secondLevel) {
    if (size < kSmallBlockSize) {
        *firstLevel = 0;
        *secondLevel = uint32_t(size / (kSmallBlockSize / kSecondLevelCount));
    } else {
        // The five bits below the leading one pick the list; the xor strips the leading one. For
        // 1504: log is 10, 1504 >> 5 is 47, 47 ^ 32 is 15, so row 2, list 15, which holds 1504 to
        // 1535.
        uint32_t log = floorLog2(size);
        *secondLevel = uint32_t(size >> (log - kSecondLevelLog2)) ^ kSecondLevelCount;
        *firstLevel = log - (kFirstLevelShift - 1);
    }
}

// Like mapping, but rounded up to the next list so that any block of the
// list found is large enough.
bool mappingSearch(size_t size, uint32_t* firstLevel, uint32_t* secondLevel) {
    // A list's blocks may be smaller than the request that maps to it. For 1040, adding 31 gives
    // 1071 and list 1 of row 2, whose blocks have at least 1056 bytes; list 0 is skipped even if
    // it holds a block of exactly 1040. The sum may carry into the next row, as 2032 does, and
    // from the last row it leaves the table, which the return value reports.
    if (size >= kSmallBlockSize) size += (size_t(1) << (floorLog2(size) - kSecondLevelLog2)) - 1;
    mapping(size, firstLevel, secondLevel);
    return *firstLevel < kFirstLevelCount;
}

// The two levels must name the list the block is really in. Bits are cleared only when the removed
// block was the list's last.
void removeFree(Control* control, Block* block, uint32_t firstLevel, uint32_t secondLevel) {
    FreeLinks* links = linksOf(block);
    if (links->next) linksOf(links->next)->previous = links->previous;
    if (links->previous) linksOf(links->previous)->next = links->next;
    if (control->heads[firstLevel][secondLevel] == block) {
        control->heads[firstLevel][secondLevel] = links->next;
        if (!links->next) {
            control->secondLevelBitmap[firstLevel] &= ~(1u << secondLevel);
            if (!control->secondLevelBitmap[firstLevel]) control->firstLevelBitmap &= ~(1u << firstLevel);
        }
    }
}

// Finds the list from the block's current size, so it has to run before a merge or split changes
// that size.
void removeFree(Control* control, Block* block) {
    uint32_t firstLevel, secondLevel;
    mapping(sizeOf(block), &firstLevel, &secondLevel);
    removeFree(control, block, firstLevel, secondLevel);
}

// Pushes at the head, so the most recently freed block of a list is reused first. The caller sets
// the free flag and the successor's link beforehand.
void insertFree(Control* control, Block* block) {
    uint32_t firstLevel, secondLevel;
    mapping(sizeOf(block), &firstLevel, &secondLevel);
    Block* head = control->heads[firstLevel][secondLevel];
    FreeLinks* links = linksOf(block);
    links->next = head;
    links->previous = nullptr;
    if (head) linksOf(head)->previous = block;
    control->heads[firstLevel][secondLevel] = block;
    control->firstLevelBitmap |= 1u << firstLevel;
    control->secondLevelBitmap[firstLevel] |= 1u << secondLevel;
}

// Takes a free block of at least `size` out of the lists, or null.
Block* locateFree(Control* control, size_t size) {
    uint32_t firstLevel, secondLevel;
    if (!mappingSearch(size, &firstLevel, &secondLevel)) return nullptr;
    uint32_t secondMap = control->secondLevelBitmap[firstLevel] & (~0u << secondLevel);
    if (!secondMap) {
        // Nothing suitable in this row, so take the lowest non-empty list of any higher row, where
        // every block is larger. The guard avoids a shift by 32, which is undefined.
        uint32_t firstMap = firstLevel + 1 < 32 ? control->firstLevelBitmap & (~0u << (firstLevel + 1)) : 0;
        if (!firstMap) return nullptr;
        firstLevel = uint32_t(std::countr_zero(firstMap));
        secondMap = control->secondLevelBitmap[firstLevel];
    }
    secondLevel = uint32_t(std::countr_zero(secondMap));
    Block* block = control->heads[firstLevel][secondLevel];
    removeFree(control, block, firstLevel, secondLevel);
    return block;
}

// Links `block` as the physical predecessor of the block after it.
void linkNext(Block* block) {
    Block* next = nextPhysical(block);
    next->previousPhysical = block;
    setPreviousFree(next, isFree(block));
}

// Splits the tail beyond `size` off `block` as a new block; returns it, or
// null when the tail would be too small to stand alone.
Block* splitTail(Block* block, size_t size) {
    size_t current = sizeOf(block);
    if (current < size + kMinimumGap) return nullptr;
    Block* tail = reinterpret_cast<Block*>(payloadOf(block) + size);
    // A plain assignment that clears both flags; the header comes out of the tail. Splitting 1024
    // at 256 leaves a tail of 1024 - 256 - 16 = 752. The block behind the tail still points at the
    // old predecessor until linkNext(tail) runs.
    tail->sizeAndFlags = current - size - kBlockHeaderSize;
    setSize(block, size);
    tail->previousPhysical = block;
    setPreviousFree(tail, isFree(block));
    return tail;
}

// Returns a split-off tail to the free lists, merged with a free successor.
void releaseTail(Control* control, Block* tail) {
    setFree(tail, true);
    Block* next = nextPhysical(tail);
    if (isFree(next)) {
        removeFree(control, next);
        setSize(tail, sizeOf(tail) + kBlockHeaderSize + sizeOf(next));
    }
    linkNext(tail);
    insertFree(control, tail);
}

// Marks a located free block used, giving back what lies beyond `size`.
void* useBlock(Control* control, Block* block, size_t size) {
    setFree(block, false);
    Block* tail = splitTail(block, size);
    if (tail) releaseTail(control, tail);
    // Needed even without a tail: the successor still has its previous-free flag set from when
    // this block was free, and a later free() of it would merge into memory in use.
    linkNext(block);
    return payloadOf(block);
}

}  // namespace

size_t controlSize() { return alignUp(sizeof(Control), kAlignment); }

// The two headers are those of the first block and the end marker.
size_t instanceOverhead() { return controlSize() + 2 * kBlockHeaderSize; }

// Builds the pool in place and returns null for null, misaligned or too little memory. The memory
// stays the caller's and must outlive the pool. Bytes beyond the largest block size are left
// unused, because the pool starts as a single block.
Control* create(void* memory, size_t bytes) {
    if (!memory || (reinterpret_cast<uintptr_t>(memory) & (kAlignment - 1)) != 0) return nullptr;
    if (bytes < instanceOverhead() + kMinimumBlockSize) return nullptr;
    Control* control = static_cast<Control*>(memory);
    // Zeroing empties every list and bitmap.
    std::memset(control, 0, sizeof(Control));
    char* poolStart = static_cast<char*>(memory) + controlSize();
    size_t poolBytes = (bytes - controlSize()) & ~(kAlignment - 1);
    size_t firstSize = poolBytes - 2 * kBlockHeaderSize;
    if (firstSize > kMaximumBlockSize) firstSize = kMaximumBlockSize & ~(kAlignment - 1);
    control->poolStart = poolStart;
    control->poolEnd = poolStart + firstSize + 2 * kBlockHeaderSize;

    Block* first = reinterpret_cast<Block*>(poolStart);
    first->previousPhysical = nullptr;
    first->sizeAndFlags = firstSize | kFreeBit;
    Block* end = nextPhysical(first);
    // Size 0 and not free: merges stop here. It has to be written before linkNext, which changes
    // just one flag of this word.
    end->sizeAndFlags = 0;
    linkNext(first);
    insertFree(control, first);
    return control;
}

void* allocate(Control* control, size_t size) {
    size_t adjusted = adjustRequest(size);
    if (!adjusted) return nullptr;
    Block* block = locateFree(control, adjusted);
    return block ? useBlock(control, block, adjusted) : nullptr;
}

// Over-allocates, then cuts the block so that the payload lands on the boundary. Returns null when
// the alignment is not a power of two or no block is large enough.
void* allocateAligned(Control* control, size_t alignment, size_t size) {
    if (alignment <= kAlignment) return allocate(control, size);
    if (!std::has_single_bit(alignment) || alignment > kMaximumBlockSize) return nullptr;
    size_t adjusted = adjustRequest(size);
    if (!adjusted || adjusted > kMaximumBlockSize - alignment - kMinimumGap) return nullptr;
    Block* block = locateFree(control, adjusted + alignment + kMinimumGap);
    if (!block) return nullptr;

    uintptr_t payload = reinterpret_cast<uintptr_t>(payloadOf(block));
    uintptr_t aligned = alignUp(payload, alignment);
    // A gap too small to be a block cannot be given back, so move to the first boundary at least
    // kMinimumGap further. The gap then stays below alignment + kMinimumGap, the extra room
    // searched for above.
    if (aligned != payload && aligned - payload < kMinimumGap) aligned = alignUp(payload + kMinimumGap, alignment);
    size_t gap = aligned - payload;
    if (gap) {
        // The gap in front stays free as a block of its own; the search size
        // leaves room for it and the request behind it.
        Block* rest = reinterpret_cast<Block*>(aligned - kBlockHeaderSize);
        size_t restSize = sizeOf(block) - gap;
        // The gap's last 16 bytes become the header of the rest, which is why the front payload is
        // the gap minus one header.
        setSize(block, gap - kBlockHeaderSize);
        rest->sizeAndFlags = restSize | kFreeBit;
        // Order matters: the rest's size word is written first, then this call adds the
        // previous-free flag to it, and the next one points the following block at the rest.
        linkNext(block);
        linkNext(rest);
        insertFree(control, block);
        block = rest;
    }
    return useBlock(control, block, adjusted);
}

// The pointer must be the start of a payload in use from this same pool. With free neighbours of
// 128 and 512 bytes, a block of 256 becomes one of 128 + 16 + 256 + 16 + 512 = 928. One step each
// way is enough, because free blocks are never adjacent.
void free(Control* control, void* pointer) {
    if (!pointer) return;
    Block* block = blockOf(pointer);
    setFree(block, true);
    if (isPreviousFree(block)) {
        Block* previous = block->previousPhysical;
        // Neighbours leave their lists under their old size, before the merged size is set.
        removeFree(control, previous);
        setSize(previous, sizeOf(previous) + kBlockHeaderSize + sizeOf(block));
        block = previous;
    }
    Block* next = nextPhysical(block);
    if (isFree(next)) {
        removeFree(control, next);
        setSize(block, sizeOf(block) + kBlockHeaderSize + sizeOf(next));
    }
    linkNext(block);
    insertFree(control, block);
}

// May exceed the size asked for, through rounding or a tail too small to split off.
size_t blockSize(const void* pointer) { return pointer ? sizeOf(blockOf(pointer)) : 0; }

// Stays in place when the pointer already meets the alignment and the block, with a free successor
// if needed, is large enough; otherwise moves. A null result for a nonzero size leaves the old
// block valid and unchanged.
void* reallocateAligned(Control* control, void* pointer, size_t alignment, size_t size) {
    if (!pointer) return allocateAligned(control, alignment, size);
    if (size == 0) {
        free(control, pointer);
        return nullptr;
    }
    size_t adjusted = adjustRequest(size);
    if (!adjusted) return nullptr;
    Block* block = blockOf(pointer);
    size_t current = sizeOf(block);
    bool aligned = alignment <= kAlignment || (reinterpret_cast<uintptr_t>(pointer) & (alignment - 1)) == 0;
    if (aligned) {
        Block* next = nextPhysical(block);
        // Only the successor is considered, since growing backwards would move the payload.
        // Growing 256 to 400 beside a free 512 first absorbs all of it, 256 + 16 + 512 = 784, and
        // the split below hands back the 368 bytes left over.
        if (adjusted > current && isFree(next) && current + kBlockHeaderSize + sizeOf(next) >= adjusted) {
            removeFree(control, next);
            setSize(block, current + kBlockHeaderSize + sizeOf(next));
            linkNext(block);
            current = sizeOf(block);
        }
        if (adjusted <= current) {
            Block* tail = splitTail(block, adjusted);
            if (tail) {
                releaseTail(control, tail);
                linkNext(block);
            }
            return pointer;
        }
    }
    void* moved = allocateAligned(control, alignment, size);
    if (!moved) return nullptr;
    // The old block has not been merged on this path, so current is still its own size and the
    // copy stays inside both blocks.
    std::memcpy(moved, pointer, current < size ? current : size);
    free(control, pointer);
    return moved;
}

// Counts broken rules, 0 meaning consistent. Checks the lists against the bitmaps, then the
// physical chain, then that both saw the same number of free blocks, which reveals one missing
// from the lists. It returns early where going on would follow a bad size or link.
int check(const Control* control) {
    int errors = 0;
    size_t freeInLists = 0;
    for (uint32_t firstLevel = 0; firstLevel < kFirstLevelCount; ++firstLevel) {
        bool firstBit = (control->firstLevelBitmap >> firstLevel) & 1;
        if (firstBit != (control->secondLevelBitmap[firstLevel] != 0)) ++errors;
        for (uint32_t secondLevel = 0; secondLevel < kSecondLevelCount; ++secondLevel) {
            Block* block = control->heads[firstLevel][secondLevel];
            bool secondBit = (control->secondLevelBitmap[firstLevel] >> secondLevel) & 1;
            if (secondBit != (block != nullptr)) ++errors;
            Block* previous = nullptr;
            for (; block; block = linksOf(block)->next) {
                ++freeInLists;
                uint32_t f, s;
                mapping(sizeOf(block), &f, &s);
                if (f != firstLevel || s != secondLevel) ++errors;
                if (!isFree(block)) ++errors;
                if (isPreviousFree(block)) ++errors;  // free neighbours are always merged
                if (linksOf(block)->previous != previous) ++errors;
                Block* next = nextPhysical(block);
                if (reinterpret_cast<char*>(next) <= reinterpret_cast<char*>(block) ||
                    reinterpret_cast<char*>(next) > control->poolEnd - kBlockHeaderSize) {
                    return errors + 1;  // a size that leaves the pool
                }
                if (isFree(next) || !isPreviousFree(next)) ++errors;
                previous = block;
                if (freeInLists > (size_t(1) << 28)) return errors + 1;  // a cycle
            }
        }
    }

    size_t freeInPool = 0;
    const Block* previous = nullptr;
    const Block* block = reinterpret_cast<const Block*>(control->poolStart);
    const Block* end = reinterpret_cast<const Block*>(control->poolEnd - kBlockHeaderSize);
    while (block < end) {
        if (block->previousPhysical != previous) ++errors;
        if (previous && isPreviousFree(block) != isFree(previous)) ++errors;
        if (sizeOf(block) < kMinimumBlockSize) return errors + 1;  // cannot walk further
        if (isFree(block)) ++freeInPool;
        previous = block;
        const Block* next = nextPhysical(block);
        if (next <= block || next > end) return errors + 1;  // a size that leaves the pool
        block = next;
    }
    if (block != end || sizeOf(end) != 0 || isFree(end)) ++errors;
    if (previous && end->previousPhysical != previous) ++errors;
    if (freeInPool != freeInLists) ++errors;
    return errors;
}

// The successor is computed after the visitor returns, so the visitor must leave the block's
// header intact.
void walk(const Control* control, BlockVisitor visitor, void* user) {
    Block* block = reinterpret_cast<Block*>(control->poolStart);
    const Block* end = reinterpret_cast<const Block*>(control->poolEnd - kBlockHeaderSize);
    while (block < end && sizeOf(block) >= kMinimumBlockSize) {
        visitor(payloadOf(block), sizeOf(block), !isFree(block), user);
        Block* next = nextPhysical(block);
        if (next <= block) break;
        block = next;
    }
}

// Lets the caller drop the whole pages inside free blocks of at least `minimum` bytes; the blocks
// stay in their lists. The page size must be a power of two.
size_t discardFreePages(const Control* control, size_t minimum, size_t pageSize, PageDiscarder discard) {
    size_t discarded = 0;
    Block* block = reinterpret_cast<Block*>(control->poolStart);
    const Block* end = reinterpret_cast<const Block*>(control->poolEnd - kBlockHeaderSize);
    while (block < end && sizeOf(block) >= kMinimumBlockSize) {
        if (isFree(block) && sizeOf(block) >= minimum) {
            const uintptr_t payload = reinterpret_cast<uintptr_t>(payloadOf(block));
            // Skips the list links, which must survive. With 4096-byte pages and 16 bytes of
            // links, a payload of 12288 bytes at 65552 gives first 69632 and last 77824, so two
            // pages go. Rounding the end down spares the next block's header.
            const uintptr_t first = alignUp(payload + sizeof(FreeLinks), pageSize);
            const uintptr_t last = (payload + sizeOf(block)) & ~uintptr_t(pageSize - 1);
            // In a small block the rounded start can pass the rounded end, and the unsigned
            // difference would then wrap.
            if (last > first) {
                discard(reinterpret_cast<void*>(first), last - first);
                discarded += last - first;
            }
        }
        Block* next = nextPhysical(block);
        if (next <= block) break;
        block = next;
    }
    return discarded;
}

// A range test alone: headers and free blocks count as inside, the control structure does not, and
// a true result does not mean the pointer starts a payload.
bool contains(const Control* control, const void* pointer) {
    const char* p = static_cast<const char*>(pointer);
    return p >= control->poolStart && p < control->poolEnd;
}

}  // namespace engine::tlsf
