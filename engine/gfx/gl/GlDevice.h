#pragma once
// The kind-2 device: every operation of the device table on OpenGL 4.5 core
// (direct state access). Headless, the back buffer is the device's own
// framebuffer (RGBA8, depth 24 stencil 8); on a window it is the window's.
// Textures are kept by engine texture id; surfaces are textures (or, without
// a texture id, renderbuffers) bound through framebuffers cached per target
// combination. A vertex declaration is a vertex array of attribute formats,
// channel n at attribute location n (position 0, normal 1, colour 2, texture
// coordinates 3 to 6, tangent 7), each reading the binding of its stream.
//
// Threads: the thread that created it (the context is current there).

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "core/containers/DynamicArray.h"
#include "gfx/device/DeviceStateCache.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/OwnedDeviceObjects.h"
#include "gfx/device/ProgramTypes.h"
#include "gfx/device/VertexLayoutDesc.h"
#include "gfx/gl/GlBackend.h"

namespace platform {
struct GlContext;
}

namespace engine {

struct GlSurface;

class GpuProgramParameters;

// Program stages in pipeline order, as programs of types 15 to 19 run.
enum GlProgramStage : int32_t {
    kGlStageVertex = 0,
    kGlStageFragment = 1,
    kGlStageGeometry = 2,
    kGlStageTessControl = 3,
    kGlStageTessEvaluation = 4,
    kGlStageCount = 5,
};

// The uniform-block binding of the built-in values the device writes per draw
// (see kGlBuiltinBlockSource).
constexpr int32_t kGlBuiltinBlockBinding = 15;
// The block's matrices: world-view-projection, world, view, projection,
// view-projection, world-view.
constexpr int32_t kGlBuiltinMatrixCount = 6;
// The GLSL declaration of that block, for programs to include.
extern const char* const kGlBuiltinBlockSource;

DeviceProgram* createGlProgram(GraphicsDevice* device, int32_t programType, const void* code,
                               ParameterBuilder* builder);

class GlDevice : public GraphicsDevice {
public:
    GlDevice(platform::GlContext* context, uint32_t flags, int32_t width, int32_t height);
    ~GlDevice() override;

    GlLiveCounts liveCounts() const;
    uint32_t glTextureName(TextureId texture) const;
    int32_t backBufferWidth() const { return backWidth_; }
    int32_t backBufferHeight() const { return backHeight_; }
    // Binds the stages (null entries unbound) as one program pipeline.
    void setProgramPipeline(DeviceProgram* const stages[kGlStageCount]);
    // Hands one stage program its values from a packed parameter stream (the
    // layout GpuProgramParameters packs): default-block values to their
    // locations, constant buffers into uniform buffers at their bind points
    // (members at their byte offsets), built-in buffers from the device's
    // block, textures to their units, buffers as storage buffers. False, with
    // nothing more applied, where the stream ends early or names what the
    // parameters do not hold.
    bool applyPackedParameters(DeviceProgram* program, const GpuProgramParameters& parameters, const void* stream,
                               int32_t size);
    // Reports a failing GL call once per text; the device stays usable.
    void checkGlErrors(const char* operation);
    void countPrograms(int32_t delta) { livePrograms_ += delta; }
    // One linked program object per stage kind and text: stage programs of
    // equal text (the same pass in several shaders) share it, so the driver
    // compiles and keeps it, and its per-state variants, once. Every stage
    // program writes all of its default-block values when it is bound, so
    // the values one left behind never reach another's draws. 0 (the info log
    // reported once) when the text does not compile or link; a later request
    // of that text tries again. Each non-zero result is given back once.
    uint32_t acquireLinkedProgram(uint32_t kind, const char* source);
    void releaseLinkedProgram(uint32_t name);
    uint32_t pipelineName() const { return pipeline_; }

    // --- The table -------------------------------------------------------------
    void invalidateState() override;
    void clear(uint32_t flags, const float color[4], float depth, int32_t stencil) override;
    BlendStateHandle createBlendState(const BlendDescriptor* description) override;
    DepthStateHandle createDepthState(const DepthDescriptor* description) override;
    StencilStateHandle createStencilState(const StencilDescriptor* description) override;
    RasterStateHandle createRasterState(const RasterDescriptor* description) override;
    void setBlendState(BlendStateHandle state) override;
    void setRasterState(RasterStateHandle state) override;
    void setDepthState(DepthStateHandle state) override;
    void setStencilState(StencilStateHandle state, int32_t reference) override;
    void setStencilReference(int32_t reference) override;
    void setSrgbWrite(bool enabled) override;
    bool getSrgbWrite() override { return srgbWrite_; }
    // The front face follows both the culling inversion and the projection
    // inversion of render targets: a target drawn with its projection rows
    // turned over shows every triangle mirrored, its front faces wound the
    // other way.
    void setInvertCulling(bool invert) override;
    bool getInvertCulling() override { return invertCulling_; }
    void setInvertProjection(bool invert) override;
    // On: polygons are drawn as their edges (wireframe), off: filled.
    void setRenderModeFlag(bool wireframe) override;
    bool getRenderModeFlag() override { return wireframe_; }
    void setViewport(const int32_t rect[4]) override;
    int32_t* getViewport(int32_t out[4]) override;
    void setScissorRect(const int32_t rect[4]) override;
    void disableScissor() override;
    bool isScissorEnabled() override { return scissorEnabled_; }
    int32_t* getScissorRect(int32_t out[4]) override;
    void setTextureBindings(int32_t stage, int32_t count, const TextureBinding* bindings) override;
    void setTextureSampler(TextureId texture, int32_t dimension, int32_t filterMode, int32_t wrapMode,
                           int32_t anisotropy, float mipBias, bool hasMipChain, bool srgbRead,
                           int32_t notPowerOfTwo) override;
    void setGpuPrograms(const GpuProgramStages* stages, PropertyTable*, PropertyTable*) override;
    // Instanced draws: the per-instance arrays and the per-draw values (the
    // instance base) are kept apart and written into the bound programs'
    // engine-filled uniform blocks before each draw. Neither is retained: the
    // caller clears them before the tables go.
    void setPropertyOverrides(PropertyTable* table) override { instanceArrays_ = table; }
    void setDrawProperties(PropertyTable* table) override { drawProperties_ = table; }
    bool isProgramStageActive(int32_t stage) override;
    void releaseProgramSet(DeviceProgram* program) override;
    DeviceGeometryBufferSet* createGeometryBufferSet() override;
    DeviceBuffer* createBuffer() override;
    void updateBuffer(DeviceBuffer* buffer, int32_t a, int32_t b, int32_t bytes, const void* data,
                      int32_t usage) override;
    void* mapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t bytes) override;
    void unmapBuffer(DeviceBuffer* buffer, int32_t bytesWritten) override;
    void destroyBuffer(DeviceBuffer* buffer) override;
    DeviceVertexDeclaration* createVertexDeclaration(const VertexLayout* layout) override;
    void drawBuffers(DeviceBuffer* indexBuffer, const DrawStreamBindings::Stream* streams, int32_t streamCount,
                     const DrawRange* ranges, int32_t rangeCount, DeviceVertexDeclaration* declaration,
                     const uint32_t* channelMask) override;
    DeviceSkinningStore* createSkinningStore() override;
    void releaseSkinningStore(DeviceSkinningStore* store) override;
    // Kind 2 leaves GpuCaps::supportsGpuSkinning clear: deformable renderers
    // skin on the CPU and never hand these two anything.
    void setSkinningMatrices(DeviceSkinningStore*, const Matrix4x4*, int32_t) override {}
    void skinOnGpu(const DrawStreamBindings*, intptr_t, DeviceSkinningStore*, DeviceBuffer*, int32_t, int32_t,
                   int32_t, int32_t) override {}
    void resolveMultisampleSurface(SurfaceHandle source, SurfaceHandle destination) override;
    void copyRenderSurfaceRegion(SurfaceHandle color, SurfaceHandle depth, int32_t x, int32_t y, int32_t width,
                                 int32_t height) override;
    bool copySurfaceContents(SurfaceHandle source, SurfaceHandle destination) override;
    void copyDepthToTarget(SurfaceHandle color, SurfaceHandle depth) override;
    void discardSurfaceContents(SurfaceHandle* surface) override;
    SurfaceHandle* getActiveColorSurface(SurfaceHandle* out, int32_t index) override;
    SurfaceHandle* getActiveDepthSurface(SurfaceHandle* out) override;
    int32_t getActiveColorSurfaceCount() override { return activeColorCount_; }
    int32_t getSurfaceRecordSize(int32_t kind) override;
    bool createColorSurfaceObject(SurfaceRecord* record, int32_t format) override;
    bool createDepthSurfaceObject(SurfaceRecord* record, int32_t depthMode) override;
    void destroySurfaceObject(SurfaceRecord* record) override;
    void attachNativeTexture(TextureId texture, void* nativeTexture, int32_t dimension) override;
    void uploadTexture(TextureId texture, int32_t dimension, const void* data, int32_t dataSize, int32_t width,
                       int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t usageMode,
                       int32_t colorSpace) override;
    void uploadCubemap(TextureId texture, const void* data, int32_t dataSize, int32_t faceBytes, int32_t width,
                       int32_t format, int32_t mipCount, uint32_t flags, int32_t srgb) override;
    void uploadVolumeTexture(TextureId texture, const void* data, int32_t dataSize, int32_t width, int32_t height,
                             int32_t depth, int32_t format, int32_t mipCount) override;
    // sliceBytes: one slice with its mips; the slices follow each other.
    void uploadTextureArray(TextureId texture, const void* data, int32_t sliceBytes, int32_t width, int32_t height,
                            int32_t depth, int32_t format, int32_t mipCount, int32_t, int32_t srgb) override;
    void uploadCubemapArray(TextureId texture, const void* data, int32_t dataSize, int32_t width, int32_t count,
                            int32_t format, int32_t mipCount, int32_t, int32_t srgb) override;
    void deleteTexture(TextureId texture) override;
    void generateSurfaceMips(SurfaceHandle surface) override;
    void copyTexture(TextureId source, TextureId destination) override;
    void copyTextureLevel(TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t sourceMipCount,
                          TextureId destination, int32_t destinationElement, int32_t destinationMip,
                          int32_t destinationMipCount) override;
    void copyTextureRegion(const TextureRegionCopy& copy) override;
    // Headless, a window (or null) to show the back buffer on at each present;
    // the back buffer takes the window's size. A device made on a window keeps
    // its window.
    void attachWindow(void* window) override;
    // Headless without a window to show on: the back buffer takes the size.
    // Beyond the largest renderbuffer the device has, the size is refused.
    bool setBackBufferSize(int32_t width, int32_t height) override;
    void beginFrame() override;
    void endFrame() override;
    void present() override;
    void flush() override;
    // Waits until the driver has carried out every command given so far.
    void finishRendering() override;
    bool readBackForScreenshot(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* rgba) override;
    // Formats 3, 4, 5 (bytes), 6 (A, R, G, B floats), 17 (halves) and 20 (floats).
    bool readPixels(const DeviceImage& destination, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                    int32_t destinationX, int32_t destinationY) override;
    int32_t getDefaultRenderTargetFormat() override { return 0; }
    int32_t getDefaultHdrRenderTargetFormat() override { return 2; }
    void* getNativeTexturePointer(TextureId texture) override;
    // The buffer's GL name.
    intptr_t getNativeDeviceBufferPointer(const DeviceBuffer* buffer) override;
    void setBufferData(BufferId buffer, const void* data, int32_t bytes) override;
    void getBufferData(BufferId buffer, void* out, int32_t bytes) override;
    void setBufferCounter(BufferId buffer, int32_t value) override;
    void copyBufferCounter(BufferId source, BufferId destination, int32_t destinationOffset) override;
    void setRandomWriteBuffer(int32_t slot, BufferId buffer) override;
    void setRandomWriteTexture(int32_t slot, TextureId texture) override;
    ComputeKernelHandle createComputeProgram(const void* code, int32_t size) override;
    void releaseComputeProgram(ComputeKernelHandle* kernelState) override;
    // The kernel's constant buffers stay the program's; its device parameters
    // are the loose uniforms of the kernel (outside any block), one record
    // each, that setComputeConstant writes.
    void setupComputeKernelParameters(ComputeKernelHandle kernel, const ComputeKernelDescription* description,
                                      const DynamicArray<ComputeConstantBuffer>* constantBuffers,
                                      ComputeParameterList* parameters, int32_t deviceFlag) override;
    void setComputeConstant(ComputeKernelHandle kernel, const ComputeDeviceParameter* parameter, int32_t bytes,
                            const void* data) override;
    void createComputeConstantBuffers(int32_t count, const int32_t* sizes,
                                      ComputeConstantBufferHandle* outHandles) override;
    void releaseComputeConstantBuffers(int32_t count, ComputeConstantBufferHandle* handles) override;
    void createGpuBuffer(BufferId buffer, int32_t count, int32_t stride, uint32_t typeFlags) override;
    void destroyGpuBuffer(BufferId buffer) override;
    void updateComputeConstantBuffers(const ComputeConstantUpload& upload) override;
    void bindComputeResources(const ComputeResourceBindings& bindings) override;
    void setComputeKernel(ComputeKernelHandle kernel) override;
    void dispatchCompute(ComputeKernelHandle kernel, int32_t x, int32_t y, int32_t z) override;
    void dispatchComputeIndirect(ComputeKernelHandle kernel, BufferId arguments, int32_t offset) override;
    void drawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) override;
    void drawProceduralIndirect(int32_t topology, BufferId arguments, int32_t offset) override;
    void applyRenderTargetSetupToBackend(const RenderTargetSetup* setup) override;
    void onFrameAdvanced(int32_t n) override;

private:
    void applyFrontFace();
    struct GlBuffer final : DeviceBuffer {
        uint32_t name = 0;
        int32_t bytes = 0;
        void* mapped = nullptr;
        // The device frame of the last map: the first map of a frame gives
        // the buffer fresh storage.
        uint32_t mappedFrame = ~0u;
    };
    struct GlDeclaration : DeviceVertexDeclaration {
        uint32_t vertexArray = 0;
        uint32_t channels = 0;  // the channels with an attribute format
        uint32_t enabled = 0;   // the attributes enabled now
        uint8_t streams[kVertexChannelCount] = {};
    };
    // Geometry buffer sets and skinning stores: nothing on the GPU.
    struct GlOwnedObject : DeviceGeometryBufferSet, DeviceSkinningStore {};
    struct GlTexture {
        uint32_t name = 0;
        uint32_t target = 0;
        uint32_t internalFormat = 0;
        int32_t format = 0;
        int32_t depth = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t mipCount = 0;
        bool owned = false;  // false for native textures handed in and surfaces' textures
    };
    struct GlGpuBuffer {
        uint32_t name = 0;
        uint32_t counter = 0;  // the hidden counter of counter and append buffers
        int32_t bytes = 0;
    };
    // Zero-filled before use: compared as bytes.
    struct FramebufferKey {
        SurfaceHandle colors[kMaxColorTargets];
        SurfaceHandle depth;
        int32_t colorCount;
        int32_t mip;
        int32_t face;
        int32_t slice;
    };
    struct CachedFramebuffer {
        FramebufferKey key;
        uint32_t name;
    };

    GlTexture* findTexture(TextureId texture);
    const GlTexture* findTexture(TextureId texture) const;
    GlTexture& textureSlot(TextureId texture);
    void releaseTexture(GlTexture& texture);
    // The surface's texture sampled under the surface record's texture id.
    void keepSurfaceTexture(const SurfaceRecord& record, uint32_t name, uint32_t target, int32_t mipCount);
    GlTexture* prepareTexture(TextureId texture, uint32_t target, int32_t format, int32_t width, int32_t height,
                              int32_t depth, int32_t mipCount, bool srgb);
    GlGpuBuffer* findGpuBuffer(BufferId buffer);
    void queryCapabilities();
    void createBackBuffer();
    void sizeBackBuffer();
    void describeBackBuffer();
    void fitBackBufferToWindow();
    void resizeBackBuffer(int32_t width, int32_t height);
    void applyViewportAndScissor();
    void prepareDraw();
    void bindVertexArray(uint32_t vertexArray);
    void writeBuiltinValues();
    // The built-in program parameters of the bound stages, from the block's matrices.
    void writeBuiltinProgramParameters(const Matrix4x4 values[kGlBuiltinMatrixCount]);
    // The bound programs' engine-filled blocks, from the draw values, then the instance arrays.
    void writeInstanceArrays();
    uint32_t framebufferFor(const FramebufferKey& key);
    void forgetFramebuffersOf(const GlSurface* surface);
    void bindComputeBuffersForDispatch();

    platform::GlContext* context_;
    uint32_t creationFlags_;
    int32_t backWidth_;
    int32_t backHeight_;
    uint32_t deviceFrame_ = 0;  // advanced with the frame counter
    uint32_t backFramebuffer_ = 0;  // 0 on a window
    uint32_t backColor_ = 0;
    uint32_t backDepth_ = 0;
    void* presentWindow_ = nullptr;  // headless: the window present shows the back buffer on
    DynamicArray<uint8_t> presentPixels_ = DynamicArray<uint8_t>(kMemDeviceObjects);
    uint32_t currentFramebuffer_ = 0;
    bool readBackBefore_ = false;
    uint32_t vertexArray_ = 0;  // procedural draws: no attributes
    uint32_t boundVertexArray_ = 0;
    uint32_t pipeline_ = 0;
    uint32_t builtinBuffer_ = 0;
    uint32_t counterBuffer_ = 0;
    DeviceProgram* stages_[kGlStageCount] = {};
    // The parameters setGpuPrograms bound with each stage (null when the stage
    // was bound without them); read by writeInstanceArrays.
    const GpuProgramParameters* stageParameters_[kGlStageCount] = {};
    PropertyTable* instanceArrays_ = nullptr;
    PropertyTable* drawProperties_ = nullptr;
    // The parameter stream setGpuPrograms packs for one stage at a time.
    DynamicArray<uint8_t> packedParameters_ = DynamicArray<uint8_t>(kMemDeviceObjects);

    DeviceStateCache<BlendDescriptor> blendStates_;
    DeviceStateCache<DepthDescriptor> depthStates_;
    DeviceStateCache<StencilDescriptor> stencilStates_;
    DeviceStateCache<RasterDescriptor> rasterStates_;
    BlendStateHandle blend_ = nullptr;
    DepthStateHandle depth_ = nullptr;
    StencilStateHandle stencil_ = nullptr;
    RasterStateHandle raster_ = nullptr;
    int32_t stencilReference_ = 0;
    bool srgbWrite_ = false;
    bool wireframe_ = false;
    bool invertCulling_ = false;
    bool scissorEnabled_ = false;
    int32_t viewport_[4] = {};
    int32_t scissor_[4] = {};

    SurfaceHandle activeColors_[kMaxColorTargets] = {};
    SurfaceHandle activeDepth_ = nullptr;
    int32_t activeColorCount_ = 0;
    int32_t targetHeight_ = 0;

    OwnedDeviceObjects<GlBuffer> buffers_;
    OwnedDeviceObjects<GlDeclaration> declarations_;
    OwnedDeviceObjects<GlOwnedObject> ownedObjects_;
    DynamicArray<GlTexture> textures_{kMemDeviceObjects};  // indexed by texture id
    DynamicArray<GlGpuBuffer> gpuBuffers_{kMemDeviceObjects};  // indexed by buffer id
    DynamicArray<CachedFramebuffer> framebuffers_{kMemDeviceObjects};
    // Parentheses: braces would take the label as the one element.
    DynamicArray<uint32_t> computePrograms_ = DynamicArray<uint32_t>(kMemDeviceObjects);
    DynamicArray<uint32_t> constantBuffers_ = DynamicArray<uint32_t>(kMemDeviceObjects);
    int32_t liveTextures_ = 0;
    int32_t liveSurfaces_ = 0;
    int32_t livePrograms_ = 0;
    int32_t liveGpuBuffers_ = 0;
    struct LinkedProgram {
        uint32_t name = 0;
        int32_t users = 0;
    };
    struct TextHash {
        size_t operator()(const StdString& text) const { return std::hash<std::string_view>()(text); }
    };
    // Keyed by the stage kind's four bytes followed by the text; a program's
    // name leads back to its key there (map keys stay where they are).
    std::unordered_map<StdString, LinkedProgram, TextHash> linkedPrograms_;
    std::unordered_map<uint32_t, const StdString*> linkedProgramKeys_;
    uint32_t activeKernel_ = 0;
};

}  // namespace engine
