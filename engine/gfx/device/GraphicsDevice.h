#pragma once
// The abstract graphics device: every draw, state change, buffer and texture
// operation of the engine runs through it. Back ends (one per graphics API, a
// renderer kind) derive from it; the base class keeps the state they share
// (transforms and their products, stereo matrices, statistics, render-target
// setup values, surface records, ids, owned objects, constant streams, pending
// job fences) and implements part of the table itself.
//
// Threads: a device belongs to the thread that uses it (the main thread, or the
// real device's render thread); code off that thread brackets its use with
// acquireThreadOwnership / releaseThreadOwnership. Texture and buffer ids may
// be allocated from any thread.
// Memory: devices are allocated with kMemDeviceObjects and destroyed with
// deletingDestructor(0) followed by a free with that label.

#include <atomic>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/HandleTable.h"
#include "core/threads/JobScheduler.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/FrameStatistics.h"
#include "gfx/device/GpuProgramStages.h"
#include "gfx/device/VertexLayoutDesc.h"
#include "gfx/device/geometry/DynamicBatch.h"
#include "gfx/device/geometry/GeometryJobs.h"
#include "gfx/device/geometry/ImmediateGeometry.h"
#include "math/Matrix4x4.h"
#include "objects/model/RefCountedData.h"

namespace engine {

// The texture upload queue's fence of one queued upload (gfx/textures/TextureUploadQueue.h).
struct UploadFence;

// An object the device notifies (on a reset, for instance). It lives in one of
// the device's two lists; kinds 1 and 2 receive the selective notification.
class DeviceOwnedObject {
public:
    virtual ~DeviceOwnedObject() = default;
    // The base does nothing: list heads are plain objects of this class.
    virtual void onDeviceNotification() {}

    DeviceOwnedObject* next = nullptr;
    DeviceOwnedObject* previous = nullptr;
    int32_t listIndex = 0;  // 0 or 1
    int32_t kind = 0;
};

// The kinds of stereo eye matrices, as stored.
enum StereoMatrixKind : int32_t {
    kStereoProjection = 0,  // converted for the GPU
    kStereoView = 1,
    kStereoViewProjection = 3,  // projection x view, computed
    kStereoExtraA = 4,
    kStereoExtraB = 5,
    kStereoExtraC = 16,
    kStereoExtraD = 17,
};

enum ClearFlags : uint32_t {
    kClearColor = 0x1,
    kClearDepth = 0x2,
    kClearStencil = 0x4,
    kClearAll = 0x7,
};

// The depth callers pass to clear: the far value.
constexpr float kClearDepthFar = 1.0f;

// Values of the projection-sign built-in, of the toggle built-in when set, and
// of the depth-row remap (clip depth -1..1 to the GPU's 0..1, or 1..0 reversed).
constexpr float kProjectionSignNormal = 1.0f;
constexpr float kProjectionSignInverted = -1.0f;
constexpr float kBuiltinToggleOn = 1.0f;
constexpr double kDepthScale = 0.5;
constexpr double kReversedDepthScale = -0.5;
constexpr double kDepthOffset = 0.5;

// A copy between texture regions.
struct TextureRegionCopy {
    TextureId source;
    int32_t sourceElement;
    int32_t sourceMip;
    int32_t sourceX;
    int32_t sourceY;
    int32_t width;
    int32_t height;
    TextureId destination;
    int32_t destinationElement;
    int32_t destinationMip;
    int32_t destinationX;
    int32_t destinationY;
    int32_t sourceDimension;
    int32_t destinationDimension;
};

class RefCountedData;
class GraphicsDevice;

// Caller-owned pixels the device writes into: rows rowBytes apart, row 0
// first in memory, in a texture format.
struct DeviceImage {
    void* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    int32_t format = 0;
};

// The static-batch index limit of the base device.
constexpr int32_t kStaticBatchIndexLimit = 64000;

// GraphicsDevice::stereoMode: both eyes drawn side by side into one target.
constexpr int32_t kStereoModeSingleTarget = 1;

// A unit of work that runTasks hands to a function on a device.
class DeviceTask {
public:
    virtual ~DeviceTask() = default;
    // Called after the task's function ran.
    virtual void afterRun() {}
    GraphicsDevice* device = nullptr;
};
using DeviceTaskFunction = void (*)(DeviceTask* task, void* userData);

// Converts a rectangle {x, y, width, height} between a top-left and a
// bottom-left origin in a target of `targetHeight` rows; the result's y and
// height are never negative.
void flipRectY(int32_t rect[4], int32_t targetHeight);

using DynamicGeometryBufferFactory = DynamicGeometryBuffer* (*)(GraphicsDevice* device, int32_t mode,
                                                               int32_t minimumVertexBytes, int32_t minimumIndexBytes);
// Installed once by the geometry library's start-up; null uninstalls.
void setDynamicGeometryBufferFactory(DynamicGeometryBufferFactory factory);
DynamicGeometryBufferFactory getDynamicGeometryBufferFactory();

class GraphicsDevice {
public:
    explicit GraphicsDevice(int32_t rendererKind);
    GraphicsDevice(const GraphicsDevice&) = delete;
    GraphicsDevice& operator=(const GraphicsDevice&) = delete;

    // --- The table of operations, in table order ---------------------------

    virtual ~GraphicsDevice();
    virtual void invalidateState() {}
    virtual void beginPluginEvent() {}
    virtual void endPluginEvent() {}
    virtual int32_t queryIntegerForScript(int32_t) { return 0; }
    virtual void setClampedLevelForScript(int32_t) {}
    virtual void clear(uint32_t flags, const float color[4], float depth, int32_t stencil) = 0;
    virtual void setInvertProjection(bool invert);
    virtual int32_t queryValueForScript() { return 0; }
    virtual BlendStateHandle createBlendState(const BlendDescriptor* description) = 0;
    virtual DepthStateHandle createDepthState(const DepthDescriptor* description) = 0;
    virtual StencilStateHandle createStencilState(const StencilDescriptor* description) = 0;
    virtual RasterStateHandle createRasterState(const RasterDescriptor* description) = 0;
    virtual void setBlendState(BlendStateHandle state) = 0;
    virtual void setRasterState(RasterStateHandle state) = 0;
    virtual void setDepthState(DepthStateHandle state) = 0;
    virtual void setStencilState(StencilStateHandle state, int32_t reference) = 0;
    virtual void setStencilReference(int32_t reference) = 0;
    virtual void setSrgbWrite(bool enabled) = 0;
    virtual bool getSrgbWrite() = 0;
    virtual void setInvertCulling(bool invert) = 0;
    // The flag setInvertCulling stored; the base never inverts.
    virtual bool getInvertCulling() { return false; }
    virtual void setMaskValue(int32_t) {}
    virtual void setRenderModeFlag(bool) {}
    virtual bool getRenderModeFlag() { return false; }
    // Drawing continues into the bound target without a clear first (a tiled
    // device keeps its contents); nothing on devices that always keep them.
    virtual void noteUnclearedTarget() {}
    virtual void setWorldMatrixWithMode(const Matrix4x4* matrix, uint32_t transformFlags);
    virtual void setWorldMatrix(const Matrix4x4* matrix);
    virtual void setViewMatrix(const Matrix4x4* matrix);
    virtual void setProjectionMatrix(const Matrix4x4* matrix);
    virtual void clearViewMatrix();
    virtual void setStereoEyeMatrix(int32_t eye, int32_t kind, const Matrix4x4* matrix);
    virtual void getStereoEyeMatrix(int32_t eye, int32_t kind, Matrix4x4* out);
    virtual void setStereoEyeViewport(int32_t eye, const int32_t rect[4]);
    virtual void setStereoActiveEyes(uint32_t) {}
    virtual void beginSingleEyePass() {}
    virtual void endSingleEyePass() {}
    virtual const Matrix4x4* getViewProjectionMatrix();
    virtual const Matrix4x4* getWorldMatrix() { return &world_; }
    virtual const Matrix4x4* getViewMatrix() { return viewMatrix(); }
    virtual const Matrix4x4* getProjectionMatrix() { return &projection_; }
    virtual const Matrix4x4* getGpuProjectionMatrix() { return gpuProjectionMatrix(); }
    virtual void convertProjectionForGpu(Matrix4x4* matrix, bool textureOriginTop, bool invert);
    virtual void setMirroredWorld(bool) {}
    virtual void setViewport(const int32_t rect[4]) = 0;
    virtual int32_t* getViewport(int32_t out[4]) = 0;
    virtual void setScissorRect(const int32_t rect[4]) = 0;
    virtual void disableScissor() = 0;
    virtual bool isScissorEnabled() = 0;
    virtual int32_t* getScissorRect(int32_t out[4]) = 0;
    virtual void setTextureBindings(int32_t stage, int32_t count, const TextureBinding* bindings) = 0;
    virtual void setTextureSampler(TextureId texture, int32_t dimension, int32_t filterMode, int32_t wrapMode,
                                   int32_t anisotropy, float mipBias, bool hasMipChain, bool srgbRead,
                                   int32_t notPowerOfTwo) = 0;
    // The base forwards to setPropertyOverrides.
    virtual void setDrawProperties(PropertyTable* properties);
    virtual void setPropertyOverrides(PropertyTable*) {}
    // The base creates the program of the real device's renderer kind.
    virtual DeviceProgram* compileGpuProgram(int32_t programType, const void* code, ParameterBuilder* builder);
    virtual void setGpuPrograms(const GpuProgramStages* stages, PropertyTable* passProperties,
                                PropertyTable* contextProperties) = 0;
    virtual bool isProgramStageActive(int32_t stage) = 0;
    virtual void releaseGpuProgram(GpuProgram*) {}
    virtual void releaseProgramSet(DeviceProgram* program) = 0;
    virtual void registerConstantBuffer(int32_t /*nameId*/, int32_t /*size*/, int32_t) {}
    virtual DeviceGeometryBufferSet* createGeometryBufferSet() = 0;
    virtual DeviceBuffer* createBuffer() = 0;
    virtual void updateBuffer(DeviceBuffer* buffer, int32_t a, int32_t b, int32_t bytes, const void* data,
                              int32_t usage) = 0;
    virtual void* mapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t bytes) = 0;
    virtual void unmapBuffer(DeviceBuffer* buffer, int32_t bytesWritten) = 0;
    virtual void destroyBuffer(DeviceBuffer* buffer) = 0;
    virtual DeviceVertexDeclaration* createVertexDeclaration(const VertexLayout* layout) = 0;
    // Draws the ranges from the streams (and the 16-bit index buffer when
    // given) with the declaration, reading the channels of the mask.
    virtual void drawBuffers(DeviceBuffer* indexBuffer, const DrawStreamBindings::Stream* streams,
                             int32_t streamCount, const DrawRange* ranges, int32_t rangeCount,
                             DeviceVertexDeclaration* declaration, const uint32_t* channelMask) = 0;
    // Draws the ranges from prepared buffers: stream 0 holds the channels of
    // layoutChannels interleaved in channel order (position and normal three
    // floats, colour four bytes, each texture coordinate two floats, tangent
    // four floats) at the stream's stride; the second buffer, when given,
    // holds 16-bit indices. The base makes one declaration per channel set
    // and draws through drawBuffers.
    virtual void drawBufferRanges(DeviceBuffer* indexBuffer, const DrawStreamBindings::Stream* streams,
                                  int32_t streamCount, const DrawRange* ranges, int32_t rangeCount,
                                  uint32_t layoutChannels, const uint32_t* passChannels);
    // Optional device features by number; the base has none. Features 4 and 5:
    // strip submeshes draw from their triangle-list form, quad submeshes as quads.
    virtual bool queryFeature(int32_t) { return false; }
    // Capability 135: whether the weighted node graph may run its render-time
    // phase on this device; no back end answers it yet.
    virtual bool allowsGraphRenderPhase() { return false; }
    // Maps each request's buffers into its target and runs the function on
    // the target in a job with the slot's fence.
    virtual void scheduleBufferWriteJob(JobFunction function, const BufferWriteRequest* requests, int32_t count);
    // Begins one dynamic-geometry chunk for all of the list's chunks (vertex
    // unit the strides' least common multiple, each chunk aligned to its own
    // stride), points each at its part and runs function(list, i) for each
    // chunk, then completion(list), with the fence of the list's slot. The
    // caller takes the slot's handle with allocateGeometryJobHandle first.
    virtual void scheduleGeometryJob(JobForEachFunction function, JobCompletionFunction completion,
                                     GeometryJobChunkList* chunkList, uint32_t count, int32_t mode,
                                     GeometryChunk* chunk);
    // Waits for the job and unmaps or commits its memory; nothing for a handle
    // already finished.
    virtual void finishGeometryJob(GeometryJobHandle handle);
    virtual void finishGeometryJobs();
    virtual void flush() {}
    virtual void prepareForPassApply() {}
    // Takes a reference to the geometry just uploaded from; the device releases
    // it (with the label) once it no longer reads the data. The base releases it at once.
    virtual void finishBufferUpload(RefCountedData* data, MemoryLabel label);
    virtual void textureUpdateStep(intptr_t) {}
    virtual void setPassTargets(PassTargetState*) {}
    virtual DeviceSkinningStore* createSkinningStore() = 0;
    virtual void releaseSkinningStore(DeviceSkinningStore* store) = 0;
    virtual void setSkinningMatrices(DeviceSkinningStore* store, const Matrix4x4* bones, int32_t boneCount) = 0;
    virtual void skinOnGpu(const DrawStreamBindings* streams, intptr_t value, DeviceSkinningStore* store,
                           DeviceBuffer* destination, int32_t vertexCount, int32_t influencesPerVertex, int32_t a,
                           int32_t b) = 0;
    virtual SurfaceHandle* createColorRenderSurface(SurfaceHandle* out, TextureId texture, int32_t width,
                                                    int32_t height, int32_t samples, int32_t volumeDepth,
                                                    int32_t dimension, int32_t format, uint32_t flags);
    virtual SurfaceHandle* createDepthRenderSurface(SurfaceHandle* out, TextureId texture, int32_t width,
                                                    int32_t height, int32_t samples, int32_t dimension,
                                                    int32_t depthMode, uint32_t flags);
    virtual void destroyRenderSurface(SurfaceHandle* surface);
    virtual void resolveMultisampleSurface(SurfaceHandle, SurfaceHandle) {}
    virtual void bindSurfacesForPass(SurfaceHandle, SurfaceHandle) {}
    virtual void discardSurfaceContents(SurfaceHandle*) {}
    // The surface's current contents are still needed by what draws next.
    virtual void keepSurfaceContents(SurfaceHandle*) {}
    virtual void restorePassTargets() {}
    virtual void ignoreSurfaceContents(SurfaceHandle) {}
    virtual SurfaceHandle* getActiveColorSurface(SurfaceHandle* out, int32_t index) = 0;
    virtual SurfaceHandle* getActiveDepthSurface(SurfaceHandle* out) = 0;
    virtual int32_t getActiveColorSurfaceCount() = 0;
    virtual int32_t getActiveTargetWidth();
    virtual int32_t getActiveTargetHeight();
    virtual SurfaceHandle* getBackBufferColorSurface(SurfaceHandle* out);
    virtual SurfaceHandle* getBackBufferDepthSurface(SurfaceHandle* out);
    virtual int32_t getSurfaceRecordSize(int32_t kind) = 0;
    virtual SurfaceRecord* allocateSurfaceRecord(int32_t kind);
    virtual void freeSurfaceRecord(SurfaceRecord* record);
    virtual bool createColorSurfaceObject(SurfaceRecord* record, int32_t format) = 0;
    virtual bool createDepthSurfaceObject(SurfaceRecord* record, int32_t depthMode) = 0;
    virtual void destroySurfaceObject(SurfaceRecord* record) = 0;
    virtual void copySurfaceRecord(SurfaceRecord* destination, const SurfaceRecord* source);
    virtual void replaceSurfaceObject(SurfaceRecord*, int32_t) {}
    virtual bool isRenderTextureSupported(int32_t width, int32_t height, int32_t format, int32_t depthMode);
    virtual void adjustSurfaceFlags(SurfaceHandle, int32_t, int32_t) {}
    virtual int32_t* createTextureId(int32_t* out);
    virtual void freeTextureId(TextureId) {}
    virtual void attachNativeTexture(TextureId texture, void* nativeTexture, int32_t dimension) = 0;
    virtual void releaseTextureUpload(TextureId) {}
    virtual void uploadTexture(TextureId texture, int32_t dimension, const void* data, int32_t dataSize,
                               int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags,
                               int32_t usageMode, int32_t colorSpace) = 0;
    virtual void uploadCubemap(TextureId texture, const void* data, int32_t dataSize, int32_t faceBytes,
                               int32_t width, int32_t format, int32_t mipCount, uint32_t flags, int32_t srgb) = 0;
    virtual void uploadVolumeTexture(TextureId texture, const void* data, int32_t dataSize, int32_t width,
                                     int32_t height, int32_t depth, int32_t format, int32_t mipCount) = 0;
    virtual void deleteTexture(TextureId texture) = 0;
    virtual void uploadTextureArray(TextureId, const void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                    int32_t, int32_t) {}
    virtual void uploadCubemapArray(TextureId, const void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                    int32_t) {}
    virtual void generateSurfaceMips(SurfaceHandle) {}
    virtual void copyTextureRegion(const TextureRegionCopy&) {}
    virtual void copyTextureLevel(TextureId, int32_t, int32_t, TextureId, int32_t, int32_t, int32_t, int32_t) {}
    virtual void copyTexture(TextureId, TextureId) {}
    // A texture whose memory is committed tile by tile: the device writes its
    // tile size in texels. The base makes nothing and answers 1 x 1.
    virtual void createSparseTexture(int32_t tileSize[2], TextureId texture, int32_t width, int32_t height,
                                     int32_t format, int32_t mipCount, int32_t colorFlag);
    // One tile of one level from `size` bytes, rows `rowBytes` apart; null data
    // releases the tile's memory. A tile outside its level is refused.
    virtual void uploadSparseTextureTile(TextureId, int32_t, int32_t, int32_t, const void*, int32_t, int32_t) {}
    virtual int32_t getDeviceStatus() { return 0; }
    virtual void onJobFencesCleared() {}
    // The most indices one static-batch run may draw.
    virtual int32_t staticBatchIndexLimit() { return kStaticBatchIndexLimit; }
    // The last release of shared mesh, texture or culling data frees it with
    // its own memory label.
    virtual void releaseMeshData(RefCountedData* data);
    virtual void releaseTextureData(RefCountedData* data);
    virtual void releaseCullingData(RefCountedData* data);
    // The stereo-display module's answer to (a, b); null without the module.
    virtual void* queryStereoService(int32_t a, int32_t b);
    // Waits for `fence` when it is set, then for each task: the task's device
    // becomes this one, `function(task, userData)` runs, then the task's afterRun.
    virtual void runTasks(int32_t count, DeviceTaskFunction function, DeviceTask* const* tasks, void* userData,
                          JobFence* fence);
    virtual void beginFrame() = 0;
    virtual void endFrame() = 0;
    virtual void attachWindow(void*) {}
    // The display's size after a screen-mode change. A device whose back
    // buffer is its own gives it the new size (its surfaces, their records and
    // a viewport that covered all of it); one that draws into a window, or has
    // no pixels, keeps what it has. False, reported, when the device cannot
    // draw a back buffer of that size; it keeps the one it has.
    virtual bool setBackBufferSize(int32_t /*width*/, int32_t /*height*/) { return true; }
    virtual void onFrameAdvanced(int32_t) {}
    // The frame counter moved on (n: what the advance returned): the geometry
    // jobs finish, the dynamic geometry is taken from the start again (without
    // this its chunks grow by a frame's worth every frame), then
    // onFrameAdvanced(n).
    void advanceFrame(int32_t n);
    virtual bool isValidState() { return true; }
    virtual bool handleInvalidState() { return true; }
    virtual int32_t queryStateForScript() { return 0; }
    virtual void finishRendering() {}
    virtual void generatedMaterialStep() {}
    virtual void processGeneratedMaterialCommand(intptr_t) {}
    virtual void acquireThreadOwnership() {}
    virtual void releaseThreadOwnership() {}
    // Immediate geometry (gfx/device/geometry/ImmediateGeometry.h); the base
    // writes it into the dynamic geometry buffer.
    virtual void immediateVertex(float x, float y, float z);
    virtual void immediateNormal(float x, float y, float z);
    virtual void immediateColor(float r, float g, float b, float a);
    // All four units.
    virtual void immediateTexCoord(float u, float v, float w);
    // Units 0 to 3; others are ignored.
    virtual void immediateMultiTexCoord(int32_t unit, float u, float v, float w);
    virtual void immediateBegin(int32_t kind, const uint32_t* channelMask);
    virtual void immediateEnd();
    virtual bool canUsePassStateCache() { return false; }
    // The state recorded by the last pass application, keyed by the table it
    // read; the caller takes the reference.
    virtual bool findCachedPassState(RecordedPassState** /*stateOut*/, const PropertyTable* /*key*/) { return false; }
    // RGBA, 4 bytes per pixel, rows from the bottom of the rectangle up.
    virtual bool readBackForScreenshot(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* rgba) = 0;
    // The rectangle at (sourceX, sourceY) of the active colour target copied
    // into the image at (destinationX, destinationY); the caller has clipped
    // the rectangle to the image. False when the back end cannot read it.
    virtual bool readPixels(const DeviceImage& destination, int32_t sourceX, int32_t sourceY, int32_t width,
                            int32_t height, int32_t destinationX, int32_t destinationY);
    virtual bool copyTargetToTexture(TextureId, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return false; }
    virtual void copyRenderSurfaceRegion(SurfaceHandle, SurfaceHandle, int32_t, int32_t, int32_t, int32_t) {}
    // The whole of one colour surface into another of the same size and
    // format, texel for texel, without drawing: the result a copy shader
    // drawing over the destination would leave. False (nothing done) when the
    // back end cannot, for these two surfaces; the caller then draws the copy.
    virtual bool copySurfaceContents(SurfaceHandle /*source*/, SurfaceHandle /*destination*/) { return false; }
    virtual void runStatusFrameStep() {}
    virtual void setDepthBoundsValues(float, float) {}
    virtual void setTextureDebugName(TextureId, const char*) {}
    virtual void setRenderSurfaceName(SurfaceHandle, const char*) {}
    virtual void setBufferDebugName(DeviceBuffer*, const char*) {}
    virtual void setProgramDebugName(DeviceProgram*, const char*) {}
    virtual void setBatchDrawMode(bool) {}
    virtual int32_t getDefaultRenderTargetFormat() = 0;
    virtual int32_t getDefaultHdrRenderTargetFormat() = 0;
    virtual intptr_t getPluginDeviceHandle() { return 0; }
    virtual void* getNativeTexturePointer(TextureId) { return nullptr; }
    // A value a script hands the device for one of its textures, with a
    // kind; the device's answer. Devices that keep no such values answer 0.
    virtual int32_t setTextureValueForScript(TextureId, int32_t, int32_t) { return 0; }
    virtual intptr_t getNativeColorSurfacePointer(SurfaceHandle) { return 0; }
    virtual intptr_t getNativeDepthSurfacePointer(SurfaceHandle) { return 0; }
    virtual intptr_t getNativeBufferPointer(BufferId) { return 0; }
    // The back end's own handle of a buffer that holds a mesh's vertices or indices; 0 when it has none.
    virtual intptr_t getNativeDeviceBufferPointer(const DeviceBuffer*) { return 0; }
    virtual int32_t queryIntegerByKeyForScript(int32_t) { return 0; }
    virtual int32_t queryIntegerForScriptAlt(int32_t) { return 0; }
    virtual int32_t queryIntegerPairForScript(int32_t, int32_t) { return 0; }
    virtual int32_t* allocateBufferId(int32_t* out);
    virtual void releaseBufferId(BufferId) {}
    virtual void setBufferData(BufferId, const void*, int32_t) {}
    virtual void getBufferData(BufferId, void*, int32_t) {}
    virtual void setBufferCounter(BufferId, int32_t) {}
    virtual void copyBufferCounter(BufferId, BufferId, int32_t) {}
    virtual void setRandomWriteTexture(int32_t, TextureId) {}
    virtual void setRandomWriteBuffer(int32_t, BufferId) {}
    virtual int32_t queryCounterForScript() { return 0; }
    virtual bool requiresExtraPassSetup() { return false; }
    virtual ComputeKernelHandle createComputeProgram(const void*, int32_t) { return 0; }
    // kernelState points at the kernel state, whose first field is the kernel handle.
    virtual void releaseComputeProgram(ComputeKernelHandle*) {}
    // Fills the kernel's device parameters from its description and the variant's constant buffers.
    virtual void setupComputeKernelParameters(ComputeKernelHandle, const ComputeKernelDescription*,
                                              const DynamicArray<ComputeConstantBuffer>*, ComputeParameterList*,
                                              int32_t) {}
    virtual void createComputeConstantBuffers(int32_t count, const int32_t* sizes,
                                              ComputeConstantBufferHandle* outHandles);
    virtual void releaseComputeConstantBuffers(int32_t, ComputeConstantBufferHandle*) {}
    virtual void createGpuBuffer(BufferId, int32_t, int32_t, uint32_t) {}
    virtual void destroyGpuBuffer(BufferId) {}
    virtual void setComputeConstant(ComputeKernelHandle, const ComputeDeviceParameter*, int32_t, const void*) {}
    virtual void updateComputeConstantBuffers(const ComputeConstantUpload&) {}
    virtual void bindComputeResources(const ComputeResourceBindings&) {}
    virtual void setComputeKernel(ComputeKernelHandle) {}
    virtual void dispatchComputeIndirect(ComputeKernelHandle, BufferId, int32_t) {}
    virtual void dispatchCompute(ComputeKernelHandle, int32_t, int32_t, int32_t) {}
    virtual void drawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) = 0;
    virtual void drawProceduralIndirect(int32_t, BufferId, int32_t) {}
    virtual void setPresentEye(int32_t) {}
    virtual void setStereoRenderingMode(int32_t mode) { stereoMode_ = mode; }
    // Bracket work that a stereo device runs for both eyes at once (StereoScopeGuard);
    // a device without stereo does nothing.
    virtual void enterStereoScope() {}
    virtual void leaveStereoScope() {}
    virtual int32_t getProbeRenderValue() { return 0; }
    virtual void setActiveDisplay(int32_t) {}
    // The quality level's upload time slice (ms) and buffer size (MB), kept for the per-frame upload step.
    virtual void setAsyncUploadLimits(int32_t timeSliceMs, int32_t bufferSizeMB, int32_t) {
        uploadTimeSlice_ = timeSliceMs;
        uploadBufferSize_ = bufferSizeMB;
    }
    // One step of the texture upload queue with this device (nothing before the queue exists).
    void processTextureUploads(int32_t timeSliceMs, int32_t bufferSizeMB, TextureId awaitedTextureId);
    // The per-frame step with the kept limits.
    void processTextureUploads() { processTextureUploads(uploadTimeSlice_, uploadBufferSize_, 0); }
    virtual void updateStreamedTexture(TextureId, int32_t, int32_t, const void*) {}
    // Completes the queued upload that the fence names before it returns: the
    // texture upload queue is stepped (2 ms slices, the texture awaited) and its
    // current read waited for until the fence has passed. Without a queue,
    // nothing.
    virtual void waitForTextureUpload(TextureId texture, const UploadFence& fence, int32_t textureLimit);
    virtual bool hasUnflushedWork() { return false; }
    virtual bool presentsAfterRendering() { return false; }
    virtual void executeRenderJob(RenderJobNode*, JobCallback, void*, void*, void*) {}
    // Records `count` states with the callback, in parallel where the device
    // can; the base runs them in order on the calling thread. Returns once all
    // have run.
    virtual void executeRenderJobs(int32_t count, JobCallback callback, void* const* states) {
        for (int32_t i = 0; i < count; ++i) callback(states[i]);
    }
    // A render pass object the device may still read: it drops one reference
    // once its queued work is done. Back ends that finish work in order (the
    // null and OpenGL devices) drop it at once.
    virtual void releasePassObject(RefCountedData* object, MemoryLabel label) { object->release(label); }
    // On while the faces of a cube map are rendered, off afterwards; the
    // base keeps it in the cube-rendering state that projections read.
    virtual void setRenderingCubeFaces(bool rendering) { setCubeRendering(rendering); }
    // Whether colour written to the targets is linear (no conversion on output).
    virtual void setLinearColorOutput(bool linear) { linearColorOutput_ = linear; }
    virtual bool getLinearColorOutput() { return linearColorOutput_; }
    // Through the factory the geometry library installs: a pool of the given
    // mode (1, 2 or 4) and minimum chunk sizes; null without a factory.
    virtual DynamicGeometryBuffer* createDynamicGeometryBuffer();
    // The device's pool, made at the first call (under the process-wide mutex
    // of device sub-objects; read without it afterwards).
    DynamicGeometryBuffer* getDynamicGeometryBuffer();
    void destroyDynamicGeometryBuffer();
    virtual void applyRenderTargetSetupToBackend(const RenderTargetSetup* setup) = 0;
    virtual void setGpuProgramsPacked(const GpuProgramStages*, const void*, int32_t) {}
    // Presenting a display: the base finishes the geometry jobs first.
    virtual void present();
    virtual void resetOutputBinding(int32_t) {}
    virtual void setDisplayTarget(void*) {}
    virtual void onSceneActivated() {}
    // Single-target stereo: one scissor rectangle (x, y, width, height) per
    // eye, the eyes drawing side by side into one target. The base, and a
    // back end that cannot clip each eye on its own, sets the smallest
    // rectangle holding both: it clips nothing either eye draws.
    virtual void setStereoScissorRects(const int32_t leftEye[4], const int32_t rightEye[4]);
    // Copies the depth buffer of the bound target into the depth surface (and
    // stencil) of another target whose colour surface is `color` (may be null).
    virtual void copyDepthToTarget(SurfaceHandle color, SurfaceHandle depth) { (void)color, (void)depth; }
    // (1, 0) before and (0, 0) after caster passes are drawn into a depth
    // target, on devices whose caps ask for it; nothing elsewhere.
    virtual void setDepthPassState(float value, int32_t mode) { (void)value, (void)mode; }

    // --- Base operations ------------------------------------------------------

    // A cube (kind 0, six quads) or a closed polyhedron of 36 triangles (kind 1)
    // of half extent `size` around the point, as immediate geometry; other
    // kinds are reported and draw nothing.
    void drawImmediateShape(float x, float y, float z, float size, int32_t kind);

    // Dynamic batches (gfx/device/geometry/DynamicBatch.h). Begin takes one
    // chunk for maxVertices and maxIndices (quads: maxIndices / 4 x 6 triangle
    // indices) and fails without room; a chunk past the limits is reported and
    // left out (false); end draws with the identity world matrix and returns
    // the primitives of the indices given (0 when no batch was begun).
    bool beginDynamicBatch(uint32_t requestedMask, uint32_t presentMask, uint32_t vertexStride,
                           DeviceVertexDeclaration* declaration, uint32_t maxVertices, uint32_t maxIndices,
                           int32_t kind);
    bool addDynamicBatchChunk(uint32_t vertexCount, const uint8_t* source, uint32_t firstVertex, uint32_t copyFlags,
                              const uint16_t* indices, uint32_t indexCount, const Matrix4x4* transform);
    int32_t endDynamicBatch(uint32_t worldFlags);
    bool dynamicBatchStarted() const { return dynamicBatch_.started; }

    // A geometry job's handle; 0 when the table is full (reported).
    GeometryJobHandle allocateGeometryJobHandle();

    // Runs the destructor; flag bit 0 also frees the memory with kMemDeviceObjects.
    void deletingDestructor(uint32_t flags);

    int32_t rendererKind() const { return rendererKind_; }
    // A stable integer that keys the reflection probes' pooled capture targets:
    // targets made for one device kind are not shared with another.
    int32_t getRenderTargetKey() const { return rendererKind_; }
    bool insideFrame() const { return insideFrame_; }

    // view x world, recomputed only after the world or the view changed.
    const Matrix4x4* getWorldViewMatrix() {
        if (dirty_.world | dirty_.view) {
            multiplyMatrix4x4(*viewMatrix(), world_, worldView_);
            dirty_.world = 0;
            dirty_.view = 0;
        }
        return &worldView_;
    }

    BuiltinValueBlock& builtinValues() { return builtins_; }
    const BuiltinValueBlock& builtinValues() const { return builtins_; }
    bool invertProjection() const { return invertProjection_; }
    // Bit 0 world changed, bit 1 view changed, bit 2 projection changed.
    uint32_t transformDirtyBits() const {
        return uint32_t(dirty_.world) | uint32_t(dirty_.view) << 1 | uint32_t(dirty_.projection) << 2;
    }

    FrameStatistics& statistics() { return statistics_; }
    // The stereo rendering mode last set (0 none, 1 both eyes into one target).
    int32_t stereoMode() const { return stereoMode_; }
    // The back buffer's depth mode (0 none, 1 16-bit, 2 24-bit with stencil).
    int32_t backBufferDepthMode() const { return backBufferDepthMode_; }
    void setBackBufferDepthMode(int32_t mode) { backBufferDepthMode_ = mode; }
    void beginStatisticsTiming();
    void endStatisticsTiming();
    void resetStatistics() { statistics_.resetCounters(); }
    void saveStatistics() { savedStatistics_.counters = statistics_.counters; }
    void restoreStatistics() { statistics_.counters = savedStatistics_.counters; }
    void countStatisticsEvent();

    // Records the mip level, cube face and slice, then hands the setup to the back end.
    void applyRenderTargetSetup(const RenderTargetSetup* setup);
    int32_t recordedMipLevel() const { return targetMipLevel_; }
    int32_t recordedCubeFace() const { return targetCubeFace_; }
    int32_t recordedSlice() const { return targetSlice_; }

    SurfaceRecord* cloneSurface(const SurfaceRecord* source);
    SurfaceRecord* aliasSurface(TextureId texture, const SurfaceRecord* source);
    // Copies the two records into the back-buffer records and marks both built-in.
    void setBackBufferSurfaces(const SurfaceRecord* color, const SurfaceRecord* depth);

    void setBuiltinToggle(int32_t value);
    void setTwoStateValues(int32_t a, int32_t b);
    int32_t twoStateValueA() const { return stateValueA_; }
    int32_t twoStateValueB() const { return stateValueB_; }
    // The per-draw state the shadow casters set from their type byte; -1 unset.
    void setTargetStateValue(int32_t value) { targetStateValue_ = value; }
    int32_t targetStateValue() const { return targetStateValue_; }
    // Set while cube-map faces are drawn.
    void setCubeRendering(bool value) { cubeRendering_ = value; }
    bool cubeRendering() const { return cubeRendering_; }
    void setReservedStencilBits(int32_t bits) { reservedStencilBits_ = bits; }
    int32_t reservedStencilBits() const { return reservedStencilBits_; }
    void setScriptVisibleValue(int32_t value) { scriptVisibleValue_ = value; }
    // Clears the script-visible byte, sets its value to -1 and gives the
    // immediate geometry its default vertex again.
    void resetTargetState();
    const ImmediateVertex& currentImmediateVertex() const { return immediate_.current; }
    ImmediateVertex& currentImmediateVertex() { return immediate_.current; }
    const ImmediateGeometry& immediateGeometry() const { return immediate_; }
    void setStereoActive(bool active) { stereoActive_ = active; }
    bool stereoActive() const { return stereoActive_; }
    // Both eyes' matrices of every kind as stored (projections already
    // converted for the GPU) and their viewports: render jobs on devices of
    // their own draw with the eyes of the device that started them.
    struct StereoEyeState {
        Matrix4x4 matrices[7][2];
        int32_t viewports[2][4];
    };
    void captureStereoEyes(StereoEyeState& out) const;
    // Stores them as they are and makes stereo active.
    void restoreStereoEyes(const StereoEyeState& state);
    // The eye being rendered while stereo is active (0 left, 1 right, 2 none).
    int32_t currentStereoEye() const { return currentStereoEye_; }
    void setCurrentStereoEye(int32_t eye) { currentStereoEye_ = eye; }
    const int32_t* stereoEyeViewport(int32_t eye) const { return stereoViewports_[eye == 1 ? 1 : 0]; }
    // Set while the overlay GUI draws over both eyes of one target: the GUI
    // then covers the stored full-target rectangle {x, y, width, height}
    // (kept by whoever sizes the stereo target) instead of a camera's rectangle.
    void setGuiInStereo(bool on) { guiInStereo_ = on; }
    bool guiInStereo() const { return guiInStereo_; }
    void setGuiStereoRect(const float rect[4]) {
        for (int32_t i = 0; i < 4; ++i) guiStereoRect_[i] = rect[i];
    }
    const float* guiStereoRect() const { return guiStereoRect_; }

    // Owned objects: moveOwnedObject links the object at the front of the list its
    // listIndex names (unlinking it first); unlinkOwnedObject accepts null.
    void moveOwnedObject(DeviceOwnedObject* object);
    static void unlinkOwnedObject(DeviceOwnedObject* object);
    void notifyOwnedObjects();
    void notifyAllOwnedObjects();

    // The constant vertex stream of kind 0 or 1 holding at least max(count, 1)
    // elements of 8 bytes (kind 0 {0xFFFFFFFF, 0}, kind 1 two colour words).
    ConstantVertexStream getConstantVertexStream(int32_t kind, int32_t count);

    // Adds a job to the device's pending fences. The returned fence stays valid
    // until the next scheduleDeviceJob or waitForDeviceJobs.
    JobFence* scheduleDeviceJob(JobFunction function, void* userData, JobFence dependency);
    // Waits for every pending fence, frees the list and, when the application
    // settings' device flag is on, calls onJobFencesCleared.
    void waitForDeviceJobs();

    // The programs the pass applied last on the calling thread bound
    // (ShaderPass::apply notes them); draws inside the pass, such as
    // instanced ones, read what the programs declare from them on the thread
    // that applied it. Kept per thread: render jobs apply passes on several
    // threads at once. Valid while those programs live.
    const GpuProgramStages& appliedPrograms() const { return appliedProgramsOfThisThread(); }
    void noteAppliedPrograms(const GpuProgramStages& programs) { appliedProgramsOfThisThread() = programs; }

    // Hands the shareable state of another device over to this one.
    void copyStateFrom(const GraphicsDevice& other);

    // The base of entries a back end must provide: reports and does nothing.
    void unsupportedOperation(const char* operation);

    // The plug-in bracket: beginPluginEvent, the function, endPluginEvent.
    void runPluginCallback(void (*function)(void*), void* userData);

    // Destroys the constant streams and the geometry pool; back ends call it
    // before they release their own resources.
    void releaseBaseResources();

protected:
    Matrix4x4* gpuProjectionMatrix() { return reinterpret_cast<Matrix4x4*>(builtins_.matrices[kBuiltinMatrixProjection]); }
    Matrix4x4* viewMatrix() { return reinterpret_cast<Matrix4x4*>(builtins_.matrices[kBuiltinMatrixView]); }
    Matrix4x4* inverseViewMatrix() { return reinterpret_cast<Matrix4x4*>(builtins_.matrices[kBuiltinMatrixInverseView]); }
    Matrix4x4* viewProjectionMatrix() {
        return reinterpret_cast<Matrix4x4*>(builtins_.matrices[kBuiltinMatrixViewProjection]);
    }
    Matrix4x4& stereoMatrix(int32_t eye, int32_t storageIndex) { return stereoMatrices_[storageIndex][eye]; }

    bool insideFrame_ = false;
    bool linearColorOutput_ = false;

private:
    static int32_t stereoStorageIndex(int32_t kind);
    GeometryJobSlot& geometryJobSlot(uint32_t index);
    void finishGeometryJobSlot(GeometryJobSlot& slot);
    void recomputeViewProjection();

    // Matrices are 16-byte aligned: the per-draw world and world-view updates are
    // vector stores and loads, which must not straddle cache lines.
    BuiltinValueBlock builtins_;
    alignas(16) Matrix4x4 world_;
    alignas(16) Matrix4x4 projection_;
    alignas(16) Matrix4x4 worldView_;
    // The last view set and its inverse: a camera sets the same view several
    // times in one render, and setting it again copies the inverse.
    alignas(16) Matrix4x4 lastView_;
    alignas(16) Matrix4x4 lastInverseView_;
    bool lastViewKept_ = false;
    // The dirty bits as one byte each: setting one is a plain store, so per-draw
    // world changes form no chain of read-modify-writes through memory.
    struct DirtyFlags {
        uint8_t world = 0;
        uint8_t view = 0;
        uint8_t projection = 0;
        uint8_t unused = 0;
    } dirty_;
    FrameStatistics statistics_;
    FrameStatistics savedStatistics_;
    int32_t targetMipLevel_ = -1;
    int32_t targetCubeFace_ = 0;
    int32_t targetSlice_ = 0;
    int32_t builtinToggle_ = 0;
    int32_t stereoTestValue_ = 0;
    std::atomic<DynamicGeometryBuffer*> geometryPool_{nullptr};
    DeviceBuffer* constantStreams_[2] = {nullptr, nullptr};
    int32_t constantStreamBytes_[2] = {0, 0};
    int32_t stateValueA_ = 0;
    int32_t stateValueB_ = 0;
    int32_t reservedStencilBits_ = 0;
    bool invertProjection_ = false;
    bool scriptVisibleByte_ = false;
    int32_t targetStateValue_ = -1;
    bool cubeRendering_ = false;
    ImmediateGeometry immediate_;
    DynamicBatchState dynamicBatch_;
    DynamicArray<GeometryJobSlot> geometryJobSlots_ = DynamicArray<GeometryJobSlot>(kMemDeviceObjects);
    HandleTable geometryJobHandles_ = HandleTable(kMemSmallArray);
    GeometryChunk sharedJobChunk_;
    int32_t rendererKind_;
    int32_t scriptVisibleValue_ = 0;
    SurfaceRecord* backBufferColor_ = nullptr;
    SurfaceRecord* backBufferDepth_ = nullptr;
    DynamicArray<JobFence> pendingFences_ = DynamicArray<JobFence>(kMemSmallArray);
    DeviceOwnedObject* ownedLists_[2] = {nullptr, nullptr};  // circular list heads (sentinels)
    alignas(16) Matrix4x4 stereoMatrices_[7][2];
    int32_t stereoViewports_[2][4] = {};
    bool stereoActive_ = false;
    int32_t stereoMode_ = 0;
    int32_t currentStereoEye_ = 2;
    bool guiInStereo_ = false;
    float guiStereoRect_[4] = {};
    int32_t backBufferDepthMode_ = 2;
    int32_t uploadTimeSlice_ = 2;
    int32_t uploadBufferSize_ = 4;
    // The declarations drawBufferRanges made, by channel set; the device owns them.
    DeviceVertexDeclaration* bufferRangeDeclarations_[kAllChannelsMask + 1] = {};
    static GpuProgramStages& appliedProgramsOfThisThread() {
        thread_local GpuProgramStages programs;
        return programs;
    }
};

}  // namespace engine
