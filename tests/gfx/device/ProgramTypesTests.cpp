/*
 * These tests check which program types a renderer kind accepts, how devices and programs are
 * created through the table of entries per kind, and a few helpers that work on program sources
 * and names. The type check takes no device argument: it reads the current device's kind and the
 * global capability record, so a test installs a device first and edits the capabilities after
 * that. The null device can pose as another kind, which lets one class stand for all the kinds
 * tried here. Rows replaced in the entry table are process-wide too and are put back by the test
 * that changes them.
 */
#include "gfx/device/ProgramTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "gfx/device/DeviceTestSupport.h"
#include "support/ReportCapture.h"

namespace {

using namespace engine;

// Fixture for tests that change the current device and the capability record, both of which
// outlive a test.
class ProgramTypesTest : public ::testing::Test {
protected:
    // Devices that are locals of a test body are already destroyed when this runs, so the current
    // device pointer is only replaced here and not used.
    void TearDown() override {
        setCurrentGraphicsDevice(nullptr);
        getGpuCaps()->resetToDefaults();
    }

    // Poses the current device as the kind; the capability record at its defaults.
    void useKind(NullDevice& device) {
        // The reset wipes earlier edits to the record, so a test must set its API version or type
        // list after this call. The device is not owned and has to outlive its use as the current
        // one.
        setCurrentGraphicsDevice(&device);
        getGpuCaps()->resetToDefaults();
    }
};

// checkProgramTypeSupport returns 0 for a type that can be used and 1 for one that cannot. Numbers
// outside 1 to 25 give 0 for every kind in the table. For kind 2 the API version decides: type 13
// gives 0 at version 2 and 1 at version 3, and type 15 the other way round.
TEST_F(ProgramTypesTest, UsableTypesByRendererKind) {
    struct Case {
        int32_t kind;
        int32_t apiMajor;
        std::vector<int32_t> usable;
    };
    const Case cases[] = {
        {1, 0, {9, 10, 11, 12, 26, 30, 0, -5}},
        {2, 2, {13, 14, 26}},
        {2, 3, {15, 16, 17, 18, 19, 20, 21, 22, 26}},
        {14, 0, {15, 16, 17, 18, 19, 20, 21, 22}},
        {18, 0, {15, 16, 17, 18, 19, 20, 21, 22}},
        {21, 0, {25, 26}},
        {8, 0, {26}},  // nothing accepted without the list
    };
    for (const Case& c : cases) {
        NullDevice device(0, c.kind);
        useKind(device);
        // This must follow useKind, which puts the version back to its default.
        getGpuCaps()->apiMajorVersion = c.apiMajor;
        // The range runs past both ends of 1 to 25, so the types outside it are checked for each
        // kind as well.
        for (int32_t t = -5; t <= 30; ++t) {
            const bool listed = std::find(c.usable.begin(), c.usable.end(), t) != c.usable.end();
            const bool outside = t < 1 || t > 25;
            EXPECT_EQ(checkProgramTypeSupport(t), (listed || outside) ? 0 : 1)
                << "kind " << c.kind << " api " << c.apiMajor << " type " << t;
        }
    }
}

TEST_F(ProgramTypesTest, Kind4TakesEveryType) {
    // Without a second argument the null device reports its own kind, 4.
    NullDevice device(0);
    useKind(device);
    for (int32_t t = -5; t <= 30; ++t) EXPECT_EQ(checkProgramTypeSupport(t), 0) << t;
}

TEST_F(ProgramTypesTest, Kinds8_11_17TakeTheirListedTypes) {
    for (int32_t kind : {8, 11, 17}) {
        NullDevice device(0, kind);
        useKind(device);
        // This is a reference into the global record, so the writes below are what the check
        // reads.
        RendererSubCaps& sub = getGpuCaps()->renderer;
        sub.acceptedProgramTypes[0] = 3;
        sub.acceptedProgramTypes[1] = 5;
        sub.acceptedProgramTypes[2] = 7;
        // The count bounds the search, not the contents of the array: 3 and 5 are found, while 7
        // is stored but refused.
        sub.acceptedProgramTypeCount = 2;  // 7 is beyond the count
        EXPECT_EQ(checkProgramTypeSupport(3), 0);
        EXPECT_EQ(checkProgramTypeSupport(5), 0);
        EXPECT_EQ(checkProgramTypeSupport(7), 1);
        EXPECT_EQ(checkProgramTypeSupport(2), 1);
        EXPECT_EQ(checkProgramTypeSupport(9), 1);
    }
}

TEST_F(ProgramTypesTest, ProgramObjectsForTheNullDevice) {
    NullDevice device(0);
    useKind(device);
    ParameterBuilder builder;
    DeviceProgram* program = device.compileGpuProgram(15, "code", &builder);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->programType, 15);
    EXPECT_TRUE(program->isValid());
    // A new program has its texture coordinate channels unmapped, which is stored as -1 and not as
    // 0, since 0 could be a real index.
    EXPECT_EQ(program->channelToTexCoord[7], -1);
    EXPECT_EQ(device.liveCounts().programs, 1);
    device.releaseProgramSet(program);
    EXPECT_EQ(device.liveCounts().programs, 0);
    // The support check passes these types for kind 4, yet creation gives null for them, so a
    // caller has to test the pointer even after a successful check.
    for (int32_t t : {1, 23, 24}) EXPECT_EQ(createDeviceProgramForType(t, "code", &builder), nullptr);
    // The capture starts after the loop above, so it holds only what type 30 causes. The support
    // check and the creation together give one warning, which names the type.
    engine::test::ReportCapture capture;
    EXPECT_EQ(checkProgramTypeSupport(30), 0);
    EXPECT_EQ(createDeviceProgramForType(30, "code", &builder), nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    EXPECT_TRUE(capture.contains("30"));
}

TEST_F(ProgramTypesTest, BackendFactoryGivesTheNullDeviceForKind4Only) {
    GraphicsDevice* device = createBackendDevice(4, 0x5);
    // A null device would be dereferenced by the next lines, so the test stops here if creation
    // fails.
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->rendererKind(), 4);
    EXPECT_EQ(static_cast<NullDevice*>(device)->creationFlags(), 0x5u);
    // The factory hands ownership to the caller, who ends the device through deletingDestructor
    // and not through delete.
    device->deletingDestructor(1);
    for (int32_t kind : {0, 1, 2, 8, 11, 17, 18, 21, 22}) EXPECT_EQ(createBackendDevice(kind, 0), nullptr) << kind;
}

// A back end of its own: a null device posing as kind 2, counting its entries' calls.
int32_t gFakeShutdowns = 0;
int32_t gFakePrograms = 0;
// The device is built in place in memory from memAllocate, sized and aligned for NullDevice, and
// reports kind 2 from its second constructor argument.
GraphicsDevice* createFakeKind2(uint32_t flags) {
    void* memory = memAllocate(sizeof(NullDevice), alignof(NullDevice), kMemDeviceObjects, 0, ENGINE_MEM_SITE);
    return new (memory) NullDevice(flags, 2);
}
void shutDownFake(GraphicsDevice*) { ++gFakeShutdowns; }
// The call is counted and then passed on to the null device's own program creation, so the program
// can be given back with releaseProgramSet.
DeviceProgram* createFakeProgram(GraphicsDevice* device, int32_t type, const void* code, ParameterBuilder* builder) {
    ++gFakePrograms;
    return createNullProgram(device, type, code, builder);
}

TEST_F(ProgramTypesTest, InstalledKindEntriesCreateDevicesProgramsAndShutDown) {
    // The entries are, in order, device creation, shutdown and program creation.
    const RendererKindEntries fake = {&createFakeKind2, &shutDownFake, &createFakeProgram};
    setRendererKindEntries(2, &fake);
    gFakeShutdowns = 0;
    gFakePrograms = 0;
    GraphicsDevice* device = createBackendDevice(2, 0x1);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->rendererKind(), 2);
    // createDeviceProgramForType has no device parameter, so the device must be current before a
    // program can reach the entries of kind 2.
    setCurrentGraphicsDevice(device);
    // Version 3 makes type 15 usable for kind 2 and rules out type 13, which the two creations
    // below rely on.
    getGpuCaps()->apiMajorVersion = 3;
    DeviceProgram* program = createDeviceProgramForType(15, "code", nullptr);
    EXPECT_NE(program, nullptr);
    EXPECT_EQ(gFakePrograms, 1);
    EXPECT_EQ(createDeviceProgramForType(13, "code", nullptr), nullptr) << "type 13 needs an older API generation";
    // The count is still 1: the unsupported type was refused before the installed entry was
    // called.
    EXPECT_EQ(gFakePrograms, 1);
    device->releaseProgramSet(program);
    // Shutting down calls the kind's entry but does not destroy the device, which is why
    // deletingDestructor still follows. The current pointer is cleared in between so that it does
    // not outlast the device.
    shutdownBackend(device);
    EXPECT_EQ(gFakeShutdowns, 1);
    setCurrentGraphicsDevice(nullptr);
    device->deletingDestructor(1);

    // Emptied rows give no device; kind 4's row goes back to the null device.
    setRendererKindEntries(2, nullptr);
    EXPECT_EQ(createBackendDevice(2, 0), nullptr);
    // The row is chosen by the requested kind, and the device reports whatever its creator gave
    // it: asking for 4 here yields a device of kind 2.
    setRendererKindEntries(4, &fake);
    GraphicsDevice* posing = createBackendDevice(4, 0);
    EXPECT_EQ(posing->rendererKind(), 2);
    posing->deletingDestructor(1);
    setRendererKindEntries(4, nullptr);
    GraphicsDevice* null = createBackendDevice(4, 0);
    EXPECT_EQ(null->rendererKind(), 4);
    null->deletingDestructor(1);
    setRendererKindEntries(0, &fake);   // outside 1..21: ignored
    setRendererKindEntries(22, &fake);
    EXPECT_EQ(getRendererKindEntries(0), nullptr);
    EXPECT_EQ(getRendererKindEntries(22), nullptr);
}

TEST(ParameterBuilder, ChannelMaskIsMadeOnceAndFreedByDestroy) {
    ParameterBuilder builder;
    int32_t* mask = builder.createChannelMask();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(*mask, 0);
    // The second call returns the existing mask and does not allocate another, so pointers handed
    // out earlier stay good until destroy.
    EXPECT_EQ(builder.createChannelMask(), mask);
    builder.destroy();
    EXPECT_EQ(builder.channelMask, nullptr);
}

// One extraction: the source text, the section text expected from it and the text expected to
// remain.
struct SectionCase {
    const char* name;
    const char* source;
    const char* section;
    const char* rest;
};

// Bodies of matching sections are joined in the first output, and the rest keeps what lies outside
// them, without the markers. In "a #ifdef VERTEX v #endif b" the body is " v " and the rest is "a
// b", with the spaces from both sides of the section. Nested #if and #ifdef markers each need
// their own #endif before the section ends.
TEST(ExtractSourceSection, Cases) {
    const SectionCase cases[] = {
        {"one section", "a #ifdef VERTEX v #endif b", " v ", "a  b"},
        {"two sections", "#ifdef VERTEX 1#endif-#ifdef VERTEX 2#endif.", " 1 2", "-."},
        {"a letter after the name opens nothing", "#ifdef VERTEXES x #endif", "", "#ifdef VERTEXES x #endif"},
        {"name at the end of the text", "x #ifdef VERTEX", "", "x #ifdef VERTEX"},
        {"nested sections end at the matching marker",
         "#ifdef VERTEX a #ifdef X b #endif #if Y c #endif d #endif tail",
         " a #ifdef X b #endif #if Y c #endif d ",
         " tail"},
        {"a missing closing marker ends the extraction", "#ifdef VERTEX a #endif #ifdef VERTEX b", " a ",
         " #ifdef VERTEX b"},
        {"other sections stay in the rest", "#ifdef FRAGMENT f #endif#ifdef VERTEX\tv#endif", "\tv",
         "#ifdef FRAGMENT f #endif"},
    };
    for (const SectionCase& c : cases) {
        // Both outputs start with old text, so an extraction that appended to them and did not
        // replace them would fail.
        StdString section = "stale";
        StdString rest = "stale";
        extractSourceSection(section, "VERTEX", c.source, &rest);
        EXPECT_STREQ(section.c_str(), c.section) << c.name;
        EXPECT_STREQ(rest.c_str(), c.rest) << c.name;
        StdString alone;
        // The rest is optional: passing null must leave the section result unchanged.
        extractSourceSection(alone, "VERTEX", c.source, nullptr);
        EXPECT_STREQ(alone.c_str(), c.section) << c.name;
    }
}

TEST(HasFixedSuffixOrLevel, SuffixAndLevel) {
    // The flag starts as true to show that the function also writes false when there is no suffix.
    bool suffix = true;
    EXPECT_FALSE(hasFixedSuffixOrLevel("name", 4, 1, &suffix));
    EXPECT_FALSE(suffix);
    EXPECT_TRUE(hasFixedSuffixOrLevel("name_hq", 7, 0, &suffix));
    EXPECT_TRUE(suffix);
    EXPECT_FALSE(hasFixedSuffixOrLevel("_hq", 3, 0, &suffix));  // shorter than four
    EXPECT_FALSE(suffix);
    // A level of 2 is enough without the suffix, while level 1 above was not. The flag pointer may
    // be null.
    EXPECT_TRUE(hasFixedSuffixOrLevel("name", 4, 2, nullptr));
}

}  // namespace
