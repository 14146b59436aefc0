// A material binding its package and output textures: a dead package is
// allowed only for stored materials, a dead texture stops the binding and
// is cleared, the records follow the texture list.

#include <gtest/gtest.h>

#include "procedural/ProceduralTestSupport.h"

namespace engine::test {
namespace {

// Puts a material together by hand, damages one of its references where the case needs it, and
// then calls bindOutputs to see what survives. The binding looks up the package first and then
// walks the texture list, filling the output record at the same position. A failure on the way
// marks the material broken and leaves the later steps undone, which is why the tests look at the
// record count and contents as well as the flag. The last test checks the packed id inside a
// record by itself.
class OutputBindingTest : public ProceduralTest {
protected:
    // A material with a package and `textures` live textures, not set up.
    GeneratedMaterial* material(int32_t textures, int32_t mode = kGenerationModeOnLoad) {
        GeneratedMaterial* m = newMaterial();
        m->package().instanceId = makePackage()->getInstanceId();
        for (int32_t i = 0; i < textures; ++i) m->outputTextures().push_back(ObjectReference{makeTextureId()});
        m->setGenerationMode(mode);
        return m;
    }
};

TEST_F(OutputBindingTest, ADeadPackageIsAllowedOnlyForAStoredMaterial) {
    struct Case {
        int32_t mode;
        bool broken;
    };
    for (const Case& c : {Case{kGenerationModeStored, false}, Case{kGenerationModeOnLoad, true}, Case{kGenerationModeLazy, true}}) {
        SCOPED_TRACE(c.mode);
        // A new material for each mode, because the binding clears the package reference it could
        // not resolve.
        GeneratedMaterial* m = material(2, c.mode);
        m->package().instanceId = 987654;  // nothing lives there
        m->bindOutputs();
        EXPECT_EQ(m->isBroken(), c.broken);
        EXPECT_EQ(m->package().instanceId, 0) << "the dead reference is cleared";
        EXPECT_EQ(m->generation().packageData, nullptr);
        // A broken material stops before its records are made, so none exist; the stored one goes
        // on and gets a record for each of its two textures.
        EXPECT_EQ(m->generation().outputs.size(), c.broken ? 0u : 2u);
    }
}

TEST_F(OutputBindingTest, TheFirstDeadTextureStopsTheBindingAndIsCleared) {
    GeneratedMaterial* m = material(3);
    const InstanceId first = m->outputTextures()[0].instanceId;
    m->outputTextures()[1].instanceId = 987654;
    // Recognisable ids placed beforehand show which records the binding touches: the first gets
    // its texture, the second is reset to 0, and the third still holds 9.
    for (uint32_t id : {7u, 8u, 9u}) {
        OutputRecord record;
        record.outputId = id;
        m->generation().outputs.push_back(record);
    }
    m->bindOutputs();
    EXPECT_TRUE(m->isBroken());
    EXPECT_EQ(m->outputTextures()[1].instanceId, 0);
    ASSERT_EQ(m->generation().outputs.size(), 3u);
    EXPECT_EQ(m->generation().outputs[0].textureId, first);
    EXPECT_EQ(m->generation().outputs[0].valid, 0) << "nothing generated yet";
    EXPECT_EQ(m->generation().outputs[1].textureId, 0);
    EXPECT_EQ(m->generation().outputs[1].outputId, 0u);
    EXPECT_EQ(m->generation().outputs[2].outputId, 9u) << "records after the dead texture keep their contents";
    // The package was resolved before the textures were walked, so its data is present although
    // the binding failed.
    EXPECT_NE(m->generation().packageData, nullptr);
}

TEST_F(OutputBindingTest, RecordsFollowTheTextureListAndAMaterialWithoutTexturesIsBroken) {
    GeneratedMaterial* m = material(2);
    // Five records against two textures: the surplus must go, since records and textures are
    // matched by position.
    m->generation().outputs.resize(5);
    m->bindOutputs();
    EXPECT_FALSE(m->isBroken());
    EXPECT_EQ(m->generation().outputs.size(), 2u);
    GeneratedMaterial* bare = material(0);
    bare->bindOutputs();
    EXPECT_TRUE(bare->isBroken());
}

// uid packs two 32-bit halves, the output id in the low one and the key in the high one. Setting
// the output id replaces 0x1234 with 0x77 and must leave 0xABCD above it untouched.
TEST(OutputRecordTest, DefaultsAndWordHalves) {
    OutputRecord record;
    EXPECT_EQ(record.alphaFromChannel0, 1);
    EXPECT_EQ(record.invertedRanges, 0);
    record.uid = OutputRecord::withHighWord(0x1234, 0xABCD);
    record.setOutputId(0x77);
    EXPECT_EQ(record.uid, (uint64_t(0xABCD) << 32) | 0x77);
    EXPECT_EQ(record.key(), 0xABCDu);
}

}  // namespace
}  // namespace engine::test
