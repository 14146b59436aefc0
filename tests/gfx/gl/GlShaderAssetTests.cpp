// Shader assets written by the tools, set up and applied on the OpenGL device,
// judged by what they draw.

#include <gtest/gtest.h>

#include <string>

#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "gfx/gl/GlBackend.h"
#include "gfx/gl/GlDevice.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "shaders/StoredShaderWriter.h"
#include "support/GoldenImage.h"
#include "support/ReportCapture.h"
#include "support/SoftwareGl.h"

namespace engine {
namespace {

// One triangle from the vertex index alone.
constexpr const char kTriangleVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
const vec2 corners[3] = vec2[](vec2(-0.7, -0.7), vec2(0.7, -0.7), vec2(0.0, 0.7));
void main() { gl_Position = vec4(corners[gl_VertexID % 3], 0.0, 1.0); }
)";

constexpr const char kMagentaFragment[] = R"(#version 450
layout(location = 0) out vec4 result;
void main() { result = vec4(1.0, 0.0, 1.0, 1.0); }
)";

// Does not compile: the device program of this stage is invalid.
constexpr const char kBrokenFragment[] = R"(#version 450
layout(location = 0) out vec4 result;
void main() { result = undeclared; }
)";

class GlShaderAssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        installGlBackend();
        GraphicsDevice* device = createGlDevice(0);
        if (device == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        device_ = static_cast<GlDevice*>(device);
        setCurrentGraphicsDevice(device_);
        setRealGraphicsDevice(device_);
        addDeviceClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        createPropertyNameRegistry();
        initShaderRegistries();
        installShaderAssetServices();
        createBuiltinResourceTable();
        getBuiltinResourceTable()->beginRegistration("builtin");
    }

    void TearDown() override {
        if (device_ == nullptr) return;
        releaseFallbackRuntimeData();
        clearShaderQueues();
        DynamicArray<ReflectedObject*> live(kMemDefault);
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        destroyBuiltinResourceTable();
        shutdownObjectRegistry();
        destroyPropertyNameRegistry();
        EXPECT_EQ(device_->liveCounts().programs, 0);
        setCurrentGraphicsDevice(nullptr);
        setRealGraphicsDevice(nullptr);
        device_->deletingDestructor(0);
        memFree(device_, kMemDeviceObjects);
    }

    // A shader of one pass whose two stages are the GLSL texts, read from the
    // bytes the tools' shader writer gives and set up.
    ShaderAsset* loadShader(const char* name, const char* vertex, const char* fragment) {
        StoredShaderForm form;
        form.parsedForm.name.assign(name, std::char_traits<char>::length(name));
        PassRecord& pass = form.parsedForm.subShaders.emplace_back().passes.emplace_back();
        pass.stateBlock.tags.set(kTagMode, tagNameToId("Always"));
        pass.stateBlock.cullMode = {0, kNoPropertyId};
        addGlslStage(pass, 1, kGlslVertexProgramType, 0);
        addGlslStage(pass, 2, kGlslFragmentProgramType, 1);
        CompiledProgramBlobFields vertexFields;
        vertexFields.programType = kGlslVertexProgramType;
        CompiledProgramBlobFields fragmentFields;
        fragmentFields.programType = kGlslFragmentProgramType;
        const ProgramSetSpec set{kGlslProgramSetType,
                                 {glslProgramBlob(vertexFields, vertex), glslProgramBlob(fragmentFields, fragment)}};
        auto* shader = static_cast<ShaderAsset*>(
            createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        test::readStreamed(shader, storedShaderBytes(name, form, {set}), 0, false);
        shader->finishSetup(kSetupAfterLoad);
        return shader;
    }

    // Clears to black and draws one triangle with the active subshader's first
    // pass: its states as the pass applies them, its programs as it chose them.
    golden::Image drawWith(ShaderAsset* shader) {
        const float black[4] = {0, 0, 0, 1};
        const int32_t viewport[4] = {0, 0, 64, 64};
        device_->setViewport(viewport);
        device_->clear(kClearAll, black, kClearDepthFar, 0);
        SubShaderRuntime* subShader = shader->runtimeData()->activeSubShaderRuntime();
        EXPECT_NE(subShader, nullptr);
        if (subShader != nullptr) {
            ShaderPassContext context;
            PropertyTable* properties = shader->createDefaultPropertyTable(kMemShaderRuntime);
            GpuProgram* programs[kProgramStageCount] = {};
            subShader->passes[0]->apply(0, properties, context, shader, nullptr, programs);
            // The device binds what the pass chose (stages 1 and 2: vertex, fragment).
            EXPECT_NE(programs[1], nullptr);
            EXPECT_NE(programs[2], nullptr);
            if (programs[1] != nullptr && programs[2] != nullptr) {
                DeviceProgram* stages[kGlStageCount] = {programs[1]->deviceProgram(), programs[2]->deviceProgram()};
                device_->setProgramPipeline(stages);
                device_->drawProcedural(0, 3, 1);
            }
            properties->release(kMemShaderRuntime);
        }
        golden::Image image;
        image.width = 64;
        image.height = 64;
        image.rgba.assign(64 * 64 * 4, 0);
        EXPECT_TRUE(device_->readBackForScreenshot(0, 0, 64, 64, image.rgba.data()));
        DeviceProgram* none[kGlStageCount] = {};
        device_->setProgramPipeline(none);
        return image;
    }

    GlDevice* device_ = nullptr;
};

TEST_F(GlShaderAssetTest, AShaderWhoseGlslFailsDrawsAsTheFallbackShader) {
    ShaderAsset* fallback = loadShader("Tests/Fallback", kTriangleVertex, kMagentaFragment);
    getBuiltinResourceTable()->addEntry(
        {kBuiltinFallbackShaderName, ShaderAsset::staticDescriptor(), 17, fallback->getInstanceId(), 0});
    getBuiltinResourceTable()->sortEntries();
    ASSERT_EQ(getFallbackShader(), fallback);

    test::ReportCapture capture;
    ShaderAsset* broken = loadShader("Tests/Broken", kTriangleVertex, kBrokenFragment);
    EXPECT_TRUE(capture.contains("does not compile"));
    EXPECT_FALSE(broken->isSupported());
    ASSERT_EQ(broken->runtimeData(), getSharedFallbackRuntimeData());
    golden::expectMatchesGolden(drawWith(broken), "gl-shader-fallback");
}

}  // namespace
}  // namespace engine
