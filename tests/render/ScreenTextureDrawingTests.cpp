/*
 * Runs the bordered screen quad builder against a geometry buffer held in ordinary memory, so the
 * written vertices and indices can be read back. The fixture installs a factory, makes its null
 * device current and takes the buffer that device creates through the factory. Each test then
 * calls the builder, which writes through the chunk pointers and commits its counts. The tests
 * compare positions, texture coordinates, index order and primitive counts, plus the refusal path.
 * Factory, current device and buffer pointer are globals, so they are set and cleared in a fixed
 * order.
 */
#include "render/ScreenTextureDrawing.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"

namespace engine {
namespace {

// A geometry buffer that keeps what was written and can refuse.
class KeptGeometry final : public DynamicGeometryBuffer {
public:
    bool beginChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, int32_t topology,
                    GeometryChunk& chunk) override {
        // Returns before touching the chunk or the vectors, so a refusal leaves the caller with no
        // pointers to write through.
        if (refuse) return false;
        vertices.assign(size_t(stride) * vertexCount, 0);
        // Vertices start as zero bytes and indices as 0xFFFF. An index the builder skips stays far
        // above the 16 vertices of the largest grid here and fails the comparison.
        indices.assign(indexCount, 0xFFFF);
        this->topology = topology;
        chunk.vertexPointer = vertices.data();
        chunk.indexPointer = indices.data();
        chunk.id = 1;
        return true;
    }
    void endChunk(GeometryChunk&, uint32_t verticesWritten, uint32_t indicesWritten) override {
        committedVertices = verticesWritten;
        committedIndices = indicesWritten;
    }
    void drawChunk(GeometryChunk&, const uint32_t*, uint32_t, DeviceVertexDeclaration*, const GeometrySubRange*,
                   int32_t) override {}
    bool isChunkCurrent(const GeometryChunk&) const override { return true; }

    // Indexes the bytes as packed GuiVertex, so it is right only for a chunk begun with a stride
    // of sizeof(GuiVertex).
    const GuiVertex& vertex(int32_t i) const { return reinterpret_cast<const GuiVertex*>(vertices.data())[i]; }

    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    int32_t topology = -1;
    uint32_t committedVertices = 0;
    uint32_t committedIndices = 0;
    bool refuse = false;
};

// Does not own the buffer: the device does, and the pointer dangles from TearDown until the next
// SetUp replaces it.
KeptGeometry* gKept = nullptr;

DynamicGeometryBuffer* keptGeometryFactory(GraphicsDevice*, int32_t, int32_t, int32_t) { return new KeptGeometry(); }

class BorderedQuadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetNullDevicePreset();
        // The factory must be in place before the device is asked for its buffer, because the
        // static_cast below holds only for a KeptGeometry.
        setDynamicGeometryBufferFactory(&keptGeometryFactory);
        setCurrentGraphicsDevice(&device);
        gKept = static_cast<KeptGeometry*>(device.getDynamicGeometryBuffer());
    }
    void TearDown() override {
        setCurrentGraphicsDevice(nullptr);
        device.destroyDynamicGeometryBuffer();
        setDynamicGeometryBufferFactory(nullptr);
    }

    NullDevice device{0};
    // 64 x 32 of content in a 128 x 64 allocation: the content is half of each side.
    const ScreenTextureExtent texture{1.0f / 128.0f, 1.0f / 64.0f, 64, 32};
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

TEST_F(BorderedQuadsTest, WithoutBordersFourSnappedCornersOverTheContent) {
    // Read as x, y, width, height. The far edge is summed before rounding: 10.4 + 30.2 = 40.6
    // gives 41, where rounding each part first would give 40.
    const float rect[4] = {10.4f, 20.6f, 30.2f, -10.0f};
    int32_t primitives = -1;
    GeometryChunk chunk;
    ASSERT_TRUE(buildBorderedScreenQuads(texture, rect, whole, ScreenBorders{}, 1.0f, 0x11223344u, primitives, chunk));
    EXPECT_EQ(primitives, 2);
    EXPECT_EQ(gKept->committedVertices, 4u);
    EXPECT_EQ(gKept->committedIndices, 6u);
    // x 10 and 41 (40.6 rounds up); y 21 and 11 (a negative height).
    const GuiVertex expected[4] = {{10, 11, 0, 0x11223344u, 0.0f, 0.0f},
                                   {41, 11, 0, 0x11223344u, 0.5f, 0.0f},
                                   {10, 21, 0, 0x11223344u, 0.0f, 0.5f},
                                   {41, 21, 0, 0x11223344u, 0.5f, 0.5f}};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const GuiVertex& v = gKept->vertex(i);
        EXPECT_EQ(v.x, expected[i].x);
        EXPECT_EQ(v.y, expected[i].y);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.colour, expected[i].colour);
        EXPECT_FLOAT_EQ(v.u, expected[i].u);
        EXPECT_FLOAT_EQ(v.v, expected[i].v);
    }
    // The two triangles share the edge between corners 1 and 2.
    EXPECT_EQ(gKept->indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
}

TEST_F(BorderedQuadsTest, AnyBorderGivesTheWholeGridOfNineCells) {
    // One border alone still makes every row and column; the bottom border is
    // applied at y + height, the top one at y.
    const float rect[4] = {0, 0, 100, 50};
    // Starts at -1 so that the expected count can only come from the call.
    int32_t primitives = -1;
    GeometryChunk chunk;
    ASSERT_TRUE(
        buildBorderedScreenQuads(texture, rect, whole, ScreenBorders{0, 0, 0, 8}, 2.0f, 0, primitives, chunk));
    EXPECT_EQ(primitives, 18);
    EXPECT_EQ(gKept->committedVertices, 16u);
    ASSERT_EQ(gKept->indices.size(), 54u);
    // Left and right borders are zero, so the columns coincide in pairs and the outer cells have
    // no width, yet they are still emitted.
    const float columns[4] = {0, 0, 100, 100};
    const float rows[4] = {50, 42, 0, 0};
    // v: 8 pixels of border x 1/64 texel x scale 2 = 0.25 above V0.
    const float vs[4] = {0.0f, 0.25f, 0.5f, 0.5f};
    for (int32_t row = 0; row < 4; ++row) {
        for (int32_t column = 0; column < 4; ++column) {
            SCOPED_TRACE(row * 4 + column);
            const GuiVertex& v = gKept->vertex(row * 4 + column);
            EXPECT_EQ(v.x, columns[column]);
            EXPECT_EQ(v.y, rows[row]);
            EXPECT_FLOAT_EQ(v.v, vs[row]);
        }
    }
    // Every cell is two triangles of its four corners, each index in range.
    for (int32_t cell = 0; cell < 9; ++cell) {
        // Four vertices per row: cell 5 is row 1, column 2, so its first corner is 1 * 4 + 2 = 6
        // and its corners are 6, 7, 10 and 11.
        const int32_t first = (cell / 3) * 4 + cell % 3;
        const std::vector<uint16_t> triangles(gKept->indices.begin() + cell * 6, gKept->indices.begin() + cell * 6 + 6);
        const std::vector<uint16_t> expected = {uint16_t(first), uint16_t(first + 1), uint16_t(first + 4),
                                                uint16_t(first + 4), uint16_t(first + 1), uint16_t(first + 5)};
        EXPECT_EQ(triangles, expected) << cell;
    }
}

TEST_F(BorderedQuadsTest, NoRoomBuildsNothing) {
    gKept->refuse = true;
    const float rect[4] = {0, 0, 10, 10};
    int32_t primitives = -1;
    GeometryChunk chunk;
    EXPECT_FALSE(buildBorderedScreenQuads(texture, rect, whole, ScreenBorders{}, 1.0f, 0, primitives, chunk));
    // A refused chunk still sets the count, to 0, so a caller that ignores the result has nothing
    // to draw.
    EXPECT_EQ(primitives, 0);
}

}  // namespace
}  // namespace engine
