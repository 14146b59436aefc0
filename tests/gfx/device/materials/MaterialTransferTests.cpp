// The material's streamed form against bytes written out by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/materials/MaterialTestSupport.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTestHelpers.h"

namespace engine::test {
namespace {

// Little-endian (or, swapped, big-endian) words; strings as length, bytes, padding.
class StreamBytes {
public:
    explicit StreamBytes(bool swapped) : swapped_(swapped) {}
    // Picks the bytes by shifting, so the result doesn't depend on the host. word(5) appends 05 00
    // 00 00, or 00 00 00 05 when swapped.
    StreamBytes& word(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * (swapped_ ? 3 - i : i))));
        return *this;
    }
    // Copies the bit pattern rather than converting the value: 1.0f goes out as the word
    // 0x3F800000.
    StreamBytes& number(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return word(v);
    }
    // The length leaves out the padding, and no terminator is written. "ALPHA BETA" takes 4 + 10 +
    // 2 = 16 bytes, "Wall" only 4 + 4. Characters are never swapped. Padding is counted from the
    // start of the stream, which works because every item ends on a multiple of four.
    StreamBytes& text(const std::string& s) {
        word(static_cast<uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        while (bytes.size() % 4 != 0) bytes.push_back(0);
        return *this;
    }
    // Twelve bytes: the 32-bit id, then two zero words.
    StreamBytes& reference(uint32_t id) { return word(id).word(0).word(0); }
    std::vector<uint8_t> bytes;

private:
    bool swapped_;
};

// The hand-written material: no shader, keywords, a tag, a texture, two
// floats (stored sorted by name) and a colour.
std::vector<uint8_t> handWritten(bool swapped, float firstFloat = 1.0f, bool repeatName = false) {
    StreamBytes s(swapped);
    // "Wall" fills bytes 0 to 7, so the shader's id starts at byte 8, where later tests overwrite
    // it. After the keywords come the option word 5 and the custom render queue, whose 0xFFFFFFFF
    // reads back as -1.
    s.text("Wall").reference(0).text("ALPHA BETA").word(5).word(0xFFFFFFFFu);
    // Each map is a count followed by its keys and values.
    s.word(1).text("Kind").text("Glass");
    // After the reference come the scale (2, 3) and the offset (0.5, 0).
    s.word(1).text("_Detail").reference(0).number(2).number(3).number(0.5f).number(0);
    // With repeatName the count stays 2 but both keys are "_Alpha", the second with the value 2.
    s.word(2).text("_Alpha").number(firstFloat).text(repeatName ? "_Alpha" : "_Beta").number(2);
    s.word(1).text("_Tint").number(1).number(0).number(0).number(1);
    return s.bytes;
}

using MaterialTransferTest = MaterialTest;

TEST_F(MaterialTransferTest, ReadsAndWritesTheHandWrittenBytesNativeAndSwapped) {
    for (bool swapped : {false, true}) {
        MaterialAsset* material = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
        // The flag has to match the byte order the stream was built in.
        readStreamed(material, handWritten(swapped), 0, swapped);
        material->finishSetup(kSetupAfterLoad);
        EXPECT_STREQ(material->getName(), "Wall");
        EXPECT_EQ(material->keywordText(), "ALPHA BETA");
        EXPECT_TRUE(material->isKeywordEnabled("BETA"));
        EXPECT_EQ(material->optionWord(), 5);
        EXPECT_EQ(material->customRenderQueue(), -1);
        EXPECT_STREQ(material->getTag("Kind", false, ""), "Glass");
        const SavedMaterialProperties& saved = material->savedProperties();
        EXPECT_EQ(saved.floats.at(propertyIdOf("_Alpha")), 1.0f);
        EXPECT_EQ(saved.floats.at(propertyIdOf("_Beta")), 2.0f);
        EXPECT_EQ(saved.colors.at(propertyIdOf("_Tint")).w, 1.0f);
        const SavedTextureProperty& texture = saved.textures.at(propertyIdOf("_Detail"));
        EXPECT_EQ(texture.scale.y, 3.0f);
        EXPECT_EQ(texture.offset.x, 0.5f);
        // Undeclared names stay out of the table (the fallback shader declares none).
        EXPECT_FALSE(material->hasProperty(propertyIdOf("_Alpha")));
        // Writing uses native order whichever way the bytes were read, so both rounds compare with
        // the unswapped stream. It also shows that reading and finishing the setup added nothing
        // to the saved maps.
        EXPECT_EQ(writeStreamed(material, 0), handWritten(false)) << "swapped " << swapped;
    }
}

TEST_F(MaterialTransferTest, ARepeatedNameKeepsTheFirstValue) {
    MaterialAsset* material = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
    // The stream holds _Alpha twice, first 7 and then 2. An insert that overwrote would leave 2.
    readStreamed(material, handWritten(false, 7.0f, true), 0, false);
    ASSERT_EQ(material->savedProperties().floats.size(), 1u);
    EXPECT_EQ(material->savedProperties().floats.at(propertyIdOf("_Alpha")), 7.0f);
}

TEST_F(MaterialTransferTest, TheBytesDoNotDependOnTheRegistrationOrder) {
    std::vector<std::vector<uint8_t>> written;
    for (bool reversed : {false, true}) {
        // A new registry gives out ids from the start again, so the reversed list below really
        // gives these names other ids. The framework's own TearDown then pairs with this second
        // SetUp.
        if (reversed) {
            TearDown();
            SetUp();
        }
        // The last name has UTF-8 bytes above 127, which would sort before the ASCII letters if
        // characters were compared as signed.
        std::vector<const char*> names = {"_Gamma", "_alpha", "_Beta", "_\xC3\xA9t\xC3\xA9"};
        if (reversed) std::reverse(names.begin(), names.end());
        for (const char* name : names) propertyIdOf(name);
        MaterialAsset* material = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
        float value = 1.0f;
        // Filled in an order that matches neither registration nor the expected output: _Beta gets
        // 1, the accented name 2, _alpha 3 and _Gamma 4.
        for (const char* name : {"_Beta", "_\xC3\xA9t\xC3\xA9", "_alpha", "_Gamma"}) {
            material->savedProperties().floats[propertyIdOf(name)] = value;
            material->savedProperties().colors[propertyIdOf(name)] = Vector4(value, 0, 0, 1);
            value += 1.0f;
        }
        written.push_back(writeStreamed(material, 0));
    }
    // Maps written in id order would differ between the two rounds, so equal bytes mean the names
    // decide the order.
    EXPECT_EQ(written[0], written[1]);
    // Bytewise order: capitals, then lower case, then bytes above 127.
    StreamBytes floats(false);
    floats.word(4).text("_Beta").number(1).text("_Gamma").number(4).text("_alpha").number(3).text("_\xC3\xA9t\xC3\xA9").number(2);
    const std::vector<uint8_t>& bytes = written[0];
    // Looks for the float map anywhere in the stream, so the test needn't know how many bytes come
    // before it.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), floats.bytes.begin(), floats.bytes.end()), bytes.end());
}

TEST_F(MaterialTransferTest, AnUnbuiltMaterialWritesTheShadersDefaults) {
    MaterialAsset* material = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
    readStreamed(material, handWritten(false), 0, false);
    // Point it at the fixture shader without building.
    std::vector<uint8_t> bytes = handWritten(false);
    const uint32_t id = static_cast<uint32_t>(shader_->getInstanceId());
    // Replaces the shader's id just after the eight bytes of "Wall". The memcpy uses host order,
    // which fits the unswapped stream on a little-endian host.
    std::memcpy(&bytes[8], &id, 4);
    readStreamed(material, bytes, 0, false);
    // Drops what was built from the shader, so the write below has to work from the saved values
    // and the shader alone.
    material->releaseGpuState();
    const std::vector<uint8_t> written = writeStreamed(material, 0);
    const SavedMaterialProperties& saved = material->savedProperties();
    // The stream never named _Gloss or _MainTex. After the write the saved maps hold them with the
    // shader's default of 0.75 and a texture scale of 1, and these added entries also make the
    // output longer than the input.
    EXPECT_EQ(saved.floats.at(propertyIdOf("_Gloss")), 0.75f);
    EXPECT_EQ(saved.textures.at(propertyIdOf("_MainTex")).scale.x, 1.0f);
    EXPECT_GT(written.size(), bytes.size());
}

TEST_F(MaterialTransferTest, TheConvertingReadFollowsTheSchema) {
    MaterialAsset* material = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
    readStreamed(material, handWritten(false), 0, false);
    const std::vector<uint8_t> bytes = writeStreamed(material, 0);

    StoredObject stored;
    // The schema is generated from the same object that wrote the bytes, so tree and data describe
    // the same layout.
    generateSchemaForObject(material, &stored.tree, 0);
    stored.bytes = toByteArray(bytes);
    MaterialAsset* converted = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
    // The returned count must equal the whole stream, so a field skipped or read at the wrong
    // width shows up here.
    EXPECT_EQ(convertObject(stored, converted), bytes.size());
    converted->finishSetup(kSetupAfterLoad);
    EXPECT_EQ(writeStreamed(converted, 0), bytes);
    EXPECT_STREQ(converted->getTag("Kind", false, ""), "Glass");
    EXPECT_EQ(converted->savedProperties().textures.at(propertyIdOf("_Detail")).scale.y, 3.0f);
}

// Notes the order in which references arrive and answers with a shifted id, so a test can see both
// that a reference was visited and that the answer was stored. Null references are shifted too, 0
// becoming 1000.
class CollectingFunctor final : public ReferenceFunctor {
public:
    InstanceId operator()(InstanceId id, uint32_t) override {
        seen.push_back(id);
        return id + 1000;
    }
    std::vector<InstanceId> seen;
};

TEST_F(MaterialTransferTest, RemapPassesTheShaderThenTheTexturesInMapOrder) {
    MaterialAsset* material = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
    const uint32_t shaderId = 5;
    std::vector<uint8_t> bytes = handWritten(false);
    std::memcpy(&bytes[8], &shaderId, 4);
    readStreamed(material, bytes, 0, false);
    SavedTextureProperty second;
    second.texture.instanceId = 9;
    // The name is registered only here, after the read registered _Detail, so its id comes later
    // in the map.
    material->savedProperties().textures[propertyIdOf("_Second")] = second;
    CollectingFunctor functor;
    ReferenceRemapper remapper(0, true);
    remapper.functor = &functor;
    material->transferRemap(remapper);
    // The shader, then _Detail (0) and _Second (9) in map order (ids registered in that order).
    EXPECT_EQ(functor.seen, (std::vector<InstanceId>{5, 0, 9}));
    // 5 + 1000 shows that the functor's answer was written back into the material, not only asked
    // for.
    EXPECT_EQ(material->getShaderRef().instanceId, 1005);
    EXPECT_EQ(material->savedProperties().textures.at(propertyIdOf("_Second")).texture.instanceId, 1009);
}

}  // namespace
}  // namespace engine::test
