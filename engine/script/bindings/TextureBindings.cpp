// The texture calls of scripts: the texture base (size, sampler settings,
// native handle, mip count), flat textures (creation, pixel reads and writes,
// raw pixel data, reads from the render target, upload, image loading and
// encoding, resizing, compression, atlas packing), cube maps, volume textures
// and texture arrays; the global texture settings, the built-in white and
// black textures; and the render textures: their creation, descriptor,
// surfaces, colour and depth buffers, activation and the temporary pool.
//
// Pixel calls on a texture that keeps no readable copy raise the engine's
// script exception naming the texture.

#include <algorithm>
#include <cstring>

#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/CubemapArrayTexture.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/FlatTextureArray.h"
#include "gfx/textures/PartiallyResidentTexture.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureAtlas.h"
#include "gfx/textures/TextureImageLoading.h"
#include "gfx/textures/TextureScriptServices.h"
#include "gfx/textures/VolumeTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "math/Vector2.h"
#include "objects/model/ObjectRegistry.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptArgumentObjects.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/PlainTextAsset.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

// The largest element count of a script array.
constexpr int64_t kMaxScriptArrayLength = 2147483647;
// The finish-set-up mode that does nothing yet (the texture is made first).
constexpr int32_t kSetupNothing = 0x20;
// The depth-buffer bits of depth modes 0, 1 and 2.
constexpr int32_t kDepthBitsOfMode[3] = {0, 16, 24};

// One colour or depth buffer of a render texture as scripts hold it.
struct RenderBufferRecord {
    // The id of the texture that owns the buffer, or 0 when getBuffer had no texture to read. The
    // record is written through a pointer the script passes, so the field order and sizes must
    // stay those of the script's own struct.
    int32_t instanceId;
    SurfaceHandle surface;
};

// Looked up on each call instead of being kept, so the answer is null while there is no script
// manager. newByteArrayOf and getRawData take their element class from it.
ScriptClass* byteClass() {
    ScriptManager* scripts = getScriptManager();
    return scripts != nullptr ? scripts->commonClasses().byteClass : nullptr;
}

// A new script array of `count` elements of the cached class; null when the
// class is missing or the count is not a script array's.
ScriptArray* newValueArray(int32_t classIndex, int32_t elementSize, int64_t count) {
    ScriptClass* elementClass = cachedScriptClass(classIndex);
    // The count is tested while it is still 64 bits wide, before the cast below. A block of 50000
    // x 50000 is 2500000000 elements, above the limit of 2147483647, and gives null instead of a
    // wrapped negative length.
    if (elementClass == nullptr || count < 0 || count > kMaxScriptArrayLength) return nullptr;
    return newScriptArray(elementClass, elementSize, int32_t(count));
}
// Points straight at the array's first element, without a copy. The element type must have the
// size the array was made with. The pixel setters ask for the address when there is something to
// read and pass null for an empty array.
template <typename Element>
Element* elementsOf(ScriptArray* array) {
    return static_cast<Element*>(getScriptArrayElementAddress(array, 0, int32_t(sizeof(Element))));
}
// A null array counts as an empty one, which lets the callers treat both the same way.
int32_t lengthOf(ScriptArray* array) { return array != nullptr ? getScriptArrayLengthDirect(array) : 0; }

// Copies the bytes into the new array, so the caller's buffer can go away afterwards; encodeWith
// and getRawData rely on this for their local buffers. A failed allocation comes back as null.
ScriptArray* newByteArrayOf(const void* bytes, int32_t count) {
    ScriptArray* array = newScriptArray(byteClass(), 1, count);
    if (array != nullptr && count > 0) std::memcpy(getScriptArrayElementAddress(array, 0, 1), bytes, size_t(count));
    return array;
}

// Raising does not end the native call by itself: onReadable still has to return after it, and
// does so with an empty result.
void raiseNotReadable(const ReflectedObject& texture) {
    raiseEngineScriptError(
        "Texture '%s' is not readable: its pixels are not kept in memory. Mark it readable "
        "before reading or writing its pixels.",
        texture.getName());
}

// The readable flag of the texture's class. A cube-map array's own readable
// query tells whether it can upload again, so its flag is read instead.
template <typename Texture>
bool readableForScripts(const Texture& texture) {
    // The general case. For a CubemapArrayTexture argument the plain overload below wins over this
    // template, because C++ prefers a non-template function when both match equally well.
    return texture.isReadable();
}
bool readableForScripts(const CubemapArrayTexture& texture) { return texture.keepsPixelsReadable(); }

// A call on a receiver of the class whose pixels must be readable.
template <typename Texture, typename Body>
auto onReadable(ScriptObject* self, Body&& body) {
    // The gate for pixel calls: callOnReceiver finds the texture, the flag is tested, and the body
    // runs when it passes. On refusal the raise is followed by a value-initialised result of the
    // body's own return type: null for an array, 0 for a flag, nothing for void.
    return callOnReceiver<Texture>(self, [&body](Texture& texture) {
        if (!readableForScripts(texture)) {
            raiseNotReadable(texture);
            return decltype(body(texture))();
        }
        return body(texture);
    });
}

// Step M: a mip level outside the texture's levels is reported.
bool checkMipLevel(const FlatTexture& texture, int32_t mip) {
    // A bad level is reported and the caller returns, with no script exception raised here. A
    // texture with 9 levels takes 0 to 8; both 9 and -1 are refused.
    const int32_t count = getMipLevelCount(texture);
    if (mip >= 0 && mip < count) return true;
    reportError(
        formatString("Invalid mip level: it must be at least 0 and below the texture's %d levels", count).c_str(), 0,
        __FILE__, __LINE__, kReportError, texture.getInstanceId());
    return false;
}

// Rounds a bit count to a depth mode: 0 or less gives none, 1 to 16 the 16-bit mode, and anything
// above 16 the 24-bit mode with stencil, so a request for 32 bits ends in that mode as well.
int32_t depthModeForBits(int32_t bits) { return bits < 1 ? kDepthNone : (bits <= 16 ? kDepth16 : kDepth24Stencil); }

// ---- The plain text asset ----

ScriptString* getAssetText(ScriptObject* self) {
    return callOnReceiver<PlainTextAsset>(self,
                                          [](PlainTextAsset& a) { return newScriptStringUtf8(a.text().c_str()); });
}
ScriptArray* getAssetBytes(ScriptObject* self) {
    // The length comes from the text's size, so the closing zero byte of c_str is not part of the
    // array, and an empty text asks for an array of length 0.
    return callOnReceiver<PlainTextAsset>(
        self, [](PlainTextAsset& a) { return newByteArrayOf(a.text().c_str(), int32_t(a.text().size())); });
}

// ---- Global settings and shared textures ----

int32_t getGlobalMipLimitThunk() {
    return callStatic([] { return getGlobalMipLimit(); });
}
void setGlobalMipLimitThunk(int32_t limit) {
    callStatic([limit] { setGlobalMipLimit(limit, true); });
}
int32_t getAnisotropicModeThunk() {
    return callStatic([] { return getAnisotropicMode(); });
}
void setAnisotropicModeThunk(int32_t mode) {
    callStatic([mode] { setAnisotropicMode(mode); });
}
void setAnisotropicLimitsThunk(int32_t minimum, int32_t maximum) {
    callStatic([minimum, maximum] { setAnisotropicLimits(minimum, maximum); });
}
ScriptObject* getWhiteTexture() {
    return callStatic([] { return getOrCreateScriptWrapper(getBuiltinWhiteTexture()); });
}
ScriptObject* getBlackTexture() {
    return callStatic([] { return getOrCreateScriptWrapper(getBuiltinBlackTexture()); });
}
ScriptObject* getTemporaryRenderTexture(int32_t width, int32_t height, int32_t depthBits, int32_t format,
                                        int32_t readWrite, int32_t antiAliasing) {
    return callStatic([=]() -> ScriptObject* {
        // The script's depth bits are turned into a depth mode here and the stereo usage is the
        // pool's default, since scripts pass none. Without a pool the script gets null. The
        // texture goes back through releaseTemporary.
        TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
        if (pool == nullptr) return nullptr;
        RenderTargetTexture* texture =
            pool->getTemporary(width, height, depthModeForBits(depthBits), format, kPoolScriptRequest, readWrite,
                               pool->defaultStereoUsage(), antiAliasing);
        return getOrCreateScriptWrapper(texture);
    });
}
ScriptObject* getActiveRenderTexture() {
    return callStatic([] { return getOrCreateScriptWrapper(getActiveRenderTargetTexture(0)); });
}

// ---- Texture base ----

int32_t getWidth(ScriptObject* self) {
    return callOnReceiver<TextureBase>(self, [](TextureBase& t) { return t.getWidth(); });
}
int32_t getHeight(ScriptObject* self) {
    return callOnReceiver<TextureBase>(self, [](TextureBase& t) { return t.getHeight(); });
}
int32_t getDepth(ScriptObject* self) {
    return callOnReceiver<TextureBase>(self, [](TextureBase& t) { return t.getDepthOrSliceCount(); });
}
int32_t getFilterMode(ScriptObject* self) {
    return callOnReceiver<TextureBase>(self, [](TextureBase& t) { return t.samplerSettings().filterMode; });
}
void setFilterMode(ScriptObject* self, int32_t mode) {
    callOnReceiver<TextureBase>(self, [mode](TextureBase& t) { t.setFilterMode(mode); });
}
void setAnisoLevel(ScriptObject* self, int32_t level) {
    callOnReceiver<TextureBase>(self, [level](TextureBase& t) { t.setAnisoLevel(level); });
}
void setWrapMode(ScriptObject* self, int32_t mode) {
    callOnReceiver<TextureBase>(self, [mode](TextureBase& t) { t.setSamplerField3(mode); });
}
void setMipBias(ScriptObject* self, float bias) {
    callOnReceiver<TextureBase>(self, [bias](TextureBase& t) { t.setSamplerBias(bias); });
}
void getTexelSize(ScriptObject* self, Vector2* out) {
    callOnReceiver<TextureBase>(self, [out](TextureBase& t) {
        // The texture writes two plain floats, which are copied bytewise into the script's
        // Vector2; this relies on Vector2 being two floats with nothing before them.
        float size[2];
        t.getTexelSize(size);
        std::memcpy(out, size, sizeof size);
    });
}
int32_t getNativeHandle(ScriptObject* self) {
    return callOnReceiver<TextureBase>(
        self, [](TextureBase& t) { return int32_t(reinterpret_cast<intptr_t>(t.getNativeTextureHandle())); });
}
void getNativeHandleOut(ScriptObject* self, int32_t* out) { *out = getNativeHandle(self); }
int32_t getMipLevelCountThunk(ScriptObject* self) {
    return callOnReceiver<TextureBase>(self, [](TextureBase& t) { return getMipLevelCount(t); });
}
// The device's answer to a value for the texture's GPU id (kind 2); 0 without a device.
int32_t setDeviceSideValue(ScriptObject* self, int32_t value) {
    return callOnReceiver<TextureBase>(self, [value](TextureBase& t) {
        GraphicsDevice* device = getCurrentGraphicsDevice();
        return device != nullptr ? device->setTextureValueForScript(t.gpuTextureId(), value, 2) : 0;
    });
}

// ---- Flat textures: creation ----

void createFlatTexture(ScriptObject* self, int32_t width, int32_t height, int32_t format, int32_t mips, int32_t linear,
                       int32_t handle) {
    callStatic([=] {
        // Set-up is put off here and run by finishSetup as the last step, once the texture has its
        // size, its colour space and its script object.
        FlatTexture* texture = createFlatTextureObject(kSetupNothing, kMemObjectCreation);
        const int32_t flags = scriptBoolArg(mips) ? kFlatTextureMips : 0;
        // create is called with 1 image, where createCubemap passes 6 in the same position. On
        // failure the half-made object is destroyed before the raise; it was not bound to a
        // wrapper yet, so no script object refers to it.
        if (texture == nullptr ||
            !texture->create(width, height, format, flags, 1, -1, reinterpret_cast<void*>(intptr_t(handle)))) {
            if (texture != nullptr) destroyObject(texture);
            raiseEngineScriptError("Failed to create the texture: the size or the format is not supported");
            return;
        }
        // A linear texture gets flag 0 and any other gets 1. The flag is set after create has
        // succeeded and before finishSetup.
        texture->setColorSpaceFlag(scriptBoolArg(linear) ? 0 : 1);
        // Binds the script object that asked for the texture to the new native one. This comes
        // after create, so a failed creation leaves the script object unbound.
        if (self != nullptr) bindWrapperToNative(self, texture);
        texture->finishSetup(kSetupEntityByCode);
    });
}

// ---- Flat textures: pixels ----

void setPixel(ScriptObject* self, int32_t x, int32_t y, const ColorF* color) {
    // Image 0 is the one image of a flat texture; setCubePixel passes its face in this position.
    onReadable<FlatTexture>(self, [=](FlatTexture& t) { t.setPixel(0, x, y, *color); });
}
void getPixel(ScriptObject* self, int32_t x, int32_t y, ColorF* out) {
    // The script's colour is written inside the body, so an unreadable texture raises and leaves
    // *out as it was.
    onReadable<FlatTexture>(self, [=](FlatTexture& t) { *out = t.getPixel(0, x, y); });
}
void getPixelBilinear(ScriptObject* self, float u, float v, ColorF* out) {
    onReadable<FlatTexture>(self, [=](FlatTexture& t) { *out = t.getPixelBilinear(0, u, v); });
}
void setPixelBlock(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height, ScriptArray* colors,
                   int32_t mip) {
    onReadable<FlatTexture>(self, [=](FlatTexture& t) {
        const int32_t count = lengthOf(colors);
        // The array's length travels with the pointer, so the texture is told how many colours
        // there are. The last argument is the image index, 0 here and the face in setCubePixels.
        t.setPixelsBlock(x, y, width, height, count, count > 0 ? elementsOf<ColorF>(colors) : nullptr, mip, 0);
    });
}
void setPixels32(ScriptObject* self, ScriptArray* colors, int32_t mip) {
    onReadable<FlatTexture>(self, [=](FlatTexture& t) {
        // The level is checked before the array is looked at. No rectangle is passed, so the
        // colours are meant for the level as a whole, with the array's length as their number.
        if (!checkMipLevel(t, mip)) return;
        const int32_t count = lengthOf(colors);
        t.writePixelsRgba32(mip, count > 0 ? elementsOf<Color32>(colors) : nullptr, count);
    });
}
void setPixelBlock32(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height, ScriptArray* colors,
                     int32_t mip) {
    onReadable<FlatTexture>(self, [=](FlatTexture& t) {
        if (!checkMipLevel(t, mip)) return;
        // Step B: the texel count in 64 bits against the array and the array limit.
        const int64_t count = lengthOf(colors);
        // The cast comes before the multiplication, so a 65536 x 65536 block is 4294967296 texels
        // and not 0. An 8 x 8 block needs 64 colours: an array of 60 is reported and one of 100
        // passes. A width of -4 with a height of 8 gives -32 and is reported too.
        const int64_t texels = int64_t(width) * int64_t(height);
        if (texels < 0 || texels > count || texels > kMaxScriptArrayLength) {
            reportError(formatString("The colour array holds %lld colours, fewer than a block of %d x %d needs",
                                     static_cast<long long>(count), width, height)
                            .c_str(),
                        0, __FILE__, __LINE__, kReportError, t.getInstanceId());
            return;
        }
        // An empty block is dropped here, since the array may be null or empty as well and must
        // not be asked for its first element.
        if (texels == 0) return;
        t.writePixelsRgba32Rect(x, y, width, height, mip, elementsOf<Color32>(colors));
    });
}

// Step D, for either source of raw bytes.
void loadRawData(FlatTexture& t, const void* bytes, int32_t count) {
    // Both script entry points come here with null for an empty array. A null pointer or a count
    // of 0 or less is reported and leaves the texture alone.
    if (bytes == nullptr || count <= 0) {
        reportError(formatString("No data was given to load into texture %d", t.getInstanceId()).c_str(), 0, __FILE__,
                    __LINE__, kReportError, t.getInstanceId());
        return;
    }
    // When a load is refused, the count is compared with the size of the texture's image: a
    // texture whose image takes 1024 bytes raises for 1000, and the message names both numbers.
    if (t.loadRawTextureData(bytes, count)) return;
    const TextureImageData* store = t.imageData();
    if (store != nullptr && int64_t(store->imageSize) > int64_t(count))
        raiseEngineScriptError("Not enough data was given to load texture '%s': %d bytes, it needs %d", t.getName(),
                               count, store->imageSize);
}
void loadRawDataFromBytes(ScriptObject* self, ScriptArray* bytes) {
    onReadable<FlatTexture>(self, [=](FlatTexture& t) {
        const int32_t count = lengthOf(bytes);
        loadRawData(t, count > 0 ? getScriptArrayElementAddress(bytes, 0, 1) : nullptr, count);
    });
}
// The script's "memory" form: the script hands its own byte array and a count
// of its bytes; the call never reads past the array.
void loadRawDataFromMemory(ScriptObject* self, ScriptArray* bytes, int32_t count) {
    onReadable<FlatTexture>(self, [=](FlatTexture& t) {
        const int32_t length = lengthOf(bytes);
        // A count above the array's length raises, such as 20 for a 16-byte array. A smaller count
        // is accepted and stands for the front part of the array. A count of 0 or below goes on to
        // loadRawData, which reports it.
        if (count > length) {
            raiseEngineScriptError("The byte count %d is larger than the %d bytes given for texture '%s'", count,
                                   length, t.getName());
            return;
        }
        loadRawData(t, length > 0 ? getScriptArrayElementAddress(bytes, 0, 1) : nullptr, count);
    });
}
ScriptArray* getRawData(ScriptObject* self) {
    // Uses callOnReceiver and not onReadable, because a texture without bytes still answers with
    // an array here and the missing pixels are reported rather than raised.
    return callOnReceiver<FlatTexture>(self, [](FlatTexture& t) -> ScriptArray* {
        const TextureImageData* store = t.imageData();
        const int32_t size = store != nullptr ? int32_t(store->dataSize()) : 0;
        if (store != nullptr && store->hasBytes()) {
            // The bytes are copied to a scratch buffer first and from there into the script array,
            // so the script gets its own copy and cannot change the texture through it.
            DynamicArray<uint8_t> copy(kMemScratch);
            copy.resize(uint32_t(size));
            if (size > 0) std::memcpy(copy.data(), store->bytes(), size_t(size));
            return newByteArrayOf(copy.data(), size);
        }
        // No bytes are held in memory: the array has the length the image data states, or 0
        // without image data, and nothing is copied into it.
        ScriptArray* array = newScriptArray(byteClass(), 1, size);
        if (!t.isReadable())
            reportError(formatString("Texture %d keeps no readable pixels", t.getInstanceId()).c_str(), 0, __FILE__,
                        __LINE__, kReportError, t.getInstanceId());
        return array;
    });
}
ScriptArray* getPixelBlock(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip) {
    return onReadable<FlatTexture>(self, [=](FlatTexture& t) -> ScriptArray* {
        // Step K with the product in 64 bits: beyond an array's length gives null.
        const int64_t count = int64_t(width) * int64_t(height);
        // The signs are tested one by one because two negative sides multiply to a positive count:
        // -4 x -4 would pass as 16.
        if (width < 0 || height < 0 || count > kMaxScriptArrayLength) return nullptr;
        ScriptArray* array = newValueArray(kScriptCacheColorClass, int32_t(sizeof(ColorF)), count);
        if (array == nullptr) return nullptr;
        if (count > 0) t.getPixelsBlock(x, y, width, height, mip, elementsOf<ColorF>(array), 0);
        return array;
    });
}
ScriptArray* getPixels32(ScriptObject* self, int32_t mip) {
    return onReadable<FlatTexture>(self, [=](FlatTexture& t) -> ScriptArray* {
        // This has to come first: it also rules out a negative mip, for which the shifts below
        // would be undefined.
        if (!checkMipLevel(t, mip)) return nullptr;
        // Each side of a level is halved per mip but not below k, the format's smallest side. With
        // k at 4, a 64 x 16 texture has 8 x 4 texels at mip 3: 16 >> 3 is 2 and is raised to 4.
        const int32_t k = formatMinimumDimension(t.getFormat());
        const int32_t w = std::max(t.getDataWidth() >> mip, k);
        const int32_t h = std::max(t.getDataHeight() >> mip, k);
        // w is widened before the product, and a count too large for an array has returned null by
        // the time w * h is computed as an int below.
        ScriptArray* array = newValueArray(kScriptCachePackedColorClass, int32_t(sizeof(Color32)), int64_t(w) * h);
        if (array == nullptr) return nullptr;
        t.readPixelsRgba32(mip, elementsOf<Color32>(array), w * h);
        return array;
    });
}
void applyFlat(ScriptObject* self, int32_t updateMips, int32_t makeUnreadable) {
    onReadable<FlatTexture>(self,
                            [=](FlatTexture& t) { t.apply(scriptBoolArg(updateMips), scriptBoolArg(makeUnreadable)); });
}
uint8_t loadEncodedImage(ScriptObject* self, ScriptArray* bytes, int32_t makeUnreadable) {
    return callOnReceiver<FlatTexture>(self, [=](FlatTexture& t) -> uint8_t {
        const int32_t count = lengthOf(bytes);
        if (count <= 0) return 0;
        const int32_t format = t.getFormat();
        // The texture's format before the load picks the mode: formats 10, 11 and 12 pass 2 to
        // loadImage and the others pass 0.
        const int32_t compressMode = format >= 10 && format <= 12 ? 2 : 0;
        return scriptBoolResult(loadImage(&t, getScriptArrayElementAddress(bytes, 0, 1), count, compressMode,
                                          scriptBoolArg(makeUnreadable)));
    });
}
uint8_t resizeTexture(ScriptObject* self, int32_t width, int32_t height, int32_t format, int32_t mips) {
    return callOnReceiver<FlatTexture>(
        self, [=](FlatTexture& t) { return scriptBoolResult(t.resize(width, height, format, scriptBoolArg(mips))); });
}
uint8_t resizeKeepingFormat(ScriptObject* self, int32_t width, int32_t height) {
    return onReadable<FlatTexture>(self, [=](FlatTexture& t) {
        // Takes the format and the mip chain from the texture as it is; the mask test turns the
        // flag bit into the bool that resize expects.
        return scriptBoolResult(t.resize(width, height, t.getFormat(), (t.creationFlags() & kFlatTextureMips) != 0));
    });
}
void compressTexture(ScriptObject* self, int32_t highQuality) {
    callOnReceiver<FlatTexture>(self, [=](FlatTexture& t) { t.compress(scriptBoolArg(highQuality)); });
}
ScriptArray* packTextures(ScriptObject* self, ScriptArray* textures, int32_t padding, int32_t maxSize,
                          int32_t makeUnreadable) {
    return callStatic([=]() -> ScriptArray* {
        const int32_t count = lengthOf(textures);
        DynamicArray<FlatTexture*> list(kMemScratch);
        list.resize(uint32_t(count));
        for (int32_t i = 0; i < count; ++i) {
            FlatTexture* texture = scriptArgumentObject<FlatTexture>(getScriptArrayRef(textures, i));
            if (texture != nullptr && !texture->isReadable()) {
                reportError(
                    formatString("Texture '%s' is not readable; the atlas leaves it out", texture->getName()).c_str(),
                    0, __FILE__, __LINE__, kReportError, texture->getInstanceId());
                texture = nullptr;
            }
            // A left-out or missing texture keeps its slot as null, so the rectangle at index i
            // belongs to the script's texture at index i.
            list[uint32_t(i)] = texture;
        }
        ScriptArray* rects = newValueArray(kScriptCacheFloatRectClass, int32_t(sizeof(AtlasRect)), count);
        // self is looked up by hand here, after the sources have been gathered, so the null check
        // and its exception are written out instead of coming from callOnReceiver.
        FlatTexture* atlas = scriptReceiver<FlatTexture>(self);
        if (atlas == nullptr) {
            raiseNullReferenceError();
            return nullptr;
        }
        // The result array is made before any packing, so when it cannot be made the atlas has not
        // been touched.
        if (rects == nullptr) return nullptr;
        // The packer fills a native buffer, and the rectangles are copied to the script array once
        // it has succeeded; on failure the script gets null.
        DynamicArray<AtlasRect> placed(kMemScratch);
        placed.resize(uint32_t(count));
        const bool packed = packTexturesIntoAtlas(atlas, maxSize, count, list.data(), placed.data(), padding, true,
                                                  scriptBoolArg(makeUnreadable));
        if (!packed) return nullptr;
        // AtlasRect must have the layout of the script's rectangle class, as the bytes are copied
        // as they are.
        if (count > 0) std::memcpy(elementsOf<AtlasRect>(rects), placed.data(), sizeof(AtlasRect) * size_t(count));
        return rects;
    });
}
void readPixelsFromTarget(ScriptObject* self, const float* rect, int32_t destX, int32_t destY, int32_t rebuildMips) {
    onReadable<FlatTexture>(self, [=](FlatTexture& t) {
        GraphicsDevice* device = getCurrentGraphicsDevice();
        // The read is flipped when the device inverts its projection; without a device flip is
        // false.
        const bool flip = device != nullptr && device->invertProjection();
        // The rectangle comes as four floats, and the casts cut the fraction off towards zero:
        // 10.9 becomes 10 and -0.5 becomes 0.
        t.readPixelsFromRenderTarget(0, int32_t(rect[0]), int32_t(rect[1]), int32_t(rect[2]), int32_t(rect[3]), destX,
                                     destY, flip, scriptBoolArg(rebuildMips));
    });
}
// Step E.
template <typename Encode>
ScriptArray* encodeWith(ScriptObject* self, Encode&& encode) {
    return onReadable<FlatTexture>(self, [&encode](FlatTexture& t) -> ScriptArray* {
        // The encoder fills a native buffer, as the encoded length is not known beforehand; the
        // script array is made afterwards at the exact length. A failed encode gives the script
        // null.
        DynamicArray<uint8_t> buffer(kMemSmallArray);
        if (!encode(t, buffer)) return nullptr;
        return newByteArrayOf(buffer.data(), int32_t(buffer.size()));
    });
}
ScriptArray* encodeToPng(ScriptObject* self) {
    return encodeWith(self, [](FlatTexture& t, DynamicArray<uint8_t>& out) { return t.encodeToPng(out); });
}
ScriptArray* encodeToJpeg(ScriptObject* self, int32_t quality) {
    // Quality is held to 0 to 100: 150 encodes as 100 and -5 as 0.
    const int32_t clamped = quality < 0 ? 0 : (quality > 100 ? 100 : quality);
    return encodeWith(self,
                      [clamped](FlatTexture& t, DynamicArray<uint8_t>& out) { return t.encodeToJpeg(out, clamped); });
}
int32_t getFormat(ScriptObject* self) {
    return callOnReceiver<FlatTexture>(self, [](FlatTexture& t) { return t.getFormat(); });
}

// ---- Cube maps ----

void createCubemap(ScriptObject* self, int32_t size, int32_t format, int32_t mips) {
    callStatic([=] {
        auto* texture = static_cast<CubemapTexture*>(
            createObjectOfClass(CubemapTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        if (texture == nullptr) return;
        texture->resetToDefaults();
        // Faces are square, so the size is passed as width and height, with 6 images, one per
        // face. The mip request is a creation flag here, while the volume and array textures take
        // a bool.
        if (!texture->create(size, size, format, scriptBoolArg(mips) ? kFlatTextureMips : 0, 6, -1, nullptr)) {
            raiseEngineScriptError("Failed to create the cube map: the size or the format is not supported");
            return;
        }
        if (self != nullptr) bindWrapperToNative(self, texture);
        texture->finishSetup(kSetupEntityByCode);
    });
}
void setCubePixel(ScriptObject* self, int32_t face, int32_t x, int32_t y, const ColorF* color) {
    onReadable<CubemapTexture>(self, [=](CubemapTexture& t) { t.setPixel(face, x, y, *color); });
}
void getCubePixel(ScriptObject* self, int32_t face, int32_t x, int32_t y, ColorF* out) {
    onReadable<CubemapTexture>(self, [=](CubemapTexture& t) { *out = t.getPixel(face, x, y); });
}
ScriptArray* getCubePixels(ScriptObject* self, int32_t face, int32_t mip) {
    return onReadable<CubemapTexture>(self, [=](CubemapTexture& t) -> ScriptArray* {
        // One width serves both sides because a face is square. The clamp keeps the shift defined
        // for a negative or huge mip, and max holds the side at 1: a width of 256 gives 32 at mip
        // 3 and 1 at mip 10. The texture still receives the mip as the script gave it.
        const int32_t side = std::max(t.getDataWidth() >> std::clamp(mip, 0, 31), 1);
        ScriptArray* array = newValueArray(kScriptCacheColorClass, int32_t(sizeof(ColorF)), int64_t(side) * side);
        if (array != nullptr) t.getPixelsBlock(0, 0, side, side, mip, elementsOf<ColorF>(array), face);
        return array;
    });
}
void setCubePixels(ScriptObject* self, ScriptArray* colors, int32_t face, int32_t mip) {
    onReadable<CubemapTexture>(self, [=](CubemapTexture& t) {
        const int32_t side = std::max(t.getDataWidth() >> std::clamp(mip, 0, 31), 1);
        const int32_t count = lengthOf(colors);
        t.setPixelsBlock(0, 0, side, side, count, count > 0 ? elementsOf<ColorF>(colors) : nullptr, mip, face);
    });
}
void applyCube(ScriptObject* self, int32_t updateMips, int32_t makeUnreadable) {
    onReadable<CubemapTexture>(self, [=](CubemapTexture& t) {
        // Both flags are set before the upload, so uploadToGpu runs with them in place. onReadable
        // has tested the texture before this point, so the call that gives up the pixels still
        // goes through.
        if (scriptBoolArg(makeUnreadable)) {
            t.setReadable(false);
            t.setPixelsDiscarded(true);
        }
        // Mips are rebuilt before the upload, so the upload carries the new levels and not the old
        // ones.
        if (scriptBoolArg(updateMips)) t.rebuildMipChains();
        t.uploadToGpu();
    });
}
void smoothCubeEdges(ScriptObject* self, int32_t width) {
    callOnReceiver<CubemapTexture>(self, [=](CubemapTexture& t) { applyCubemapWithEdgeSmoothing(t, width); });
}

// ---- Volume textures and texture arrays ----

void createVolume(ScriptObject* self, int32_t width, int32_t height, int32_t depth, int32_t format, int32_t mips) {
    callStatic([=] {
        auto* texture = static_cast<VolumeTexture*>(
            createObjectOfClass(VolumeTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        if (texture == nullptr) return;
        texture->resetToDefaults();
        if (!texture->create(width, height, depth, format, scriptBoolArg(mips))) {
            raiseEngineScriptError("Failed to create the volume texture: the size or the format is not supported");
            return;
        }
        if (self != nullptr) bindWrapperToNative(self, texture);
        texture->finishSetup(kSetupEntityByCode);
    });
}
// Counts the texels of a level, each side halved per mip and held at 1. A 64 x 32 x 8 texture at
// mip 2 has 16 x 8 x 2 = 256 with depth and 128 without. The volume calls count depth; the array
// calls do not, as they read one slice or face.
int64_t levelTexels(const TextureBase& t, int32_t mip, bool withDepth) {
    const int32_t shift = std::clamp(mip, 0, 31);
    int64_t count = int64_t(std::max(t.getDataWidth() >> shift, 1)) * std::max(t.getDataHeight() >> shift, 1);
    if (withDepth) count *= std::max(t.getDepthOrSliceCount() >> shift, 1);
    return count;
}
ScriptArray* getVolumePixels(ScriptObject* self, int32_t mip) {
    return onReadable<VolumeTexture>(self, [=](VolumeTexture& t) -> ScriptArray* {
        // The array is sized for the level with its depth included, then filled in place. When it
        // could not be made, null is returned and the texture is not read.
        ScriptArray* array = newValueArray(kScriptCacheColorClass, int32_t(sizeof(ColorF)), levelTexels(t, mip, true));
        if (array != nullptr) t.getPixels(elementsOf<ColorF>(array), mip);
        return array;
    });
}
ScriptArray* getVolumePixels32(ScriptObject* self, int32_t mip) {
    return onReadable<VolumeTexture>(self, [=](VolumeTexture& t) -> ScriptArray* {
        ScriptArray* array =
            newValueArray(kScriptCachePackedColorClass, int32_t(sizeof(Color32)), levelTexels(t, mip, true));
        if (array != nullptr) t.getPixels32(elementsOf<Color32>(array), mip);
        return array;
    });
}
void setVolumePixels(ScriptObject* self, ScriptArray* colors, int32_t mip) {
    onReadable<VolumeTexture>(self, [=](VolumeTexture& t) {
        const int32_t count = lengthOf(colors);
        t.setPixels(count, count > 0 ? elementsOf<ColorF>(colors) : nullptr, mip);
    });
}
void setVolumePixels32(ScriptObject* self, ScriptArray* colors, int32_t mip) {
    onReadable<VolumeTexture>(self, [=](VolumeTexture& t) {
        const int32_t count = lengthOf(colors);
        t.setPixels32(count, count > 0 ? elementsOf<Color32>(colors) : nullptr, mip);
    });
}
void applyVolume(ScriptObject* self, int32_t updateMips, int32_t makeUnreadable) {
    onReadable<VolumeTexture>(self, [=](VolumeTexture& t) {
        // Readability is dropped before apply, so apply runs with the flag already off. onReadable
        // made its test earlier and does not stop this call.
        if (scriptBoolArg(makeUnreadable)) t.setReadable(false);
        t.apply(scriptBoolArg(updateMips));
    });
}
void createTextureArray(ScriptObject* self, int32_t width, int32_t height, int32_t slices, int32_t format, int32_t mips,
                        int32_t linear) {
    callStatic([=] {
        auto* texture = static_cast<FlatTextureArray*>(
            createObjectOfClass(FlatTextureArray::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        if (texture == nullptr) return;
        texture->resetToDefaults();
        if (!texture->create(width, height, slices, format, scriptBoolArg(mips))) {
            raiseEngineScriptError("Failed to create the texture array: the size or the format is not supported");
            return;
        }
        texture->setColorSpaceFlag(scriptBoolArg(linear) ? 0 : 1);
        if (self != nullptr) bindWrapperToNative(self, texture);
        texture->finishSetup(kSetupEntityByCode);
    });
}
void applyTextureArray(ScriptObject* self, int32_t updateMips, int32_t makeUnreadable) {
    onReadable<FlatTextureArray>(self, [=](FlatTextureArray& t) {
        if (scriptBoolArg(makeUnreadable)) t.setReadable(false);
        t.apply(scriptBoolArg(updateMips));
    });
}
void setArrayPixels(ScriptObject* self, ScriptArray* colors, int32_t slice, int32_t mip) {
    onReadable<FlatTextureArray>(self, [=](FlatTextureArray& t) {
        // setPixels gets the count first, then the pointer, then slice and mip; the cube-map array
        // calls have a face and a cube in the place of the slice.
        const int32_t count = lengthOf(colors);
        t.setPixels(count, count > 0 ? elementsOf<ColorF>(colors) : nullptr, slice, mip);
    });
}
void setArrayPixels32(ScriptObject* self, ScriptArray* colors, int32_t slice, int32_t mip) {
    onReadable<FlatTextureArray>(self, [=](FlatTextureArray& t) {
        const int32_t count = lengthOf(colors);
        t.setPixels32(count, count > 0 ? elementsOf<Color32>(colors) : nullptr, slice, mip);
    });
}
ScriptArray* getArrayPixels(ScriptObject* self, int32_t slice, int32_t mip) {
    return onReadable<FlatTextureArray>(self, [=](FlatTextureArray& t) -> ScriptArray* {
        // Depth is left out because one slice is read: a 128 x 128 array has 32 x 32 = 1024 texels
        // per slice at mip 2, however many slices it holds.
        const int64_t count = levelTexels(t, mip, false);
        ScriptArray* array = newValueArray(kScriptCacheColorClass, int32_t(sizeof(ColorF)), count);
        // The cast back to 32 bits loses nothing, since newValueArray gave null for a count above
        // 2147483647.
        if (array != nullptr) t.getPixels(int32_t(count), elementsOf<ColorF>(array), slice, mip);
        return array;
    });
}
ScriptArray* getArrayPixels32(ScriptObject* self, int32_t slice, int32_t mip) {
    return onReadable<FlatTextureArray>(self, [=](FlatTextureArray& t) -> ScriptArray* {
        const int64_t count = levelTexels(t, mip, false);
        ScriptArray* array = newValueArray(kScriptCachePackedColorClass, int32_t(sizeof(Color32)), count);
        if (array != nullptr) t.getPixels32(int32_t(count), elementsOf<Color32>(array), slice, mip);
        return array;
    });
}

// ---- Cube-map arrays ----

void createCubemapArray(ScriptObject* self, int32_t size, int32_t cubes, int32_t format, int32_t mips, int32_t linear) {
    callStatic([=] {
        auto* texture = static_cast<CubemapArrayTexture*>(createObjectOfClass(
            CubemapArrayTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        if (texture == nullptr) return;
        texture->resetToDefaults();
        // Square faces again, so size is passed twice. cubes counts whole cube maps; the pixel
        // calls below then pick a single face by a face and a cube index.
        if (!texture->create(size, size, cubes, format, scriptBoolArg(mips))) {
            raiseEngineScriptError("Failed to create the cube-map array: the size, count or format is not supported");
            return;
        }
        texture->setColorSpaceFlag(scriptBoolArg(linear) ? 0 : 1);
        if (self != nullptr) bindWrapperToNative(self, texture);
        texture->finishSetup(kSetupEntityByCode);
    });
}
int32_t getCubeCount(ScriptObject* self) {
    return callOnReceiver<CubemapArrayTexture>(self, [](CubemapArrayTexture& t) { return t.cubeCount(); });
}
void applyCubemapArray(ScriptObject* self, int32_t updateMips, int32_t makeUnreadable) {
    onReadable<CubemapArrayTexture>(self, [=](CubemapArrayTexture& t) {
        // This class drops its pixels through markNoLongerReadable, where the volume and array
        // textures call setReadable(false). It has its own query too: the readableForScripts
        // overload asks keepsPixelsReadable.
        if (scriptBoolArg(makeUnreadable)) t.markNoLongerReadable();
        t.apply(scriptBoolArg(updateMips));
    });
}
void setCubeArrayPixels(ScriptObject* self, ScriptArray* colors, int32_t face, int32_t cube, int32_t mip) {
    onReadable<CubemapArrayTexture>(self, [=](CubemapArrayTexture& t) {
        // face and cube are passed separately, face first; both are plain integers, so swapping
        // them would still compile.
        const int32_t count = lengthOf(colors);
        t.setPixels(count, count > 0 ? elementsOf<ColorF>(colors) : nullptr, face, cube, mip);
    });
}
void setCubeArrayPixels32(ScriptObject* self, ScriptArray* colors, int32_t face, int32_t cube, int32_t mip) {
    onReadable<CubemapArrayTexture>(self, [=](CubemapArrayTexture& t) {
        const int32_t count = lengthOf(colors);
        t.setPixels32(count, count > 0 ? elementsOf<Color32>(colors) : nullptr, face, cube, mip);
    });
}
ScriptArray* getCubeArrayPixels(ScriptObject* self, int32_t face, int32_t cube, int32_t mip) {
    return onReadable<CubemapArrayTexture>(self, [=](CubemapArrayTexture& t) -> ScriptArray* {
        const int64_t count = levelTexels(t, mip, false);
        ScriptArray* array = newValueArray(kScriptCacheColorClass, int32_t(sizeof(ColorF)), count);
        if (array != nullptr) t.getPixels(int32_t(count), elementsOf<ColorF>(array), face, cube, mip);
        return array;
    });
}
ScriptArray* getCubeArrayPixels32(ScriptObject* self, int32_t face, int32_t cube, int32_t mip) {
    return onReadable<CubemapArrayTexture>(self, [=](CubemapArrayTexture& t) -> ScriptArray* {
        const int64_t count = levelTexels(t, mip, false);
        ScriptArray* array = newValueArray(kScriptCachePackedColorClass, int32_t(sizeof(Color32)), count);
        if (array != nullptr) t.getPixels32(int32_t(count), elementsOf<Color32>(array), face, cube, mip);
        return array;
    });
}

// ---- Partially resident textures ----

void createPartiallyResident(ScriptObject* self, int32_t width, int32_t height, int32_t format, int32_t mipCount,
                             int32_t linear) {
    callStatic([=] {
        auto* texture = static_cast<PartiallyResidentTexture*>(createObjectOfClass(
            PartiallyResidentTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        if (texture == nullptr) return;
        texture->resetToDefaults();
        // mipCount is a number of levels here and not a yes or no, so it is passed on without
        // scriptBoolArg. The linear choice is an argument of create, where the flat and array
        // textures set a colour-space flag afterwards.
        if (!texture->create(width, height, format, mipCount, scriptBoolArg(linear))) {
            // A failed texture finishes its set-up and is then destroyed, before the exception is
            // raised. No wrapper was bound to it, so the script object is left without a native
            // one.
            texture->finishSetup(kSetupEntityByCode);
            destroyObject(texture);
            raiseEngineScriptError("Failed to create the partially resident texture");
            return;
        }
        if (self != nullptr) bindWrapperToNative(self, texture);
        texture->finishSetup(kSetupEntityByCode);
    });
}
void updateTileColors(ScriptObject* self, int32_t tileX, int32_t tileY, int32_t mip, ScriptArray* colors) {
    callOnReceiver<PartiallyResidentTexture>(self, [=](PartiallyResidentTexture& t) {
        const int32_t count = lengthOf(colors);
        t.updateTileFromRgba32(tileX, tileY, mip, count > 0 ? elementsOf<Color32>(colors) : nullptr, count);
    });
}
void updateTileBytes(ScriptObject* self, int32_t tileX, int32_t tileY, int32_t mip, ScriptArray* bytes) {
    callOnReceiver<PartiallyResidentTexture>(self, [=](PartiallyResidentTexture& t) {
        // An empty or null byte array reaches updateTile as null and 0, which is the call
        // clearTile makes, so it acts as a clear.
        const int32_t count = lengthOf(bytes);
        t.updateTile(tileX, tileY, mip, count > 0 ? getScriptArrayElementAddress(bytes, 0, 1) : nullptr, count);
    });
}
void clearTile(ScriptObject* self, int32_t tileX, int32_t tileY, int32_t mip) {
    callOnReceiver<PartiallyResidentTexture>(
        self, [=](PartiallyResidentTexture& t) { t.updateTile(tileX, tileY, mip, nullptr, 0); });
}

// ---- Render textures ----

void releaseTemporary(ScriptObject* texture) {
    callStatic([texture] {
        TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
        RenderTargetTexture* target = scriptArgumentObject<RenderTargetTexture>(texture);
        // The counterpart of getTemporaryRenderTexture. A missing pool or an argument that
        // resolves to no render texture is passed over here.
        if (pool != nullptr && target != nullptr) pool->release(target);
    });
}
void setActiveRenderTexture(ScriptObject* texture) {
    callStatic([texture] { setActiveRenderTarget(scriptArgumentObject<RenderTargetTexture>(texture), 0, -1, 0, 0); });
}
uint8_t hasStencil(ScriptObject* texture) {
    return callStatic(
        [texture] { return scriptBoolResult(hasStencilBuffer(scriptArgumentObject<RenderTargetTexture>(texture))); });
}
template <bool Color>
void getBuffer(ScriptObject* self, RenderBufferRecord* out) {
    // The record is cleared before the receiver is looked up: a receiver that resolves to no
    // texture leaves id 0 and a null surface for the script to read.
    callStatic([self, out] {
        *out = RenderBufferRecord{0, nullptr};
        RenderTargetTexture* texture = scriptReceiver<RenderTargetTexture>(self);
        if (texture == nullptr) return;
        // The surfaces may not exist before this call, since createRenderTexture asks for none, so
        // it has to come before the surface handles are read.
        texture->ensureCreated();
        out->instanceId = texture->getInstanceId();
        out->surface = Color ? texture->colorSurface() : texture->depthSurface();
    });
}
// Makes the object with its default settings and asks for no surfaces. The script can then set
// size, format and depth through the setters below, and the surfaces come with createSurfaces or
// with getBuffer.
void createRenderTexture(ScriptObject* self) {
    callStatic([self] {
        auto* texture = static_cast<RenderTargetTexture*>(
            createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        if (texture == nullptr) return;
        texture->setCreatedByScript(true);
        texture->resetToDefaults();
        if (self != nullptr) bindWrapperToNative(self, texture);
        texture->finishSetup(kSetupEntityByCode);
    });
}

// One body for setters that take a plain value. The member function is a template argument, so
// each registered setter is a function of its own, taking just the object and the value.
template <typename Value, void (RenderTargetTexture::*Setter)(Value)>
void setOnTarget(ScriptObject* self, Value value) {
    callOnReceiver<RenderTargetTexture>(self, [value](RenderTargetTexture& t) { (t.*Setter)(value); });
}
// The variant for flags: scripts pass a bool as a 32-bit integer and scriptBoolArg turns it into a
// C++ bool. setOnTarget would need a Value of bool, which is not what arrives from the script.
template <void (RenderTargetTexture::*Setter)(bool)>
void setFlagOnTarget(ScriptObject* self, int32_t value) {
    callOnReceiver<RenderTargetTexture>(self, [value](RenderTargetTexture& t) { (t.*Setter)(scriptBoolArg(value)); });
}
uint8_t isPowerOfTwo(ScriptObject* self) {
    return callOnReceiver<RenderTargetTexture>(self, [](RenderTargetTexture& t) {
        // A power of two has one bit set, and subtracting 1 clears it and sets the bits below: 256
        // & 255 is 0, while 96 & 95 is 64. Both sides have to pass.
        const auto pot = [](int32_t v) { return (v & (v - 1)) == 0; };
        return scriptBoolResult(pot(t.getWidth()) && pot(t.getHeight()));
    });
}
int32_t getDepthBits(ScriptObject* self) {
    return callOnReceiver<RenderTargetTexture>(self, [](RenderTargetTexture& t) {
        const int32_t mode = t.depthMode();
        // The range test guards the table lookup; a mode outside 0 to 2 answers 0 bits.
        return mode >= 0 && mode < 3 ? kDepthBitsOfMode[mode] : 0;
    });
}
void setDepthBits(ScriptObject* self, int32_t bits) {
    // The bits are turned into a mode and the number itself is not kept, so a script may read back
    // another value than it set: 8 selects the 16-bit mode.
    callOnReceiver<RenderTargetTexture>(self,
                                        [bits](RenderTargetTexture& t) { t.setDepthMode(depthModeForBits(bits)); });
}
int32_t getDimension(ScriptObject* self) {
    return callOnReceiver<RenderTargetTexture>(self, [](RenderTargetTexture& t) { return t.getDimensionKind(); });
}
uint8_t isCube(ScriptObject* self) {
    return callOnReceiver<RenderTargetTexture>(
        self, [](RenderTargetTexture& t) { return scriptBoolResult(t.getDimensionKind() == kRenderDimensionCube); });
}
void setIsCube(ScriptObject* self, int32_t value) {
    callOnReceiver<RenderTargetTexture>(self, [value](RenderTargetTexture& t) {
        // Cube and volume are values of one dimension setting, not independent flags. Clearing
        // either makes the texture flat, so setting volume to false on a cube texture makes it
        // flat too.
        t.setDimension(scriptBoolArg(value) ? kRenderDimensionCube : kRenderDimensionFlat);
    });
}
uint8_t isVolume(ScriptObject* self) {
    return callOnReceiver<RenderTargetTexture>(
        self, [](RenderTargetTexture& t) { return scriptBoolResult(t.getDimensionKind() == kRenderDimensionVolume); });
}
void setIsVolume(ScriptObject* self, int32_t value) {
    callOnReceiver<RenderTargetTexture>(self, [value](RenderTargetTexture& t) {
        t.setDimension(scriptBoolArg(value) ? kRenderDimensionVolume : kRenderDimensionFlat);
    });
}
int32_t getAntiAliasing(ScriptObject* self) {
    return callOnReceiver<RenderTargetTexture>(self, [](RenderTargetTexture& t) { return t.antiAliasing(); });
}
uint8_t getRandomWrite(ScriptObject* self) {
    return callOnReceiver<RenderTargetTexture>(
        self, [](RenderTargetTexture& t) { return scriptBoolResult(t.randomWrite()); });
}
uint8_t createSurfaces(ScriptObject* self) {
    // Asks for the surfaces now instead of at first use and gives the script ensureCreated's
    // answer; isCreated asks hasSurfaces instead.
    return callOnReceiver<RenderTargetTexture>(
        self, [](RenderTargetTexture& t) { return scriptBoolResult(t.ensureCreated()); });
}
void releaseSurfaces(ScriptObject* self) {
    // Gives up the surfaces through release; this binding does not destroy the texture object, and
    // createSurfaces can ask for them again.
    callOnReceiver<RenderTargetTexture>(self, [](RenderTargetTexture& t) { t.release(); });
}
uint8_t isCreated(ScriptObject* self) {
    return callOnReceiver<RenderTargetTexture>(
        self, [](RenderTargetTexture& t) { return scriptBoolResult(t.hasSurfaces()); });
}
void discardContents(ScriptObject* self) {
    callOnReceiver<RenderTargetTexture>(self, [](RenderTargetTexture& t) { t.discardContents(); });
}
void discardContentsSelective(ScriptObject* self, int32_t color, int32_t depth) {
    callOnReceiver<RenderTargetTexture>(
        self, [=](RenderTargetTexture& t) { t.discardContentsSelective(scriptBoolArg(color), scriptBoolArg(depth)); });
}
void markSurfacesForReuse(ScriptObject* self) {
    callOnReceiver<RenderTargetTexture>(self, [](RenderTargetTexture& t) { t.markContentsIgnored(); });
}
void generateMips(ScriptObject* self) {
    callOnReceiver<RenderTargetTexture>(self, [](RenderTargetTexture& t) { t.generateMips(); });
}
int32_t getColorNativeHandle(ScriptObject* self) {
    return callOnReceiver<RenderTargetTexture>(
        self, [](RenderTargetTexture& t) { return int32_t(getRenderTargetNativeHandle(t)); });
}
void getColorNativeHandleOut(ScriptObject* self, int32_t* out) { *out = getColorNativeHandle(self); }
void setAsGlobalTexture(ScriptObject* self, ScriptString* name) {
    // The text is copied out of the script string and turned into a property id before the
    // receiver is looked up, so the lambda has to carry just the id.
    const EngineString text = ScriptStringArg(name).asStdString();
    const PropertyNameId id = propertyIdOf(text.c_str());
    callOnReceiver<RenderTargetTexture>(self, [id](RenderTargetTexture& t) {
        // Without a shader pass context the call does nothing.
        if (ShaderPassContext* context = getShaderPassContext()) t.setGlobalTexture(id, *context);
    });
}

// A script call's full name and its native function with the type erased. The compiler cannot
// check the signature against the script's declaration, so a changed parameter list in a function
// above has to be matched there by hand.
struct NamedCall {
    const char* name;
    const void* function;
};

// The pieces of the name are joined as adjacent string literals, so className and name must be
// literals: FlatTexture and Apply give Engine.Rendering.FlatTexture::Apply. A template function
// with a comma in its argument list needs its own parentheses, or the preprocessor splits it into
// two macro arguments.
#define CALL(className, name, function) \
    { "Engine.Rendering." className "::" name, reinterpret_cast<const void*>(&function) }

// The two PlainTextAsset calls are written out because their names have no Rendering part, which
// CALL would add.
const NamedCall kCalls[] = {
    {"Engine.PlainTextAsset::GetText", reinterpret_cast<const void*>(&getAssetText)},
    {"Engine.PlainTextAsset::GetBytes", reinterpret_cast<const void*>(&getAssetBytes)},
    CALL("TextureBase", "GetGlobalMipLimit", getGlobalMipLimitThunk),
    CALL("TextureBase", "SetGlobalMipLimit", setGlobalMipLimitThunk),
    CALL("TextureBase", "GetAnisotropicMode", getAnisotropicModeThunk),
    CALL("TextureBase", "SetAnisotropicMode", setAnisotropicModeThunk),
    CALL("TextureBase", "SetAnisotropicLimits", setAnisotropicLimitsThunk),
    CALL("TextureBase", "GetWidth", getWidth),
    CALL("TextureBase", "GetHeight", getHeight),
    CALL("TextureBase", "GetDepth", getDepth),
    CALL("TextureBase", "GetFilterMode", getFilterMode),
    CALL("TextureBase", "SetFilterMode", setFilterMode),
    CALL("TextureBase", "SetAnisoLevel", setAnisoLevel),
    CALL("TextureBase", "SetWrapMode", setWrapMode),
    CALL("TextureBase", "SetMipBias", setMipBias),
    CALL("TextureBase", "GetTexelSize", getTexelSize),
    CALL("TextureBase", "GetNativeHandle", getNativeHandle),
    CALL("TextureBase", "GetNativeHandleOut", getNativeHandleOut),
    CALL("TextureBase", "GetMipLevelCount", getMipLevelCountThunk),
    CALL("TextureBase", "SetDeviceSideValue", setDeviceSideValue),
    CALL("FlatTexture", "GetWhiteTexture", getWhiteTexture),
    CALL("FlatTexture", "GetBlackTexture", getBlackTexture),
    CALL("FlatTexture", "CreateTexture", createFlatTexture),
    CALL("FlatTexture", "SetPixelFrom", setPixel),
    CALL("FlatTexture", "GetPixelInto", getPixel),
    CALL("FlatTexture", "GetPixelBilinearInto", getPixelBilinear),
    CALL("FlatTexture", "SetPixelBlock", setPixelBlock),
    CALL("FlatTexture", "SetPixels32", setPixels32),
    CALL("FlatTexture", "SetPixelBlock32", setPixelBlock32),
    CALL("FlatTexture", "LoadRawDataFromBytes", loadRawDataFromBytes),
    CALL("FlatTexture", "LoadRawDataFromMemory", loadRawDataFromMemory),
    CALL("FlatTexture", "GetRawTextureData", getRawData),
    CALL("FlatTexture", "GetPixelBlock", getPixelBlock),
    CALL("FlatTexture", "GetPixels32", getPixels32),
    CALL("FlatTexture", "Apply", applyFlat),
    CALL("FlatTexture", "LoadImage", loadEncodedImage),
    CALL("FlatTexture", "Resize", resizeTexture),
    CALL("FlatTexture", "ResizeKeepingFormat", resizeKeepingFormat),
    CALL("FlatTexture", "Compress", compressTexture),
    CALL("FlatTexture", "PackTextures", packTextures),
    CALL("FlatTexture", "ReadPixelsFromTarget", readPixelsFromTarget),
    CALL("FlatTexture", "EncodeToPNG", encodeToPng),
    CALL("FlatTexture", "EncodeToJPG", encodeToJpeg),
    CALL("FlatTexture", "GetFormat", getFormat),
    CALL("CubemapTexture", "CreateCubemap", createCubemap),
    CALL("CubemapTexture", "SetPixelFrom", setCubePixel),
    CALL("CubemapTexture", "GetPixelInto", getCubePixel),
    CALL("CubemapTexture", "GetPixels", getCubePixels),
    CALL("CubemapTexture", "SetPixels", setCubePixels),
    CALL("CubemapTexture", "Apply", applyCube),
    CALL("CubemapTexture", "SmoothEdges", smoothCubeEdges),
    CALL("VolumeTexture", "CreateVolume", createVolume),
    CALL("VolumeTexture", "GetPixels", getVolumePixels),
    CALL("VolumeTexture", "GetPixels32", getVolumePixels32),
    CALL("VolumeTexture", "SetPixels", setVolumePixels),
    CALL("VolumeTexture", "SetPixels32", setVolumePixels32),
    CALL("VolumeTexture", "Apply", applyVolume),
    CALL("FlatTextureArray", "CreateArray", createTextureArray),
    CALL("FlatTextureArray", "Apply", applyTextureArray),
    CALL("FlatTextureArray", "SetPixels", setArrayPixels),
    CALL("FlatTextureArray", "SetPixels32", setArrayPixels32),
    CALL("FlatTextureArray", "GetPixels", getArrayPixels),
    CALL("FlatTextureArray", "GetPixels32", getArrayPixels32),
    CALL("CubemapArrayTexture", "CreateCubemapArray", createCubemapArray),
    CALL("CubemapArrayTexture", "GetCubeCount", getCubeCount),
    CALL("CubemapArrayTexture", "Apply", applyCubemapArray),
    CALL("CubemapArrayTexture", "SetPixels", setCubeArrayPixels),
    CALL("CubemapArrayTexture", "SetPixels32", setCubeArrayPixels32),
    CALL("CubemapArrayTexture", "GetPixels", getCubeArrayPixels),
    CALL("CubemapArrayTexture", "GetPixels32", getCubeArrayPixels32),
    CALL("PartiallyResidentTexture", "CreatePartiallyResident", createPartiallyResident),
    CALL("PartiallyResidentTexture", "UpdateTile", updateTileColors),
    CALL("PartiallyResidentTexture", "UpdateTileBytes", updateTileBytes),
    CALL("PartiallyResidentTexture", "ClearTile", clearTile),
    CALL("RenderTargetTexture", "GetTemporary", getTemporaryRenderTexture),
    CALL("RenderTargetTexture", "ReleaseTemporary", releaseTemporary),
    CALL("RenderTargetTexture", "GetActive", getActiveRenderTexture),
    CALL("RenderTargetTexture", "SetActive", setActiveRenderTexture),
    CALL("RenderTargetTexture", "HasStencil", hasStencil),
    CALL("RenderTargetTexture", "GetColorBuffer", getBuffer<true>),
    CALL("RenderTargetTexture", "GetDepthBuffer", getBuffer<false>),
    CALL("RenderTargetTexture", "CreateRenderTexture", createRenderTexture),
    CALL("RenderTargetTexture", "SetWidth", (setOnTarget<int32_t, &RenderTargetTexture::setWidth>)),
    CALL("RenderTargetTexture", "SetHeight", (setOnTarget<int32_t, &RenderTargetTexture::setHeight>)),
    CALL("RenderTargetTexture", "GetIsPowerOfTwo", isPowerOfTwo),
    CALL("RenderTargetTexture", "GetDepthBits", getDepthBits),
    CALL("RenderTargetTexture", "SetDepthBits", setDepthBits),
    CALL("RenderTargetTexture", "SetSrgbConversion", setFlagOnTarget<&RenderTargetTexture::setSrgbConversion>),
    CALL("RenderTargetTexture", "SetColorFormat", (setOnTarget<int32_t, &RenderTargetTexture::setColorFormat>)),
    CALL("RenderTargetTexture", "SetMipChain", setFlagOnTarget<&RenderTargetTexture::setMipChainEnabled>),
    CALL("RenderTargetTexture", "SetAutoGenerateMips", setFlagOnTarget<&RenderTargetTexture::setAutoMipGeneration>),
    CALL("RenderTargetTexture", "GetDimension", getDimension),
    CALL("RenderTargetTexture", "SetDimension", (setOnTarget<int32_t, &RenderTargetTexture::setDimension>)),
    CALL("RenderTargetTexture", "GetIsCube", isCube),
    CALL("RenderTargetTexture", "SetIsCube", setIsCube),
    CALL("RenderTargetTexture", "GetIsVolume", isVolume),
    CALL("RenderTargetTexture", "SetIsVolume", setIsVolume),
    CALL("RenderTargetTexture", "SetVolumeDepth", (setOnTarget<int32_t, &RenderTargetTexture::setVolumeDepth>)),
    CALL("RenderTargetTexture", "GetAntiAliasing", getAntiAliasing),
    CALL("RenderTargetTexture", "SetAntiAliasing", (setOnTarget<int32_t, &RenderTargetTexture::setAntiAliasing>)),
    CALL("RenderTargetTexture", "GetRandomWrite", getRandomWrite),
    CALL("RenderTargetTexture", "SetRandomWrite", setFlagOnTarget<&RenderTargetTexture::setRandomWrite>),
    CALL("RenderTargetTexture", "Create", createSurfaces),
    CALL("RenderTargetTexture", "Release", releaseSurfaces),
    CALL("RenderTargetTexture", "GetIsCreated", isCreated),
    CALL("RenderTargetTexture", "DiscardContents", discardContents),
    CALL("RenderTargetTexture", "DiscardContentsSelective", discardContentsSelective),
    CALL("RenderTargetTexture", "MarkRestoreExpected", markSurfacesForReuse),
    CALL("RenderTargetTexture", "GenerateMips", generateMips),
    CALL("RenderTargetTexture", "GetNativeColorHandle", getColorNativeHandle),
    CALL("RenderTargetTexture", "GetNativeColorHandleOut", getColorNativeHandleOut),
    CALL("RenderTargetTexture", "SetGlobalShaderProperty", setAsGlobalTexture),
};

#undef CALL

}  // namespace

void registerTextureBindings() {
    // Hands the table over one entry at a time; the loop takes its end from the array's size, so
    // the table needs no closing null entry.
    for (const NamedCall& call : kCalls)
        registerInternalCall(call.name, call.function);
}

}  // namespace engine
