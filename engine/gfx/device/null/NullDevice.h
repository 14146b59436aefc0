#pragma once
// The null back end, renderer kind 4: it accepts every call, keeps its state,
// releases what it is given and fires its callbacks, so graphics code runs
// headless. It counts the objects it hands out; destroying it while objects
// are alive reports each kind still held (and frees what it owns).
//
// Threads: the thread that uses the device.

#include <cstdint>

#include "gfx/device/DeviceStateCache.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/OwnedDeviceObjects.h"
#include "gfx/device/ProgramTypes.h"

namespace engine {

constexpr int32_t kNullRendererKind = 4;

// What a new null device writes into the capability record; tests may change it
// before creating the device. The preset starts as a capable desktop device.
struct NullDevicePreset {
    GpuCaps caps;
    int32_t deferredQualifier = 0;
    int32_t backBufferWidth = 640;
    int32_t backBufferHeight = 480;
    int32_t defaultFormat = 0;
    int32_t defaultHdrFormat = 2;
    // The tile size of sparse textures.
    int32_t sparseTileWidth = 128;
    int32_t sparseTileHeight = 128;
};
NullDevicePreset& nullDevicePreset();
// Back to the preset's starting values.
void resetNullDevicePreset();

// Counts of the objects a null device has handed out and not yet taken back.
struct NullDeviceCounts {
    int32_t buffers;
    int32_t textures;
    int32_t surfaces;
    int32_t programs;
    int32_t skinningStores;
    int32_t computePrograms;
    int32_t computeConstantBuffers;
    int32_t gpuBuffers;
};

// The back end's entries: a device of kind 4 allocated with kMemDeviceObjects,
// and a program object for any accepted type.
GraphicsDevice* createNullDevice(uint32_t flags);
DeviceProgram* createNullProgram(GraphicsDevice* device, int32_t programType, const void* code,
                                 ParameterBuilder* builder);

class NullDevice : public GraphicsDevice {
public:
    // A null device reports renderer kind 4; tests may let it pose as another
    // kind to exercise kind-dependent rules.
    explicit NullDevice(uint32_t flags, int32_t rendererKind = kNullRendererKind);
    ~NullDevice() override;

    uint32_t creationFlags() const { return creationFlags_; }
    NullDeviceCounts liveCounts() const;
    // updateBuffer calls so far.
    int32_t bufferUploadCount() const { return bufferUploads_; }
    // Marks a buffer of this device as discarded, until its next updateBuffer.
    static void loseBuffer(DeviceBuffer* buffer);
    // What the buffer holds (its capacity in bytes).
    const uint8_t* bufferBytes(const DeviceBuffer* buffer) const;
    const float* clearColor() const { return clearColor_; }
    // While set, new colour and depth surface objects are refused.
    void setRefuseSurfaces(bool refuse) { refuseSurfaces_ = refuse; }
    BlendStateHandle currentBlendState() const { return blend_; }
    // The last drawBufferRanges call (its first stream and first range) and the number of calls.
    struct BufferRangeDraw {
        DeviceBuffer* indexBuffer = nullptr;
        DeviceBuffer* vertexBuffer = nullptr;
        int32_t stride = 0;
        int32_t rangeCount = 0;
        DrawRange firstRange;
        uint32_t layoutChannels = 0;
        uint32_t passChannels = 0;
    };
    int32_t bufferRangeDrawCount() const { return bufferRangeDraws_; }
    const BufferRangeDraw& lastBufferRangeDraw() const { return lastBufferRangeDraw_; }
    void countProgram(int32_t delta) { livePrograms_ += delta; }

    // --- The table -------------------------------------------------------------
    void clear(uint32_t flags, const float color[4], float depth, int32_t stencil) override;
    BlendStateHandle createBlendState(const BlendDescriptor* description) override;
    DepthStateHandle createDepthState(const DepthDescriptor* description) override;
    StencilStateHandle createStencilState(const StencilDescriptor* description) override;
    RasterStateHandle createRasterState(const RasterDescriptor* description) override;
    void setBlendState(BlendStateHandle state) override { blend_ = state; }
    void setRasterState(RasterStateHandle state) override { raster_ = state; }
    void setDepthState(DepthStateHandle state) override { depth_ = state; }
    void setStencilState(StencilStateHandle state, int32_t reference) override;
    void setStencilReference(int32_t reference) override { stencilReference_ = reference; }
    void setSrgbWrite(bool enabled) override { srgbWrite_ = enabled; }
    bool getSrgbWrite() override { return srgbWrite_; }
    void setInvertCulling(bool invert) override { invertCulling_ = invert; }
    bool getInvertCulling() override { return invertCulling_; }
    void setViewport(const int32_t rect[4]) override;
    int32_t* getViewport(int32_t out[4]) override;
    void setScissorRect(const int32_t rect[4]) override;
    void disableScissor() override { scissorEnabled_ = false; }
    bool isScissorEnabled() override { return scissorEnabled_; }
    int32_t* getScissorRect(int32_t out[4]) override;
    // Keeps both eyes' rectangles, then sets the base's rectangle holding both.
    void setStereoScissorRects(const int32_t leftEye[4], const int32_t rightEye[4]) override;
    const int32_t* stereoScissorRect(int32_t eye) const { return stereoScissor_[eye == 1 ? 1 : 0]; }
    void setTextureBindings(int32_t, int32_t, const TextureBinding*) override {}
    void setTextureSampler(TextureId, int32_t, int32_t, int32_t, int32_t, float, bool, bool, int32_t) override {}
    void setGpuPrograms(const GpuProgramStages*, PropertyTable*, PropertyTable*) override {}
    bool isProgramStageActive(int32_t) override { return false; }
    void releaseProgramSet(DeviceProgram* program) override;
    DeviceGeometryBufferSet* createGeometryBufferSet() override;
    DeviceBuffer* createBuffer() override;
    void updateBuffer(DeviceBuffer* buffer, int32_t a, int32_t b, int32_t bytes, const void* data,
                      int32_t usage) override;
    void* mapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t bytes) override;
    void unmapBuffer(DeviceBuffer*, int32_t) override {}
    void destroyBuffer(DeviceBuffer* buffer) override;
    DeviceVertexDeclaration* createVertexDeclaration(const VertexLayout* layout) override;
    void drawBuffers(DeviceBuffer*, const DrawStreamBindings::Stream*, int32_t, const DrawRange*, int32_t,
                     DeviceVertexDeclaration*, const uint32_t*) override {}
    // Counts the call and keeps what it received; draws nothing.
    void drawBufferRanges(DeviceBuffer* indexBuffer, const DrawStreamBindings::Stream* streams, int32_t streamCount,
                          const DrawRange* ranges, int32_t rangeCount, uint32_t layoutChannels,
                          const uint32_t* passChannels) override;
    DeviceSkinningStore* createSkinningStore() override;
    void releaseSkinningStore(DeviceSkinningStore* store) override;
    void setSkinningMatrices(DeviceSkinningStore*, const Matrix4x4*, int32_t) override {}
    void skinOnGpu(const DrawStreamBindings*, intptr_t, DeviceSkinningStore*, DeviceBuffer*, int32_t, int32_t, int32_t,
                   int32_t) override {}
    SurfaceHandle* getActiveColorSurface(SurfaceHandle* out, int32_t index) override;
    SurfaceHandle* getActiveDepthSurface(SurfaceHandle* out) override;
    int32_t getActiveColorSurfaceCount() override { return activeColorCount_; }
    int32_t getSurfaceRecordSize(int32_t kind) override;
    bool createColorSurfaceObject(SurfaceRecord* record, int32_t format) override;
    bool createDepthSurfaceObject(SurfaceRecord* record, int32_t depthMode) override;
    void destroySurfaceObject(SurfaceRecord* record) override;
    void attachNativeTexture(TextureId texture, void*, int32_t) override { addTexture(texture); }
    void uploadTexture(TextureId texture, int32_t, const void*, int32_t, int32_t, int32_t, int32_t, int32_t,
                       uint32_t, int32_t, int32_t) override {
        addTexture(texture);
    }
    void uploadCubemap(TextureId texture, const void*, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                       int32_t) override {
        addTexture(texture);
    }
    void uploadVolumeTexture(TextureId texture, const void*, int32_t, int32_t, int32_t, int32_t, int32_t,
                             int32_t) override {
        addTexture(texture);
    }
    void uploadTextureArray(TextureId texture, const void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t, int32_t) override {
        addTexture(texture);
    }
    void uploadCubemapArray(TextureId texture, const void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t) override {
        addTexture(texture);
    }
    void deleteTexture(TextureId texture) override;
    void createSparseTexture(int32_t tileSize[2], TextureId texture, int32_t width, int32_t height, int32_t format,
                             int32_t mipCount, int32_t colorFlag) override;
    // A tile of an unknown texture, outside the mip chain or outside its own
    // level is reported and ignored.
    void uploadSparseTextureTile(TextureId texture, int32_t tileX, int32_t tileY, int32_t mip, const void* data,
                                 int32_t size, int32_t rowBytes) override;
    void beginFrame() override { insideFrame_ = true; }
    void endFrame() override { insideFrame_ = false; }
    bool readBackForScreenshot(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* rgba) override;
    // The rectangle filled with the last clear colour; formats 3 (RGB), 4 (RGBA), 5 (ARGB) and
    // 6 (ARGB floats) only.
    bool readPixels(const DeviceImage& destination, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                    int32_t destinationX, int32_t destinationY) override;
    int32_t getDefaultRenderTargetFormat() override { return defaultFormat_; }
    int32_t getDefaultHdrRenderTargetFormat() override { return defaultHdrFormat_; }
    ComputeKernelHandle createComputeProgram(const void* code, int32_t size) override;
    void releaseComputeProgram(ComputeKernelHandle* kernelState) override;
    void createComputeConstantBuffers(int32_t count, const int32_t* sizes,
                                      ComputeConstantBufferHandle* outHandles) override;
    void releaseComputeConstantBuffers(int32_t count, ComputeConstantBufferHandle* handles) override;
    void createGpuBuffer(BufferId buffer, int32_t count, int32_t stride, uint32_t typeFlags) override;
    void destroyGpuBuffer(BufferId buffer) override;
    void drawProcedural(int32_t, int32_t, int32_t) override {}
    void applyRenderTargetSetupToBackend(const RenderTargetSetup* setup) override;
    // Kept for tests: how often the depth was copied, and into what.
    void copyDepthToTarget(SurfaceHandle color, SurfaceHandle depth) override {
        ++depthCopies_;
        lastDepthCopy_[0] = color;
        lastDepthCopy_[1] = depth;
    }
    void setDepthPassState(float value, int32_t mode) override {
        depthPassValue_ = value;
        depthPassMode_ = mode;
    }
    int32_t depthCopyCount() const { return depthCopies_; }
    SurfaceHandle lastDepthCopyColor() const { return lastDepthCopy_[0]; }
    SurfaceHandle lastDepthCopyDepth() const { return lastDepthCopy_[1]; }
    float depthPassValue() const { return depthPassValue_; }
    int32_t depthPassMode() const { return depthPassMode_; }

private:
    struct NullBuffer;
    struct NullSkinningStore;
    struct NullOwnedObject : DeviceGeometryBufferSet, DeviceVertexDeclaration {};

    struct SparseTexture {
        TextureId texture;
        int32_t width;
        int32_t height;
        int32_t mipCount;
        int32_t tileWidth;
        int32_t tileHeight;
    };
    SparseTexture* findSparseTexture(TextureId texture);

    void addTexture(TextureId texture);
    template <typename T>
    static bool removeValue(DynamicArray<T>& values, T value);
    void reportLiveObjects();

    uint32_t creationFlags_;
    int32_t bufferRangeDraws_ = 0;
    BufferRangeDraw lastBufferRangeDraw_;
    int32_t defaultFormat_;
    int32_t defaultHdrFormat_;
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
    bool invertCulling_ = false;
    bool scissorEnabled_ = false;
    bool refuseSurfaces_ = false;
    int32_t viewport_[4] = {};
    int32_t stereoScissor_[2][4] = {};
    int32_t scissor_[4] = {};
    float clearColor_[4] = {};
    SurfaceHandle activeColors_[kMaxColorTargets] = {};
    SurfaceHandle activeDepth_ = nullptr;
    int32_t activeColorCount_ = 0;
    OwnedDeviceObjects<NullBuffer> buffers_;
    OwnedDeviceObjects<NullSkinningStore> skinningStores_;
    OwnedDeviceObjects<NullOwnedObject> ownedObjects_;  // geometry buffer sets and vertex declarations
    DynamicArray<TextureId> textures_ = DynamicArray<TextureId>(kMemDeviceObjects);
    DynamicArray<SparseTexture> sparseTextures_ = DynamicArray<SparseTexture>(kMemDeviceObjects);
    int32_t sparseTileWidth_ = 128;
    int32_t sparseTileHeight_ = 128;
    DynamicArray<ComputeKernelHandle> computePrograms_ = DynamicArray<ComputeKernelHandle>(kMemDeviceObjects);
    DynamicArray<ComputeConstantBufferHandle> constantBuffers_ = DynamicArray<ComputeConstantBufferHandle>(kMemDeviceObjects);
    DynamicArray<BufferId> gpuBuffers_ = DynamicArray<BufferId>(kMemDeviceObjects);
    intptr_t nextComputeHandle_ = 0;
    int32_t liveSurfaces_ = 0;
    int32_t livePrograms_ = 0;
    int32_t bufferUploads_ = 0;
    int32_t depthCopies_ = 0;
    SurfaceHandle lastDepthCopy_[2] = {};
    float depthPassValue_ = 0.0f;
    int32_t depthPassMode_ = 0;
};

}  // namespace engine
