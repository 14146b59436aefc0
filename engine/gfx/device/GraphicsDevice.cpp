/*
 * Common part of the rendering devices: it keeps the transforms, stereo eye data, surface records,
 * owned objects and job fences, and passes the work on the graphics API to hooks such as
 * createColorSurfaceObject and updateBuffer. A view or projection that is set flows into the
 * matrices meant for the GPU, and into both eyes while stereo is active. Jobs that write geometry
 * must finish before the buffers they write are advanced or freed, which is why advanceFrame,
 * present, releaseBaseResources and the destructor begin by waiting for them.
 */
#include "gfx/device/GraphicsDevice.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "app/settings/SettingsAccess.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/services/HighResolutionClock.h"
#include "core/services/ServiceSlots.h"
#include "core/sync/Mutex.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ProgramTypes.h"
#include "gfx/device/TextureUploadDriver.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "objects/model/RefCountedData.h"

namespace engine {
namespace {

// The id counters are process-wide: ids stay unique across devices.
constinit std::atomic<int32_t> textureIdCounter{0};
constinit std::atomic<int32_t> bufferIdCounter{0};

// The head is a sentinel of a circular list. An empty list is a head linked to itself, so linking
// and unlinking never need a null test at either end.
DeviceOwnedObject* createListHead() {
    void* memory = memAllocate(sizeof(DeviceOwnedObject), alignof(DeviceOwnedObject), kMemDeviceObjects, 0,
                               ENGINE_MEM_SITE);
    DeviceOwnedObject* head = new (memory) DeviceOwnedObject();
    head->next = head;
    head->previous = head;
    return head;
}

// Each unlink shortens the list until the head points to itself again. The unlinked objects have
// null links afterwards, so an owner that unlinks its object later does nothing.
void destroyListHead(DeviceOwnedObject* head) {
    if (head == nullptr) return;
    // Objects still linked are left to their owners, but no longer point at the head.
    while (head->next != head) GraphicsDevice::unlinkOwnedObject(head->next);
    head->~DeviceOwnedObject();
    memFree(head, kMemDeviceObjects);
}

// Rounds up to a power of two: 5 gives 8, 8 stays 8, and 1 or less gives 1. The bound of 1 << 30
// keeps the shift from overflowing a signed 32-bit value.
int32_t nextPowerOfTwo(int32_t n) {
    int32_t p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

}  // namespace

GraphicsDevice::GraphicsDevice(int32_t rendererKind) : rendererKind_(rendererKind) {
    world_.setIdentity();
    projection_.setIdentity();
    worldView_.setIdentity();
    gpuProjectionMatrix()->setIdentity();
    viewMatrix()->setIdentity();
    inverseViewMatrix()->setIdentity();
    viewProjectionMatrix()->setIdentity();
    // setInvertProjection writes this element only when the setting changes, so the starting sign
    // has to be put here.
    builtins_.vectors[kBuiltinVectorProjectionSign][0] = kProjectionSignNormal;
    for (auto& eye : stereoMatrices_) {
        eye[0].setIdentity();
        eye[1].setIdentity();
    }
    // Both heads must exist before an object can be linked, because moveOwnedObject reads the head
    // without a null test.
    ownedLists_[0] = createListHead();
    ownedLists_[1] = createListHead();
}

// The geometry pool and the constant streams are not released here; releaseBaseResources does that
// and has to run earlier, while the device can still destroy buffers.
GraphicsDevice::~GraphicsDevice() {
    finishGeometryJobs();
    destroyListHead(ownedLists_[0]);
    destroyListHead(ownedLists_[1]);
    freeSurfaceRecord(backBufferColor_);
    freeSurfaceRecord(backBufferDepth_);
}

void GraphicsDevice::deletingDestructor(uint32_t flags) {
    this->~GraphicsDevice();
    // Bit 0 asks for the memory to be freed as well. Such a device must have been allocated under
    // this same label; without the bit the storage stays with the caller.
    if (flags & 1) memFree(this, kMemDeviceObjects);
}

namespace {
// While no factory is installed, createDynamicGeometryBuffer returns null, and
// getDynamicGeometryBuffer tries again on each later call.
DynamicGeometryBufferFactory gGeometryBufferFactory = nullptr;
// What a device gives its pool unless it chooses otherwise: shared chunks of
// at least 64 KiB of vertices and 16 KiB of indices.
constexpr int32_t kDefaultPoolMode = 2;
constexpr int32_t kDefaultPoolVertexBytes = 64 * 1024;
constexpr int32_t kDefaultPoolIndexBytes = 16 * 1024;
}  // namespace

void setDynamicGeometryBufferFactory(DynamicGeometryBufferFactory factory) { gGeometryBufferFactory = factory; }
DynamicGeometryBufferFactory getDynamicGeometryBufferFactory() { return gGeometryBufferFactory; }

// Without an installed driver this does nothing, so queued uploads make no progress through it.
void GraphicsDevice::processTextureUploads(int32_t timeSliceMs, int32_t bufferSizeMB, TextureId awaitedTextureId) {
    if (const TextureUploadDriver* driver = getTextureUploadDriver())
        driver->step(this, timeSliceMs, bufferSizeMB, awaitedTextureId);
}

void GraphicsDevice::waitForTextureUpload(TextureId texture, const UploadFence& fence, int32_t) {
    const TextureUploadDriver* driver = getTextureUploadDriver();
    if (driver == nullptr) return;
    // Each round does a short step of upload work, then blocks on the read in progress instead of
    // spinning. The fence is tested again between the two, so that a step which completed the
    // upload is not followed by a needless wait.
    while (!driver->isFencePassed(fence)) {
        driver->step(this, 2, uploadBufferSize_, texture);
        if (driver->isFencePassed(fence)) break;
        driver->waitForCurrentRead();
    }
}

DynamicGeometryBuffer* GraphicsDevice::createDynamicGeometryBuffer() {
    if (gGeometryBufferFactory == nullptr) return nullptr;
    return gGeometryBufferFactory(this, kDefaultPoolMode, kDefaultPoolVertexBytes, kDefaultPoolIndexBytes);
}

// Creates the pool on first use with double-checked locking. The acquire load pairs with the
// release store, so a thread that sees the pointer also sees the finished buffer.
DynamicGeometryBuffer* GraphicsDevice::getDynamicGeometryBuffer() {
    DynamicGeometryBuffer* buffer = geometryPool_.load(std::memory_order_acquire);
    if (buffer != nullptr) return buffer;
    // One mutex serves the pools of all devices; it is taken only while a pool does not exist yet.
    static Mutex subObjectMutex;
    MutexLock lock(&subObjectMutex);
    // Another thread may have created the pool while this one waited for the lock. Relaxed order
    // is enough here because the mutex already orders the two threads.
    buffer = geometryPool_.load(std::memory_order_relaxed);
    if (buffer == nullptr) {
        buffer = createDynamicGeometryBuffer();
        geometryPool_.store(buffer, std::memory_order_release);
    }
    return buffer;
}

void GraphicsDevice::advanceFrame(int32_t n) {
    // Loads the pointer directly instead of calling the getter, so that a device which never used
    // dynamic geometry does not get a pool just by advancing a frame.
    if (DynamicGeometryBuffer* buffer = geometryPool_.load(std::memory_order_acquire)) {
        // Jobs may still be writing this frame's geometry, so they end before the pool moves on to
        // its next frame.
        finishGeometryJobs();
        buffer->beginDeviceFrame();
    }
    onFrameAdvanced(n);
}

void GraphicsDevice::destroyDynamicGeometryBuffer() {
    // The exchange leaves null behind, so a repeated call deletes nothing and a later
    // getDynamicGeometryBuffer builds a new pool.
    delete geometryPool_.exchange(nullptr, std::memory_order_acq_rel);
}

void GraphicsDevice::releaseBaseResources() {
    // Open jobs still write into mapped buffers and the dynamic geometry: they
    // finish while the device that unmaps them is whole.
    finishGeometryJobs();
    destroyDynamicGeometryBuffer();
    for (int32_t kind = 0; kind < 2; ++kind) {
        if (constantStreams_[kind] != nullptr) destroyBuffer(constantStreams_[kind]);
        constantStreams_[kind] = nullptr;
        // The size must be zeroed together with the pointer. Otherwise getConstantVertexStream
        // would create a new buffer, take it for already filled and return it without contents.
        constantStreamBytes_[kind] = 0;
    }
}

// --- Transforms ---------------------------------------------------------------

void GraphicsDevice::setWorldMatrixWithMode(const Matrix4x4* matrix, uint32_t transformFlags) {
    setWorldMatrix(matrix);
    // Bit 2 of the flags marks a mirrored transform: 4 gives true, 3 gives false.
    setMirroredWorld(((transformFlags >> 2) & 1) != 0);
}

void GraphicsDevice::setWorldMatrix(const Matrix4x4* matrix) {
    world_ = *matrix;
    // Only marks the change; worldView_ is not recomputed here.
    dirty_.world = 1;
}

// Setting a view also resets the world matrix to identity, so callers set the view first and the
// world matrix after it. That is why the world flag is raised too.
void GraphicsDevice::setViewMatrix(const Matrix4x4* matrix) {
    dirty_.world = 1;
    dirty_.view = 1;
    const Matrix4x4 given = *matrix;  // the argument may be one of our own matrices
    // The inverse is kept for a repeated view, which saves the inversion. The comparison is by
    // bytes, so 0.0 against -0.0 counts as a change and merely costs one more inversion.
    if (!lastViewKept_ || std::memcmp(&given, &lastView_, sizeof(Matrix4x4)) != 0) {
        Matrix4x4::invertAffine(given, lastInverseView_);
        lastView_ = given;
        lastViewKept_ = true;
    }
    *viewMatrix() = given;
    *inverseViewMatrix() = lastInverseView_;
    world_.setIdentity();
    recomputeViewProjection();
    // In stereo, a view set for the whole device replaces the view of both eyes, and each of these
    // calls also refreshes that eye's view-projection product.
    if (stereoActive_) {
        setStereoEyeMatrix(0, kStereoView, matrix);
        setStereoEyeMatrix(1, kStereoView, matrix);
    }
}

void GraphicsDevice::clearViewMatrix() {
    const Matrix4x4 identity = Matrix4x4::identity();
    setViewMatrix(&identity);
}

// Keeps two forms: projection_ holds the matrix as given, while the GPU matrix is converted to the
// device's conventions. The combined view-projection is not updated here; getViewProjectionMatrix
// does that when asked.
void GraphicsDevice::setProjectionMatrix(const Matrix4x4* matrix) {
    const Matrix4x4 given = *matrix;  // the argument may be one of our own matrices
    *gpuProjectionMatrix() = given;
    projection_ = given;
    // The conversion is done by the real device, because this object may be a different one; it
    // falls back to itself when no real device is set.
    GraphicsDevice* real = getRealGraphicsDevice();
    if (real == nullptr) real = this;
    real->convertProjectionForGpu(gpuProjectionMatrix(), getGpuCaps()->textureOriginTop, invertProjection_);
    dirty_.projection = 1;
    if (stereoActive_) {
        setStereoEyeMatrix(0, kStereoProjection, &given);
        setStereoEyeMatrix(1, kStereoProjection, &given);
    }
}

const Matrix4x4* GraphicsDevice::getViewProjectionMatrix() {
    // Recomputed on every request, since setProjectionMatrix leaves the stored product out of
    // date.
    recomputeViewProjection();
    return viewProjectionMatrix();
}

void GraphicsDevice::recomputeViewProjection() {
    multiplyMatrix4x4(*gpuProjectionMatrix(), *viewMatrix(), *viewProjectionMatrix());
}

// Works in place on a column-major matrix, where element 4 * column + row is addressed. It must be
// applied once per given matrix, as a second pass would scale and offset the depth again.
void GraphicsDevice::convertProjectionForGpu(Matrix4x4* matrix, bool textureOriginTop, bool invert) {
    if (textureOriginTop) return;
    float* m = matrix->m;
    // Elements 1, 5, 9 and 13 form row 1, so negating them flips the vertical clip coordinate.
    if (invert) {
        m[1] = -m[1];
        m[5] = -m[5];
        m[9] = -m[9];
        m[13] = -m[13];
    }
    // Each depth element becomes z * scale + w * offset, with a separate scale for reversed depth.
    // The sum is made in double and rounded to float once.
    const double scale = getGpuCaps()->usesReversedZ ? kReversedDepthScale : kDepthScale;
    for (int32_t column = 0; column < 4; ++column) {
        const double depth = double(m[4 * column + 2]) * scale + double(m[4 * column + 3]) * kDepthOffset;
        m[4 * column + 2] = static_cast<float>(depth);
    }
}

void GraphicsDevice::setInvertProjection(bool invert) {
    // The change below is a negation in place, so a repeated call with the same value must stop
    // here or it would undo the first one.
    if (invert == invertProjection_) return;
    invertProjection_ = invert;
    builtins_.vectors[kBuiltinVectorProjectionSign][0] = invert ? kProjectionSignInverted : kProjectionSignNormal;
    Matrix4x4& gpu = *gpuProjectionMatrix();
    gpu.m[5] = -gpu.m[5];
    gpu.m[13] = -gpu.m[13];
    recomputeViewProjection();
}

// --- Stereo -------------------------------------------------------------------

int32_t GraphicsDevice::stereoStorageIndex(int32_t kind) {
    // Slots 0, 1 and 2 hold projection, view and their product, and setStereoEyeMatrix multiplies
    // by these fixed numbers. Renumbering them here would break that step. Unknown kinds give -1.
    switch (kind) {
        case kStereoProjection: return 0;
        case kStereoView: return 1;
        case kStereoViewProjection: return 2;
        case kStereoExtraC: return 3;
        case kStereoExtraD: return 4;
        case kStereoExtraA: return 5;
        case kStereoExtraB: return 6;
        default: return -1;
    }
}

void GraphicsDevice::setStereoEyeMatrix(int32_t eye, int32_t kind, const Matrix4x4* matrix) {
    const int32_t storage = stereoStorageIndex(kind);
    // The view-projection is derived from the other two matrices, so it can be read but not set.
    if (storage < 0 || kind == kStereoViewProjection) {
        StdString text = formatString("Stereo eye matrix kind %d cannot be set", kind);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    const int32_t slot = eye == 1 ? 1 : 0;  // eye 2 writes eye 0's storage
    // Copied first, because the argument may lie in the storage that is about to be written.
    const Matrix4x4 given = *matrix;
    stereoMatrix(slot, storage) = given;
    // The projection is stored in converted form, not as given. The product is refreshed by the
    // view branch alone, so an eye's projection should be set before its view.
    if (kind == kStereoProjection) {
        GraphicsDevice* real = getRealGraphicsDevice();
        if (real == nullptr) real = this;
        real->convertProjectionForGpu(&stereoMatrix(slot, storage), getGpuCaps()->textureOriginTop,
                                      invertProjection_);
    } else if (kind == kStereoView) {
        multiplyMatrix4x4(stereoMatrix(slot, 0), stereoMatrix(slot, 1), stereoMatrix(slot, 2));
    }
    if (stereoActive_ && eye == 2) {
        setStereoEyeMatrix(0, kStereoView, &given);
        setStereoEyeMatrix(1, kStereoView, &given);
    }
}

// The product may be read as well. A projection comes back in its converted form, and an unknown
// kind reports an error and leaves the output untouched.
void GraphicsDevice::getStereoEyeMatrix(int32_t eye, int32_t kind, Matrix4x4* out) {
    const int32_t storage = stereoStorageIndex(kind);
    if (storage < 0) {
        StdString text = formatString("Stereo eye matrix kind %d does not exist", kind);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    *out = stereoMatrix(eye == 1 ? 1 : 0, storage);
}

void GraphicsDevice::captureStereoEyes(StereoEyeState& out) const {
    static_assert(sizeof(out.matrices) == sizeof(stereoMatrices_), "every stored eye matrix");
    static_assert(sizeof(out.viewports) == sizeof(stereoViewports_), "both eye viewports");
    // The raw bytes are copied, so the captured projections are already converted. Whether stereo
    // was active is not part of the state.
    std::memcpy(out.matrices, stereoMatrices_, sizeof(out.matrices));
    std::memcpy(out.viewports, stereoViewports_, sizeof(out.viewports));
}

// Writes the storage directly instead of going through setStereoEyeMatrix, which would convert the
// projections a second time.
void GraphicsDevice::restoreStereoEyes(const StereoEyeState& state) {
    std::memcpy(stereoMatrices_, state.matrices, sizeof(stereoMatrices_));
    std::memcpy(stereoViewports_, state.viewports, sizeof(stereoViewports_));
    // Restoring always switches stereo on, whatever the flag was at the time of the capture.
    stereoActive_ = true;
}

void GraphicsDevice::setStereoEyeViewport(int32_t eye, const int32_t rect[4]) {
    // Eye 1 has its own slot; any other number writes eye 0's viewport.
    std::memcpy(stereoViewports_[eye == 1 ? 1 : 0], rect, sizeof(int32_t) * 4);
}

// Sets one scissor rectangle that encloses both eyes, given as x, y, width and height. For {0, 0,
// 100, 50} and {80, 10, 100, 50} the result is {0, 0, 180, 60}. Two empty rectangles give four
// zeros.
void GraphicsDevice::setStereoScissorRects(const int32_t leftEye[4], const int32_t rightEye[4]) {
    // An eye whose rectangle is empty draws nothing and widens nothing. In 64
    // bits: x + width of an extreme rectangle must not wrap.
    int64_t left = 0, bottom = 0, right = 0, top = 0;
    bool any = false;
    for (const int32_t* rect : {leftEye, rightEye}) {
        if (rect[2] <= 0 || rect[3] <= 0) continue;
        const int64_t x0 = rect[0], y0 = rect[1], x1 = x0 + rect[2], y1 = y0 + rect[3];
        left = any ? std::min(left, x0) : x0;
        bottom = any ? std::min(bottom, y0) : y0;
        right = any ? std::max(right, x1) : x1;
        top = any ? std::max(top, y1) : y1;
        any = true;
    }
    // Two far-apart rectangles can span more than 32 bits, so width and height are capped before
    // the narrowing casts.
    const int64_t limit = INT32_MAX;
    const int32_t both[4] = {static_cast<int32_t>(left), static_cast<int32_t>(bottom),
                             static_cast<int32_t>(std::min(right - left, limit)),
                             static_cast<int32_t>(std::min(top - bottom, limit))};
    setScissorRect(both);
}

// --- Statistics and small state -------------------------------------------------

void GraphicsDevice::beginStatisticsTiming() { statistics_.beginTiming(getRealTimeSeconds()); }

// Reads the same clock as beginStatisticsTiming; the difference would mean nothing with another
// one.
void GraphicsDevice::endStatisticsTiming() { statistics_.endTiming(getRealTimeSeconds()); }

void GraphicsDevice::countStatisticsEvent() { ++statistics_.counters.events; }

void GraphicsDevice::applyRenderTargetSetup(const RenderTargetSetup* setup) {
    // The mip level, face and slice are stored before the back end is called, so that code it runs
    // already sees the new target.
    targetMipLevel_ = setup->mipLevel;
    targetCubeFace_ = setup->cubeFace;
    targetSlice_ = setup->slice;
    applyRenderTargetSetupToBackend(setup);
}

void GraphicsDevice::setBuiltinToggle(int32_t value) {
    // The raw value is kept, but the shader constant knows two states: 1 and 5 both write
    // kBuiltinToggleOn, and 0 writes 0.0.
    builtinToggle_ = value;
    builtins_.vectors[kBuiltinVectorRenderToggle][0] = value != 0 ? kBuiltinToggleOn : 0.0f;
}

void GraphicsDevice::setTwoStateValues(int32_t a, int32_t b) {
    stateValueA_ = a;
    stateValueB_ = b;
}

// Also puts the immediate-mode vertex back to its defaults, so attributes set for one target do
// not carry over to the next.
void GraphicsDevice::resetTargetState() {
    scriptVisibleByte_ = false;
    targetStateValue_ = -1;
    immediate_.current = ImmediateVertex();
}

// This and the next two functions differ in the memory label alone, which has to suit the kind of
// data; a null pointer is accepted.
void GraphicsDevice::releaseMeshData(RefCountedData* data) {
    if (data != nullptr) data->release(kMemMesh);
}

void GraphicsDevice::releaseTextureData(RefCountedData* data) {
    if (data != nullptr) data->release(kMemTexture);
}

void GraphicsDevice::releaseCullingData(RefCountedData* data) {
    // Culling data lives in per-frame memory.
    if (data != nullptr) data->release(kMemFrame);
}

void* GraphicsDevice::queryStereoService(int32_t a, int32_t b) {
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    return stereo != nullptr ? stereo->queryService(a, b) : nullptr;
}

// Runs the tasks one after another on the calling thread, so the work is finished on return. The
// fence is an input to wait for; no job is scheduled on it.
void GraphicsDevice::runTasks(int32_t count, DeviceTaskFunction function, DeviceTask* const* tasks, void* userData,
                              JobFence* fence) {
    if (fence != nullptr && fence->group != nullptr) waitForJobAndClear(*fence);
    for (int32_t i = 0; i < count; ++i) {
        DeviceTask* task = tasks[i];
        // Null entries are skipped. With a null function a task still receives its device and its
        // afterRun call.
        if (task == nullptr) continue;
        task->device = this;
        if (function != nullptr) function(task, userData);
        task->afterRun();
    }
}

// Converts a rectangle between bottom-up and top-down rows. With target height 100, y 10 and
// height 30 the edges are 90 and 60, giving y 60 and height 30. Sorting the edges lets a negative
// height work too.
void flipRectY(int32_t rect[4], int32_t targetHeight) {
    const int32_t first = targetHeight - rect[1];
    const int32_t second = targetHeight - rect[1] - rect[3];
    const int32_t lower = first < second ? first : second;
    const int32_t upper = first < second ? second : first;
    // Clips at row 0 first, and the height below is measured from the clipped edge: target height
    // 20, y 10 and height 30 give edges 10 and -20, so y 0 and height 10.
    rect[1] = lower > 0 ? lower : 0;
    rect[3] = upper - rect[1] > 0 ? upper - rect[1] : 0;
}

void GraphicsDevice::setDrawProperties(PropertyTable* properties) { setPropertyOverrides(properties); }

void GraphicsDevice::drawBufferRanges(DeviceBuffer* indexBuffer, const DrawStreamBindings::Stream* streams,
                                      int32_t streamCount, const DrawRange* ranges, int32_t rangeCount,
                                      uint32_t layoutChannels, const uint32_t* passChannels) {
    if (streams == nullptr || streamCount < 1 || ranges == nullptr || rangeCount <= 0) return;
    // {format, dimension, bytes} of each channel in the interleaved layout.
    struct ChannelForm {
        uint8_t format, dimension, bytes;
    };
    // The sizes add up to 76 bytes, so every offset fits the 8-bit counter used below. Larger
    // forms could overflow it.
    static constexpr ChannelForm kForms[kVertexChannelCount] = {
        {kVertexFormatFloat32, 3, 12}, {kVertexFormatFloat32, 3, 12}, {kVertexFormatUNorm8, 4, 4},
        {kVertexFormatFloat32, 2, 8},  {kVertexFormatFloat32, 2, 8},  {kVertexFormatFloat32, 2, 8},
        {kVertexFormatFloat32, 2, 8},  {kVertexFormatFloat32, 4, 16}};
    const uint32_t channels = layoutChannels & kAllChannelsMask;
    // A reference into the cache, so the assignment below fills the slot. Each combination of
    // channels gets its declaration built once; an empty combination keeps a null one.
    DeviceVertexDeclaration*& declaration = bufferRangeDeclarations_[channels];
    if (declaration == nullptr && channels != 0) {
        VertexLayout layout;
        uint8_t offset = 0;
        // Present channels are packed in index order without gaps: channels 0, 2 and 3 land at
        // offsets 0, 12 and 16 and make 24 bytes per vertex.
        for (int32_t c = 0; c < kVertexChannelCount; ++c) {
            if ((channels & channelBit(c)) == 0) continue;
            layout.channels[c] = ChannelInfo{0, offset, kForms[c].format, kForms[c].dimension};
            offset = static_cast<uint8_t>(offset + kForms[c].bytes);
        }
        declaration = createVertexDeclaration(&layout);
    }
    // The declaration reads everything from stream 0, so a single stream is passed on whatever
    // streamCount says.
    drawBuffers(indexBuffer, streams, 1, ranges, rangeCount, declaration, passChannels);
}

DeviceProgram* GraphicsDevice::compileGpuProgram(int32_t programType, const void* code, ParameterBuilder* builder) {
    return createDeviceProgramForType(programType, code, builder);
}

// This version uploads nothing; it just gives up the reference that came with the call.
void GraphicsDevice::finishBufferUpload(RefCountedData* data, MemoryLabel label) {
    if (data != nullptr) data->release(label);
}

void GraphicsDevice::createComputeConstantBuffers(int32_t count, const int32_t*,
                                                  ComputeConstantBufferHandle* outHandles) {
    // Handle 0 is written for each requested buffer, so callers do not read uninitialised handles.
    for (int32_t i = 0; i < count; ++i) outHandles[i] = 0;
}

// Shows nothing itself; it makes sure that no geometry job is still writing when the frame ends.
void GraphicsDevice::present() { finishGeometryJobs(); }

// Reports and returns, so the caller carries on after the unsupported call.
void GraphicsDevice::unsupportedOperation(const char* operation) {
    StdString text = formatString("The %s device does not support %s", getRendererKindName(rendererKind_), operation);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
}

void GraphicsDevice::runPluginCallback(void (*function)(void*), void* userData) {
    // The begin and end hooks enclose the foreign code, which may issue graphics calls of its own.
    // The function pointer must not be null.
    beginPluginEvent();
    function(userData);
    endPluginEvent();
}

// Copies plain state values. Owned lists, surface records, buffers and fences stay with their own
// device, since copying those pointers would give them two owners.
void GraphicsDevice::copyStateFrom(const GraphicsDevice& other) {
    world_ = other.world_;
    projection_ = other.projection_;
    worldView_ = other.worldView_;
    dirty_ = other.dirty_;
    builtins_ = other.builtins_;
    insideFrame_ = other.insideFrame_;
    targetMipLevel_ = other.targetMipLevel_;
    targetSlice_ = other.targetSlice_;
    builtinToggle_ = other.builtinToggle_;
    stereoTestValue_ = other.stereoTestValue_;
    invertProjection_ = other.invertProjection_;
    scriptVisibleByte_ = other.scriptVisibleByte_;
    targetStateValue_ = other.targetStateValue_;
    stateValueA_ = other.stateValueA_;
    stateValueB_ = other.stateValueB_;
}

// --- Owned objects --------------------------------------------------------------

void GraphicsDevice::unlinkOwnedObject(DeviceOwnedObject* object) {
    // A null next link marks an object that is in no list, which makes a repeated unlink harmless.
    if (object == nullptr || object->next == nullptr) return;
    object->previous->next = object->next;
    object->next->previous = object->previous;
    object->next = nullptr;
    object->previous = nullptr;
}

// Puts the object at the front of the list chosen by listIndex, taking it out of its present list
// first. Index 1 selects the second list, any other value the first.
void GraphicsDevice::moveOwnedObject(DeviceOwnedObject* object) {
    DeviceOwnedObject* head = ownedLists_[object->listIndex == 1 ? 1 : 0];
    if (head->next == object) return;
    unlinkOwnedObject(object);
    object->next = head->next;
    object->previous = head;
    // The old first object must be relinked before head->next is overwritten, since that link is
    // the only way to reach it here.
    head->next->previous = object;
    head->next = object;
}

// Notifies objects of kinds 1 and 2 alone. An object that moves to the front is not visited twice,
// as the walk goes on from the saved successor; the notification must therefore leave that
// successor linked.
void GraphicsDevice::notifyOwnedObjects() {
    for (DeviceOwnedObject* head : ownedLists_) {
        for (DeviceOwnedObject* object = head->next; object != head;) {
            DeviceOwnedObject* following = object->next;  // the notification may move the object
            if (object->kind == 1 || object->kind == 2) object->onDeviceNotification();
            object = following;
        }
    }
}

// The same walk without the test on kind, so the same rule about the successor applies.
void GraphicsDevice::notifyAllOwnedObjects() {
    for (DeviceOwnedObject* head : ownedLists_) {
        for (DeviceOwnedObject* object = head->next; object != head;) {
            DeviceOwnedObject* following = object->next;
            object->onDeviceNotification();
            object = following;
        }
    }
}

// --- Surfaces and ids -------------------------------------------------------------

SurfaceRecord* GraphicsDevice::allocateSurfaceRecord(int32_t kind) {
    const int32_t size = getSurfaceRecordSize(kind);
    // A back end may need a larger record for a kind, but never gets less than the common part,
    // which the code below writes.
    const size_t bytes = size > int32_t(sizeof(SurfaceRecord)) ? size_t(size) : sizeof(SurfaceRecord);
    auto* record = static_cast<SurfaceRecord*>(memAllocate(bytes, 16, kMemDeviceObjects, 0, ENGINE_MEM_SITE));
    std::memset(record, 0, bytes);
    record->kind = static_cast<uint8_t>(kind);
    record->samples = 1;
    return record;
}

void GraphicsDevice::freeSurfaceRecord(SurfaceRecord* record) { memFree(record, kMemDeviceObjects); }

void GraphicsDevice::copySurfaceRecord(SurfaceRecord* destination, const SurfaceRecord* source) {
    // The size follows the source's kind, so the destination must have been allocated for that
    // kind or a larger one. The kind itself is copied along with the rest.
    const int32_t size = getSurfaceRecordSize(source->kind);
    std::memcpy(destination, source, size > int32_t(sizeof(SurfaceRecord)) ? size_t(size) : sizeof(SurfaceRecord));
}

SurfaceHandle* GraphicsDevice::createColorRenderSurface(SurfaceHandle* out, TextureId texture, int32_t width,
                                                        int32_t height, int32_t samples, int32_t volumeDepth,
                                                        int32_t dimension, int32_t format, uint32_t flags) {
    SurfaceRecord* record = allocateSurfaceRecord(kSurfaceColor);
    record->textureId = texture;
    record->width = width;
    record->height = height;
    record->volumeDepth = volumeDepth;
    record->samples = samples;
    record->flags = flags;
    record->dimension = dimension;
    record->builtIn = 0;
    // A failure still returns a record, marked by this flag. Callers have to test the flag,
    // because the handle is not null.
    if (!createColorSurfaceObject(record, format)) record->flags |= kSurfaceCreationFailed;
    *out = record;
    return out;
}

SurfaceHandle* GraphicsDevice::createDepthRenderSurface(SurfaceHandle* out, TextureId texture, int32_t width,
                                                        int32_t height, int32_t samples, int32_t dimension,
                                                        int32_t depthMode, uint32_t flags) {
    SurfaceRecord* record = allocateSurfaceRecord(kSurfaceDepth);
    record->textureId = texture;
    record->width = width;
    record->height = height;
    // A depth array is always recorded with two slices; other dimensions get one.
    record->volumeDepth = dimension == kTextureDimension2DArray ? 2 : 1;
    record->samples = samples;
    record->flags = flags;
    record->dimension = dimension;
    record->builtIn = 0;
    // As with colour surfaces, a failed creation yields a marked record that still has to be
    // destroyed.
    if (!createDepthSurfaceObject(record, depthMode)) record->flags |= kSurfaceCreationFailed;
    *out = record;
    return out;
}

void GraphicsDevice::destroyRenderSurface(SurfaceHandle* surface) {
    // Back-buffer records belong to the device and are skipped. The handle is nulled at the end,
    // so a second call through it also stops here.
    if (surface == nullptr || *surface == nullptr || (*surface)->builtIn != 0) return;
    // The current device may be another object than this one; its queued work may still use the
    // surface, so it is flushed before the destruction.
    if (GraphicsDevice* current = getCurrentGraphicsDevice()) current->flush();
    destroySurfaceObject(*surface);
    freeSurfaceRecord(*surface);
    *surface = nullptr;
}

// The copy is bytewise, so whatever the record points to is shared with the source. The built-in
// mark is copied too, which keeps destroyRenderSurface from acting on a clone of a back-buffer
// surface.
SurfaceRecord* GraphicsDevice::cloneSurface(const SurfaceRecord* source) {
    SurfaceRecord* clone = allocateSurfaceRecord(source->kind);
    copySurfaceRecord(clone, source);
    return clone;
}

SurfaceRecord* GraphicsDevice::aliasSurface(TextureId texture, const SurfaceRecord* source) {
    SurfaceRecord* clone = cloneSurface(source);
    // Saved before it is overwritten, because the hook needs both ids: the new one from the record
    // and the old one as an argument.
    const TextureId old = clone->textureId;
    clone->textureId = texture;
    replaceSurfaceObject(clone, old);
    return clone;
}

void GraphicsDevice::setBackBufferSurfaces(const SurfaceRecord* color, const SurfaceRecord* depth) {
    // The records are allocated once and then refilled in place, so handles handed out earlier see
    // the new back buffer instead of dangling.
    if (backBufferColor_ == nullptr) backBufferColor_ = allocateSurfaceRecord(kSurfaceColor);
    if (backBufferDepth_ == nullptr) backBufferDepth_ = allocateSurfaceRecord(kSurfaceDepth);
    copySurfaceRecord(backBufferColor_, color);
    copySurfaceRecord(backBufferDepth_, depth);
    // Set after the copy, which overwrites the whole record including this mark. Without it
    // destroyRenderSurface could free the device's own records.
    backBufferColor_->builtIn = 1;
    backBufferDepth_->builtIn = 1;
}

SurfaceHandle* GraphicsDevice::getBackBufferColorSurface(SurfaceHandle* out) {
    *out = backBufferColor_;
    return out;
}

SurfaceHandle* GraphicsDevice::getBackBufferDepthSurface(SurfaceHandle* out) {
    *out = backBufferDepth_;
    return out;
}

int32_t GraphicsDevice::getActiveTargetWidth() {
    // Starts as null, so that a missing colour surface in slot 0 gives a width of 0.
    SurfaceHandle surface = nullptr;
    getActiveColorSurface(&surface, 0);
    return surface != nullptr ? surface->width : 0;
}

int32_t GraphicsDevice::getActiveTargetHeight() {
    SurfaceHandle surface = nullptr;
    getActiveColorSurface(&surface, 0);
    return surface != nullptr ? surface->height : 0;
}

bool GraphicsDevice::isRenderTextureSupported(int32_t width, int32_t height, int32_t, int32_t) {
    const int32_t limit = getGpuCaps()->maxRenderTextureSize;
    // The limit is inclusive and applies to each side alone: with a limit of 128, 128 x 128 passes
    // and 129 x 1 does not.
    return width <= limit && height <= limit;
}

void GraphicsDevice::createSparseTexture(int32_t tileSize[2], TextureId, int32_t, int32_t, int32_t, int32_t,
                                         int32_t) {
    // No texture is made; a tile of 1 x 1 still leaves callers a size they can divide by.
    tileSize[0] = 1;
    tileSize[1] = 1;
}

bool GraphicsDevice::readPixels(const DeviceImage&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    // False tells the caller that the image was not written.
    return false;
}

// fetch_add returns the value before the addition, so the first id is 1. Relaxed order suffices
// because only the uniqueness of the number matters.
int32_t* GraphicsDevice::createTextureId(int32_t* out) {
    *out = textureIdCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    return out;
}

// Buffers count separately from textures, so a buffer and a texture can carry the same number.
int32_t* GraphicsDevice::allocateBufferId(int32_t* out) {
    *out = bufferIdCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    return out;
}

// --- Constant streams and device jobs -----------------------------------------------

ConstantVertexStream GraphicsDevice::getConstantVertexStream(int32_t kind, int32_t count) {
    const int32_t k = kind == 1 ? 1 : 0;
    if (constantStreams_[k] == nullptr) constantStreams_[k] = createBuffer();
    int32_t n = count > 1 ? count : 1;
    // The buffer is refilled only when it must grow, since every entry is the same. A count of 100
    // is rounded to 128 entries or 1024 bytes, and a later count of 120 needs 960 and reuses it.
    if (constantStreamBytes_[k] < n * 8) {
        n = nextPowerOfTwo(n);
        auto* words = static_cast<uint32_t*>(memAllocate(size_t(n) * 8, 16, kMemScratch, 0, ENGINE_MEM_SITE));
        uint32_t first = 0xFFFFFFFFu;
        uint32_t second = 0;
        if (k == 1) {
            first = 0x00FF0000u;
            second = 0x000000FFu;
            // The two words differ just in bytes 0 and 2, so exchanging the words equals
            // exchanging those bytes within each word.
            if (getGpuCaps()->swapsColorBytes) std::swap(first, second);
        }
        for (int32_t i = 0; i < n; ++i) {
            words[2 * i] = first;
            words[2 * i + 1] = second;
        }
        updateBuffer(constantStreams_[k], 0, 0, n * 8, words, 0);
        // Freed right after the call, so updateBuffer must be done with the memory by the time it
        // returns.
        memFree(words, kMemScratch);
        constantStreamBytes_[k] = n * 8;
    }
    return {constantStreams_[k], 8};
}

JobFence* GraphicsDevice::scheduleDeviceJob(JobFunction function, void* userData, JobFence dependency) {
    // Grows by doubling, from 0 to 1, 2, 4 and so on, so that many jobs cause few reallocations.
    if (pendingFences_.size() == static_cast<int32_t>(pendingFences_.capacity())) {
        const uint32_t doubled = pendingFences_.capacity() * 2;
        pendingFences_.reserve(doubled > 0 ? doubled : 1);
    }
    JobFence& fence = pendingFences_.emplace_back();
    scheduleJobWithDependency(fence, function, userData, dependency);
    // The pointer leads into the array, so it holds only until a later call makes the array grow
    // or waitForDeviceJobs empties it.
    return &fence;
}

void GraphicsDevice::waitForDeviceJobs() {
    for (JobFence& fence : pendingFences_) {
        // A fence without a group has nothing to wait for, for example because its holder already
        // waited through the returned pointer.
        if (fence.group != nullptr) waitForJobAndClear(fence);
    }
    // Swapping with an empty array also gives up the storage. It happens before the hook below,
    // which therefore finds no pending fences.
    DynamicArray<JobFence> empty(kMemSmallArray);
    pendingFences_.swap(empty);
    const ApplicationSettingsAccess* settings = getApplicationSettingsAccess();
    if (settings != nullptr && settings->deviceJobFenceFlag()) onJobFencesCleared();
}

}  // namespace engine
