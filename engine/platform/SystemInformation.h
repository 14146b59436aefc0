#pragma once
// What the machine reports about itself (beside the processor count of
// platform/Thread.h): its memory, the operating system and processor texts,
// and the machine's name and lasting identifier. Answers that cannot be had are 0 or empty, never an error.
//
// Threads: any thread. The const char* texts are kept for the process's
// lifetime (made on first use); the copying calls write the caller's buffer.

#include <cstddef>
#include <cstdint>

namespace platform {

// The machine's physical memory in MiB.
int32_t systemMemoryMegabytes();
// "<system> <release> <machine>", e.g. "Linux 6.1.0 x86_64".
const char* operatingSystemText();
// The processor's brand text, else its architecture.
const char* processorTypeText();
// The kind of machine: "Desktop".
const char* deviceKindText();
// The machine's network host name, copied into the buffer (terminated, cut
// to fit): its length.
size_t copyDeviceName(char* buffer, size_t capacity);
// The operating system's lasting machine identifier (hexadecimal, else
// empty), copied the same way: its length.
size_t copyDeviceIdentifier(char* buffer, size_t capacity);

}  // namespace platform
