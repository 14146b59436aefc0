// Materials of one shader drawn on the OpenGL device, judged by what they draw:
// the fragment stage writes the material's colour property.

#include <gtest/gtest.h>

#include <string>

#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "gfx/gl/GlBackend.h"
#include "gfx/gl/GlDevice.h"
#include "loading/BuiltinResourceTable.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "shaders/StoredShaderWriter.h"
#include "support/GoldenImage.h"
#include "support/GlTestDevice.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// Stores a one-pass shader with the tools' writer, loads it as an asset and draws materials that
// use it side by side, so that a value leaking from one material to another shows in the image.
// The fixture brings up the device and the object system, loadTintShader builds the shader, and
// drawInto takes a material's shared data through pass selection, parameter packing and the
// pipeline by hand. drawPair places two such draws in one 64 x 64 image, which the test compares
// with golden images.
constexpr const char kTriangleVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
const vec2 corners[3] = vec2[](vec2(-0.7, -0.7), vec2(0.7, -0.7), vec2(0.0, 0.7));
void main() { gl_Position = vec4(corners[gl_VertexID % 3], 0.0, 1.0); }
)";

// The name _Tint and location 3 are repeated in the blob member that loadTintShader describes; all
// three places have to agree, or the packed colour does not reach this uniform.
constexpr const char kTintFragment[] = R"(#version 450
layout(location = 3) uniform vec4 _Tint;
layout(location = 0) out vec4 result;
void main() { result = _Tint; }
)";

// Each test gets a new device and a new object system. SetUp and TearDown mirror each other, so a
// global table added to one needs its counterpart in the other.
class GlMaterialTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startGlTestDevice();
        // A skip here leaves device_ null, and GoogleTest still calls TearDown, which is why
        // TearDown tests the pointer before it touches the registries that were not created.
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        addDeviceClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        createPropertyNameRegistry();
        initShaderRegistries();
        installShaderAssetServices();
        createShaderPassContext();
        createBuiltinResourceTable();
        getBuiltinResourceTable()->beginRegistration("builtin");
    }

    void TearDown() override {
        // Nothing below was set up when the device could not start.
        if (device_ == nullptr) return;
        releaseFallbackRuntimeData();
        clearShaderQueues();
        // The live objects are gathered into a separate array first, so that destroying them does
        // not disturb a walk over the registry. This happens while the registry and the name
        // tables still exist; the device goes last, after the objects that hold its programs.
        DynamicArray<ReflectedObject*> live(kMemDefault);
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        destroyBuiltinResourceTable();
        destroyShaderPassContext();
        shutdownObjectRegistry();
        destroyPropertyNameRegistry();
        test::stopGlTestDevice(device_);
    }

    // One pass; the fragment stage reads the colour property _Tint (default grey).
    ShaderAsset* loadTintShader() {
        StoredShaderForm form;
        form.parsedForm.name = "Tests/Tint";
        PropertyDescriptionRecord& tint = form.parsedForm.properties.emplace_back();
        tint.name = "_Tint";
        tint.type = 0;
        for (int i = 0; i < 4; ++i) tint.defaultValue[i] = 0.5f;
        PassRecord& pass = form.parsedForm.subShaders.emplace_back().passes.emplace_back();
        pass.stateBlock.tags.set(kTagMode, tagNameToId("Always"));
        pass.stateBlock.cullMode = {0, kNoPropertyId};
        // The last argument is the index of the stage's blob in the program set below: 0 is the
        // vertex text, 1 the fragment text. Reordering the set means changing these indices too.
        addGlslStage(pass, 1, kGlslVertexProgramType, 0);
        addGlslStage(pass, 2, kGlslFragmentProgramType, 1);
        CompiledProgramBlobFields vertexFields;
        vertexFields.programType = kGlslVertexProgramType;
        CompiledProgramBlobFields fragmentFields;
        fragmentFields.programType = kGlslFragmentProgramType;
        BlobMember member;
        member.name = "_Tint";
        // Four columns at location 3 describe the vec4 that kTintFragment declares.
        member.columns = 4;
        member.location = 3;
        fragmentFields.constantBuffers.push_back(BlobConstantBuffer{"", 0, {member}});
        const ProgramSetBlobs set{kGlslProgramSetType, {glslProgramBlob(vertexFields, kTriangleVertex),
                                                       glslProgramBlob(fragmentFields, kTintFragment)}};
        auto* shader = static_cast<ShaderAsset*>(
            createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        // The object is filled from the stored bytes before finishSetup runs; the runtime data
        // that drawInto asks for is used only after both steps.
        test::readStreamed(shader, storedShaderBytes("Tests/Tint", form, {set}), 0, false);
        shader->finishSetup(kSetupAfterLoad);
        return shader;
    }

    // The material's first pass into a viewport: the programs the pass chose,
    // the fragment stage's values packed from the material's table.
    void drawInto(MaterialAsset* material, int32_t x) {
        // The viewport is 32 wide and 64 high, so x = 0 is the left half of the image and x = 32
        // the right half.
        const int32_t viewport[4] = {x, 0, 32, 64};
        device_->setViewport(viewport);
        // The shared data is held for the whole draw, because the packing below reads its
        // properties, and is released at the end.
        MaterialSharedData* block = material->acquireSharedData();
        ShaderAsset* shader = block->shader;
        ShaderPass* pass = shader->runtimeData()->activeSubShaderRuntime()->passes[0];
        ShaderPassContext context;
        GpuProgram* programs[kProgramStageCount] = {};
        // Fills programs with the programs chosen for the pass. The array is indexed by program
        // stage, with the vertex program at 1 and the fragment program at 2.
        block->applyPassCachedWithKeywords(context, shader, pass, 0, true, nullptr, programs);
        ASSERT_NE(programs[1], nullptr);
        ASSERT_NE(programs[2], nullptr);
        DynamicArray<uint8_t> packed(kMemDefault);
        programs[2]->parameters->packForPass(&block->properties, &context.properties, packed, 0, nullptr, nullptr);
        EXPECT_TRUE(device_->applyPackedParameters(programs[2]->deviceProgram(), *programs[2]->parameters,
                                                   packed.data(), packed.size()));
        // The pipeline array starts at the vertex stage, so program stage 1 goes to index 0 and
        // stage 2 to index 1; the remaining entries stay null.
        DeviceProgram* stages[kGlStageCount] = {programs[1]->deviceProgram(), programs[2]->deviceProgram()};
        device_->setProgramPipeline(stages);
        device_->drawProcedural(0, 3, 1);
        // An array of nulls unbinds the stages, so the next draw cannot pick up this material's
        // programs.
        DeviceProgram* none[kGlStageCount] = {};
        device_->setProgramPipeline(none);
        block->release(kMemRefCountedData);
    }

    // Clears once, before both draws, so the second leaves the first one's pixels alone. The
    // triangle spans -0.7 to 0.7 of a 32-pixel viewport, which is x from 4.8 to 27.2 for the left
    // material and 36.8 to 59.2 for the right one.
    golden::Image drawPair(MaterialAsset* left, MaterialAsset* right) {
        const float black[4] = {0, 0, 0, 1};
        const int32_t full[4] = {0, 0, 64, 64};
        device_->setViewport(full);
        device_->clear(kClearAll, black, kClearDepthFar, 0);
        drawInto(left, 0);
        drawInto(right, 32);
        golden::Image image;
        image.width = 64;
        image.height = 64;
        image.rgba.assign(64 * 64 * 4, 0);
        EXPECT_TRUE(device_->readBackForScreenshot(0, 0, 64, 64, image.rgba.data()));
        return image;
    }

    GlDevice* device_ = nullptr;
};

// Both materials share one ShaderAsset, and so one fragment program. Blue is drawn after red with
// that same program, so each draw has to apply its own _Tint again.
TEST_F(GlMaterialTest, TwoMaterialsOfOneShaderDrawInTheirOwnColours) {
    // Materials made before their shader is set look for the fallback shader, which these tests lack.
    test::ReportCapture quiet;
    ShaderAsset* shader = loadTintShader();
    ASSERT_TRUE(shader->isSupported());
    const PropertyNameId tint = propertyIdOf("_Tint");
    MaterialAsset* red = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
    red->setShader(shader);
    red->setVector(tint, Vector4(1, 0, 0, 1));
    MaterialAsset* blue = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
    blue->setShader(shader);
    blue->setVector(tint, Vector4(0, 0, 1, 1));
    golden::expectMatchesGolden(drawPair(red, blue), "gl-materials-red-blue");

    // A changed copy of the red material draws green; the source stays red.
    MaterialAsset* copy = MaterialAsset::instantiateFor(red, shader, true);
    // Set after the copy is made. Drawing the copy first and the source second shows both that the
    // copy took the new value and that the source kept the old one.
    copy->setVector(tint, Vector4(0, 1, 0, 1));
    golden::expectMatchesGolden(drawPair(copy, red), "gl-materials-copy-green-source-red");
}

}  // namespace
}  // namespace engine
