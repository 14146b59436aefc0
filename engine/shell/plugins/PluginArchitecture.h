#pragma once
// Which processor a plug-in file was built for, read from its header: asked
// only after a load failed, to tell a plug-in of the wrong architecture from
// one that failed for another reason.
//
// Files are read through the engine's file system (any backend). Threads: any.
// Failures: an unreadable, cut or malformed file is "unrecognised" (0), never
// read outside its bytes; an unknown machine value is reported.

#include <cstdint>

#include "core/containers/EngineString.h"

namespace engine {

enum PluginArchitecture : int32_t {
    kPluginArchitectureUnknown = 0,
    kPluginArchitectureX86 = 1,
    kPluginArchitectureX64 = 2,
    kPluginArchitectureArm = 3,
};

// The architecture this engine was built for.
#if defined(__x86_64__) || defined(_M_X64)
constexpr int32_t kEnginePluginArchitecture = kPluginArchitectureX64;
#elif defined(__i386__) || defined(_M_IX86)
constexpr int32_t kEnginePluginArchitecture = kPluginArchitectureX86;
#elif defined(__aarch64__) || defined(__arm__)
constexpr int32_t kEnginePluginArchitecture = kPluginArchitectureArm;
#else
constexpr int32_t kEnginePluginArchitecture = kPluginArchitectureUnknown;
#endif

// The plug-in library extension, after the separator.
constexpr char kPluginExtensionSeparator = '.';
constexpr const char kPluginLibraryExtension[] = "so";

// 0 when the file cannot be opened, its extension is not the library extension
// (ASCII case ignored), or its header names no known machine. An ELF file gives
// its machine in the byte order it declares; any other file is read as a
// PE/COFF image (the header offset at byte 60, then "PE\0\0" and the machine).
int32_t getPluginArchitecture(const char* path);
// Names 0 to 3; any other value gets a fallback name.
const char* getPluginArchitectureName(int32_t kind);
// False when the file is of the engine's own architecture; otherwise reports
// the path and the file's architecture and returns true.
bool isPluginArchitectureIncompatible(const char* path);

}  // namespace engine
