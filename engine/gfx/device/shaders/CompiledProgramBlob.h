#pragma once
// The compiled program blob a shader asset may carry for a variant: a tagged,
// little-endian record of the program type, keywords, bytecode, channel
// bindings, constant buffers and resource bindings. The reader checks every
// read against the bytes that remain; a short, truncated or wrongly tagged blob
// gives null.
//
//   magic 0x0C044BEA | program type | 4 words | keyword count, counted strings |
//   bytecode length, bytes padded to 4 | extra channel mask | binding count,
//   {channel, slot} pairs | constant-buffer count, records | resource count, records
//
// A counted string is a u32 length, the characters, padding to 4.
// Threads: pure functions of their input.

#include <cstdint>

#include "core/containers/EngineString.h"
#include "gfx/device/shaders/ProgramDescription.h"

namespace engine {

constexpr uint32_t kCompiledProgramBlobMagic = 0x0C044BEAu;

// Kinds of the blob's resource binding records.
enum ProgramResourceKind : uint32_t {
    kProgramResourceTexture = 0,
    kProgramResourceConstantBuffer = 1,
    kProgramResourceBuffer = 2,
    kProgramResourceRandomWrite = 3,
};

// The program type of a blob; 0 under 8 bytes or without the magic.
int32_t readCompiledProgramType(const uint8_t* begin, const uint8_t* end);

// One counted string; false (cursor unchanged) when fewer than 4 bytes remain
// or the length rounded up to 4 passes the end.
bool readCountedString(const uint8_t*& cursor, const uint8_t* end, EngineString& out);

// A new description (the caller destroys it with ProgramDescription::destroy), or null.
ProgramDescription* parseCompiledProgramBlob(const uint8_t* begin, const uint8_t* end);

}  // namespace engine
