// Sprite nodes drawn through a recording geometry buffer: batches whose
// chunks geometry jobs fill on workers, their limits, mirrored sprites,
// refused buffers, and packed colours.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/geometry/GeometryTestSupport.h"
#include "gfx/meshes/BatchTransform.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/textures/TextureFixture.h"
#include "renderers/sprites/SpriteQuadRenderer.h"

namespace engine::test {
namespace {

// A geometry block of `vertices` vertices at (i, 0, 0) and `indices` indices
// cycling through the vertices.
SpriteGeometryData* makeGeometry(int32_t vertices, int32_t indices) {
    // The block is created holding one reference, which belongs to the caller: a test gives it
    // back with release() once its nodes are gone.
    SpriteGeometryData* geometry = SpriteGeometryData::create();
    geometry->vertices.resize(vertices);
    for (int32_t i = 0; i < vertices; ++i)
        geometry->vertices[i] = SpriteVertex{Vector3(float(i), 0, 0), Vector2(0.5f, 0.25f)};
    geometry->indices.resize(indices);
    // Four vertices and six indices give 0, 1, 2, 3, 0, 1, so such a sprite ends on its second
    // vertex. A vertex count of zero would divide by zero as soon as one index is asked for.
    for (int32_t i = 0; i < indices; ++i) geometry->indices[i] = uint16_t(i % vertices);
    return geometry;
}

// Nodes over one geometry, each with its own translation (x = 100 * n).
struct SpriteNodes {
    std::vector<RenderNode> nodes;
    // Each node's drawData points into this vector, so it is sized once in the constructor and
    // must not grow later. A copied SpriteNodes would still point at the first one's data and
    // release its references twice.
    std::vector<SpriteNodeData> data;
    std::vector<RenderNodeRunEntry> run;

    SpriteNodes(SpriteGeometryData* geometry, int32_t count) : nodes(size_t(count)), data(size_t(count)) {
        for (int32_t i = 0; i < count; ++i) {
            // One reference for each node, on top of the caller's own; releaseSpriteNode gives it
            // back in the destructor.
            geometry->retain();
            data[size_t(i)].geometry = geometry;
            for (float& c : data[size_t(i)].color) c = 1.0f;
            RenderNode& node = nodes[size_t(i)];
            node.renderData.localToWorld = Matrix4x4::identity();
            // m[12] is the x translation. Vertex v sits at x = v, so sprite n puts it at 100 * n +
            // v: an x of 6302 can only be vertex 2 of sprite 63 while sprites have four vertices.
            node.renderData.localToWorld.m[12] = 100.0f * float(i);
            node.drawData = &data[size_t(i)];
            run.push_back(RenderNodeRunEntry{i, 0});
        }
    }
    // Runs at the end of the inner block that holds the nodes in each test, while the caller's
    // reference still keeps the geometry alive.
    ~SpriteNodes() {
        for (size_t i = 0; i < nodes.size(); ++i) releaseSpriteNode(nodes.data(), int32_t(i));
    }
    void draw() { drawSpriteNodeBatch(nodes.data(), run.data(), int32_t(run.size()), nullptr); }
};

class SpriteBatchTest : public ::testing::Test {
protected:
    // The cache has to exist before the layouts are rebuilt, and both are needed again for every
    // test because TearDown destroys the cache. The scheduler outlives the cache.
    void SetUp() override {
        createJobScheduler(nullptr, "sprite-batches", 2);
        VertexDeclarationCache::createIfMissing();
        rebuildPredefinedVertexLayouts();
    }
    void TearDown() override {
        VertexDeclarationCache::destroy();
        destroyJobScheduler();
    }

    // Keeps the log lines that start with "begin", one for each batch or single sprite. Their
    // numbers are the vertex stride, the vertex count, the index count and a last value that is 0
    // throughout these tests.
    static std::vector<std::string> begins(RecordingGeometryBuffer& buffer) {
        std::vector<std::string> out;
        for (const std::string& line : buffer.log)
            if (line.rfind("begin", 0) == 0) out.push_back(line);
        return out;
    }
    static size_t drawCount(RecordingGeometryBuffer& buffer) { return buffer.draws.size(); }
    // Position comes first in a vertex, so the float at its start is x. A chunk of the buffer
    // holds a whole batch here, unlike the 64-sprite chunks that the jobs fill.
    static float vertexX(RecordingGeometryBuffer& buffer, int32_t chunk, uint32_t vertex) {
        return buffer.vertexAt<float>(chunk, vertex);
    }
};

TEST_F(SpriteBatchTest, TwoHundredSpritesOfSixIndicesDrawAsOneBatchOfFourChunks) {
    GeometryDeviceScope device;
    SpriteGeometryData* geometry = makeGeometry(4, 6);
    {
        // The inner block destroys the nodes before the reference count is checked below.
        SpriteNodes nodes(geometry, 200);
        nodes.draw();
        RecordingGeometryBuffer& buffer = device->buffer();
        // 200 sprites give 200 * 4 = 800 vertices and 200 * 6 = 1200 indices. The jobs split them
        // into chunks of 64, 64, 64 and 8 sprites, yet there is one begin and one draw.
        EXPECT_EQ(begins(buffer), (std::vector<std::string>{"begin 24 800 1200 0"}));
        ASSERT_EQ(drawCount(buffer), 1u);
        const RecordingGeometryBuffer::Chunk& chunk = buffer.chunks[0];
        EXPECT_EQ(chunk.indicesWritten, 1200u);
        // Every sprite landed in order through its own matrix, across the
        // chunk boundaries at 64, 128 and 192; its indices follow its first vertex.
        for (int32_t sprite : {0, 63, 64, 127, 128, 191, 192, 199}) {
            SCOPED_TRACE(sprite);
            // The sprites tried stand on both sides of each chunk boundary. Sprite 64 starts at
            // vertex 256, so vertex 258 must lie at x = 6402; a chunk written at the wrong offset
            // would show another sprite's x.
            EXPECT_EQ(vertexX(buffer, 0, uint32_t(4 * sprite + 2)), 100.0f * float(sprite) + 2.0f);
            // The sixth index is local vertex 5 % 4 = 1. For sprite 199, index 1199 must be 4 *
            // 199 + 1 = 797.
            EXPECT_EQ(chunk.indices[size_t(6 * sprite + 5)], uint16_t(4 * sprite + 1));
        }
        // The colour follows the 12 bytes of position, and four channels of 1.0 pack to all bits
        // set.
        uint32_t colour = 0;
        std::memcpy(&colour, chunk.vertices.data() + 12, 4);
        EXPECT_EQ(colour, 0xFFFFFFFFu);
    }
    EXPECT_EQ(geometry->referenceCount(), 1) << "released nodes dropped their references";
    geometry->release();
}

TEST_F(SpriteBatchTest, BatchesSplitBeforeTheirIndicesOrVerticesPassTheLimits) {
    struct Case {
        const char* what;
        int32_t vertices, indices, sprites;
        std::vector<std::string> begins;
    };
    // A batch's counts are sums over its sprites. In the first case 53 sprites give 212 vertices,
    // and the 7 left over give 28 vertices and 4200 indices.
    const Case cases[] = {
        // 53 x 600 = 31800; the 54th would reach 32400.
        {"index total", 4, 600, 60, {"begin 24 212 31800 0", "begin 24 28 4200 0"}},
        // The 65th sprite opens a chunk: it is tested too (31680 + 495 > 31999).
        {"a sprite that opens a chunk", 4, 495, 65, {"begin 24 256 31680 0", "begin 24 4 495 0"}},
        // Few indices, many vertices: 16-bit indices must not wrap past 65535.
        {"vertex total", 30000, 3, 3, {"begin 24 60000 6 0", "begin 24 30000 3 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new device for each case, so the log and the chunks hold that case's batches alone.
        GeometryDeviceScope device;
        SpriteGeometryData* geometry = makeGeometry(c.vertices, c.indices);
        {
            SpriteNodes nodes(geometry, c.sprites);
            nodes.draw();
            RecordingGeometryBuffer& buffer = device->buffer();
            EXPECT_EQ(begins(buffer), c.begins);
            EXPECT_EQ(drawCount(buffer), c.begins.size());
            // The last index of each batch stays below its vertex count.
            for (const RecordingGeometryBuffer::Chunk& chunk : buffer.chunks) {
                // The chunk stores vertices as bytes, hence the division by the stride. In the
                // first batch of 212 vertices, sprite 52 starts at 208 and ends on local vertex 3,
                // so the last index is 211.
                const uint32_t vertexCount = uint32_t(chunk.vertices.size() / chunk.stride);
                EXPECT_LT(uint32_t(chunk.indices.back()), vertexCount);
            }
        }
        geometry->release();
    }
}

TEST_F(SpriteBatchTest, NodesWithoutGeometryAreSkippedAndAnEmptyRunDrawsNothing) {
    GeometryDeviceScope device;
    SpriteGeometryData* geometry = makeGeometry(4, 6);
    {
        SpriteNodes nodes(geometry, 3);
        // The node's reference is dropped by hand, because once the pointer is null the destructor
        // can no longer reach the geometry.
        nodes.data[1].geometry->release();
        nodes.data[1].geometry = nullptr;
        nodes.draw();
        EXPECT_EQ(begins(device->buffer()), (std::vector<std::string>{"begin 24 8 12 0"}));
        // Sprite 2 follows sprite 0 directly.
        EXPECT_EQ(vertexX(device->buffer(), 0, 4), 200.0f);

        // An empty run adds no draw, so the count stays at the one made above.
        SpriteNodes empty(geometry, 0);
        empty.draw();
        EXPECT_EQ(drawCount(device->buffer()), 1u);
    }
    geometry->release();
}

TEST_F(SpriteBatchTest, MirroredSpritesDrawWithTheirAxisNegated) {
    GeometryDeviceScope device;
    SpriteGeometryData* geometry = makeGeometry(4, 6);
    // makeGeometry leaves y at 0, where a negated axis could not be seen.
    for (int32_t i = 0; i < 4; ++i) geometry->vertices[i].position.y = 1.0f;
    {
        SpriteNodes nodes(geometry, 2);
        nodes.data[0].mirrorX = 1;
        nodes.data[1].mirrorY = 1;
        // Alone: identity matrices, negated on the mirrored axis.
        EXPECT_TRUE(drawSpriteNode(nodes.nodes.data(), 0, nullptr, 0));
        // A sprite drawn alone ignores its node's translation: this one has x = 100 in its matrix,
        // yet vertex 3 is expected at x = 3. Each single draw opens a chunk of its own, so the
        // batch that follows is chunk 2.
        EXPECT_TRUE(drawSpriteNode(nodes.nodes.data(), 1, nullptr, 0));
        RecordingGeometryBuffer& buffer = device->buffer();
        EXPECT_EQ(vertexX(buffer, 0, 3), -3.0f);
        EXPECT_EQ(buffer.vertexAt<Vector3>(1, 3).y, -1.0f);
        EXPECT_EQ(buffer.vertexAt<Vector3>(1, 3).x, 3.0f);
        // Batched: the node matrix scaled on that axis (translation kept).
        nodes.draw();
        EXPECT_EQ(vertexX(buffer, 2, 3), -3.0f);
        // Vertex 7 of the batch is vertex 3 of the second sprite: 100 + 3 on x, with only y
        // negated.
        EXPECT_EQ(buffer.vertexAt<Vector3>(2, 7).x, 103.0f);
        EXPECT_EQ(buffer.vertexAt<Vector3>(2, 7).y, -1.0f);
    }
    geometry->release();
}

TEST_F(SpriteBatchTest, ASingleDrawEndsWhenTheBufferRefuses) {
    GeometryDeviceScope device;
    SpriteGeometryData* geometry = makeGeometry(4, 6);
    {
        SpriteNodes nodes(geometry, 1);
        // With the buffer refusing, drawSpriteNode must return false and leave no draw recorded.
        device->buffer().refuse = true;
        EXPECT_FALSE(drawSpriteNode(nodes.nodes.data(), 0, nullptr, 0));
        EXPECT_TRUE(device->buffer().draws.empty());
    }
    geometry->release();
}

TEST(SpriteGeometryWrite, VerticesMatchTheBatchingTransformByteForByte) {
    SpriteGeometryData* geometry = makeGeometry(5, 9);
    for (int32_t i = 0; i < 5; ++i) {
        // Most of these values have no exact binary form, so a different order of arithmetic could
        // show up in the byte comparison.
        geometry->vertices[i].position = Vector3(0.3f * float(i) - 0.7f, 1.1f - 0.45f * float(i), 0.05f * float(i));
        geometry->vertices[i].uv = Vector2(0.1f * float(i), 1.0f - 0.2f * float(i));
    }
    Matrix4x4 matrix = Matrix4x4::identity();
    const float values[16] = {0.9f, 0.3f, -0.1f, 0, -0.25f, 1.7f, 0.2f, 0, 0.05f, -0.4f, 1.3f, 0, 3.1f, -2.7f, 0.6f, 1};
    std::memcpy(matrix.m, values, sizeof(values));
    // Four different bytes, so a swapped channel would be noticed.
    const uint32_t colour = 0x80402010u;
    std::vector<uint8_t> ours(5 * kSpriteVertexStride), theirs(5 * kSpriteVertexStride);
    std::vector<uint16_t> indices(9);
    // The 7 is the number of the first vertex: it is added to the indices and does not move where
    // the vertices are written. The result is the number of vertices written.
    EXPECT_EQ(writeSpriteGeometry(*geometry, matrix, colour, 7, ours.data(), indices.data()), 5u);
    uint8_t* out = theirs.data();
    // Position and uv are read from the same interleaved array by its stride. The colour has
    // stride 0, so the one value serves all five vertices.
    transformVertexStreamsForBatching(out, matrix, 5, &geometry->vertices[0].position.x, sizeof(SpriteVertex),
                                      nullptr, 0, &colour, 0, &geometry->vertices[0].uv.x, sizeof(SpriteVertex),
                                      nullptr, 0, nullptr, 0);
    EXPECT_EQ(ours, theirs);
    // Local index 8 % 5 = 3, moved by 7, gives 10.
    EXPECT_EQ(indices[8], uint16_t(7 + 8 % 5));
    geometry->release();
}

TEST(SpriteColor, ColoursArePackedInTheDeviceOrderAndColourSpace) {
    const float color[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    struct Case {
        int32_t space;
        bool swapped;
        uint8_t bytes[4];
    };
    // 0.5 * 255 = 127.5 rounds to 128 and 0.25 * 255 = 63.75 to 64. Swapping exchanges red and
    // blue, and the colour space leaves alpha at 64.
    const Case cases[] = {
        {0, false, {255, 128, 0, 64}},
        {0, true, {0, 128, 255, 64}},
        {1, false, {255, 55, 0, 64}},  // 0.5 in gamma is about 0.214 linear
    };
    for (const Case& c : cases) {
        ScopedColorSpace space(c.space);
        getGpuCaps()->swappedColorOrder = c.swapped;
        const uint32_t packed = packSpriteColor(color);
        uint8_t bytes[4];
        // The bytes are compared in memory order, which is what the device reads, and not as an
        // integer value.
        std::memcpy(bytes, &packed, 4);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), std::vector<uint8_t>(c.bytes, c.bytes + 4))
            << c.space << " " << c.swapped;
    }
    // The capabilities are shared by the whole process, so the swapped order must not reach the
    // tests that run later.
    getGpuCaps()->resetToDefaults();
}

}  // namespace
}  // namespace engine::test
