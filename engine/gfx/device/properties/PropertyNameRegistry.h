#pragma once
// The process-wide registry of shader property names. Every property (a
// material value, a global value, a texture slot, a state value that names a
// property) is addressed by the id of its name, never by its text:
//   -1                      no property;
//   0 .. 0x3FFFFFFF         a registered name, numbered from 0 in the order of first registration;
//   0x40000000 | i          built-in vector i, 0x80000000 | i built-in matrix i,
//   0xC0000000 | i          built-in texture i (the tables of BuiltinShaderProperties.h).
// A name keeps its id for the whole run.
//
// Threads: after createPropertyNameRegistry any thread may register and look
// up names (a reader/writer spin lock; lookups of known names take the reader
// side only). Creation and destruction run on the main thread while nothing
// else uses the registry. Requests made before creation (static ids) are queued
// and answered, in order, by the creation.
//
// Memory: key copies and the registry with kMemShaderRuntime, the id list's
// storage with kMemSmallArray.

#include <cstdint>

namespace engine {

using PropertyNameId = int32_t;

constexpr PropertyNameId kNoPropertyId = -1;
constexpr uint32_t kPropertyIdTagMask = 0xC0000000u;
constexpr uint32_t kPropertyIdIndexMask = 0x3FFFFFFFu;
constexpr uint32_t kPropertyIdVectorTag = 0x40000000u;
constexpr uint32_t kPropertyIdMatrixTag = 0x80000000u;
constexpr uint32_t kPropertyIdTextureTag = 0xC0000000u;
constexpr uint32_t kPropertyNameHashMask = 0x0FFFFFFFu;
// The number of requests that can wait for the registry's creation.
constexpr int32_t kPendingPropertyNameCapacity = 500;

// The text of id -1: what unknown ids name, and the one text that gives -1.
extern const char* const kNoPropertyName;

// Either top bit set: a built-in id (-1 included, which callers test first).
inline bool isBuiltinPropertyId(PropertyNameId id) { return (static_cast<uint32_t>(id) & kPropertyIdTagMask) != 0; }
inline int32_t builtinPropertyIndex(PropertyNameId id) {
    return static_cast<int32_t>(static_cast<uint32_t>(id) & kPropertyIdIndexMask);
}

// Stores the name's id into *variable. Before creation the request is queued
// and *variable keeps its value until then, so the variable and the text must
// live for the whole run (a static id); a request past the queue's capacity is
// reported and dropped. Callers initialise the variable to -1.
void propertyNameToId(PropertyNameId* variable, const char* name);
// The same lookup by value (registering a new name); -1 before creation, when nothing is queued.
PropertyNameId propertyIdOf(const char* name);
// Never null: built-in ids name their table entry (kUnknownBuiltinName past its
// end); -1 and registered ids past the list give kNoPropertyName.
const char* propertyIdToName(PropertyNameId id);

// hashString32 of the text masked to 28 bits, the form data stores names in.
uint32_t propertyNameHash(const char* name);
// The id of the name in the registry whose 28-bit hash is `hash`; when several
// share it, the one that sorts last bytewise. -1 when none (or before creation).
PropertyNameId propertyIdForNameHash(uint32_t hash);

// Builds the built-in tables (once), creates the registry and answers the
// queued requests. A second creation does nothing.
void createPropertyNameRegistry();
// Frees the registry and the built-in tables; requests queue again afterwards.
void destroyPropertyNameRegistry();
bool isPropertyNameRegistryCreated();

// The number of registered (not built-in) names.
int32_t registeredPropertyNameCount();

}  // namespace engine
