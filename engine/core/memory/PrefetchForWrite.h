#pragma once

namespace engine {

// Asks for a line that is about to be written, for writing, so that the
// transfer from another core's cache overlaps the work before the store
// instead of stalling it. Without a -march that names the write prefetch, the
// compiler turns a write hint into a read prefetch: the line then arrives
// shared and the store that follows asks for it a second time. x86-64
// processors take the write prefetch's encoding as a hint (older ones as a
// no-op), so it is written as the instruction itself.
inline void prefetchForWrite(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address, 1, 3);
#endif
}

}  // namespace engine
