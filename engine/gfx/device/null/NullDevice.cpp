/*
 * Implements the graphics device without drawing, by keeping in memory the state that callers set
 * and later read back. A preset shared by the process supplies capabilities, default formats and
 * the back buffer size; a device copies these when constructed, so changes to them must come
 * first. Buffers hold real bytes, while other resources are tracked by id or by a counter, and the
 * destructor reports those still alive. Pixel reads give the last clear colour, the only image
 * content kept.
 */
#include "gfx/device/null/NullDevice.h"

#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"

namespace engine {

// Keeps the contents in ordinary memory, where bufferBytes can show them. loseBuffer sets `lost`,
// and the next accepted updateBuffer clears it.
struct NullDevice::NullBuffer final : DeviceBuffer {
    bool isLost() const override { return lost; }
    DynamicArray<uint8_t> bytes = DynamicArray<uint8_t>(kMemDeviceObjects);
    bool lost = false;
};

struct NullDevice::NullSkinningStore final : DeviceSkinningStore {
    int32_t boneCount = 0;
};

namespace {

// `objectCreated` is 1 while the surface is counted in liveSurfaces_, so that destruction lowers
// the count once.
struct NullSurface : SurfaceRecord {
    int32_t objectCreated;
};

struct NullProgram : DeviceProgram {};

// Gives the storage alone, without filling it; nullDevicePreset does that on its first call.
NullDevicePreset* makePreset() {
    static NullDevicePreset preset;
    return &preset;
}

void applyCapablePreset(NullDevicePreset& preset) {
    // Starting from a fresh preset returns the fields not set below to their defaults, which
    // resetNullDevicePreset depends on.
    preset = NullDevicePreset();
    GpuCaps& caps = preset.caps;
    caps.deviceName = "null device";
    caps.shaderLevel = 50;
    caps.maxTextureSize = 16384;
    caps.maxCubemapSize = 16384;
    caps.maxRenderTextureSize = 16384;
    caps.maxTextureArraySlices = 2048;
    caps.maxRenderTargets = 8;
    caps.maxTextureUnits = 32;
    caps.maxRandomWriteTargets = 8;
    caps.supportsMultisampling = true;
    caps.supportsInstancing = true;
    caps.supportsComputeShaders = true;
    caps.supportsLinearColorSpace = true;
    caps.supports32BitIndices = true;
    caps.supportsVolumeTextures = true;
    caps.supportsTextureArrays = true;
    caps.supportsCubemapArrays = true;
    caps.npotSupport = 2;
    caps.renderTextureSupport = 1;
    for (bool& supported : caps.textureFormatSupported) supported = true;
    for (bool& supported : caps.renderTextureFormatSupported) supported = true;
}

int32_t presetQualifier() { return makePreset()->deferredQualifier; }

uint8_t colorByte(float value) {
    // Written as a negated comparison so that NaN also gives 0, since converting NaN to an integer
    // is undefined. Between the limits the value is rounded: 0.5 becomes 127.5 + 0.5 = 128.
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

}  // namespace

NullDevicePreset& nullDevicePreset() {
    // The static's initialiser fills the preset once, on the first call; later calls return it
    // with any changes callers have made.
    static bool initialised = (applyCapablePreset(*makePreset()), true);
    (void)initialised;
    return *makePreset();
}

// Refills the same object, so references obtained earlier remain valid and see the reset values.
void resetNullDevicePreset() { applyCapablePreset(nullDevicePreset()); }

GraphicsDevice* createNullDevice(uint32_t flags) {
    void* memory = memAllocate(sizeof(NullDevice), alignof(NullDevice), kMemDeviceObjects, 0, ENGINE_MEM_SITE);
    return new (memory) NullDevice(flags);
}

DeviceProgram* createNullProgram(GraphicsDevice* device, int32_t programType, const void*, ParameterBuilder*) {
    if (device == nullptr) return nullptr;
    NullProgram* program = newDeviceObject<NullProgram>();
    program->programType = programType;
    // The cast is unchecked: `device` has to be a NullDevice or derived from one.
    static_cast<NullDevice*>(device)->countProgram(1);
    return program;
}

NullDevice::NullDevice(uint32_t flags, int32_t rendererKind) : GraphicsDevice(rendererKind), creationFlags_(flags) {
    const NullDevicePreset& preset = nullDevicePreset();
    *getGpuCaps() = preset.caps;
    // Installed as a function rather than a value, so a later change to the preset's qualifier
    // also shows on an existing device. nullDevicePreset has already run above, so the query finds
    // a filled preset.
    setDeferredQualifierQuery(&presetQualifier);
    defaultFormat_ = preset.defaultFormat;
    defaultHdrFormat_ = preset.defaultHdrFormat;
    sparseTileWidth_ = preset.sparseTileWidth;
    sparseTileHeight_ = preset.sparseTileHeight;

    // Zeroing leaves objectCreated at 0: these records do not pass through
    // createColorSurfaceObject and are not part of the live count.
    NullSurface color{};
    color.kind = kSurfaceColor;
    color.width = preset.backBufferWidth;
    color.height = preset.backBufferHeight;
    color.samples = 1;
    color.dimension = kTextureDimension2D;
    NullSurface depth = color;
    depth.kind = kSurfaceDepth;
    setBackBufferSurfaces(&color, &depth);
    // The base must be given the back buffer surfaces before its handles are fetched. They stay
    // the active targets until the first applyRenderTargetSetupToBackend.
    getBackBufferColorSurface(&activeColors_[0]);
    getBackBufferDepthSurface(&activeDepth_);
    activeColorCount_ = 1;
    viewport_[2] = preset.backBufferWidth;
    viewport_[3] = preset.backBufferHeight;
    statistics().setBackBufferDescription(preset.backBufferWidth, preset.backBufferHeight, 4, 4, 4, 1);
}

NullDevice::~NullDevice() {
    // The constant streams are the base's own buffers, not the caller's.
    releaseBaseResources();
    // Must come before the clears below, which would empty the containers the counts are taken
    // from and hide whatever the caller left alive.
    reportLiveObjects();
    buffers_.clear();
    skinningStores_.clear();
    ownedObjects_.clear();
    setDeferredQualifierQuery(nullptr);
}

NullDeviceCounts NullDevice::liveCounts() const {
    // The values are positional and must follow the field order of NullDeviceCounts. Surfaces and
    // programs come from counters, the rest from container sizes.
    return {buffers_.size(),          textures_.size(),        liveSurfaces_,
            livePrograms_,            skinningStores_.size(),  computePrograms_.size(),
            constantBuffers_.size(),  gpuBuffers_.size()};
}

void NullDevice::reportLiveObjects() {
    const NullDeviceCounts counts = liveCounts();
    const struct {
        const char* what;
        int32_t count;
    } kinds[] = {{"buffers", counts.buffers},
                 {"textures", counts.textures},
                 {"render surfaces", counts.surfaces},
                 {"programs", counts.programs},
                 {"skinning stores", counts.skinningStores},
                 {"compute programs", counts.computePrograms},
                 {"compute constant buffers", counts.computeConstantBuffers},
                 {"GPU buffers", counts.gpuBuffers}};
    for (const auto& kind : kinds) {
        // Compared with zero rather than tested for being positive, so a counter driven below zero
        // by unmatched releases is reported too.
        if (kind.count == 0) continue;
        StdString text = formatString("The null graphics device is destroyed with %d %s still alive", kind.count,
                                      kind.what);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    }
}

// Removes the first match by moving the last element into its place, so order is not kept: taking
// 4 out of 4, 7, 9 leaves 9, 7. Returns false when the value is absent.
template <typename T>
bool NullDevice::removeValue(DynamicArray<T>& values, T value) {
    for (int32_t i = 0; i < values.size(); ++i) {
        if (values[i] == value) {
            values[i] = values.back();
            values.pop_back();
            return true;
        }
    }
    return false;
}

void NullDevice::clear(uint32_t flags, const float color[4], float, int32_t) {
    // Only the colour is remembered; depth and stencil values are ignored. A clear without
    // kClearColor, or with a null colour, leaves the earlier colour for readPixels.
    if ((flags & kClearColor) && color != nullptr) std::memcpy(clearColor_, color, sizeof(clearColor_));
}

// The descriptor is dereferenced unchecked and must not be null; the same holds for the depth,
// stencil and raster versions below.
BlendStateHandle NullDevice::createBlendState(const BlendDescriptor* description) {
    return blendStates_.findOrInsert(*description, nullptr);
}

DepthStateHandle NullDevice::createDepthState(const DepthDescriptor* description) {
    return depthStates_.findOrInsert(*description, nullptr);
}

StencilStateHandle NullDevice::createStencilState(const StencilDescriptor* description) {
    return stencilStates_.findOrInsert(*description, nullptr);
}

RasterStateHandle NullDevice::createRasterState(const RasterDescriptor* description) {
    return rasterStates_.findOrInsert(*description, nullptr);
}

void NullDevice::setStencilState(StencilStateHandle state, int32_t reference) {
    stencil_ = state;
    stencilReference_ = reference;
}

void NullDevice::setViewport(const int32_t rect[4]) { std::memcpy(viewport_, rect, sizeof(viewport_)); }

int32_t* NullDevice::getViewport(int32_t out[4]) {
    std::memcpy(out, viewport_, sizeof(viewport_));
    return out;
}

// Setting a rectangle also turns scissoring on.
void NullDevice::setScissorRect(const int32_t rect[4]) {
    std::memcpy(scissor_, rect, sizeof(scissor_));
    scissorEnabled_ = true;
}

void NullDevice::setStereoScissorRects(const int32_t leftEye[4], const int32_t rightEye[4]) {
    std::memcpy(stereoScissor_[0], leftEye, sizeof(stereoScissor_[0]));
    std::memcpy(stereoScissor_[1], rightEye, sizeof(stereoScissor_[1]));
    GraphicsDevice::setStereoScissorRects(leftEye, rightEye);
}

int32_t* NullDevice::getScissorRect(int32_t out[4]) {
    std::memcpy(out, scissor_, sizeof(scissor_));
    return out;
}

// Casts back to the type that createNullProgram built. Null returns before the count is touched,
// so it drops only for a real program.
void NullDevice::releaseProgramSet(DeviceProgram* program) {
    if (program == nullptr) return;
    deleteDeviceObject(static_cast<NullProgram*>(program));
    --livePrograms_;
}

// Objects from ownedObjects_ are not part of liveCounts, so any still held at destruction are
// cleared without a report. Vertex declarations come from the same pool.
DeviceGeometryBufferSet* NullDevice::createGeometryBufferSet() { return ownedObjects_.create(); }

DeviceVertexDeclaration* NullDevice::createVertexDeclaration(const VertexLayout*) { return ownedObjects_.create(); }

DeviceBuffer* NullDevice::createBuffer() { return buffers_.create(); }

void NullDevice::drawBufferRanges(DeviceBuffer* indexBuffer, const DrawStreamBindings::Stream* streams,
                                  int32_t streamCount, const DrawRange* ranges, int32_t rangeCount,
                                  uint32_t layoutChannels, const uint32_t* passChannels) {
    ++bufferRangeDraws_;
    // Built afresh for each call, so nothing of the previous draw shows through when streams or
    // ranges are missing. Only the first stream and the first range are kept, while rangeCount is
    // stored as given.
    BufferRangeDraw draw;
    draw.indexBuffer = indexBuffer;
    if (streams != nullptr && streamCount > 0) {
        draw.vertexBuffer = streams[0].buffer;
        draw.stride = streams[0].stride;
    }
    draw.rangeCount = rangeCount;
    if (ranges != nullptr && rangeCount > 0) draw.firstRange = ranges[0];
    draw.layoutChannels = layoutChannels;
    draw.passChannels = passChannels != nullptr ? *passChannels : 0;
    lastBufferRangeDraw_ = draw;
}

void NullDevice::updateBuffer(DeviceBuffer* buffer, int32_t, int32_t, int32_t bytes, const void* data, int32_t) {
    if (buffer == nullptr || bytes < 0) return;
    NullBuffer* own = static_cast<NullBuffer*>(buffer);
    // An update replaces the whole buffer: its size becomes exactly `bytes`, whatever it was
    // before. Null data still resizes it, clears `lost` and counts as an upload.
    own->bytes.resize(bytes);
    if (data != nullptr && bytes > 0) std::memcpy(own->bytes.data(), data, size_t(bytes));
    own->capacity = bytes;
    own->lost = false;
    ++bufferUploads_;
}

void* NullDevice::mapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t bytes) {
    if (buffer == nullptr || offset < 0 || bytes < 0) return nullptr;
    NullBuffer* own = static_cast<NullBuffer*>(buffer);
    // Grows to cover the mapped range but never shrinks: mapping 32 bytes at offset 48 of a
    // 64-byte buffer makes it 80 bytes. The result points straight into the contents, so writes
    // show in bufferBytes at once.
    if (own->bytes.size() < offset + bytes) own->bytes.resize(offset + bytes);
    return own->bytes.data() + offset;
}

void NullDevice::loseBuffer(DeviceBuffer* buffer) {
    // Only the flag changes; the bytes stay readable through bufferBytes.
    if (buffer != nullptr) static_cast<NullBuffer*>(buffer)->lost = true;
}

const uint8_t* NullDevice::bufferBytes(const DeviceBuffer* buffer) const {
    return buffer != nullptr ? static_cast<const NullBuffer*>(buffer)->bytes.data() : nullptr;
}

void NullDevice::destroyBuffer(DeviceBuffer* buffer) { buffers_.destroy(static_cast<NullBuffer*>(buffer)); }

DeviceSkinningStore* NullDevice::createSkinningStore() { return skinningStores_.create(); }

void NullDevice::releaseSkinningStore(DeviceSkinningStore* store) {
    skinningStores_.destroy(static_cast<NullSkinningStore*>(store));
}

SurfaceHandle* NullDevice::getActiveColorSurface(SurfaceHandle* out, int32_t index) {
    *out = index >= 0 && index < activeColorCount_ ? activeColors_[index] : nullptr;
    return out;
}

SurfaceHandle* NullDevice::getActiveDepthSurface(SurfaceHandle* out) {
    *out = activeDepth_;
    return out;
}

// Must be the size of NullSurface, not SurfaceRecord, because the create and destroy hooks cast
// the record and write objectCreated.
int32_t NullDevice::getSurfaceRecordSize(int32_t) { return static_cast<int32_t>(sizeof(NullSurface)); }

bool NullDevice::createColorSurfaceObject(SurfaceRecord* record, int32_t) {
    // Refusal comes before the record and the count are touched, so a failed creation leaves
    // nothing to undo. Depth surfaces go through here too and share the counter.
    if (refuseSurfaces_) return false;
    static_cast<NullSurface*>(record)->objectCreated = 1;
    ++liveSurfaces_;
    return true;
}

bool NullDevice::createDepthSurfaceObject(SurfaceRecord* record, int32_t depthMode) {
    return createColorSurfaceObject(record, depthMode);
}

void NullDevice::destroySurfaceObject(SurfaceRecord* record) {
    NullSurface* surface = static_cast<NullSurface*>(record);
    // Makes a second call for the same record harmless to the count.
    if (surface->objectCreated == 0) return;
    surface->objectCreated = 0;
    --liveSurfaces_;
}

void NullDevice::addTexture(TextureId texture) {
    if (texture == 0) return;
    // Each id is kept once, because deleteTexture removes a single entry; a duplicate would later
    // be reported as still alive.
    for (TextureId known : textures_) {
        if (known == texture) return;
    }
    textures_.push_back(texture);
}

void NullDevice::deleteTexture(TextureId texture) {
    removeValue(textures_, texture);
    for (int32_t i = 0; i < sparseTextures_.size(); ++i) {
        if (sparseTextures_[i].texture == texture) {
            sparseTextures_.erase(sparseTextures_.begin() + i);
            // Stopping here is enough, since createSparseTexture keeps one record per id, and it
            // avoids going on with indices that the erase has shifted.
            break;
        }
    }
}

// The pointer leads into sparseTextures_, so it must not be kept across an insertion or removal.
NullDevice::SparseTexture* NullDevice::findSparseTexture(TextureId texture) {
    for (SparseTexture& sparse : sparseTextures_)
        if (sparse.texture == texture) return &sparse;
    return nullptr;
}

void NullDevice::createSparseTexture(int32_t tileSize[2], TextureId texture, int32_t width, int32_t height,
                                     int32_t, int32_t mipCount, int32_t) {
    tileSize[0] = sparseTileWidth_;
    tileSize[1] = sparseTileHeight_;
    addTexture(texture);
    const SparseTexture record{texture, width, height, mipCount, sparseTileWidth_, sparseTileHeight_};
    // Creating an id again overwrites its record, so the new size and mip count apply and no stale
    // second record remains.
    if (SparseTexture* known = findSparseTexture(texture)) {
        *known = record;
    } else {
        sparseTextures_.push_back(record);
    }
}

void NullDevice::uploadSparseTextureTile(TextureId texture, int32_t tileX, int32_t tileY, int32_t mip,
                                         const void*, int32_t, int32_t) {
    // The tile's data is not stored; the call only checks that the tile exists and reports it
    // otherwise.
    SparseTexture* sparse = findSparseTexture(texture);
    if (sparse == nullptr || mip < 0 || mip >= sparse->mipCount) {
        reportError(formatString("A sparse tile for texture %d mip %d names no sparse level", texture, mip).c_str(),
                    0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    // Each mip halves the size, with a floor of 1: a width of 256 is 32 at mip 3 and would shift
    // to 0 at mip 9.
    const int32_t levelWidth = sparse->width >> mip > 0 ? sparse->width >> mip : 1;
    const int32_t levelHeight = sparse->height >> mip > 0 ? sparse->height >> mip : 1;
    // A tile is valid when its first texel lies inside the level, so partly filled edge tiles
    // pass. With a level 300 wide and tiles of 128, tile 2 starts at 256 and is accepted, while
    // tile 3 starts at 384 and is reported. The 64-bit product cannot overflow.
    if (tileX < 0 || tileY < 0 || int64_t{tileX} * sparse->tileWidth >= levelWidth ||
        int64_t{tileY} * sparse->tileHeight >= levelHeight) {
        reportError(formatString("Sparse tile (%d, %d) lies outside mip %d of %dx%d", tileX, tileY, mip, levelWidth,
                                 levelHeight)
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, 0);
    }
}

bool NullDevice::readPixels(const DeviceImage& destination, int32_t, int32_t, int32_t width, int32_t height,
                            int32_t destinationX, int32_t destinationY) {
    const uint8_t r = colorByte(clearColor_[0]);
    const uint8_t g = colorByte(clearColor_[1]);
    const uint8_t b = colorByte(clearColor_[2]);
    const uint8_t a = colorByte(clearColor_[3]);
    uint8_t pixel[4];
    int32_t pixelBytes = 4;
    // Sets the byte order and pixel size for each supported format; any other fails before
    // anything is written. The source position is ignored, as every pixel has the same colour.
    switch (destination.format) {
        case 3: pixel[0] = r; pixel[1] = g; pixel[2] = b; pixelBytes = 3; break;
        case 4: pixel[0] = r; pixel[1] = g; pixel[2] = b; pixel[3] = a; break;
        case 5: pixel[0] = a; pixel[1] = r; pixel[2] = g; pixel[3] = b; break;
        case 6: break;
        default: return false;
    }
    // Format 6 copies the clear colour as floats with alpha first, 16 bytes per pixel. Values
    // outside 0 to 1 survive here, whereas colorByte clamps them for the byte formats.
    const float floats[4] = {clearColor_[3], clearColor_[0], clearColor_[1], clearColor_[2]};
    const void* texel = pixel;
    if (destination.format == 6) {
        texel = floats;
        pixelBytes = sizeof(floats);
    }
    // The whole rectangle is checked before the first write, so a failure leaves the image
    // untouched. The sums are 64-bit so that large values cannot wrap. In an image 100 wide, x 60
    // with width 40 fits and width 41 fails; an empty rectangle succeeds without writing.
    if (destination.pixels == nullptr || destinationX < 0 || destinationY < 0 || width < 0 || height < 0 ||
        destinationX + int64_t{width} > destination.width || destinationY + int64_t{height} > destination.height)
        return false;
    for (int32_t y = 0; y < height; ++y) {
        // Rows are stepped by rowBytes, so padding at the end of a row is left as it was.
        uint8_t* row = static_cast<uint8_t*>(destination.pixels) + static_cast<size_t>(destinationY + y) * destination.rowBytes;
        for (int32_t x = 0; x < width; ++x) std::memcpy(row + static_cast<size_t>(destinationX + x) * pixelBytes, texel, pixelBytes);
    }
    return true;
}

bool NullDevice::readBackForScreenshot(int32_t, int32_t, int32_t width, int32_t height, uint8_t* rgba) {
    // Unlike readPixels, an empty size fails here. The output has no row padding and must hold
    // width * height * 4 bytes.
    if (rgba == nullptr || width <= 0 || height <= 0) return false;
    const uint8_t pixel[4] = {colorByte(clearColor_[0]), colorByte(clearColor_[1]), colorByte(clearColor_[2]),
                              colorByte(clearColor_[3])};
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) std::memcpy(rgba + 4 * i, pixel, 4);
    return true;
}

ComputeKernelHandle NullDevice::createComputeProgram(const void* code, int32_t size) {
    if (code == nullptr || size <= 0) return 0;
    // Incremented before use, so that 0 stays free to mean no program. Constant buffers draw from
    // the same counter, which keeps the two kinds of handle apart.
    const ComputeKernelHandle handle = ++nextComputeHandle_;
    computePrograms_.push_back(handle);
    return handle;
}

void NullDevice::releaseComputeProgram(ComputeKernelHandle* kernelState) {
    // The handle is set to 0 after release, so releasing it twice ends here.
    if (kernelState == nullptr || *kernelState == 0) return;
    removeValue(computePrograms_, *kernelState);
    *kernelState = 0;
}

void NullDevice::createComputeConstantBuffers(int32_t count, const int32_t*, ComputeConstantBufferHandle* outHandles) {
    for (int32_t i = 0; i < count; ++i) {
        outHandles[i] = ++nextComputeHandle_;
        constantBuffers_.push_back(outHandles[i]);
    }
}

void NullDevice::releaseComputeConstantBuffers(int32_t count, ComputeConstantBufferHandle* handles) {
    for (int32_t i = 0; i < count; ++i) {
        if (handles[i] != 0) removeValue(constantBuffers_, handles[i]);
        // Each slot ends at 0, whether or not it held a buffer, so the same array can be passed
        // again without effect.
        handles[i] = 0;
    }
}

void NullDevice::createGpuBuffer(BufferId buffer, int32_t, int32_t, uint32_t) {
    if (buffer == 0) return;
    // Removing first keeps one entry per id when a buffer is created again, so a single
    // destroyGpuBuffer balances it.
    removeValue(gpuBuffers_, buffer);
    gpuBuffers_.push_back(buffer);
}

void NullDevice::destroyGpuBuffer(BufferId buffer) { removeValue(gpuBuffers_, buffer); }

void NullDevice::applyRenderTargetSetupToBackend(const RenderTargetSetup* setup) {
    const int32_t count = setup->colorCount < 0 ? 0 : (setup->colorCount > kMaxColorTargets ? kMaxColorTargets
                                                                                             : setup->colorCount);
    // Runs over all slots, not just `count`, so that targets of the previous setup do not linger:
    // going from four targets to one sets slots 1 to 3 to null.
    for (int32_t i = 0; i < kMaxColorTargets; ++i) activeColors_[i] = i < count ? setup->colors[i] : nullptr;
    activeColorCount_ = count;
    activeDepth_ = setup->depth;
}

}  // namespace engine
