// SchemaTree::readSchemaBlob on arbitrary flat blobs (format versions 10 and
// 12 onward): whatever the bytes, no read outside them, names that resolve to
// texts inside their buffers, and a tree read whole writes and reads back the same.
//
// Input: see SchemaBlobFuzzing.h. Seeds: the writer's flat blobs of a record
// with every container shape, in both byte orders.

#include "SchemaBlobFuzzing.h"

namespace {

constexpr int32_t kFlatVersions[] = {10, 12, 15, 22};

}  // namespace

void writeFuzzSeeds() { engine::fuzz::addSchemaBlobSeeds(kFlatVersions); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::fuzz::fuzzSchemaBlob(data, size, kFlatVersions);
    return 0;
}
