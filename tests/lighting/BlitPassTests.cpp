// Blits through a material's passes on a device that records what a pass
// application and the blit quad do: which passes draw, the reports for a bad
// pass, and the copy material found by its built-in shader's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/ShaderAssetTestSupport.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "lighting/TextureBlits.h"
#include "lighting/effects/TextureBlitting.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Each blit quad is one "quad" entry; the private table it drew with is kept.
class QuadDevice final : public ApplyRecordingDevice {
public:
    QuadDevice() : ApplyRecordingDevice(kNullRendererKind) {}
    // Restarts the count, so the number in a "quad" entry belongs to that quad alone; a complete
    // one is logged as "quad 4".
    void immediateBegin(int32_t, const uint32_t*) override { corners = 0; }
    void immediateVertex(float, float, float) override { ++corners; }
    void immediateTexCoord(float u, float v, float) override { texCoords.push_back({u, v}); }
    void immediateEnd() override { calls.push_back("quad " + std::to_string(corners)); }
    void immediateMultiTexCoord(int32_t unit, float u, float v, float) override {
        tapCoords.push_back({float(unit), u, v});
    }
    std::vector<std::vector<float>> tapCoords;
    // The main texture's scale and offset in the table each quad draws with.
    void setDrawProperties(PropertyTable* properties) override {
        if (properties == nullptr) return;  // the blit lets go of its table
        const int32_t entry =
            properties->findEntry(kPropertyVector, propertyIdOf("engMainTexture_ScaleOffset"));
        if (entry < 0) {
            // A table without the vector still takes a place in the list, so entry i stays matched
            // to the i-th draw that had a table.
            scaleOffsets.push_back({});
            return;
        }
        const auto* value = static_cast<const float*>(properties->valueAt(entry));
        scaleOffsets.push_back({value[0], value[1], value[2], value[3]});
    }
    int32_t corners = 0;
    std::vector<std::pair<float, float>> texCoords;
    std::vector<std::vector<float>> scaleOffsets;
};

class BlitPassTest : public ShaderAssetTest {
protected:
    // The casts in quads() and quadCount() are unchecked and rely on this override putting a
    // QuadDevice in device_.
    ApplyDeviceScope* makeDevice() override { return new ApplyDeviceScope(new QuadDevice()); }
    QuadDevice& quads() { return *static_cast<QuadDevice*>(device_->get()); }
    int32_t quadCount() const {
        int32_t n = 0;
        // rfind from position 0 is a prefix test, and its bool result adds 1 per match; other
        // recorded calls add 0.
        for (const std::string& call : static_cast<QuadDevice*>(device_->get())->calls) n += call.rfind("quad", 0) == 0;
        return n;
    }
    MaterialAsset* materialWithPasses(const char* name, std::initializer_list<const char*> modes) {
        ShaderAsset* shader = makeShader(name, modes);
        shader->finishSetup(kSetupAfterLoad);
        return MaterialAsset::createForShader(shader, kEngineMaterialFlags);
    }
    ShaderPassContext context;
};

TEST_F(BlitPassTest, PassMinusOneDrawsEveryPassAndAPassPastTheEndDrawsNothing) {
    MaterialAsset* material = materialWithPasses("Tests/ThreePasses", {"Always", "Always", "Always"});
    ASSERT_NE(material, nullptr);
    struct Case {
        int32_t pass;
        int32_t quads;
        bool reported;
    };
    // Three passes make 0 to 2 valid. -1 means all of them, 3 is one past the end, and -2 shows
    // that other negative values are refused rather than read as "all".
    const Case cases[] = {{-1, 3, false}, {1, 1, false}, {3, 0, true}, {-2, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pass);
        // quadCount looks at the whole recording, so without this the second case would count 3 +
        // 1 = 4 quads.
        quads().calls.clear();
        ReportCapture reports;
        blitWithMaterial(context, nullptr, nullptr, material, c.pass, 0, -1, Vector2(1, 1), Vector2(0, 0));
        EXPECT_EQ(quadCount(), c.quads);
        EXPECT_EQ(reports.contains("has 3 passes"), c.reported);
    }
    for (const std::string& call : quads().calls) {
        if (call.rfind("quad", 0) == 0) {
            EXPECT_EQ(call, "quad 4");
        }
    }
}

TEST_F(BlitPassTest, TheMainTextureFlagPutsTheSourceAndItsTransformInTheDrawTable) {
    MaterialAsset* material = materialWithPasses("Tests/OnePass", {"Always"});
    // This takes a reference to the shared data, which the release at the end of the test gives
    // back.
    MaterialSharedData* shared = material->acquireSharedData();
    const int32_t main = blitMainTextureProperty();
    blitPasses(context, nullptr, nullptr, shared, "m", material->shaderOrFallback(), -1, kBlitSetSourceTexture, -1,
               Vector2(2, 3), Vector2(0.25f, 0.5f), main);
    blitPasses(context, nullptr, nullptr, shared, "m", material->shaderOrFallback(), -1, 0, -1, Vector2(1, 1),
               Vector2(0, 0), main);
    EXPECT_EQ(quadCount(), 2);
    // The first blit passes kBlitSetSourceTexture, so its table carries scale 2, 3 and offset
    // 0.25, 0.5. The second passes 0, its table lacks the vector, and the device logs an empty
    // entry.
    const std::vector<std::vector<float>> expected = {{2, 3, 0.25f, 0.5f}, {}};
    EXPECT_EQ(quads().scaleOffsets, expected) << "only the flagged blit sets the source's transform";
    shared->release(kMemRefCountedData);
}

TEST_F(BlitPassTest, AMultiTapBlitGivesEachCornerOneCoordinatePerTap) {
    MaterialAsset* material = materialWithPasses("Tests/TwoPasses", {"Always", "Always"});
    const Vector2 taps[2] = {Vector2(1.5f, -2.0f), Vector2(3.0f, 4.0f)};
    blitMultiTap(context, nullptr, nullptr, material, 2, taps, -1);
    EXPECT_EQ(quadCount(), 2) << "one quad per pass";
    // 2 passes x 4 corners x 2 taps give 16 coordinates; the loop below checks the 8 of the first
    // pass.
    ASSERT_EQ(quads().tapCoords.size(), 16u);
    // Without a source the taps scale to nothing: each unit holds the corner.
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // The units alternate within a corner: i = 5 is unit 5 % 2 = 1 at corner 5 / 2 = 2, which is
    // {1, 1}.
    for (int32_t i = 0; i < 8; ++i) {
        const std::vector<float>& c = quads().tapCoords[i];
        EXPECT_EQ(c[0], float(i % 2));
        EXPECT_EQ(c[1], corners[i / 2][0]);
        EXPECT_EQ(c[2], corners[i / 2][1]);
    }
    // The material gets the first tap's offset as it was passed, although the corner coordinates
    // above had their taps scaled to nothing.
    const Vector4 first = material->getVector(propertyIdOf(kBlitTapVectorName));
    EXPECT_EQ(first.x, 1.5f);
    EXPECT_EQ(first.y, -2.0f);
    EXPECT_EQ(first.w, 0.0f) << "not flipped";
}

TEST_F(BlitPassTest, TheCopyMaterialComesFromTheNamedShaderOnce) {
    ShaderAsset* shader = makeShader(kBlitCopyShaderName, {"Always"});
    shader->finishSetup(kSetupAfterLoad);
    auto* registry = static_cast<ShaderNameRegistry*>(createObjectOfClass(
        ShaderNameRegistry::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    setGlobalManager(4, registry);  // the shader name registry's slot
    // The copy shader is looked up by name, so the registry needs this entry before the first
    // getBlitMaterial call.
    registry->setShaderName(shader->getInstanceId(), kBlitCopyShaderName);
    // Drops a material cached by an earlier blit, which would otherwise be returned without
    // looking at the shader registered here.
    forgetBlitMaterials();
    MaterialAsset* copy = getBlitMaterial();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->shaderOrFallback(), shader);
    EXPECT_EQ(getBlitMaterial(), copy) << "made once";
    blitToRenderTarget(context, nullptr, nullptr);
    EXPECT_EQ(quadCount(), 1);
    // Clears the cache again, so that a later test does not receive a material built on this
    // test's shader.
    forgetBlitMaterials();
}

}  // namespace
}  // namespace engine::test
