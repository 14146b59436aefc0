/*
 * Covers both halves of a material binding: parsing an attribute text into a packed word, and
 * reading one float through such a word from a renderer. The word keeps a name in its low 28 bits
 * and the kind and component above them. The parse tests compare the low bits with the name's
 * hash, while the read tests build the other form themselves, with a property id in the same bits.
 * A read asks the renderer's property block first, then its materials in slot order, and gives 0
 * when none of them answers.
 */
#include "gfx/device/materials/MaterialPropertyBinding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/device/RendererMaterialSlots.h"
#include "gfx/device/materials/MaterialTestSupport.h"

namespace engine::test {
namespace {

using MaterialBindingTest = MaterialTest;

StdString prefixed(const char* property) { return StdString(kMaterialBindingPrefix) + property; }

TEST_F(MaterialBindingTest, ParsesAttributeTexts) {
    struct Case {
        StdString text;
        bool reference;
        bool accepted;
        const char* name;  // the hashed name
        uint32_t high;     // bits 28-31
    };
    const uint32_t componentBits = kBindingComponentShift;
    // A bare name gives kBindingFloat. The suffixes x to w give components 0 to 3 without a flag,
    // so ".x" leaves all four high bits zero, and the colour letters give the same numbers plus
    // kBindingColorComponent. An empty name is accepted, but a suffix must be exactly one known
    // lower-case letter.
    const std::vector<Case> cases = {
        {prefixed("_Gloss"), false, true, "_Gloss", kBindingFloat},
        {prefixed("_Tint.a"), false, true, "_Tint", kBindingColorComponent | (3u << componentBits)},
        {prefixed("_Tint.x"), false, true, "_Tint", 0},
        {prefixed("_Tint.b"), false, true, "_Tint", kBindingColorComponent | (2u << componentBits)},
        {prefixed("_Tint.z"), false, true, "_Tint", 2u << componentBits},
        {prefixed("_Tint.g"), false, true, "_Tint", kBindingColorComponent | (1u << componentBits)},
        {prefixed(""), false, true, "", kBindingFloat},
        {prefixed(".w"), false, true, "", 3u << componentBits},
        {prefixed("_Tint.xy"), false, false, nullptr, 0},
        {prefixed("_Tint."), false, false, nullptr, 0},
        {prefixed("_Tint.X"), false, false, nullptr, 0},
        {prefixed("_Tint.q"), false, false, nullptr, 0},
        {prefixed("_Tint.x.y"), false, false, nullptr, 0},
        {"_Gloss", false, false, nullptr, 0},
        {prefixed("_Gloss"), true, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        // The preset values expose stray writes: `first` must stay 11 in every case, and a refusal
        // must leave the word as it was.
        MaterialBindingDescription description{11, 0xDEADBEEFu};
        EXPECT_EQ(parseMaterialPropertyBinding(c.text, c.reference, &description), c.accepted) << c.text;
        EXPECT_EQ(description.first, 11u) << c.text;
        if (!c.accepted) {
            EXPECT_EQ(description.word, 0xDEADBEEFu) << c.text;
            continue;
        }
        EXPECT_EQ(description.word & kBindingNameMask, propertyNameHash(c.name) & kBindingNameMask) << c.text;
        EXPECT_EQ(description.word & ~kBindingNameMask, c.high) << c.text;
    }
}

TEST_F(MaterialBindingTest, ADottedNameIsRegisteredEvenWhenRefused) {
    MaterialBindingDescription description;
    // No other test in this file uses "_OnlyHere", so the lookup below finds it by hash only
    // because the refused parse registered it.
    EXPECT_FALSE(parseMaterialPropertyBinding(prefixed("_OnlyHere.xy"), false, &description));
    EXPECT_NE(propertyIdForNameHash(propertyNameHash("_OnlyHere")), kNoPropertyId);
}

// Stands in for a renderer with a plain vector of slots. Slots hold instance ids rather than
// pointers, so a test can list materials that don't exist, and a null block means the renderer has
// none.
class FakeRenderer final : public RendererMaterialSlots {
public:
    const PropertyTable* getPropertyBlock() const override { return block; }
    int32_t getMaterialCount() const override { return static_cast<int32_t>(slots.size()); }
    // Points into `slots`, so the reference is good only until the vector is assigned or cleared.
    const ObjectReference* getMaterialReference(int32_t index) const override { return &slots[index]; }
    const PropertyTable* block = nullptr;
    std::vector<ObjectReference> slots;
};

// Packs an id the way a resolved binding carries it. The mask drops anything above bit 27,
// including the tag of a built-in id.
uint32_t resolvedWord(PropertyNameId id, uint32_t high) { return (static_cast<uint32_t>(id) & kBindingNameMask) | high; }

TEST_F(MaterialBindingTest, ReadsTheBlockThenTheMaterialsInSlotOrder) {
    MaterialAsset* without = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
    MaterialAsset* first = makeMaterial(shader_);
    MaterialAsset* second = makeMaterial(shader_);
    first->setFloat(gloss, 0.25f);
    second->setFloat(gloss, 0.5f);
    first->setVector(tint, Vector4(0.1f, 0.2f, 0.3f, 0.4f));

    FakeRenderer renderer;
    BoundMaterialValue bound;
    bound.renderer = &renderer;
    bound.word = resolvedWord(gloss, kBindingFloat);
    EXPECT_EQ(readMaterialPropertyBindingValue(bound), 0.0f);  // no block, no materials

    // The null reference, the id no material was given and the material that never got a shader
    // must all be passed over. `first` then answers with 0.25 before `second` can offer 0.5.
    renderer.slots = {ObjectReference{0}, ObjectReference{987654}, ObjectReference{without->getInstanceId()},
                      ObjectReference{first->getInstanceId()}, ObjectReference{second->getInstanceId()}};
    EXPECT_EQ(readMaterialPropertyBindingValue(bound), 0.25f);
    // Component 2 is z, which is 0.3 in the vector set on `first`.
    bound.word = resolvedWord(tint, 2u << kBindingComponentShift);
    EXPECT_FLOAT_EQ(readMaterialPropertyBindingValue(bound), 0.3f);
    // Bits 30 and 31 set together give 0 even though `first` holds a _Tint.
    bound.word = resolvedWord(tint, 3u << 30);  // binds nothing
    EXPECT_EQ(readMaterialPropertyBindingValue(bound), 0.0f);

    PropertyTable block(kMemDefault);
    // These values differ from those of the materials, so 9 and 6 below can only come from the
    // block.
    block.setFloat(gloss, 9.0f, 0);
    block.setVector(tint, Vector4(5, 6, 7, 8), 0);
    renderer.block = &block;
    bound.word = resolvedWord(gloss, kBindingFloat);
    EXPECT_EQ(readMaterialPropertyBindingValue(bound), 9.0f);
    bound.word = resolvedWord(tint, kBindingColorComponent | (1u << kBindingComponentShift));
    EXPECT_EQ(readMaterialPropertyBindingValue(bound), 6.0f);
    // A float binding does not read a vector entry of the id: the materials answer.
    bound.word = resolvedWord(cull, kBindingFloat);
    // The block has no entry for this id, so the read goes on to the materials. 2.0 is the fixture
    // shader's default for _CullValue, which neither material overrides.
    EXPECT_EQ(readMaterialPropertyBindingValue(bound), 2.0f);

    // A built-in id carries its tag above the 28 bits: a word never names it.
    PropertyTable builtins(kMemDefault);
    const PropertyNameId builtin = static_cast<PropertyNameId>(kPropertyIdVectorTag | 7u);
    builtins.setFloat(builtin, 4.0f, 0);
    renderer.block = &builtins;
    // With no slots left, a wrong match in the block is the only way to get anything but 0.
    renderer.slots.clear();
    // The entry sits under the tag plus 7 and the word can only say 7, so the two ids differ and
    // the entry's 4.0 is not found.
    bound.word = (7u & kBindingNameMask) | kBindingFloat;
    EXPECT_EQ(readMaterialPropertyBindingValue(bound), 0.0f);
}

}  // namespace
}  // namespace engine::test
