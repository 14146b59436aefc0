#pragma once
// Writing and reading sprites in the tests: the streamed form (native or
// swapped read), the converting read against the schema of a shape object,
// and an old file whose vertex records (version 1) carry texture coordinates.

#include <gtest/gtest.h>

#include <vector>

#include "loading/RecordArrayTransfers.h"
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
#include "renderers/sprites/SpriteAsset.h"

namespace engine::test {

inline DynamicArray<uint8_t> writeSprite(SpriteAsset& sprite) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    sprite.transferWrite(writer);
    writer.stream.finish();
    return bytes;
}

// Swapped reads take bytes written in the other byte order; the tests only
// hand them native bytes where the values read the same both ways.
inline void readSprite(SpriteAsset& sprite, const DynamicArray<uint8_t>& bytes, bool swapped) {
    DynamicArray<uint8_t> copy = bytes;
    ByteArrayPageSource source(&copy);
    ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(copy.size()));
    if (swapped) {
        sprite.transferReadSwapped(reader);
    } else {
        sprite.transferRead(reader);
    }
    reader.stream.detach();
}

// A converting read of the bytes against the schema the shape builds.
template <typename Shape>
void readConvertingAgainst(SpriteAsset& sprite, Shape& shape, const DynamicArray<uint8_t>& bytes) {
    DynamicArray<uint8_t> copy = bytes;
    SchemaTree tree(kMemSchema);
    SchemaTreeBuilder builder(0, &tree, &shape, static_cast<int32_t>(sizeof(Shape)));
    builder.beginNode(kSchemaRootName, kClassNameSpriteAsset, &shape, 0);
    shape.transferSchema(builder);
    builder.endNode();
    ByteArrayPageSource source(&copy);
    ConvertingReader reader;
    const uint32_t length = static_cast<uint32_t>(copy.size());
    reader.prepare(tree.root(), 0, length, 0, kMemDefault).attach(&source, 0, length);
    ASSERT_NE(reader.beginField(kSchemaRootName, kClassNameSpriteAsset, nullptr, true), kFieldAbsent);
    sprite.transferSafeRead(reader);
    reader.endField();
    reader.stream.detach();
}

inline void readSpriteConverting(SpriteAsset& sprite, SpriteAsset& shape, const DynamicArray<uint8_t>& bytes) {
    readConvertingAgainst(sprite, shape, bytes);
}

// An old sprite: only its render data's vertices, each of version 1 with a
// position and a texture coordinate.
struct OldSpriteVertex {
    static constexpr const char* kTypeName = "SpriteVertex";
    Vector3 position;
    Vector2 uv;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.setVersion(1);
        kind.field("pos", position);
        kind.field("uv", uv);
    }
};

struct OldSpriteRenderData {
    static constexpr const char* kTypeName = "SpriteRenderData";
    DynamicArray<OldSpriteVertex> vertices = DynamicArray<OldSpriteVertex>(kMemDefault);
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("vertices", vertices);
    }
};

struct OldSpriteShape {
    OldSpriteRenderData renderData;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("renderData", renderData);
    }
    void transferSchema(SchemaTreeBuilder& builder) {
        SchemaKind kind{builder};
        transferFields(kind);
    }
};

inline OldSpriteShape& oldSpriteShape() {
    static OldSpriteShape shape;
    return shape;
}

inline DynamicArray<uint8_t> writeVersionOneSprite(const std::vector<Vector3>& positions,
                                                   const std::vector<Vector2>& uvs) {
    OldSpriteShape& shape = oldSpriteShape();
    shape.renderData.vertices.clear();
    for (size_t i = 0; i < positions.size(); ++i) shape.renderData.vertices.push_back({positions[i], uvs[i]});
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    StreamWriteKind kind{writer};
    shape.transferFields(kind);
    writer.stream.finish();
    return bytes;
}

inline void readVersionOneSprite(SpriteAsset& sprite, const DynamicArray<uint8_t>& bytes) {
    readConvertingAgainst(sprite, oldSpriteShape(), bytes);
}

}  // namespace engine::test
