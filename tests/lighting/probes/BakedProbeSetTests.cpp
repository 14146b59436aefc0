/*
 * Checks how a set of baked light probes is stored, validated on reading and queried. One small
 * set is built twice by hand, as an object and as a byte stream, and the storage tests compare the
 * two through streamed writes, streamed reads in both byte orders and a converting read. Other
 * tests damage that set one array at a time, look up its subsets, replace its coefficients and
 * walk a generated grid through the camera's probe hooks. A callback counts change announcements
 * in a global, so a test zeroes the counter just before the step it measures.
 */
#include "lighting/probes/BakedProbeSet.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/settings/SceneTextureHooks.h"
#include "app/settings/SettingsTestHelpers.h"
#include "core/log/CallbackHub.h"
#include "drawing/nodes/CameraRenderParams.h"
#include "drawing/nodes/RenderNode.h"
#include "lighting/LightingClasses.h"
#include "lighting/probes/ProbeSetBuilder.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Counts calls of the light probe change callback. Building a set can raise it too, so tests reset
// it after their preparation and not only in SetUp.
int32_t gChanges = 0;
void countChange() { ++gChanges; }

// Sets one byte in each half of the 16-byte identifier, so two ids can be made to differ in the
// second half alone.
Identifier16 idWith(uint8_t low, uint8_t high = 0) {
    Identifier16 id;
    id.bytes[0] = low;
    id.bytes[8] = high;
    return id;
}

class BakedProbeSetTest : public SettingsFileFixture {
protected:
    void addAboveAppClasses() override { addLightingClassRegistrations(); }

    // The base SetUp runs first, and the callback is added after it, so announcements during the
    // base setup are not counted.
    void SetUp() override {
        SettingsFileFixture::SetUp();
        gChanges = 0;
        getCallbackHub().lightProbesChanged().add(&countChange);
    }
    // The callback is removed before the sets are destroyed, and the sets are destroyed before the
    // base teardown takes down what they were created in.
    void TearDown() override {
        getCallbackHub().lightProbesChanged().remove(&countChange);
        for (BakedProbeSet* set : sets_) destroyObjectIgnoringFiles(set);
        SettingsFileFixture::TearDown();
    }

    // Each set made here is remembered for TearDown, so tests must not destroy one themselves: it
    // would be destroyed twice.
    BakedProbeSet* makeSet() {
        auto* set = static_cast<BakedProbeSet*>(
            createObjectOfClass(BakedProbeSet::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        sets_.push_back(set);
        return set;
    }

    // One inner cell and one hull cell over three probes plus a fourth, two
    // subsets, their index, two coefficient sets... every array filled.
    BakedProbeSet* makeSmallSet() {
        BakedProbeSet* set = makeSet();
        set->setName("probes");
        ProbeSetData& data = set->data();
        // The inner cell uses probes 0 to 3 and names cell 1, the hull cell, as its neighbour on
        // all four sides.
        ProbeTetrahedron inner;
        for (int k = 0; k < 4; ++k) {
            inner.vertices[k] = k;
            inner.neighbours[k] = 1;
        }
        // Twelve different values make a transposed or shifted matrix visible after a round trip.
        for (int i = 0; i < 12; ++i) inner.matrix.m[i] = float(i);  // held column by column
        ProbeTetrahedron hull;
        hull.vertices[0] = 2;
        hull.vertices[1] = 1;
        hull.vertices[2] = 0;
        // A fourth vertex of -1 marks a hull cell, which has three probes and no fourth. Its
        // neighbour in that slot is the inner cell, 0.
        hull.vertices[3] = -1;
        hull.neighbours[3] = 0;
        data.tetrahedralization.tetrahedra.push_back(inner);
        data.tetrahedralization.tetrahedra.push_back(hull);
        for (int p = 0; p < 4; ++p) {
            data.positions.push_back(Vector3{float(p), 0.5f, -1.0f});
            data.tetrahedralization.hullRays.push_back(Vector3{0.0f, 1.0f, float(p)});
        }
        // Id 7 covers probes 0 to 2 and id 2 covers probe 3. The index that follows is sorted by
        // id instead, so id 2 comes first with value 1, its place in this array.
        data.subsets.push_back(ProbeSubset{idWith(7), 0, 3});
        data.subsets.push_back(ProbeSubset{idWith(2), 3, 1});
        data.subsetIndex.push_back(ProbeSubsetIndexEntry{idWith(2), 1});
        data.subsetIndex.push_back(ProbeSubsetIndexEntry{idWith(7), 0});
        SphericalHarmonicsL2 sh;
        for (int p = 0; p < 4; ++p) {
            // Probe and coefficient can be read back from the value: coefficient 26 of probe 3 is
            // 326.
            for (int i = 0; i < 27; ++i) sh[i] = float(p * 100 + i);
            set->coefficients().push_back(sh);
        }
        // Probe 3 gets light index -2, the value a record has when it names no light. The others
        // name light 5, with occlusion 0, 0.25 and 0.5.
        for (int p = 0; p < 4; ++p) set->occlusion().push_back(ProbeOcclusion{p == 3 ? -2 : 5, 0.25f * float(p)});
        return set;
    }

    // The small set's stream, after the asset's name.
    static std::vector<uint8_t> smallSetBytes(bool big) {
        // Written by hand rather than with the component's writer, so that an error made alike in
        // writing and reading cannot cancel out. It must be kept in step with makeSmallSet, value
        // by value.
        ByteBuilder b(big);
        b.text("probes").align();
        b.u32(2);
        for (int k = 0; k < 4; ++k) b.u32(uint32_t(k));
        for (int k = 0; k < 4; ++k) b.u32(1);
        // Row by row: row r, column c is held at 3c + r.
        for (int r = 0; r < 3; ++r) {
            // Row 1, column 2 is held at 3 * 2 + 1 = 7, so the value 7 is written as the seventh
            // float of the matrix.
            for (int c = 0; c < 4; ++c) b.f32(float(3 * c + r));
        }
        // The hull cell: vertices 2, 1, 0 and -1, the last as its unsigned bit pattern. Its
        // neighbours and its matrix were not all set in makeSmallSet, and those left alone are
        // stored as zero.
        b.u32(2).u32(1).u32(0).u32(0xffffffffu);
        b.u32(0).u32(0).u32(0).u32(0);
        for (int i = 0; i < 12; ++i) b.f32(0.0f);
        b.u32(4);
        for (int p = 0; p < 4; ++p) b.f32(0.0f).f32(1.0f).f32(float(p));
        b.u32(2);
        // One byte and fifteen zeros make up the 16-byte id; the first probe and the probe count
        // follow.
        b.u8(7).zeros(15).u32(0).u32(3);
        b.u8(2).zeros(15).u32(3).u32(1);
        b.u32(4);
        for (int p = 0; p < 4; ++p) b.f32(float(p)).f32(0.5f).f32(-1.0f);
        b.u32(2);
        b.u8(2).zeros(15).u32(1);
        b.u8(7).zeros(15).u32(0);
        b.u32(4);
        for (int p = 0; p < 4; ++p) {
            for (int i = 0; i < 27; ++i) b.f32(float(p * 100 + i));
        }
        b.u32(4);
        // The light index and the occlusion are each stored as an array of one value, hence the
        // count 1 before both. 0xfffffffe is -2.
        for (int p = 0; p < 4; ++p) b.u32(1).u32(p == 3 ? 0xfffffffeu : 5u).u32(1).f32(0.25f * float(p));
        return b.bytes;
    }

    // Checks chosen values from each array. An ASSERT on a size leaves just this function, which
    // keeps the indexing below it in range; the calling test carries on.
    static void expectSmallSet(BakedProbeSet* read) {
        const ProbeSetData& data = read->data();
        ASSERT_EQ(data.tetrahedralization.tetrahedra.size(), 2);
        const ProbeTetrahedron& inner = data.tetrahedralization.tetrahedra[0];
        for (int i = 0; i < 12; ++i) EXPECT_EQ(inner.matrix.m[i], float(i));
        EXPECT_EQ(data.tetrahedralization.tetrahedra[1].vertices[3], -1);
        EXPECT_EQ(data.tetrahedralization.tetrahedra[1].vertices[0], 2);
        ASSERT_EQ(data.positions.size(), 4);
        EXPECT_EQ(data.positions[3].x, 3.0f);
        ASSERT_EQ(data.tetrahedralization.hullRays.size(), 4);
        EXPECT_EQ(data.tetrahedralization.hullRays[2].z, 2.0f);
        ASSERT_EQ(data.subsets.size(), 2);
        EXPECT_EQ(data.subsets[1].firstProbe, 3);
        ASSERT_EQ(data.subsetIndex.size(), 2);
        EXPECT_EQ(data.subsetIndex[0].value, 1);
        ASSERT_EQ(read->coefficients().size(), 4);
        EXPECT_EQ(read->coefficients()[3][26], 326.0f);
        ASSERT_EQ(read->occlusion().size(), 4);
        EXPECT_EQ(read->occlusion()[0].lightIndex, 5);
        EXPECT_EQ(read->occlusion()[3].lightIndex, -2);
        EXPECT_EQ(read->occlusion()[2].occlusion, 0.5f);
        // This flag is not in the stream. The read works it out from the indices and array sizes.
        EXPECT_TRUE(data.cellsUsable);
    }

    // The sets made by makeSet, held until TearDown destroys them.
    std::vector<BakedProbeSet*> sets_;
};

TEST_F(BakedProbeSetTest, TheSceneTextureSettingsReadItsProbeCountAndCells) {
    ASSERT_EQ(findClassById(kClassIdBakedProbeSet), BakedProbeSet::staticDescriptor());
    BakedProbeSet* set = makeSet();
    const SceneTextureHooks& hooks = sceneTextureHooks();
    ASSERT_NE(hooks.probeCount, nullptr);
    // A fresh set has no probes and no cells, and both hooks must cope with that.
    EXPECT_EQ(hooks.probeCount(set), 0);
    EXPECT_FALSE(hooks.hasProbeCells(set));
    set->positions().push_back(Vector3{1, 2, 3});
    set->positions().push_back(Vector3{4, 5, 6});
    // A default cell is enough here: the hook reports that cells exist and the test never walks
    // them.
    set->tetrahedra().push_back(ProbeTetrahedron{});
    EXPECT_EQ(hooks.probeCount(set), 2);
    EXPECT_TRUE(hooks.hasProbeCells(set));
    EXPECT_EQ(hooks.probeCount(nullptr), 0);
}

TEST_F(BakedProbeSetTest, TheWrittenSetMatchesHandWrittenBytesAndReadsBackInBothOrders) {
    BakedProbeSet* set = makeSmallSet();
    gChanges = 0;
    EXPECT_EQ(writeStreamed(set, 0), smallSetBytes(false));
    // Writing is a transfer as well, so it announces a change once even though the data stays the
    // same.
    EXPECT_EQ(gChanges, 1);
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        BakedProbeSet* read = makeSet();
        gChanges = 0;
        // The same set is read in both byte orders, each time into a new object, so nothing left
        // from the first read can satisfy the second.
        readStreamed(read, smallSetBytes(swapped), 0, swapped);
        EXPECT_EQ(gChanges, 1) << "one change per transfer";
        EXPECT_STREQ(read->getName(), "probes");
        expectSmallSet(read);
    }
}

TEST_F(BakedProbeSetTest, AConvertingReadOfTheCurrentSchemaMatchesTheStreamedRead) {
    BakedProbeSet* set = makeSmallSet();
    StoredObject stored;
    gChanges = 0;
    // Generating the schema also runs the transfer over the object, which accounts for the single
    // announcement below.
    generateSchemaForObject(set, &stored.tree, 0);
    EXPECT_EQ(gChanges, 1);
    // The schema comes from the live object but the bytes are the handwritten ones, so the
    // conversion also checks that the two describe the same layout.
    stored.bytes = toByteArray(smallSetBytes(false));
    BakedProbeSet* read = makeSet();
    gChanges = 0;
    // The return value equals the size of the input, so the conversion has consumed all of it.
    EXPECT_EQ(convertObject(stored, read), stored.bytes.size());
    EXPECT_EQ(gChanges, 1);
    expectSmallSet(read);
}

TEST_F(BakedProbeSetTest, OneValueArraysOfOtherCountsKeepTheFirstValueOrTheDefault) {
    BakedProbeSet* read = makeSet();
    ByteBuilder b;
    // After the name come six zero counts: cells, hull rays, subsets, positions, subset index and
    // coefficients. The occlusion records are last.
    b.text("").align().u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    b.u32(2);
    b.u32(0).u32(0);                     // no light index, no value: {-2, 1}
    // Three light indices 4, 8, 9 and two occlusion values 0.5, 0.75 are stored. The record keeps
    // 4 and 0.5, and the reader has to step over the rest to stay aligned with the stream.
    b.u32(3).u32(4).u32(8).u32(9).u32(2).f32(0.5f).f32(0.75f);  // the first of each
    ReportCapture capture;  // two records for no probes
    readStreamed(read, b.bytes, 0, false);
    EXPECT_TRUE(capture.contains("2 occlusion records for 0 probes"));
    ASSERT_EQ(read->occlusion().size(), 2);
    EXPECT_EQ(read->occlusion()[0].lightIndex, -2);
    EXPECT_EQ(read->occlusion()[0].occlusion, 1.0f);
    EXPECT_EQ(read->occlusion()[1].lightIndex, 4);
    EXPECT_EQ(read->occlusion()[1].occlusion, 0.5f);
    // Records added by growing the array get the same default as a record stored without values:
    // light index -2 and occlusion 1.
    read->resizeOcclusion(4);
    EXPECT_EQ(read->occlusion()[3].lightIndex, -2);
    EXPECT_EQ(read->occlusion()[3].occlusion, 1.0f);
}

TEST_F(BakedProbeSetTest, ASetWithBrokenIndicesIsReportedByNameAndGivesNoCells) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*breakIt)(BakedProbeSet&);
        const char* reported;
    };
    // The small set has four probes and two cells, so vertex 4 and neighbour 2 are the first
    // indices past the end. A negative vertex is accepted as the fourth of a hull cell but not as
    // the second of an inner one. Popping one element makes an array shorter than the four probes
    // need, and swapping the two index entries puts id 7 before id 2.
    const Case cases[] = {
        {"vertex past the probes", [](BakedProbeSet& s) { s.tetrahedra()[0].vertices[2] = 4; }, "names probe 4"},
        {"negative inner vertex", [](BakedProbeSet& s) { s.tetrahedra()[0].vertices[1] = -3; }, "names probe -3"},
        {"hull vertex", [](BakedProbeSet& s) { s.tetrahedra()[1].vertices[0] = 99; }, "names probe 99"},
        {"neighbour past the cells", [](BakedProbeSet& s) { s.tetrahedra()[1].neighbours[2] = 2; }, "neighbour 2"},
        {"missing hull rays", [](BakedProbeSet& s) { s.data().tetrahedralization.hullRays.pop_back(); }, "hull rays"},
        {"short coefficients", [](BakedProbeSet& s) { s.coefficients().pop_back(); }, "coefficient"},
        {"short occlusion", [](BakedProbeSet& s) { s.occlusion().pop_back(); }, "occlusion"},
        {"unsorted index", [](BakedProbeSet& s) { std::swap(s.data().subsetIndex[0], s.data().subsetIndex[1]); },
         "out of order"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own new set, so the faults do not add up and one report per case
        // can be expected.
        BakedProbeSet* source = makeSmallSet();
        c.breakIt(*source);
        // The writer stores the damaged data as it is; finding the fault is left to the read.
        const std::vector<uint8_t> bytes = writeStreamed(source, 0);
        BakedProbeSet* read = makeSet();
        // Created after the source was written, so it captures what the read reports and nothing
        // from the preparation.
        ReportCapture capture;
        readStreamed(read, bytes, 0, false);
        EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
        EXPECT_TRUE(capture.contains("'probes'"));
        EXPECT_TRUE(capture.contains(c.reported));
        EXPECT_EQ(read->usableCellCount(), 0);
        EXPECT_FALSE(sceneTextureHooks().hasProbeCells(read));
        // The walk treats it as cell-less, and the data is kept for a write.
        int32_t cell = 1;
        // The sevens are markers. For a set without usable cells the walk returns cell 0 and
        // leaves the weights untouched, so a caller cannot rely on them being filled.
        float weights[4] = {7, 7, 7, 7};
        float extrusion = 0.0f;
        BakedProbeSet::findTetrahedron(read->data(), Vector3{0, 0, 0}, cell, weights, extrusion);
        EXPECT_EQ(cell, 0);
        EXPECT_EQ(weights[0], 7.0f);
        // Rejecting the cells must not alter the arrays: writing the set again gives the same
        // damaged bytes.
        EXPECT_EQ(writeStreamed(read, 0), bytes);
    }
    // The same set unbroken reads without a report.
    ReportCapture capture;
    BakedProbeSet* read = makeSet();
    readStreamed(read, smallSetBytes(false), 0, false);
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_EQ(read->usableCellCount(), 2);
}

TEST_F(BakedProbeSetTest, SubsetLookupsByIndexAndByLookupTable) {
    BakedProbeSet* set = makeSmallSet();
    // Two subsets with id 2: the index maps to the second one.
    set->data().subsets.push_back(ProbeSubset{idWith(2), 1, 2});
    // Entry 0 of the index belongs to id 2. Pointing it at subset 2 selects the range of probes 1
    // and 2 instead of probe 3.
    set->data().subsetIndex[0].value = 2;
    EXPECT_EQ(set->findSubsetRange(idWith(2)).firstProbe, 1);
    EXPECT_EQ(set->findSubsetRange(idWith(2)).probeCount, 2);
    EXPECT_EQ(set->findSubsetRange(idWith(7)).firstProbe, 0);
    EXPECT_EQ(set->findSubsetRange(idWith(7)).probeCount, 3);
    // An id that is not in the index gives first probe -1 and count 0, so a loop over the range
    // does nothing.
    EXPECT_EQ(set->findSubsetRange(idWith(3)).firstProbe, -1);
    EXPECT_EQ(set->findSubsetRange(idWith(3)).probeCount, 0);
    // Differs from id 7 in byte 8 alone, so a comparison of the first half would wrongly find it.
    EXPECT_EQ(set->findSubsetRange(idWith(7, 1)).firstProbe, -1) << "the second half counts";
    // An index entry past the subsets (bad data) finds nothing.
    set->data().subsetIndex[1].value = 3;
    EXPECT_EQ(set->findSubsetRange(idWith(7)).firstProbe, -1);
    // The value of an index entry is checked at both ends: 3 is one past the three subsets, and -1
    // lies before them.
    set->data().subsetIndex[1].value = -1;
    EXPECT_EQ(set->findSubsetRange(idWith(7)).probeCount, 0);

    // This search uses a separate lookup table, which stays empty until rebuildSubsetLookup.
    // Unlike findSubsetRange it does not see later edits of the subsets without a new rebuild.
    EXPECT_EQ(set->findSubsetFirstProbe(idWith(7)), -1) << "before the lookup is built";
    set->rebuildSubsetLookup();
    // The table holds one entry for each subset, so both subsets with id 2 are in it.
    ASSERT_EQ(set->data().subsetLookup.size(), 3);
    EXPECT_EQ(set->findSubsetFirstProbe(idWith(7)), 0);
    // Either subset with id 2 may answer, since the order of entries with equal ids is left open:
    // one starts at probe 3, the other at probe 1.
    const int32_t first = set->findSubsetFirstProbe(idWith(2));
    EXPECT_TRUE(first == 3 || first == 1);
    EXPECT_EQ(set->findSubsetFirstProbe(idWith(9)), -1);
}

TEST_F(BakedProbeSetTest, CoefficientsAndRealtimeCoefficientsAnnounceTheirChanges) {
    BakedProbeSet* set = makeSmallSet();
    gChanges = 0;
    SphericalHarmonicsL2 source[3];
    source[2][5] = 4.0f;
    // Replaces the four coefficient sets by three. The count follows the source, not the number of
    // probes.
    set->setCoefficients(source, 3);
    EXPECT_EQ(gChanges, 1);
    ASSERT_EQ(set->coefficients().size(), 3);
    EXPECT_EQ(set->coefficients()[2][5], 4.0f);
    EXPECT_EQ(set->getProbeCount(), 4) << "the positions count, not the coefficients";

    // The set has four probes, so one array is too short and the other fits.
    DynamicArray<SphericalHarmonicsL2> three(kMemDefault), four(kMemDefault);
    three.resize(3);
    four.resize(4);
    gChanges = 0;
    // An array whose size differs from the probe count is ignored without an announcement.
    set->setRealtimeCoefficients(&three);
    EXPECT_EQ(set->realtimeCoefficients(), nullptr);
    set->setRealtimeCoefficients(nullptr);
    EXPECT_EQ(gChanges, 0) << "null on a set with probes is ignored";
    set->setRealtimeCoefficients(&four);
    // The set keeps a pointer to the caller's array and no copy, so the array has to outlive its
    // use. Here it is detached again before the local goes out of scope.
    EXPECT_EQ(set->realtimeCoefficients(), &four);
    EXPECT_EQ(gChanges, 1);
    set->setRealtimeCoefficients(nullptr);
    EXPECT_EQ(set->realtimeCoefficients(), nullptr) << "null detaches the array the set holds";
    EXPECT_EQ(gChanges, 2);

    BakedProbeSet* empty = makeSet();
    gChanges = 0;
    empty->setRealtimeCoefficients(nullptr);
    EXPECT_EQ(gChanges, 1) << "null on a set with no probes clears and fires";
    EXPECT_EQ(empty->realtimeCoefficients(), nullptr);
}

TEST_F(BakedProbeSetTest, RenderParametersWalkTheSetThroughTheProbeHooks) {
    BakedProbeSet* set = makeSet();
    buildProbeGrid(set->data(), ProbeGridShape{});
    CameraRenderParams params;
    // The parameters point into the set's own data, which must stay alive and in place during the
    // search.
    params.probeData = &set->data();
    params.probeFlags = kCameraParamsHasProbes | kCameraParamsHasTetrahedra;
    LightProbeInterpolation lookup;
    // The walk starts from the cell given here, so the field is input as well as output.
    lookup.cell = 0;
    ASSERT_TRUE(findProbeTetrahedron(params, Vector3{1.5f, 1.5f, 1.5f}, lookup));
    ASSERT_GE(lookup.cell, 0);
    const ProbeTetrahedron& cell = set->tetrahedra()[lookup.cell];
    // A fourth vertex that is not negative means that the point was found in an inner cell and not
    // in a hull cell.
    EXPECT_GE(cell.vertices[3], 0);
    for (float w : lookup.weights) EXPECT_GE(w, 0.0f);
    // Without the tetrahedra flag the search gives up, and it overwrites the cell found before
    // with -1, so a stale cell cannot be taken for a result.
    params.probeFlags = kCameraParamsHasProbes;
    EXPECT_FALSE(findProbeTetrahedron(params, Vector3{1.5f, 1.5f, 1.5f}, lookup));
    EXPECT_EQ(lookup.cell, -1);
}

}  // namespace
}  // namespace engine::test
