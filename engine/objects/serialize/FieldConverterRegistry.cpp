/*
 * Keeps one process-wide ordered map from a pair of type names to a conversion function. The first
 * registration builds the map in a raw block from the engine's allocator, look-ups only read it,
 * and clearing destroys it by hand. After clearing, look-ups give null until a registration builds
 * a new map.
 */
#include "objects/serialize/FieldConverterRegistry.h"

#include <cstring>
#include <map>
#include <new>
#include <utility>

#include "core/memory/LabelAllocator.h"
#include "core/memory/Memory.h"

namespace engine {

namespace {

struct TypePair {
    const char* stored;
    const char* wanted;
};

// Compares the texts and not the pointers, so the same name held at two addresses finds one entry.
// Neither name may be null; the functions below turn such calls away first.
struct TypePairLess {
    bool operator()(const TypePair& a, const TypePair& b) const {
        const int first = std::strcmp(a.stored, b.stored);
        if (first != 0) return first < 0;
        return std::strcmp(a.wanted, b.wanted) < 0;
    }
};

using ConverterMap = std::map<TypePair, FieldConverter, TypePairLess,
                              LabelAllocator<std::pair<const TypePair, FieldConverter>, kMemSerialization>>;

// Made on first registration and freed by clearFieldConverters, so nothing of
// it outlives the memory manager at exit.
ConverterMap* gConverters = nullptr;

}  // namespace

void registerFieldConverter(const char* storedType, const char* wantedType, FieldConverter converter) {
    if (storedType == nullptr || wantedType == nullptr) return;
    if (gConverters == nullptr) {
        void* block = memAllocate(sizeof(ConverterMap), alignof(ConverterMap), kMemSerialization, 0, ENGINE_MEM_SITE);
        if (block == nullptr) return;
        gConverters = new (block) ConverterMap();
    }
    (*gConverters)[TypePair{storedType, wantedType}] = converter;
}

FieldConverter findFieldConverter(const char* storedType, const char* wantedType) {
    if (gConverters == nullptr || storedType == nullptr || wantedType == nullptr) return nullptr;
    const auto found = gConverters->find(TypePair{storedType, wantedType});
    return found != gConverters->end() ? found->second : nullptr;
}

size_t fieldConverterCount() { return gConverters ? gConverters->size() : 0; }

void clearFieldConverters() {
    if (gConverters == nullptr) return;
    // The map was made by placement new, so its destructor must run before the block is freed.
    gConverters->~ConverterMap();
    memFree(gConverters, kMemSerialization);
    gConverters = nullptr;
}

}  // namespace engine
