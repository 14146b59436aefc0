#include "objects/files/StoredSchemas.h"

// Until the schema library reads stored trees, files that carry them are
// refused and every object is read with its class's streamed transfer.

namespace engine {

bool readStoredSchemaTree(const uint8_t*, uint32_t, uint32_t*, uint32_t, bool, SchemaTree** out) {
    *out = nullptr;
    return false;
}

SchemaTree* copyStoredSchemaTree(const SchemaTree*) { return nullptr; }

void freeStoredSchemaTree(SchemaTree*) {}

bool matchesRuntimeLayout(ReflectedObject*, uint32_t, const SchemaTree*) { return false; }

uint32_t readObjectThroughSchema(ReflectedObject*, const SchemaTree*, uint32_t, MemoryLabel, PageSource*, uint32_t,
                                 uint32_t) {
    return 0;
}

bool findTopLevelFieldOffset(const SchemaTree*, const char*, uint32_t*) { return false; }

}  // namespace engine
