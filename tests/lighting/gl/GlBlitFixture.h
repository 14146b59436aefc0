/*
 * Writes small GLSL shaders in their stored form in memory, loads them back through the archive
 * reader, and sets up and tears down the global state around a device that the caller supplies.
 * startBlitWorld registers the classes, creates the shared tables and pools and loads the copy
 * shader last, because that load creates objects and fills a global manager slot.
 * loadFixtureShader also serves other one-pass shaders, once that state is in place. stopBlitWorld
 * goes the other way: cached users first, then the live objects, then the tables.
 */
#pragma once
// The OpenGL device with what the lighting library's blits draw with: the
// object classes, the shader registries with the built-in copy shader (fixture
// GLSL: the quad's 0..1 positions over the whole target, the source sampled
// at the quad's texture coordinates), the dynamic geometry pool the blit
// quads are written into, the texture-id table and the temporary pool.
// Shared by the blit golden tests and the blit benchmark.

#include <string>
#include <utility>
#include <vector>

#include "app/AppClasses.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "lighting/LightingClasses.h"
#include "lighting/effects/TextureBlitting.h"
#include "loading/BuiltinResourceTable.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "shaders/CompiledProgramBlobWriter.h"
#include "shaders/StoredShaderWriter.h"

namespace engine::blitgl {

// Maps the quad's 0..1 positions to clip space, so 0 becomes -1, 0.5 becomes 0 and 1 becomes 1. No
// matrix is read, so the matrices set on the device don't move the quad. Locations 0 and 3 must
// agree with the channel pairs in loadCopyShader.
constexpr const char kCopyVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) in vec3 position;
layout(location = 3) in vec2 texcoord;
layout(location = 0) out vec2 uv;
void main() {
    uv = texcoord;
    gl_Position = vec4(position.xy * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The sampler's name must match the texture name that loadCopyShader passes.
constexpr const char kCopyFragment[] = R"(#version 450
layout(location = 0) in vec2 uv;
layout(binding = 0) uniform sampler2D engMainTexture;
layout(location = 0) out vec4 result;
void main() { result = texture(engMainTexture, uv); }
)";

inline void readShader(ShaderAsset* shader, const std::vector<uint8_t>& bytes) {
    DynamicArray<uint8_t> array(kMemDefault);
    for (uint8_t byte : bytes) array.push_back(byte);
    ByteArrayPageSource source(&array);
    ArchiveReader reader(0, shader->getMemoryLabel());
    // The stream covers the whole array, from offset 0 to its size.
    reader.stream.attach(&source, 0, static_cast<uint32_t>(array.size()));
    shader->transferRead(reader);
    // Detached here because the source and its array are locals that end with this function.
    reader.stream.detach();
}

// What a one-pass fixture shader of GLSL declares: its vertex channels (channel,
// location), an optional 2D texture property sampled at binding 0 and an
// optional object-to-clip matrix at location 0 of the vertex stage.
struct FixtureShaderSource {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> channels;
    // Null leaves out both the property and the fragment stage's texture resource.
    const char* texture = nullptr;
    bool objectToClip = false;
    // Neither source has a default, so a positional initializer must spell out the texture and the
    // matrix flag to reach them.
    const char* vertexSource;
    const char* fragmentSource;
};

// The shader, read from its stored form and set up: mode "Always", culling off.
inline ShaderAsset* loadFixtureShader(const FixtureShaderSource& fixture) {
    StoredShaderForm form;
    if (fixture.texture != nullptr) {
        // The fragment resource further down uses the same name, which ties this property to the
        // sampler.
        PropertyDescriptionRecord& source = form.parsedForm.properties.emplace_back();
        source.name = fixture.texture;
        source.type = 4;
        source.defaultTextureName = "white";
        source.defaultTextureDimension = kTextureDimension2D;
    }
    PassRecord& pass = form.parsedForm.subShaders.emplace_back().passes.emplace_back();
    pass.stateBlock.tags.set(kTagMode, tagNameToId("Always"));
    // With culling off, a quad is drawn whichever way its corners wind.
    pass.stateBlock.cullMode = {0, kNoPropertyId};
    // The last arguments, 0 and 1, follow the order of the blobs in the set below: vertex first,
    // then fragment. Change both together.
    addGlslStage(pass, 1, kGlslVertexProgramType, 0);
    addGlslStage(pass, 2, kGlslFragmentProgramType, 1);
    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings = fixture.channels;
    if (fixture.objectToClip) {
        BlobMember matrix;
        matrix.name = "engObjectToClip";
        matrix.rows = 4;
        matrix.columns = 4;
        matrix.isMatrix = 1;
        // The vertex source must declare the matrix as a uniform at this same location.
        matrix.location = 0;
        vertexFields.constantBuffers.push_back(BlobConstantBuffer{"", 0, {matrix}});
    }
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    if (fixture.texture != nullptr) {
        fragmentFields.resources.push_back(
            {fixture.texture, kProgramResourceTexture, 0, blobTextureWord(-1, kTextureDimension2D)});
    }
    const ProgramSetBlobs set{kGlslProgramSetType, {glslProgramBlob(vertexFields, fixture.vertexSource),
                                                   glslProgramBlob(fragmentFields, fixture.fragmentSource)}};
    // The caller gets a plain pointer and need not free it; stopBlitWorld destroys the objects
    // still alive.
    auto* shader = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    readShader(shader, storedShaderBytes(fixture.name, form, {set}));
    // Setup comes after the read, since it works on the data just loaded.
    shader->finishSetup(kSetupAfterLoad);
    return shader;
}

// The copy shader, listed under its built-in name.
inline ShaderAsset* loadCopyShader() {
    ShaderAsset* shader = loadFixtureShader({kBlitCopyShaderName,
                                             {{kChannelPosition, 0}, {kChannelUV0, 3}},
                                             "engMainTexture",
                                             false,
                                             kCopyVertex,
                                             kCopyFragment});
    auto* registry = static_cast<ShaderNameRegistry*>(createObjectOfClass(
        ShaderNameRegistry::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    // Needs initGlobalManagerTable to have run.
    setGlobalManager(4, registry);  // the shader name registry's slot
    registry->setShaderName(shader->getInstanceId(), kBlitCopyShaderName);
    return shader;
}

// Everything but the device, which the caller made current.
inline void startBlitWorld(GlDevice* device) {
    setMainGraphicsDevice(device);
    addAppClassRegistrations();
    addTextureClassRegistrations();
    addDeviceClassRegistrations();
    addLightingClassRegistrations();
    initObjectRegistry();
    // The four add calls above must come first, so that their classes are included before the type
    // registry is finalized.
    registerAllClasses();
    getTypeRegistry()->finalize();
    runStartupHooks();
    resetGlobalTextureSettings();
    initGlobalManagerTable();
    createPropertyNameRegistry();
    initShaderRegistries();
    installShaderAssetServices();
    createShaderPassContext();
    createBuiltinResourceTable();
    getBuiltinResourceTable()->beginRegistration("builtin");
    createTextureUploadQueue();
    createTextureIdTable();
    createRenderTargetPool();
    VertexDeclarationCache::createIfMissing();
    rebuildPredefinedVertexLayouts();
    installGeometryBufferPoolFactory();
    beginGeometryBufferFrame();
    // The cast relies on the pool factory installed above, so the installation must precede this
    // request for the buffer.
    auto* pool = static_cast<DeviceGeometryBufferPool*>(device->getDynamicGeometryBuffer());
    // The pool starts on the frame number that beginGeometryBufferFrame has just set up.
    if (pool != nullptr) pool->beginFrame(geometryBufferFrameNumber());
    // Drops blit materials kept from an earlier world, whose shader is gone.
    forgetBlitMaterials();
    loadCopyShader();
}

inline void stopBlitWorld(GlDevice* device) {
    forgetBlitMaterials();
    // Unbinds the current target before the pool destroys its textures.
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    getTemporaryRenderTargetPool()->destroyAll();
    destroyRenderTargetPool();
    releaseFallbackRuntimeData();
    clearShaderQueues();
    DynamicArray<ReflectedObject*> live(kMemDefault);
    // The objects are gathered into a list first, so that destroying them doesn't disturb the walk
    // that finds them.
    collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
    // Runs while the texture tables, the shader context and the object registry still exist, as
    // destruction may use them.
    for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
    device->destroyDynamicGeometryBuffer();
    VertexDeclarationCache::destroy();
    destroyTextureIdTable();
    destroyTextureUploadQueue();
    runShutdownHooks();
    destroyBuiltinResourceTable();
    destroyShaderPassContext();
    shutdownObjectRegistry();
    destroyPropertyNameRegistry();
    // Also done at startup, so that settings changed by one test don't reach the next.
    resetGlobalTextureSettings();
    // Only the global pointer is cleared; the device remains the caller's to destroy.
    clearMainGraphicsDevice();
}

}  // namespace engine::blitgl
