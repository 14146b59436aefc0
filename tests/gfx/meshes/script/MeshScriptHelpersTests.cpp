// The mesh calls of scripts through services over plain memory: channels in
// and out as their managed elements, the conversions of the vertex layout,
// indices by submesh, blend-shape frames and the raises that guard them.

#include "gfx/meshes/script/MeshScriptHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/meshes/BlendShapes.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshTestFixture.h"
#include "gfx/meshes/script/FakeScriptServices.h"
#include "math/HalfFloat.h"

namespace engine::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Adds the fake services to the mesh fixture. They live as long as the fixture, so the guard bytes
// of the arrays a test made are checked after its body has ended.
class MeshScriptHelpersTest : public MeshAssetTest {
protected:
    // count elements of `bytes` bytes, byte k of the whole run = seed + k.
    ScriptArray* pattern(int32_t count, int32_t bytes, uint8_t seed) {
        ScriptArray* array = scripts.newScriptArray(nullptr, bytes, count);
        auto* at = static_cast<uint8_t*>(scripts.getScriptArrayElementPtr(array, 0));
        // The value wraps at 256, so long runs repeat; 4 elements of 12 bytes from seed 0 hold 0
        // to 47.
        for (int32_t k = 0; k < count * bytes; ++k) at[k] = uint8_t(seed + k);
        return array;
    }
    // The elements without the guard bytes, for comparing two arrays byte by byte whatever their
    // element type.
    static Bytes bytesOf(ScriptArray* array) {
        const FakeScriptServices::Array& a = FakeScriptServices::of(array);
        return Bytes(a.bytes.begin(), a.bytes.begin() + ptrdiff_t(a.length) * a.elementSize);
    }

    FakeScriptServices scripts;
};

TEST_F(MeshScriptHelpersTest, ChannelsGoInAndComeBackAsTheirElements) {
    // One way a script can ask for a channel, with the element size and class the managed array
    // must have. The byte colour row has dimension 0, a value refused for texture coordinates in
    // the next test.
    struct Case {
        int32_t channel;
        bool byteColours;
        int32_t dimension;
        int32_t elementBytes;
        ScriptElementClass kind;
    };
    // Float patterns stay finite: each byte run is small integers.
    const Case cases[] = {
        {kChannelPosition, false, 3, 12, kScriptElementVector3}, {kChannelNormal, false, 3, 12, kScriptElementVector3},
        {kChannelColor, true, 0, 4, kScriptElementColor32},       {kChannelColor, false, 4, 16, kScriptElementColor},
        {kChannelUV0, false, 2, 8, kScriptElementVector2},        {kChannelUV1, false, 3, 12, kScriptElementVector3},
        {kChannelUV3, false, 4, 16, kScriptElementVector4},       {kChannelTangent, false, 4, 16, kScriptElementVector4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel * 10 + c.dimension);
        MeshAsset* mesh = makeQuad();
        // Small positive floats, distinct per component.
        std::vector<float> values(size_t(4 * c.elementBytes / 4));
        // Steps of 1/64 from 0.25 are exact in a float and differ per component, so swapped
        // components fail the byte comparison. The longest run, 16 floats, ends at 0.484375.
        for (size_t i = 0; i < values.size(); ++i) values[i] = 0.25f + float(i) / 64.0f;
        ScriptArray* in = scripts.newScriptArray(nullptr, c.elementBytes, 4);
        std::memcpy(scripts.getScriptArrayElementPtr(in, 0), values.data(), 4 * size_t(c.elementBytes));
        if (c.byteColours) {
            auto* at = static_cast<uint8_t*>(scripts.getScriptArrayElementPtr(in, 0));
            // Byte colours replace the floats with 3, 19, up to 243: sixteen different values that
            // fit a byte.
            for (int32_t k = 0; k < 16; ++k) at[k] = uint8_t(16 * k + 3);
        }
        setVertexChannelFromArray(*mesh, c.channel, c.byteColours, c.dimension, in, 4);
        EXPECT_TRUE(mesh->sharedData()->vertexData.hasChannel(c.channel));
        ScriptArray* out = getVertexChannelAsArray(*mesh, c.channel, c.byteColours, c.dimension);
        ASSERT_NE(out, nullptr);
        // The array was made by the helper, so its class shows which script type the helper chose
        // for this channel and dimension.
        EXPECT_EQ(FakeScriptServices::of(out).elementClass, scripts.classOf(c.kind));
        EXPECT_EQ(FakeScriptServices::of(out).length, 4);
        EXPECT_EQ(bytesOf(out), bytesOf(in));

        // The second way out, into an array the caller supplies, must give the same bytes as the
        // array the helper makes.
        ScriptArray* copy = scripts.newScriptArray(nullptr, c.elementBytes, 4);
        copyVertexChannelToArray(*mesh, c.channel, c.byteColours, c.dimension, copy);
        EXPECT_EQ(bytesOf(copy), bytesOf(in));
    }
    EXPECT_TRUE(scripts.raises.empty());
}

TEST_F(MeshScriptHelpersTest, ChannelsAndDimensionsScriptsCannotAskForChangeNothing) {
    MeshAsset* mesh = makeQuad();
    // Four elements match the count passed below, so the channel or the dimension is what gets a
    // call refused.
    ScriptArray* values = pattern(4, 4, 1);
    const uint32_t before = mesh->sharedData()->vertexData.channelMask();
    for (const int32_t dimension : {0, 1, 5}) setVertexChannelFromArray(*mesh, kChannelUV0, false, dimension, values, 4);
    // 8 and -1 lie outside the channels a script may set.
    setVertexChannelFromArray(*mesh, 8, false, 3, values, 4);
    setVertexChannelFromArray(*mesh, -1, false, 3, values, 4);
    EXPECT_EQ(mesh->sharedData()->vertexData.channelMask(), before);
    EXPECT_EQ(getVertexChannelAsArray(*mesh, kChannelUV0, false, 1), nullptr);
    EXPECT_EQ(getVertexChannelAsArray(*mesh, kChannelPosition, false, 5), nullptr);
    EXPECT_EQ(getVertexChannelAsArray(*mesh, 8, false, 3), nullptr);
    // Such requests are dropped silently: setters do nothing and getters give null. Raises are
    // kept for counts and indices that do not fit.
    EXPECT_TRUE(scripts.raises.empty());
}

TEST_F(MeshScriptHelpersTest, ANullArrayWithCountZeroRemovesTheChannel) {
    MeshAsset* mesh = makeQuad();
    // Gives the mesh normals first, so that there is a channel to remove.
    setVertexChannelFromArray(*mesh, kChannelNormal, false, 3, pattern(4, 12, 0), 4);
    ASSERT_TRUE(mesh->sharedData()->vertexData.hasChannel(kChannelNormal));
    setVertexChannelFromArray(*mesh, kChannelNormal, false, 3, nullptr, 0);
    EXPECT_FALSE(mesh->sharedData()->vertexData.hasChannel(kChannelNormal));
    // Removing a channel does not touch the number of vertices.
    EXPECT_EQ(mesh->vertexCount(), 4u);
    EXPECT_TRUE(scripts.raises.empty());
}

// A null array is an empty one: a count above 0 with it raises and keeps the channel.
TEST_F(MeshScriptHelpersTest, ANullArrayWithACountRaisesAndKeepsTheChannel) {
    MeshAsset* mesh = makeQuad();
    setVertexChannelFromArray(*mesh, kChannelNormal, false, 3, pattern(4, 12, 0), 4);
    // A null array has length 0, so the count of 4 goes past its end.
    setVertexChannelFromArray(*mesh, kChannelNormal, false, 3, nullptr, 4);
    EXPECT_EQ(scripts.raises.size(), 1u);
    EXPECT_TRUE(mesh->sharedData()->vertexData.hasChannel(kChannelNormal));
}

TEST_F(MeshScriptHelpersTest, ACountPastItsArrayRaisesBeforeAnythingIsRead) {
    MeshAsset* mesh = makeQuad();
    const std::vector<Vector3> three = {{5, 5, 5}, {6, 6, 6}, {7, 7, 7}};
    ScriptArray* positions = scripts.make(three, kScriptElementVector3);
    // One more than the three elements there are, and a negative count; both must raise.
    for (const int32_t count : {4, -1}) {
        SCOPED_TRACE(count);
        // Cleared before each call, so the expected count of 1 belongs to that call alone.
        scripts.raises.clear();
        setVertexChannelFromArray(*mesh, kChannelPosition, false, 3, positions, count);
        EXPECT_EQ(scripts.raises.size(), 1u);
        EXPECT_EQ(mesh->vertexCount(), 4u);
        // The bounds would have moved towards 5 to 7 had the new positions been taken in.
        EXPECT_EQ(mesh->bounds().center.x, 0.5f);

        scripts.raises.clear();
        const std::vector<int32_t> two = {0, 1};
        // The same two errors for indices: 3 wanted from an array of two, or -1.
        setIndicesFromArray(*mesh, 0, kTopologyTriangles, scripts.make(two, kScriptElementInt), count == 4 ? 3 : -1,
                            true);
        EXPECT_EQ(scripts.raises.size(), 1u);
        // The quad's six indices at two bytes each.
        EXPECT_EQ(mesh->sharedData()->indexBytes.size(), 12) << "the indices stay";
    }
    // The whole array is fine.
    scripts.raises.clear();
    // Must exist before the call below, which is turned down by the mesh with a report and not by
    // the helper with a raise.
    ReportRecorder reports;
    setVertexChannelFromArray(*mesh, kChannelPosition, false, 3, positions, 3);
    EXPECT_TRUE(scripts.raises.empty());
    EXPECT_EQ(mesh->vertexCount(), 4u) << "refused by the mesh: indices name vertex 3";
    EXPECT_EQ(reports.entries.size(), 1u);
}

TEST_F(MeshScriptHelpersTest, ReadersConvertAsTheVertexLayoutDoes) {
    // Positions as half floats, texture coordinates as two floats.
    MeshAsset* mesh = makeMesh();
    ChannelFormat formats[kVertexChannelCount];
    std::memcpy(formats, defaultChannelFormats, sizeof(formats));
    // Only the position format differs from the defaults: three half floats, so reading it as
    // floats needs a conversion.
    formats[kChannelPosition] = ChannelFormat{kVertexFormatFloat16, 3};
    layOut(mesh, 2, channelBit(kChannelPosition) | channelBit(kChannelUV0), formats);
    const StridedChannel positions = mesh->getPositionsBegin();
    EXPECT_EQ(positions.pointer, nullptr) << "not floats";
    // The vertex memory is written directly, which leaves the setters out of it and puts just the
    // reading side to the test.
    const ChannelIterator halves = mesh->sharedData()->vertexData.getChannelIterator(kChannelPosition, 0);
    const ChannelIterator uv = mesh->sharedData()->vertexData.getChannelIterator(kChannelUV0, 0);
    for (uint32_t v = 0; v < 2; ++v) {
        // These values are exact as half floats, so the results can be compared for equality.
        // Vertex 1 gets x = 1.5 + 1 = 2.5.
        const uint16_t h[3] = {floatToHalf(1.5f + float(v)), floatToHalf(-2.0f), floatToHalf(0.5f)};
        // Steps by the stride and not by the 6 bytes of the value, because channels may share one
        // vertex record.
        std::memcpy(halves.pointer + v * halves.stride, h, 6);
        const float st[2] = {0.25f, 0.75f + float(v)};
        std::memcpy(uv.pointer + v * uv.stride, st, 8);
    }
    const auto asFour = [](ScriptArray* array) { return FakeScriptServices::read<Vector4>(array); };
    // Asks for four components where three are stored, so the helper has to fill in the fourth.
    const std::vector<Vector4> p = asFour(getVertexChannelAsArray(*mesh, kChannelPosition, false, 4));
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].x, 2.5f);
    EXPECT_EQ(p[1].y, -2.0f);
    EXPECT_EQ(p[1].w, 1.0f) << "a converted position's fourth component is 1";
    // Two floats are stored and four asked for. The format needs no conversion, and the filling
    // differs from the position case: z and w are 0.
    const std::vector<Vector4> t = asFour(getVertexChannelAsArray(*mesh, kChannelUV0, false, 4));
    EXPECT_EQ(t[1].x, 0.25f);
    EXPECT_EQ(t[1].y, 1.75f);
    EXPECT_EQ(t[1].z, 0.0f) << "same format: the missing components are 0";
    EXPECT_EQ(t[1].w, 0.0f);
    // A channel the mesh does not hold reads as zeros.
    const std::vector<Vector3> n = FakeScriptServices::read<Vector3>(getVertexChannelAsArray(*mesh, kChannelNormal, false, 3));
    EXPECT_EQ(n[1].x, 0.0f);
}

TEST_F(MeshScriptHelpersTest, CopyingIntoAShortArrayRaises) {
    MeshAsset* mesh = makeQuad();
    // One element short of the quad's four vertices.
    ScriptArray* three = scripts.newScriptArray(nullptr, 12, 3);
    copyVertexChannelToArray(*mesh, kChannelPosition, false, 3, three);
    EXPECT_EQ(scripts.raises.size(), 1u);
    // The array started as zeros and vertex 2 of the quad has y = 1, so the copy is refused as a
    // whole and not cut short.
    EXPECT_EQ(FakeScriptServices::read<Vector3>(three)[2].x, 0.0f) << "nothing written";
    ScriptArray* five = scripts.newScriptArray(nullptr, 12, 5);
    copyVertexChannelToArray(*mesh, kChannelPosition, false, 3, five);
    // The raises are not cleared in between, so a count still at 1 means that this second copy
    // raised nothing.
    EXPECT_EQ(scripts.raises.size(), 1u) << "a longer array takes the vertices";
    EXPECT_EQ(FakeScriptServices::read<Vector3>(five)[2].y, 1.0f);
}

TEST_F(MeshScriptHelpersTest, SubmeshMinusOneLeavesOneSubmeshWithTheIndices) {
    MeshAsset* mesh = makeQuad();
    // Submesh 0 keeps the quad's own triangles; the two new ones are filled below, so that there
    // is something to lose.
    mesh->setSubMeshCount(3, false);
    const uint16_t more[3] = {1, 2, 3};
    ASSERT_TRUE(mesh->setIndices16(more, 3, 1, kTopologyTriangles, true));
    ASSERT_TRUE(mesh->setIndices16(more, 3, 2, kTopologyTriangles, true));
    // An order that none of the stored submeshes has, so the result cannot be left over from them.
    const std::vector<int32_t> indices = {3, 2, 1};
    // Submesh -1 stands for the whole mesh: the three submeshes are replaced by one that holds
    // just these indices.
    setIndicesFromArray(*mesh, -1, kTopologyTriangles, scripts.make(indices, kScriptElementInt), 3, true);
    EXPECT_EQ(mesh->getSubMeshCount(), 1);
    ScriptArray* stored = getIndicesAsArray(*mesh, 0);
    // Scripts get 32-bit integers, although the indices went into the other submeshes as 16-bit
    // values.
    EXPECT_EQ(FakeScriptServices::of(stored).elementClass, scripts.classOf(kScriptElementInt));
    EXPECT_EQ(FakeScriptServices::read<int32_t>(stored), indices);
    EXPECT_TRUE(scripts.raises.empty());
}

TEST_F(MeshScriptHelpersTest, TrianglesOfMinusOneExpandStripsAndQuadsOfEverySubmesh) {
    MeshAsset* mesh = makeQuad();
    mesh->setSubMeshCount(3, false);
    // A quad 0, 1, 2, 3 splits into 0, 1, 2 and 0, 2, 3.
    const uint16_t quads[4] = {0, 1, 2, 3};
    // The same four indices as a strip give 0, 1, 2 and then 2, 1, 3; the second triangle swaps
    // its first two corners to keep the winding.
    const uint16_t strip[4] = {0, 1, 2, 3};
    ASSERT_TRUE(mesh->setIndices16(quads, 4, 1, kTopologyQuads, true));
    ASSERT_TRUE(mesh->setIndices16(strip, 4, 2, kTopologyTriangleStrip, true));
    // The submeshes follow one another in order, six indices each: the quad's own triangles, the
    // split quad, the expanded strip.
    EXPECT_EQ(FakeScriptServices::read<int32_t>(getTrianglesAsArray(*mesh, -1)),
              (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3, 0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(FakeScriptServices::read<int32_t>(getTrianglesAsArray(*mesh, 2)),
              (std::vector<int32_t>{0, 1, 2, 2, 1, 3}));
    // Asking for indices instead of triangles returns the strip as it was stored, unexpanded.
    EXPECT_EQ(FakeScriptServices::read<int32_t>(getIndicesAsArray(*mesh, 2)), (std::vector<int32_t>{0, 1, 2, 3}));
    ReportRecorder reports;
    // A submesh that does not exist gives an empty array, not null, and the complaint is a report
    // from the mesh and not a script raise.
    EXPECT_EQ(FakeScriptServices::of(getTrianglesAsArray(*mesh, 5)).length, 0) << "reported by the mesh";
    EXPECT_EQ(reports.entries.size(), 1u);
    // Without source values the result is empty, even though a count of 3 was asked for.
    EXPECT_EQ(FakeScriptServices::of(newScriptIntArray(nullptr, 3, nullptr)).length, 0);
}

// Helpers for blend shapes on the four-vertex quad: build deltas, add a frame, and read the
// channel table in a form that can be compared.
class BlendShapeScriptTest : public MeshScriptHelpersTest {
protected:
    // One delta per quad vertex: vertex 0 moves along x, vertex 2 along y, and vertices 1 and 3
    // stay put.
    std::vector<Vector3> deltas(float x) {
        return {{x, 0, 0}, {0, 0, 0}, {0, x, 0}, {0, 0, 0}};
    }
    // Adds a frame of position deltas alone. A refusal shows up only in the recorded raises.
    void add(MeshAsset* mesh, const char* name, float weight, float x = 1.0f) {
        addBlendShapeFrame(*mesh, name, weight, scripts.make(deltas(x), kScriptElementVector3), nullptr, nullptr);
    }
    // A channel as a name and a run of frames: the first frame's place in the shared frame list
    // and how many follow.
    struct Channel {
        std::string name;
        int32_t first;
        int32_t count;
        bool operator==(const Channel&) const = default;
    };
    static std::vector<Channel> channelsOf(MeshAsset* mesh) {
        std::vector<Channel> out;
        for (const BlendShapeChannel& c : mesh->blendShapes().channels) out.push_back({c.name.text(), c.firstFrame, c.frameCount});
        return out;
    }
};

TEST_F(BlendShapeScriptTest, FramesAppendToTheLastChannelOnlyWithRisingWeights) {
    MeshAsset* mesh = makeQuad();
    add(mesh, "smile", 0.5f);
    // An equal weight is refused too; frames of one channel must strictly rise.
    add(mesh, "smile", 0.5f);
    EXPECT_EQ(scripts.raises.size(), 1u) << "the weight must rise";
    add(mesh, "blink", 0.3f);
    // The frames of a channel lie next to each other in the shared list. With blink added since, a
    // new smile frame at the end would fall outside smile's run.
    add(mesh, "smile", 1.0f);
    EXPECT_EQ(scripts.raises.size(), 2u) << "not the last channel";
    const size_t framesBefore = size_t(mesh->blendShapes().frames.size());
    EXPECT_EQ(framesBefore, 2u) << "raises changed nothing";
    add(mesh, "blink", 0.6f);
    add(mesh, "wink", 0.1f);
    EXPECT_EQ(scripts.raises.size(), 2u);
    // Frames are numbered across channels: smile has frame 0, blink frames 1 and 2, wink frame 3.
    // The two refused calls left no gap.
    EXPECT_EQ(channelsOf(mesh), (std::vector<Channel>{{"smile", 0, 1}, {"blink", 1, 2}, {"wink", 3, 1}}));
    const DynamicArray<float>& weights = mesh->blendShapes().fullWeights;
    EXPECT_EQ(std::vector<float>(weights.begin(), weights.end()), (std::vector<float>{0.5f, 0.3f, 0.6f, 0.1f}));

    EXPECT_EQ(FakeScriptServices::text(getBlendShapeName(*mesh, 1)), "blink");
    EXPECT_EQ(getBlendShapeFrameCount(*mesh, 1), 2);
    // The frame index counts within the channel: frame 1 of blink is 1 + 1 = 2 in the shared list,
    // where the weight is 0.6.
    EXPECT_EQ(getBlendShapeFrameWeight(*mesh, 1, 1), 0.6f);
    EXPECT_EQ(scripts.raises.size(), 2u);
}

TEST_F(BlendShapeScriptTest, IndicesOutsideTheChannelsOrFramesRaise) {
    MeshAsset* mesh = makeQuad();
    add(mesh, "smile", 0.5f);
    const std::vector<Vector3> four(4);
    // Large enough for the four vertices, so the index is the one thing wrong in the calls that
    // use it.
    ScriptArray* out = scripts.make(four, kScriptElementVector3);
    // With one channel of one frame, 0 is the only good index for either. Each call has an index
    // below or above that, must raise once, and returns null or zero where it returns something.
    const std::function<void()> calls[] = {
        [&] { EXPECT_EQ(getBlendShapeName(*mesh, 1), nullptr); },
        [&] { EXPECT_EQ(getBlendShapeName(*mesh, -1), nullptr); },
        [&] { EXPECT_EQ(getBlendShapeFrameCount(*mesh, 1), 0); },
        [&] { EXPECT_EQ(getBlendShapeFrameWeight(*mesh, 2, 0), 0.0f); },
        [&] { EXPECT_EQ(getBlendShapeFrameWeight(*mesh, 0, 1), 0.0f); },
        [&] { getBlendShapeFrameVertices(*mesh, 0, -1, out, nullptr, nullptr); },
        [&] { getBlendShapeFrameVertices(*mesh, 3, 0, out, nullptr, nullptr); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        scripts.raises.clear();
        calls[i]();
        EXPECT_EQ(scripts.raises.size(), 1u);
    }
}

TEST_F(BlendShapeScriptTest, FrameVerticesComeBackZeroFilledAtTheirVertices) {
    MeshAsset* mesh = makeQuad();
    // The normal delta sits at vertex 3, where the position delta is zero, so the frame has to
    // keep vertex 3 for its normal alone.
    const std::vector<Vector3> normals = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0.5f}};
    addBlendShapeFrame(*mesh, "smile", 1.0f, scripts.make(deltas(2.0f), kScriptElementVector3),
                       scripts.make(normals, kScriptElementVector3), nullptr);
    ASSERT_TRUE(scripts.raises.empty());
    // A stored delta past the vertex count, as a file may hold it: written, it
    // would land in the guard bytes after the array.
    BlendShapeData& data = mesh->blendShapes();
    BlendShapeVertex stray;
    // At 12 bytes an element, index 5 would write bytes 60 to 71 of an array that ends at 48, well
    // inside the guard.
    stray.index = 5;
    stray.position = Vector3{9, 9, 9};
    data.vertices.push_back(stray);
    // The stray went to the end of the shared vertex list. The only frame's run ends there, so one
    // more in its count takes it in.
    ++data.frames[0].vertexCount;

    // Filled with sevens, so a zero read back must have been written by the helper and cannot be
    // left over from a fresh array.
    const std::vector<Vector3> full(4, Vector3{7, 7, 7});
    ScriptArray* positions = scripts.make(full, kScriptElementVector3);
    ScriptArray* normalsOut = scripts.make(full, kScriptElementVector3);
    ScriptArray* tangentsOut = scripts.make(full, kScriptElementVector3);
    getBlendShapeFrameVertices(*mesh, 0, 0, positions, normalsOut, tangentsOut);
    EXPECT_TRUE(scripts.raises.empty());
    const std::vector<Vector3> p = FakeScriptServices::read<Vector3>(positions);
    EXPECT_EQ(p[0].x, 2.0f);
    // Vertex 1 has no stored delta, so its seven has to be overwritten by the zero fill.
    EXPECT_EQ(p[1].x, 0.0f);
    EXPECT_EQ(p[2].y, 2.0f);
    EXPECT_EQ(FakeScriptServices::read<Vector3>(normalsOut)[3].z, 0.5f);
    EXPECT_EQ(FakeScriptServices::read<Vector3>(tangentsOut)[3].z, 0.0f) << "no tangents stored: zeros";
    // The guards after each array are checked when the services go.

    // Every given array must hold the vertex count.
    const std::vector<Vector3> three(3);
    // The positions fit and the normals are one short; a single short array is enough to refuse
    // the call.
    getBlendShapeFrameVertices(*mesh, 0, 0, positions, scripts.make(three, kScriptElementVector3), nullptr);
    EXPECT_EQ(scripts.raises.size(), 1u);
    // The name is the last channel and the weight rises from 1 to 2, so the short tangents are
    // what gets this frame refused.
    addBlendShapeFrame(*mesh, "smile", 2.0f, positions, nullptr, scripts.make(three, kScriptElementVector3));
    EXPECT_EQ(scripts.raises.size(), 2u);
    // The refused frame left nothing behind.
    EXPECT_EQ(data.frames.size(), 1);
}

TEST_F(BlendShapeScriptTest, NullPositionDeltasAddAFrameOfOtherDeltas) {
    MeshAsset* mesh = makeQuad();
    const std::vector<Vector3> normals = {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}};
    // Position deltas may be missing altogether; the frame is then made from the normals.
    addBlendShapeFrame(*mesh, "lean", 1.0f, nullptr, scripts.make(normals, kScriptElementVector3), nullptr);
    ASSERT_TRUE(scripts.raises.empty());
    ASSERT_EQ(mesh->blendShapes().frames.size(), 1);
    // Just the vertex with a delta other than zero is stored, here vertex 1, and its missing
    // position delta reads as zero.
    EXPECT_EQ(mesh->blendShapes().frames[0].vertexCount, 1u);
    EXPECT_EQ(mesh->blendShapes().vertices[0].index, 1u);
    EXPECT_EQ(mesh->blendShapes().vertices[0].position.x, 0.0f);
}

}  // namespace
}  // namespace engine::test
