// SchemaTree::readSchemaBlob on arbitrary nested blobs (format versions up to
// 9, and 11, with the extra word of version 2 and version 3's missing index and
// flags): whatever the bytes, no read past them, the nesting limits hold, and a
// tree read whole writes and reads back the same.
//
// Input: see SchemaBlobFuzzing.h. Seeds: the writer's nested blobs of a record
// with every container shape, in both byte orders.

#include "SchemaBlobFuzzing.h"

namespace {

constexpr int32_t kNestedVersions[] = {1, 2, 3, 5, 9, 11};

}  // namespace

void writeFuzzSeeds() { engine::fuzz::addSchemaBlobSeeds(kNestedVersions); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::fuzz::fuzzSchemaBlob(data, size, kNestedVersions);
    return 0;
}
