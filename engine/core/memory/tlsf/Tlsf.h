#pragma once
// Two-level segregated fit allocator over one caller-provided memory range.
//
// An instance keeps its control record at the start of the range and manages
// the rest as one pool. Allocation and free are O(1): free blocks sit in 32
// lists per power of two, found with two bit scans. Every block is 16-byte
// aligned and carries a 16-byte header; larger alignments are served by
// trimming a free gap in front of the block.
//
// No locking: an instance belongs to one thread at a time (its owner locks).
// The instance never touches memory outside its range and never allocates.

#include <cstddef>
#include <cstdint>

namespace engine::tlsf {

struct Control;

// Granularity and alignment of every block.
constexpr size_t kAlignment = 16;
// Bytes in front of every user pointer.
constexpr size_t kBlockHeaderSize = 16;
// Smallest payload a block can have (room for the free-list links).
constexpr size_t kMinimumBlockSize = 16;
// Largest payload an instance can hand out in one block.
constexpr size_t kMaximumBlockSize = (size_t(1) << 31);

// Bytes the control record takes at the start of the range.
size_t controlSize();
// Bytes a range of `bytes` loses to the control record and the pool's end
// marker; a range must be larger than this plus one minimum block.
size_t instanceOverhead();

// Builds an instance over [memory, memory + bytes). `memory` must be 16-byte
// aligned. Returns null when the range is too small for one block. The caller
// keeps ownership of the range; dropping the instance is forgetting it.
Control* create(void* memory, size_t bytes);

// Null when no free block fits. `alignment` is a power of two (16 is used for
// anything smaller). A size of 0 is served as the minimum block.
void* allocate(Control* control, size_t size);
void* allocateAligned(Control* control, size_t alignment, size_t size);

// `block` must come from this instance; null is ignored.
void free(Control* control, void* block);

// Bytes the block can hold (its payload, at least what was asked for).
size_t blockSize(const void* block);

// Resizes in place when the block or its free neighbour allows it, else moves
// the contents to a new block of this instance. Null when neither works; the
// old block then stays allocated and unchanged. A null block allocates; a size
// of 0 frees and returns null.
void* reallocateAligned(Control* control, void* block, size_t alignment, size_t size);

// Checks the lists, the bitmaps and the physical chain of blocks. Returns the
// number of inconsistencies found (0 for a sound instance).
int check(const Control* control);

// Calls `visitor` for every block of the pool in address order.
using BlockVisitor = void (*)(void* block, size_t size, bool used, void* user);
void walk(const Control* control, BlockVisitor visitor, void* user);

// Hands `discard` the whole pages inside every free block of at least
// `minimum` bytes, past the block's list links and before the next block's
// header: the caller may give them back to the system, which then reads them
// as zero; nothing of the instance lives there. Returns the bytes handed over.
using PageDiscarder = void (*)(void* start, size_t bytes);
size_t discardFreePages(const Control* control, size_t minimum, size_t pageSize, PageDiscarder discard);

// True when `pointer` lies inside the instance's pool.
bool contains(const Control* control, const void* pointer);

}  // namespace engine::tlsf
