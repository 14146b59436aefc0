#pragma once
// Blocks that code of foreign libraries (the graphics driver and the compiler
// it brings, see platform/ForeignCode.h) asks of the global new operator. They
// come from the C runtime's heap and stay out of the memory manager's figures:
// the driver's caches are not the engine's live memory. Each is recorded, so
// that a delete from any code finds its way back to the C runtime.
//
// Threads: any thread; one lock guards the record.

#include <cstddef>

namespace engine {

// A block from the C runtime's heap, recorded as foreign; null on failure.
void* allocateForeignBlock(size_t size, size_t alignment);
// Frees a recorded foreign block and returns true; false (and nothing done)
// for any other block.
bool freeForeignBlock(void* block);
// Whether any foreign block is recorded now.
bool hasForeignBlocks();
// The bytes of the foreign blocks recorded now.
size_t foreignBlockBytes();

}  // namespace engine
