/*
 * Drives program creation from a ProgramDescription to a GpuProgram, checking which descriptions
 * are refused, what the finished program holds and what gets reported. A test makes a recording
 * device current, fills a description, calls build, then reads the program, the captured reports
 * and the calls the device recorded. Device limits and the graphics tier are set through
 * getGpuCaps after the ProgramDeviceScope exists, and its destructor puts the defaults back.
 * Device programs come into being later, when ensureCreated runs, which the threading test
 * exercises.
 */
#include "gfx/device/shaders/GpuProgram.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gfx/device/programs/ProgramTestSupport.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/device/shaders/PassPropertyIdSet.h"
#include "gfx/device/shaders/ProgramDescription.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Gives the tests a shader source and a list of programs to clean up. Programs outlive the device
// of their test, because the ProgramDeviceScope is a local of the test body and is gone before
// TearDown runs.
class GpuProgramTest : public ProgramRegistriesTest {
protected:
    // Remembers a non-null result for TearDown, so a test never deletes what it builds. A null
    // result is a refusal and passes straight through to the test.
    GpuProgram* build(const ProgramDescription& d, PassPropertyIdSet* ids = nullptr) {
        GpuProgram* program = createGpuProgram(d, ids, &shader);
        if (program != nullptr) programs.push_back(program);
        return program;
    }
    void TearDown() override {
        // Programs go before the base TearDown, which destroys the keyword and property name
        // registries they were built against.
        for (GpuProgram* program : programs) deleteGpuProgram(program);
        ProgramRegistriesTest::TearDown();
    }

    FakeProgramSource shader;
    std::vector<GpuProgram*> programs;
};

// With tier 2, profiles 0 and 1 must give null. Profile 2 matches the tier, and 3 and 7 are
// accepted although they differ from it. The refusals are silent, hence the count of zero reports.
TEST_F(GpuProgramTest, ATierOtherThanTheDevicesGivesNoProgramAndNoReport) {
    ProgramDeviceScope device;
    getGpuCaps()->graphicsTier = 2;
    ReportCapture capture;
    for (int32_t profile : {0, 1, 2, 3, 7}) {
        ProgramDescription d;
        d.programProfile = profile;
        EXPECT_EQ(build(d) != nullptr, profile == 2 || profile >= 3) << profile;
    }
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(GpuProgramTest, AnEmbeddedBlobIsUsedAndAnUnreadableOneFallsBackToTheOuterDescription) {
    ProgramDeviceScope device;
    CompiledProgramBlobFields blobFields;
    blobFields.keywords = {"FROM_BLOB"};
    blobFields.constantBuffers = {{"$Globals", 16, {{"_BlobValue", 0, 1, 4, 0, 0, 0}}}};
    shader.blobs.push_back(compiledProgramBlob(blobFields));
    // This copy has lost its last two bytes but is still found at index 1, so it tests a blob that
    // is present and cannot be read, not one that is absent.
    std::vector<uint8_t> broken = shader.blobs[0];
    broken.resize(broken.size() - 2);
    shader.blobs.push_back(broken);

    ProgramDescription outer;
    // The outer description and the blob name different values, so the single value in a program
    // tells which of the two it was built from.
    addProgramVectorParam(outer, "_OuterValue", 0, 0, 0, 4);
    outer.embeddedBlobIndex = 0;
    GpuProgram* fromBlob = build(outer);
    ASSERT_NE(fromBlob, nullptr);
    EXPECT_TRUE(fromBlob->keywords.isEnabled(keywordIndexForName("FROM_BLOB")));
    ASSERT_EQ(fromBlob->parameters->values().size(), 1);
    EXPECT_EQ(fromBlob->parameters->values()[0].nameId, propertyIdOf("_BlobValue"));

    // Capturing starts after the good build, so the one warning belongs to the broken blob. The
    // report must carry the shader's name, which FakeProgramSource gives as Tests/Shader.
    ReportCapture capture;
    outer.embeddedBlobIndex = 1;
    GpuProgram* fallback = build(outer);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    EXPECT_TRUE(capture.contains("Tests/Shader"));
    ASSERT_EQ(fallback->parameters->values().size(), 1);
    EXPECT_EQ(fallback->parameters->values()[0].nameId, propertyIdOf("_OuterValue"));

    // A missing blob is quiet on the null device.
    outer.embeddedBlobIndex = 5;
    // Index 5 is past the two stored blobs, so getEmbeddedBlob returns false. The program is still
    // built and the warning count stays at 1.
    EXPECT_NE(build(outer), nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
}

TEST_F(GpuProgramTest, ChannelsMapToTextureCoordinateSetsAndTheMaskIsNeverZero) {
    ProgramDeviceScope device;
    ProgramDescription d;
    // Slots count from 12: slot 12 gives set 0 and slot 27 gives set 15, while 28 would give 16
    // and is expected as -1.
    for (auto [channel, slot] : {std::pair{0, 12}, std::pair{3, 27}, std::pair{4, 28}, std::pair{9, 14}}) {
        ChannelBindingList::add(d.channelBindings, channel, slot, false, nullptr);
    }
    GpuProgram* program = build(d);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->texCoordMap[0], 0);
    EXPECT_EQ(program->texCoordMap[3], 15);
    EXPECT_EQ(program->texCoordMap[4], -1);
    for (int32_t c : {1, 2, 5, 6, 7}) EXPECT_EQ(program->texCoordMap[c], -1);
    // The mask has one bit per bound channel, here 0, 3, 4 and 9, which makes 0x219. Channel 4
    // keeps its bit even though its slot maps to no coordinate set.
    EXPECT_EQ(program->channelMask, 0x1u | 0x8u | 0x10u | 0x200u);

    ProgramDescription bare;
    GpuProgram* noBindings = build(bare);
    ASSERT_NE(noBindings, nullptr);
    // Without bindings the mask falls back to bit 0 instead of 0.
    EXPECT_EQ(noBindings->channelMask, 1u);
}

// The description has a vector, a constant buffer and a channel, yet none of them may reach the
// program. The channel mask stays 0 here, unlike the fallback of 1 on the default kind, and no
// buffer is registered with the device.
TEST_F(GpuProgramTest, OnRendererKind15TheProgramIsReturnedBare) {
    ProgramDeviceScope device(15);
    ProgramDescription d;
    addProgramVectorParam(d, "_Color", 0, 0, 0, 4);
    addProgramConstantBuffer(d, "Custom", 16);
    ChannelBindingList::add(d.channelBindings, 0, 12, false, nullptr);
    GpuProgram* program = build(d);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->parameters->values().empty());
    EXPECT_TRUE(program->parameters->constantBuffers().empty());
    EXPECT_EQ(program->channelMask, 0u);
    EXPECT_TRUE(device->registered.empty());
}

TEST_F(GpuProgramTest, ConstantBuffersAreRoundedBoundAndClassified) {
    // One buffer and its expected outcome. kindOnKind2 serves renderer kinds 2 and 13 alike, and
    // kindOnKind4 serves kind 4.
    struct Case {
        const char* name;
        int32_t size;
        int32_t rounded;
        int32_t kindOnKind2;
        int32_t kindOnKind4;
        bool warns;
    };
    // Sizes round up to a multiple of 16: 1080 becomes 1088, 20 becomes 32, 1 becomes 16 and 33
    // becomes 48. A known name with the wrong size is demoted to packed with a warning, while a
    // name one letter short of the engine-filled prefix is packed quietly.
    const Case cases[] = {
        {"engPerDraw", 1080, 1088, kConstantBufferBuiltin, kConstantBufferPacked, false},
        {"engPerFrame", 16, 16, kConstantBufferBuiltin, kConstantBufferPacked, false},
        {"engPerCamera", 20, 32, kConstantBufferPacked, kConstantBufferPacked, true},  // wrong size
        {"engInstanceData", 1, 16, kConstantBufferEngineFilled, kConstantBufferEngineFilled, false},
        {"engFilledBufferLights", 48, 48, kConstantBufferEngineFilled, kConstantBufferEngineFilled, false},
        {"engFilledBuffe", 48, 48, kConstantBufferPacked, kConstantBufferPacked, false},  // 14 characters
        {"Custom", 33, 48, kConstantBufferPacked, kConstantBufferPacked, false},
    };
    for (int32_t rendererKind : {2, 13, 4}) {
        ProgramDeviceScope device(rendererKind);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << rendererKind << " " << c.name);
            ProgramDescription d;
            addProgramConstantBuffer(d, c.name, c.size);
            addProgramVectorParam(d, "_Member", 0, 0, 0, 4);
            // A binding for another name comes first, so taking the first entry without comparing
            // names would give 1 and fail the check for 5.
            addConstantBufferBinding(d, "Other", 1);
            addConstantBufferBinding(d, c.name, 3);
            addConstantBufferBinding(d, c.name, 5);  // the last equal name wins
            ReportCapture capture;
            GpuProgram* program = build(d);
            ASSERT_NE(program, nullptr);
            ASSERT_EQ(program->parameters->constantBuffers().size(), 1);
            const ConstantBufferParameter& entry = program->parameters->constantBuffers()[0];
            EXPECT_EQ(entry.size, c.rounded);
            EXPECT_EQ(entry.bindPoint, 5);
            EXPECT_EQ(entry.kind, rendererKind == 4 ? c.kindOnKind4 : c.kindOnKind2);
            EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), c.warns ? 1u : 0u);
            // The member belongs to the buffer's own list, so the program's loose value list must
            // stay empty.
            ASSERT_EQ(entry.values.size(), 1);
            EXPECT_TRUE(program->parameters->values().empty());
            ASSERT_FALSE(device->registered.empty());
            // The device is shared by the cases of one renderer kind and its list keeps growing,
            // so the last entry is the one for this case. It must carry the rounded size.
            EXPECT_EQ(device->registered.back(), (std::pair<int32_t, int32_t>{propertyIdOf(c.name), c.rounded}));
        }
    }
}

TEST_F(GpuProgramTest, MoreTexturesOrRandomWriteTargetsThanTheDeviceHasAreReportedOnceAndRefused) {
    ProgramDeviceScope device;
    getGpuCaps()->maxTextureUnits = 2;
    getGpuCaps()->maxRandomWriteTargets = 1;
    ProgramDescription textures;
    for (const char* name : {"_A", "_B", "_C"}) addProgramTextureBinding(textures, name, 0, -1, 2);
    ProgramDescription writes;
    for (const char* name : {"_W1", "_W2"}) addProgramRandomWriteBinding(writes, name, 0, 0);
    ReportCapture capture;
    // Building each description twice gives four refusals but two warnings, one for textures and
    // one for random write targets.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(build(textures), nullptr);
        EXPECT_EQ(build(writes), nullptr);
    }
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 2u);
    EXPECT_TRUE(capture.contains("3 textures"));

    // Dropping one entry from each leaves 2 textures and 1 write target, exactly the limits, so a
    // count equal to the limit is accepted.
    writes.randomWriteBindings.pop_back();
    textures.textureBindings.pop_back();
    EXPECT_NE(build(writes), nullptr);
    EXPECT_NE(build(textures), nullptr);
}

// Built-in names are left out of the pass set but are not treated alike in the program: the
// built-in vector stays in the value list beside _Color and _Custom, which makes three, while the
// built-in matrix moves to a slot.
TEST_F(GpuProgramTest, OnlyIdsThatAreNotBuiltInEnterThePassSet) {
    ProgramDeviceScope device;
    ProgramDescription d;
    addProgramVectorParam(d, "_Color", 0, 0, 0, 4);
    addProgramVectorParam(d, "engCameraWorldPosition", 16, 0, 0, 4);  // a built-in vector
    addProgramMatrixParam(d, "engObjectToWorld", 32, 0, 0, 4);         // a built-in matrix slot
    addProgramMatrixParam(d, "_Custom", 96, 0, 0, 4);
    addProgramTextureBinding(d, "engLightBuffer", 0, -1, 2);
    addProgramTextureBinding(d, "_MainTex", 1, -1, 2);
    addProgramBufferBinding(d, "_Items", 0);
    PassPropertyIdSet ids;
    GpuProgram* program = build(d, &ids);
    ASSERT_NE(program, nullptr);
    std::vector<PropertyNameId> expected = {propertyIdOf("_Color"), propertyIdOf("_Custom"), propertyIdOf("_MainTex"),
                                            propertyIdOf("_Items")};
    // Ids depend on the registry, so the expected list is sorted by number to match the order in
    // which the set is walked.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(std::vector<PropertyNameId>(ids.ids.begin(), ids.ids.end()), expected);
    // The built-in matrix went to its slot, not to the list.
    EXPECT_EQ(program->parameters->values().size(), 3);
    EXPECT_EQ(program->parameters->builtinMatrixSlots()[kProgramParameterObjectToWorld].location, 32);
}

TEST_F(GpuProgramTest, ThreadsRacingToCreateStoreOneDeviceProgramAndReleaseTheRest) {
    ProgramDeviceScope device;
    ProgramDescription d;
    // One byte that differs from kFailingBytecode, so the fake device compiles it into a valid
    // program.
    d.bytecode.push_back(1);
    ChannelBindingList::add(d.channelBindings, 2, 13, false, nullptr);
    GpuProgram* program = build(d);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->hasBytecode());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            setCurrentGraphicsDevice(device.get());
            program->ensureCreated();
            EXPECT_NE(program->deviceProgram(), nullptr);
        });
    }
    // Joining first means the plain fields read below can no longer be changed by a racing thread.
    for (std::thread& thread : threads) thread.join();
    // How many threads compile depends on timing, so the difference is checked: three compiles,
    // for instance, must come with two releases.
    EXPECT_EQ(device->compiles.load() - device->releases.load(), 1);
    // Once the device program is stored, the bytecode and the name are expected to be gone from
    // the program.
    EXPECT_FALSE(program->hasBytecode());
    EXPECT_TRUE(program->name().empty());
    // Channel 2 was bound to slot 13, and 13 - 12 gives set 1, now carried by the device program
    // as well.
    EXPECT_EQ(program->deviceProgram()->channelToTexCoord[2], 1);
    const int32_t compiles = device->compiles.load();
    // A device program already exists, so this call must not compile again.
    program->createIfMissing();
    EXPECT_EQ(device->compiles.load(), compiles);
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

TEST_F(GpuProgramTest, ParametersTooLargeToPackAreReportedAndRefused) {
    ProgramDeviceScope device;
    // matrices works as a switch: nonzero makes _Huge an array of 4 by 4 matrices, zero an array
    // of scalars.
    struct Case {
        int32_t arraySize;
        int32_t matrices;
        bool accepted;
    };
    // 0x7FFFFFFF elements; 65536 (the header's 16 bits); 16384 matrices of 64 bytes (past 1 MiB); a fitting one.
    for (const Case& c : {Case{0x7FFFFFFF, 0, false}, Case{65536, 0, false}, Case{16384, 1, false}, Case{100, 1, true}}) {
        ProgramDescription d;
        if (c.matrices) {
            addProgramMatrixParam(d, "_Huge", 0, c.arraySize, 0, 4);
        } else {
            addProgramVectorParam(d, "_Huge", 0, c.arraySize, 0, 1);
        }
        ReportCapture capture;
        // Refusals are reported once, so the record is cleared to let each refused case produce
        // its own warning.
        clearReportOnce();
        EXPECT_EQ(build(d) != nullptr, c.accepted) << c.arraySize;
        EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), c.accepted ? 0u : 1u);
    }
}

}  // namespace
}  // namespace engine::test
