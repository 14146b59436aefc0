// Reads arbitrary bytes as a stored render texture: streamed, byte-swapped,
// or through the converting read against the texture's own schema. The read
// must end without a crash or an out-of-bounds access; then set-up repairs
// the descriptor, its memory estimate is taken (any stored size) and the
// texture is written again.
//
// Input: one selector byte (0 streamed, 1 swapped, 2 converting), then the stream.
// Seeds: the writer's records of a default, a multisampled cube and a depth texture.

#include <cstdint>
#include <cstring>
#include <string>

#include "gfx/textures/targets/RenderTargetTexture.h"
#include "objects/model/ClassIds.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

DynamicArray<uint8_t> written(RenderTargetTexture& texture) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    texture.transferWrite(writer);
    writer.stream.finish();
    return bytes;
}

}  // namespace

void writeFuzzSeeds() {
    RenderTargetTexture plain(kMemDefault, 0);
    RenderTargetTexture cube(kMemDefault, 0);
    cube.setDimension(kRenderDimensionCube);
    cube.setAntiAliasing(4);
    cube.setMipChainEnabled(true);
    RenderTargetTexture depth(kMemDefault, 0);
    depth.setColorFormat(kRenderFormatShadowMap);
    depth.setDepthMode(kDepth16);
    const struct {
        const char* name;
        RenderTargetTexture* texture;
    } seeds[] = {{"plain", &plain}, {"cube", &cube}, {"depth", &depth}};
    for (const auto& entry : seeds) {
        const DynamicArray<uint8_t> bytes = written(*entry.texture);
        for (uint8_t selector = 0; selector < 3; ++selector) {
            std::string seed(1, static_cast<char>(selector));
            seed.append(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
            fuzz::addSeed((std::string(entry.name) + "-" + std::to_string(selector)).c_str(), seed);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = input[0] % 3;
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    if (size > 1) std::memcpy(bytes.data(), input + 1, size - 1);
    RenderTargetTexture texture(kMemDefault, 0);
    ByteArrayPageSource source(&bytes);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    if (selector == 2) {
        RenderTargetTexture shape(kMemDefault, 0);
        SchemaTree tree(kMemSchema);
        SchemaTreeBuilder builder(0, &tree, &shape, static_cast<int32_t>(sizeof(RenderTargetTexture)));
        builder.beginNode(kSchemaRootName, kClassNameRenderTargetTexture, &shape, 0);
        shape.transferSchema(builder);
        builder.endNode();
        ConvertingReader reader;
        reader.prepare(tree.root(), 0, length, 0, kMemDefault).attach(&source, 0, length);
        if (reader.beginField(kSchemaRootName, kClassNameRenderTargetTexture, nullptr, true) != kFieldAbsent) {
            texture.transferSafeRead(reader);
            reader.endField();
        }
        reader.stream.detach();
    } else {
        ArchiveReader reader(selector == 1 ? kArchiveSwapped : 0, kMemDefault);
        reader.stream.attach(&source, 0, length);
        if (selector == 1) {
            texture.transferReadSwapped(reader);
        } else {
            texture.transferRead(reader);
        }
        reader.stream.detach();
    }
    texture.finishSetup(kSetupAfterLoad);
    volatile int32_t bytesEstimated = texture.getRuntimeMemorySize();
    (void)bytesEstimated;
    const DynamicArray<uint8_t> again = written(texture);
    (void)again;
    return 0;
}
