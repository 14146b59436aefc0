#pragma once
// Shader tags: name/value texts on subshaders and passes, turned into small
// integer ids once so that tag maps hold ids. Texts that differ only in the
// case of A-Z are the same tag. Ids count up from 0 in registration order and
// are never reused while the registry lives.
//
// This header also holds the shader module's start-up and shut-down pair
// (registered in the module table) and the process-wide shader level.
//
// Threads: tagNameToId and tagIdToName from any thread after creation (a
// reader/writer spin lock; known texts take the reader side only and never
// allocate). Creation, destruction and the shader level: the main thread.
// Memory: key copies and the registry with kMemShaderRuntime.

#include <cstdint>

namespace engine {

enum BuiltinTag : int32_t {
#define ENGINE_BUILTIN_TAG(constant, text) constant,
#include "gfx/device/shaders/BuiltinTags.inc"
    kBuiltinTagCount
};
static_assert(kBuiltinTagCount == 13, "thirteen built-in tag texts");

// What an id without an entry names (13 characters).
extern const char* const kUnknownTagName;

// Registers the text when it is new; -1 (reported once) without a registry.
int32_t tagNameToId(const char* text);
// Never null.
const char* tagIdToName(int32_t id);

// Creates the registry with the built-in texts; a second call does nothing.
void createTagRegistry();
void destroyTagRegistry();

// The shader module's pair in the module table: the keyword and tag registries
// and the module's two records. Both may run more than once; each step happens once.
void initShaderRegistries();
void shutdownShaderRegistries();

// The shader module's two records: its lock word, and the list that it guards
// of the shader objects alive (filled by the shader assets).
class ReaderWriterSpinLock;
ReaderWriterSpinLock* getShaderModuleLock();
struct ShaderModuleList;
ShaderModuleList* getShaderModuleList();
int32_t shaderModuleListSize();

// The highest subshader level shaders may choose.
extern int32_t globalShaderLevel;
constexpr int32_t kEveryShaderLevel = 2147483647;
// The first call (until resetGlobalShaderLevelFlag) sets globalShaderLevel to kEveryShaderLevel.
void initGlobalShaderLevel();
void resetGlobalShaderLevelFlag();

}  // namespace engine
