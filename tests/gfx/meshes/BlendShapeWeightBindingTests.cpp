/*
 * Checks the binding that lets animation drive blend shape weights through attribute names. A
 * recording module captures the registration, and a fake renderer supplies the mesh whose channel
 * names are searched and the weights that are read and written. The shared binding is created only
 * while a module interface is installed, so tests that use it install the module first, and
 * teardown removes the binding before the interface.
 */
#include "gfx/meshes/BlendShapeWeightBinding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MeshTestFixture.h"
#include "core/hash/Hash.h"
#include "gfx/meshes/BlendShapes.h"
#include "objects/model/ClassIds.h"
#include "objects/model/PrimitiveTypes.h"

namespace engine::test {
namespace {

// Keeps each registration in call order so a test can count them and compare the binder by
// address. The pointers are not owned.
struct RecordingModule final : MeshModuleInterface {
    void registerPropertyBinder(int32_t classId, int32_t kind, PropertyBinder* binder) override {
        registered.push_back({classId, kind, binder});
    }
    struct Entry {
        int32_t classId;
        int32_t kind;
        PropertyBinder* binder;
    };
    std::vector<Entry> registered;
};

// A stand-in for the deformable renderer: its weights and its mesh.
struct FakeRenderer final : BlendShapeWeightTarget {
    MeshAsset* mesh = nullptr;
    std::vector<float> weights = std::vector<float>(4, 0.0f);
    bool deformable = true;
    MeshAsset* blendShapeMesh() override { return mesh; }
    // The index is not checked here, so a resolved channel index must stay within the four
    // weights.
    float getBlendShapeWeight(int32_t index) override { return weights[size_t(index)]; }
    void setBlendShapeWeight(int32_t index, float value) override { weights[size_t(index)] = value; }
};

// The object must really be a FakeRenderer, since the static_cast cannot verify it. Null, or a
// cleared `deformable`, gives null, which stands for an object of the wrong kind.
BlendShapeWeightTarget* castFake(void* object) {
    auto* renderer = static_cast<FakeRenderer*>(object);
    return renderer != nullptr && renderer->deformable ? renderer : nullptr;
}

class BlendShapeBindingTest : public MeshAssetTest {
protected:
    // Also runs when a test has already destroyed the binding or never created it. The interface
    // is reset because it points at `module`, which dies with the fixture.
    void TearDown() override {
        destroyBlendShapeWeightBinding();
        setMeshModuleInterface(nullptr);
        MeshAssetTest::TearDown();
    }
    // A channel's index is its place in the list: {"blink", "smile"} puts "smile" at 1.
    MeshAsset* meshWithChannels(std::initializer_list<const char*> names) {
        MeshAsset* mesh = makeMesh();
        for (const char* name : names) {
            BlendShapeChannel channel;
            makeBlendShapeChannel(name, 0, 1, channel);
            mesh->blendShapes().channels.push_back(std::move(channel));
        }
        return mesh;
    }
    RecordingModule module;
};

TEST_F(BlendShapeBindingTest, ExistsOnlyWithTheAnimationModule) {
    createBlendShapeWeightBinding(&castFake);
    EXPECT_EQ(getBlendShapeWeightBinding(), nullptr);

    setMeshModuleInterface(&module);
    // The second call must neither replace the binding nor register again, hence one entry.
    createBlendShapeWeightBinding(&castFake);
    createBlendShapeWeightBinding(&castFake);
    ASSERT_EQ(module.registered.size(), 1u) << "one binding per program";
    EXPECT_EQ(module.registered[0].classId, kClassIdDeformableMeshRenderer);
    EXPECT_EQ(module.registered[0].kind, kBlendShapeWeightBindingKind);
    EXPECT_EQ(module.registered[0].binder, getBlendShapeWeightBinding());
    destroyBlendShapeWeightBinding();
    EXPECT_EQ(getBlendShapeWeightBinding(), nullptr);
}

TEST_F(BlendShapeBindingTest, BindsByChannelNameAndResolvesByStoredHash) {
    setMeshModuleInterface(&module);
    createBlendShapeWeightBinding(&castFake);
    BlendShapeWeightBinding& binding = *getBlendShapeWeightBinding();
    FakeRenderer renderer;
    renderer.mesh = meshWithChannels({"blink", "smile"});

    PropertyBinding record;
    record.target = &renderer;
    EXPECT_FALSE(binding.bind("blendShape.smile", true, &record)) << "a set flag is refused";
    EXPECT_FALSE(binding.bind("material.smile", false, &record));
    ASSERT_TRUE(binding.bind("blendShape.smile", false, &record));
    // Only the part after the prefix is hashed, so the record can be matched against channel names
    // without keeping the string.
    EXPECT_EQ(uint32_t(record.nameId), computeNameHash("smile"));
    EXPECT_EQ(binding.valueType(&record), kPrimitiveFloat);
    EXPECT_EQ(record.index, 1);

    // The weight passes through unscaled to index 1, leaving the other three at 0.
    binding.setFloat(&record, 40.0f);
    EXPECT_EQ(renderer.weights, (std::vector<float>{0, 40, 0, 0}));
    renderer.weights[1] = 12.5f;
    EXPECT_EQ(binding.getFloat(&record), 12.5f);

    PropertyBinding missing;
    missing.target = &renderer;
    // Binding succeeds for a channel the mesh lacks, because the name is only parsed and hashed;
    // the failed lookup appears afterwards as a value type of -1.
    ASSERT_TRUE(binding.bind("blendShape.frown", false, &missing));
    EXPECT_EQ(binding.valueType(&missing), -1);
    // An arbitrary starting value that shows a failed resolve leaves the output index untouched.
    int32_t index = -7;
    renderer.mesh = nullptr;
    EXPECT_EQ(binding.resolveBinding(&renderer, &record, index), -1) << "no mesh";
    EXPECT_EQ(index, -7);
    FakeRenderer other;
    other.deformable = false;
    // This mesh does have the channel, so the failed cast is the only reason for -1.
    other.mesh = meshWithChannels({"smile"});
    EXPECT_EQ(binding.resolveBinding(&other, &record, index), -1) << "not a deformable renderer";
}

TEST_F(BlendShapeBindingTest, IndexedNamesConvertToChannelNames) {
    // A local binding is enough here: name conversion needs no registered module.
    BlendShapeWeightBinding binding(&castFake);
    FakeRenderer renderer;
    renderer.mesh = meshWithChannels({"a", "b", "c", "jaw"});
    PropertyBinding record;
    record.index = 3;
    // Index 3 becomes the indexed prefix followed by "3]", and converting it back looks up the
    // fourth channel, "jaw".
    const EngineString indexed = BlendShapeWeightBinding::makeIndexedAttributeName(&record);
    EXPECT_EQ(std::string(indexed.c_str()), std::string(kBlendShapeIndexedPrefix) + "3]");
    EXPECT_EQ(std::string(binding.convertIndexedAttributeName(&renderer, indexed.c_str()).c_str()),
              std::string(kBlendShapeWeightPrefix) + "jaw");
    EXPECT_EQ(std::string(binding.getChannelAttributeName(&renderer, 0).c_str()),
              std::string(kBlendShapeWeightPrefix) + "a");

    // With three channels the valid indices are 0 to 2, so the name made for index 3 is just out
    // of range.
    FakeRenderer fewer;
    fewer.mesh = meshWithChannels({"a", "b", "c"});
    struct Case {
        void* renderer;
        std::string name;
    };
    // Shares the mesh that converts successfully above, so only the flag can cause the empty
    // result.
    FakeRenderer notDeformable = renderer;
    notDeformable.deformable = false;
    // In order: an index past the last channel, a name already in channel form, a non-numeric
    // index, a negative index, and a renderer the cast refuses. Each yields an empty string.
    for (const Case& c : {Case{&fewer, indexed.c_str()}, Case{&renderer, "blendShape.jaw"},
                          Case{&renderer, std::string(kBlendShapeIndexedPrefix) + "x]"},
                          Case{&renderer, std::string(kBlendShapeIndexedPrefix) + "-1]"},
                          Case{&notDeformable, indexed.c_str()}}) {
        EXPECT_STREQ(binding.convertIndexedAttributeName(c.renderer, c.name.c_str()).c_str(), "") << c.name;
    }
}

}  // namespace
}  // namespace engine::test
