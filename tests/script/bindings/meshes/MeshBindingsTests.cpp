/*
 * Calls script methods of a class named Meshes on native meshes and checks both what the script
 * reads back and what the engine object then holds. A test usually makes a quad, passes its
 * wrapper through call, text, ints, floats or boolean, and compares the answer with engine state.
 * Refusals come in two forms: an exception, whose text the script method returns, or an error
 * report, which a ReportCapture counts while it is in scope. Meshes made by scripts have to be
 * passed to keep, or the tear-down does not know of them.
 */
#include <gtest/gtest.h>

#include <string>

#include "MeshesTestSupport.h"
#include "gfx/meshes/MeshCombining.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class MeshBindingsTest : public MeshBindingTest {
protected:
    // The script creates this mesh, so it is not yet in the fixture's list. A null result is
    // handed back unkept, leaving the caller to assert on it.
    MeshAsset* scriptQuad(float size) {
        auto* mesh = static_cast<MeshAsset*>(scriptWrapperEngineObject(call("Meshes", "Quad", {size})));
        if (mesh != nullptr) keep(mesh);
        return mesh;
    }
    // Builds a script array of 4-byte integers by copying each value to the address of its
    // element. The result is typed as a plain object so that it can stand in an argument list.
    ScriptObject* intArray(const std::vector<int32_t>& values) {
        ScriptArray* array = newScriptArray(getScriptManager()->commonClasses().int32Class, 4, int32_t(values.size()));
        for (size_t i = 0; i < values.size(); ++i) {
            std::memcpy(getScriptArrayElementAddress(array, int32_t(i), 4), &values[i], 4);
        }
        return reinterpret_cast<ScriptObject*>(array);
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that does not scan the rest of the text.
    static bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
    // Returns the positions flattened to three floats per vertex, so the x of vertex v is at index
    // 3 * v. An empty mesh skips the read, as there is no buffer to write into.
    static std::vector<float> positionsOf(const MeshAsset& mesh) {
        std::vector<float> values(size_t(mesh.vertexCount()) * 3);
        if (!values.empty()) mesh.getVertices(reinterpret_cast<Vector3*>(values.data()));
        return values;
    }
};

TEST_F(MeshBindingsTest, AScriptBuildsAQuadWithNormalsAndBounds) {
    MeshAsset* mesh = scriptQuad(1.0f);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertexCount(), 4u);
    EXPECT_EQ(mesh->getSubMeshCount(), 1);
    // A submesh of -1 asks for the indices of the whole mesh; here that is one submesh of two
    // triangles.
    EXPECT_EQ(ints("Meshes", "Triangles", {wrap(mesh), -1}), (std::vector<int32_t>{0, 2, 1, 0, 3, 2}));
    EXPECT_EQ(floats("Meshes", "Normals", {wrap(mesh)}), (std::vector<float>{0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1}));
    EXPECT_EQ(floats("Meshes", "Bounds", {wrap(mesh)}), (std::vector<float>{0, 0, 0, 1, 1, 0}));
    EXPECT_TRUE(boolean("Meshes", "HasChannel", {wrap(mesh), int32_t(kChannelUV0)}));
}

TEST_F(MeshBindingsTest, SetTrianglesOnAllSubmeshesLeavesOneHoldingThem) {
    MeshAsset* mesh = makeQuadMesh("three");
    call("Meshes", "SetSubMeshCount", {wrap(mesh), 3});
    ASSERT_EQ(mesh->getSubMeshCount(), 3);
    // Submesh -1 replaces the whole index set, so the three submeshes made above collapse into
    // one. The text "none" means that the call raised no exception.
    EXPECT_EQ(text("Meshes", "SetTriangles", {wrap(mesh), -1, intArray({0, 1, 2}), 3}), "none");
    EXPECT_EQ(mesh->getSubMeshCount(), 1);
    EXPECT_EQ(ints("Meshes", "Triangles", {wrap(mesh), 0}), (std::vector<int32_t>{0, 1, 2}));
}

// An index past the vertices is not an exception: the script gets false and the engine reports one
// error.
TEST_F(MeshBindingsTest, SetTrianglesTellsWhetherTheMeshTookThem) {
    MeshAsset* mesh = makeQuadMesh("refuses");
    EXPECT_TRUE(boolean("Meshes", "SetTrianglesResult", {wrap(mesh), intArray({0, 1, 2})}));
    // The capture starts after the accepted call, so the count below belongs to the refused one
    // alone.
    ReportCapture capture;
    // The quad has four vertices, so the highest valid index is 3 and the 9 makes the whole array
    // unacceptable.
    EXPECT_FALSE(boolean("Meshes", "SetTrianglesResult", {wrap(mesh), intArray({0, 1, 9})})) << "past the vertices";
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    // These are the indices of the accepted call: a refused array leaves the earlier ones in place
    // rather than writing a part of itself.
    EXPECT_EQ(ints("Meshes", "Triangles", {wrap(mesh), 0}), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(MeshBindingsTest, ChannelQueriesOfAbsentChannelsAndBadDimensions) {
    MeshAsset* mesh = makeQuadMesh("plain");
    // The quad is built from positions and indices alone, so normals and tangents are absent. The
    // ids -1 and 8 answer false in the same way, without raising.
    const struct {
        int32_t channel;
        bool present;
    } channels[] = {{kChannelPosition, true}, {kChannelTangent, false}, {kChannelNormal, false}, {-1, false},
                    {8, false}};
    for (const auto& c : channels) {
        EXPECT_EQ(boolean("Meshes", "HasChannel", {wrap(mesh), c.channel}), c.present) << c.channel;
    }
    // The dimension picks the element type, 2 to Vector2, 3 to Vector3 and 4 to Vector4, while 1
    // and 5 give null. The quad was never given UV0, yet reading it still gives an array with one
    // element per vertex.
    const struct {
        int32_t channel;
        int32_t dimension;
        const char* result;
    } reads[] = {{kChannelPosition, 3, "Vector3[4]"}, {kChannelPosition, 5, "null"}, {kChannelPosition, 1, "null"},
                 {kChannelUV0, 2, "Vector2[4]"},      {kChannelUV0, 4, "Vector4[4]"}};
    for (const auto& r : reads) {
        EXPECT_EQ(text("Meshes", "GetChannel", {wrap(mesh), r.channel, 0, r.dimension}), r.result)
            << r.channel << " " << r.dimension;
    }
}

// A count the array cannot back, or a null array with a count, raises the
// invalid-argument error and changes nothing; a null array with count 0
// removes the channel.
TEST_F(MeshBindingsTest, ChannelAndIndexCountsMustFitTheirArrays) {
    // The count has to lie between 0 and the array's length. A length of 6 with a count of 4
    // passes, since spare elements are allowed, while 4 with 5 or -1 raises.
    const struct {
        int32_t length;  // -1: null
        int32_t count;
        bool raises;
    } cases[] = {{4, 5, true}, {4, -1, true}, {-1, 4, true}, {4, 4, false}, {6, 4, false}, {-1, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " " + std::to_string(c.count));
        MeshAsset* mesh = makeQuadMesh("counts");
        // Normals are put in place first. Without them a refused call could not be seen to leave
        // the channel alone, nor a count of 0 to remove it.
        call("Meshes", "SetNormals", {wrap(mesh), 4, 4});
        const std::string raised = text("Meshes", "SetNormals", {wrap(mesh), c.length, c.count});
        if (c.raises) {
            EXPECT_TRUE(startsWith(raised, "ArgumentException")) << raised;
            EXPECT_TRUE(mesh->sharedData()->vertexData.hasChannel(kChannelNormal));
        } else {
            EXPECT_EQ(raised, "none");
            // Of the accepted cases only the null array with count 0 ends without the channel; the
            // two with a count of 4 keep it.
            EXPECT_EQ(mesh->sharedData()->vertexData.hasChannel(kChannelNormal), c.count != 0);
        }
        EXPECT_EQ(mesh->vertexCount(), 4u);
    }
    MeshAsset* mesh = makeQuadMesh("indices");
    // The array holds three indices, so 4 runs past its end and -1 is no count at all.
    for (const int32_t count : {4, -1}) {
        const std::string raised = text("Meshes", "SetTriangles", {wrap(mesh), 0, intArray({0, 1, 2}), count});
        EXPECT_TRUE(startsWith(raised, "ArgumentException")) << count << ": " << raised;
    }
    const std::string raised =
        text("Meshes", "SetTriangles", {wrap(mesh), 0, static_cast<ScriptObject*>(nullptr), 3});
    EXPECT_TRUE(startsWith(raised, "ArgumentException")) << raised;
    // After three refused calls the quad still has the six indices it was built with.
    EXPECT_EQ(ints("Meshes", "Triangles", {wrap(mesh), 0}), (std::vector<int32_t>{0, 2, 1, 0, 3, 2}));
}

TEST_F(MeshBindingsTest, BlendShapeFrameVerticesNeedArraysOfTheVertexCount) {
    MeshAsset* mesh = makeQuadMesh("shapes");
    // This adds one shape with one frame, so shape 0 with frame 0 is the one valid pair for the
    // table below.
    call("Meshes", "AddFrame", {wrap(mesh), "smile", 1.0f});
    // An array that is given must hold exactly four elements, one per vertex: 3 is refused and so
    // is 5. A length of -1 is accepted for normals and tangents but not for positions. The last
    // three rows have good lengths and fail on the shape or frame index instead.
    const struct {
        int32_t shape, frame, positions, normals, tangents;
        const char* result;  // the exception's class, or the result
    } cases[] = {
        {0, 0, 4, 4, -1, "none 1"},
        {0, 0, 4, -1, -1, "none 1"},
        {0, 0, 4, 3, -1, "ArgumentException"},
        {0, 0, 4, 4, 5, "ArgumentException"},
        {0, 0, 3, 4, 4, "ArgumentException"},
        {0, 0, -1, 4, 4, "ArgumentException"},
        {1, 0, 4, 4, 4, "ArgumentException"},
        {0, 1, 4, 4, 4, "ArgumentException"},
        {-1, 0, 4, 4, 4, "ArgumentException"},
    };
    for (const auto& c : cases) {
        const std::string result =
            text("Meshes", "FrameVertices", {wrap(mesh), c.shape, c.frame, c.positions, c.normals, c.tangents});
        // Compares the start only, because the text of an exception goes on after its class name.
        EXPECT_TRUE(startsWith(result, c.result))
            << c.shape << "/" << c.frame << " " << c.positions << "," << c.normals << "," << c.tangents << ": "
            << result;
    }
}

TEST_F(MeshBindingsTest, UploadOfAMeshAlreadyNotReadableDoesNothing) {
    MeshAsset* mesh = makeQuadMesh("uploaded");
    call("Meshes", "Upload", {wrap(mesh), 1});
    // The rest of the test means something only if the first upload, with its argument of 1,
    // really made the mesh unreadable.
    ASSERT_FALSE(boolean("Meshes", "IsReadable", {wrap(mesh)}));
    // Were it uploaded again, a pending change would be sent from the freed CPU copy.
    mesh->setStateFlags(mesh->stateFlags() | kMeshVertexDataChanged);
    call("Meshes", "Upload", {wrap(mesh), 0});
    // The flag set by hand acts as a marker: finding it still there shows that the second call
    // returned without handling the pending change.
    EXPECT_NE(mesh->stateFlags() & kMeshVertexDataChanged, 0u);
    EXPECT_FALSE(mesh->isReadable());
}

TEST_F(MeshBindingsTest, ANotReadableMeshReportsRecalculationAndCombiningAndStaysUnchanged) {
    MeshAsset* mesh = makeQuadMesh("locked");
    mesh->setKeepVertices(true);
    mesh->setKeepIndices(true);
    call("Meshes", "Upload", {wrap(mesh), 1});
    const AABB before = mesh->bounds();
    const char* calls[] = {"RecalculateBounds", "RecalculateNormals"};
    for (const char* method : calls) {
        // A new capture for each method keeps the counts apart, so one method reporting twice
        // cannot hide another that stays silent.
        ReportCapture capture;
        call("Meshes", method, {wrap(mesh)});
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << method;
        // The report has to carry the mesh's name, which is how a user finds the object concerned.
        EXPECT_TRUE(capture.contains("locked")) << method;
    }
    EXPECT_EQ(mesh->bounds().extent.x, before.extent.x);
    EXPECT_FALSE(mesh->sharedData()->vertexData.hasChannel(kChannelNormal));

    MeshAsset* a = makeQuadMesh("a");
    ReportCapture capture;
    // Here the locked mesh is the destination, and the readable quad is passed as both sources.
    // Had the combine gone through, the mesh would hold eight vertices instead of the four checked
    // below.
    call("Meshes", "Combine", {wrap(mesh), wrap(a), wrap(a), 3.0f, 1});
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("locked"));
    EXPECT_EQ(mesh->vertexCount(), 4u);
}

TEST_F(MeshBindingsTest, CombiningTwoMeshesWithTransformsEqualsTheEngineCombine) {
    MeshAsset* a = makeQuadMesh("a", 1.0f);
    MeshAsset* b = makeQuadMesh("b", 0.5f);
    // The merge flag decides how the sources are laid out in submeshes, so both values are
    // compared with the engine's own result.
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge);
        MeshAsset* scripted = makeMesh("scripted");
        call("Meshes", "Combine", {wrap(scripted), wrap(a), wrap(b), 3.0f, int32_t(merge)});

        // The expected result is made by the engine from the same two sources, so the test does
        // not fix the layout of the combined mesh itself.
        MeshAsset* native = makeMesh("native");
        CombineInstanceArray instances(kMemScratch);
        instances.resize(2, CombineInstance{});
        instances[0].mesh = a;
        instances[1].mesh = b;
        // Element 12 of the matrix is the x translation, so this moves the second quad by 3, the
        // same offset the script is given. The first instance keeps its default transform.
        instances[1].transform.m[12] = 3.0f;
        combineMeshesEntry(instances, native, merge, true);

        ASSERT_EQ(scripted->vertexCount(), 8u);
        EXPECT_EQ(positionsOf(*scripted), positionsOf(*native));
        EXPECT_EQ(scripted->getSubMeshCount(), native->getSubMeshCount());
        EXPECT_EQ(ints("Meshes", "Triangles", {wrap(scripted), -1}), ints("Meshes", "Triangles", {wrap(native), -1}));
        EXPECT_FLOAT_EQ(scripted->bounds().center.x, native->bounds().center.x);
        // The four vertices of a take floats 0 to 11, so float 12 is the x of b's first corner:
        // -0.5 moved by 3 gives 2.5.
        EXPECT_FLOAT_EQ(positionsOf(*scripted)[12], 2.5f) << "b's first vertex moved by 3";
    }
}

TEST_F(MeshBindingsTest, CombiningIntoANewMeshEqualsTheEngineCombine) {
    MeshAsset* a = makeQuadMesh("a", 1.0f);
    MeshAsset* b = makeQuadMesh("b", 0.5f);
    auto* scripted = static_cast<MeshAsset*>(
        scriptWrapperEngineObject(call("Meshes", "CombineNew", {wrap(a), wrap(b), 3.0f})));
    ASSERT_NE(scripted, nullptr);
    // The script method made this mesh itself, unlike the destination in the test above, so it has
    // to be kept here for the tear-down.
    keep(scripted);
    EXPECT_STREQ(scripted->getName(), "combined");
    MeshAsset* native = makeMesh("native");
    CombineInstanceArray instances(kMemScratch);
    instances.resize(2, CombineInstance{});
    instances[0].mesh = a;
    instances[1].mesh = b;
    instances[1].transform.m[12] = 3.0f;
    ASSERT_TRUE(combineMeshes(instances, "native", native, true));
    ASSERT_EQ(scripted->vertexCount(), 8u);
    EXPECT_EQ(positionsOf(*scripted), positionsOf(*native));
    EXPECT_EQ(text("Meshes", "NullPointer", {}), "none");
}

TEST_F(MeshBindingsTest, BoneWeightsAndBindPosesRoundTrip) {
    MeshAsset* mesh = makeQuadMesh("skinned");
    EXPECT_EQ(floats("Meshes", "BoneWeightsAndPoses", {wrap(mesh)}), (std::vector<float>{4, 1, 1, 2, 7}));
    // The script's own read-back could agree with itself and still be wrong, so the engine's skin
    // data is checked too: one weight entry for each of the four vertices.
    ASSERT_EQ(mesh->sharedData()->skin.boneWeights.size(), 4);
    EXPECT_EQ(mesh->sharedData()->skin.boneWeights[3].boneIndex[0], 1);
}

TEST_F(MeshBindingsTest, ColoursCrossAsBytesOrFloats) {
    MeshAsset* mesh = makeQuadMesh("colours");
    EXPECT_EQ(text("Meshes", "Colours", {wrap(mesh)}), "30 20 30 255 / 30");
    // The quad starts without colours, so finding the channel here shows that the script's write
    // reached the native mesh.
    EXPECT_TRUE(mesh->sharedData()->vertexData.hasChannel(kChannelColor));
}

TEST_F(MeshBindingsTest, ChannelIntoAnArrayNeedsRoomForEveryVertex) {
    MeshAsset* mesh = makeQuadMesh("into");
    // The array may be longer than the vertex count but not shorter: for four vertices 4 and 6
    // pass and 3 raises.
    const struct {
        int32_t length;
        const char* result;
    } cases[] = {{4, "none -1"}, {6, "none 0"}, {3, "ArgumentException"}};
    for (const auto& c : cases) {
        const std::string result = text("Meshes", "IntoArray", {wrap(mesh), c.length});
        EXPECT_EQ(result.rfind(c.result, 0), 0u) << c.length << ": " << result;
    }
}

TEST_F(MeshBindingsTest, SubmeshIndicesKeepTheirTopologyAndBadSubmeshesReport) {
    MeshAsset* mesh = makeQuadMesh("topology");
    // The added second submesh takes the lines, while submesh 0 keeps the quad's triangles.
    // Reading both back shows that one submesh's topology does not spill into the other.
    call("Meshes", "SetSubMeshCount", {wrap(mesh), 2});
    call("Meshes", "SetLines", {wrap(mesh), 1});
    EXPECT_EQ(integer("Meshes", "Topology", {wrap(mesh), 1}), int32_t(kTopologyLines));
    // Two lines, from 0 to 1 and from 1 to 2, stored as pairs of indices.
    EXPECT_EQ(ints("Meshes", "Indices", {wrap(mesh), 1}), (std::vector<int32_t>{0, 1, 1, 2}));
    EXPECT_EQ(ints("Meshes", "Indices", {wrap(mesh), 0}), (std::vector<int32_t>{0, 2, 1, 0, 3, 2}));
    // With two submeshes the valid indices are 0 and 1, so 2 is the first one past the end. A bad
    // submesh gives 0 and one error report, not an exception.
    for (const int32_t bad : {2, -1}) {
        ReportCapture capture;
        EXPECT_EQ(integer("Meshes", "Topology", {wrap(mesh), bad}), 0) << bad;
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << bad;
    }
    ReportCapture capture;
    call("Meshes", "SetSubMeshCount", {wrap(mesh), -1});
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    // The negative count was refused as a whole, so both submeshes are still there.
    EXPECT_EQ(mesh->getSubMeshCount(), 2);
}

TEST_F(MeshBindingsTest, BlendShapesByNameAndIndex) {
    MeshAsset* mesh = makeQuadMesh("shapes");
    call("Meshes", "AddFrame", {wrap(mesh), "smile", 0.5f});
    // The second frame has the same name, so it joins the existing shape instead of starting
    // another; that is why shape index 1 is among the bad ones below.
    call("Meshes", "AddFrame", {wrap(mesh), "smile", 1.0f});
    EXPECT_EQ(text("Meshes", "BlendShapes", {wrap(mesh)}), "1 smile 0 -1 2 1");
    for (const int32_t bad : {1, -1}) {
        const std::string raised = text("Meshes", "BadShape", {wrap(mesh), bad});
        EXPECT_EQ(raised.rfind("ArgumentException", 0), 0u) << raised;
        // The text holds the outcomes of more than one call, parted by a bar. The check above
        // covers the first, and this one requires a later call to raise as well.
        EXPECT_NE(raised.find("| ArgumentException"), std::string::npos) << raised;
    }
    EXPECT_EQ(integer("Meshes", "ClearShapes", {wrap(mesh)}), 0);
}

// A cleared mesh keeps one empty submesh.
TEST_F(MeshBindingsTest, ClearDropsTheGeometryAndOptionallyKeepsTheLayout) {
    MeshAsset* plain = makeQuadMesh("a");
    // The text gives the vertex count, the submesh count and a flag that follows the argument:
    // False when the layout is dropped, True when it is kept.
    EXPECT_EQ(text("Meshes", "ClearMesh", {wrap(plain), 0}), "0 1 False");
    EXPECT_TRUE(ints("Meshes", "Triangles", {wrap(plain), -1}).empty());
    EXPECT_EQ(text("Meshes", "ClearMesh", {wrap(makeQuadMesh("b")), 1}), "0 1 True");
}

TEST_F(MeshBindingsTest, ANullMeshRaisesTheNullReferenceError) {
    // The exception is caught on the script side and comes back as text, so a null mesh ends in an
    // ordinary comparison here.
    EXPECT_TRUE(startsWith(text("Meshes", "OnNull", {}), "NullReferenceException"));
}

}  // namespace
}  // namespace engine::test
