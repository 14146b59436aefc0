/*
 * Lets a test run texture and surface code against a fake GPU and then look at what was asked of
 * it. applyCapsPreset fills the null device's global preset, a RecordingDevice built afterwards
 * picks it up, and code under test reaches that device through the global device slots. Overrides
 * that record build an entry with textureCall and append it to one list, and some also forward to
 * NullDevice. Tests read the list directly or through callsNamed. Since slots, preset and caps are
 * global, keep one RecordingDevice alive at a time: destroying either of two would clear the slots
 * for both.
 */
#pragma once
// A null device that records the texture calls it receives: each call's name,
// its arguments and, for uploads, a copy of the bytes. Caps presets set the
// device capabilities the texture rules read. Construct it after choosing a
// preset (the constructor copies the null preset into the caps); it makes
// itself the current, main and real device and clears those slots again.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/textures/TextureUploadQueue.h"

namespace engine::test {

// One logged call. Integers, flags and handles share the arguments list in a fixed order per name,
// so a test picks a value by its index; changing the order in an override breaks the tests that
// index into it.
struct RecordedTextureCall {
    std::string name;
    // Stays 0 for calls that name no texture, such as setViewport. For the copy calls it holds the
    // source, and the destination sits among the arguments.
    TextureId texture = 0;
    // setTextureSampler: dimension, filter, wrap, aniso, has-mips, colour, usage.
    // uploadTexture: dimension, size, width, height, format, mips, flags, usage, colour.
    // waitForTextureUpload: fence generation, texture limit (pointer: the fence's request).
    std::vector<int64_t> arguments;
    // Kept apart from arguments because that list holds integers and would drop the fraction.
    // setTextureSampler fills it; other calls leave it at 0.
    float mipBias = 0.0f;
    // An owned copy, so it can still be compared after the caller has freed or reused its buffer.
    // Empty when the call passed null or a size of zero or less.
    std::vector<uint8_t> bytes;
    // Good for comparing addresses. Nothing here keeps the target alive, so it may dangle by the
    // time a test looks; read the contents from bytes instead.
    const void* pointer = nullptr;
};

// Fills the three fields common to all entries and leaves mipBias, bytes and pointer at their
// defaults for the caller to set. The list is taken by value and moved, so a braced list at the
// call site is not copied a second time here.
inline RecordedTextureCall textureCall(const char* name, TextureId texture, std::vector<int64_t> arguments = {}) {
    RecordedTextureCall call;
    call.name = name;
    call.texture = texture;
    call.arguments = std::move(arguments);
    return call;
}

// Device capabilities the texture rules depend on.
enum class CapsPreset { Full, RestrictedNpot, NoNpot };

// Writes the preset, not the caps of a device that already exists, so calling it after
// construction does not change that device's limits.
inline void applyCapsPreset(CapsPreset preset, int32_t maxTextureSize = 16384) {
    // Must come first: it drops what an earlier test left in the preset, and run later it would
    // wipe the values set below.
    resetNullDevicePreset();
    GpuCaps& caps = nullDevicePreset().caps;
    caps.maxTextureSize = maxTextureSize;
    // Full gives 2, RestrictedNpot gives 1 and NoNpot gives 0. A new enum value would also land on
    // 0 unless this expression is extended.
    caps.npotSupport = preset == CapsPreset::Full ? 2 : (preset == CapsPreset::RestrictedNpot ? 1 : 0);
    // The loop variable is a reference so that the array itself changes. All formats are switched
    // on; a test that needs one missing must clear it after this call and before it builds the
    // device.
    for (bool& supported : caps.textureFormatSupported)
        supported = true;
}

// Overrides come in two kinds. Those that end in a NullDevice call record and then keep the null
// device's own behaviour; the others, such as copyTexture or freeTextureId, only record, so the
// base class never hears of them.
class RecordingDevice : public NullDevice {
public:
    RecordingDevice() : NullDevice(0) {
        // Both slots are set because code may look up the device through either one. They hold
        // plain pointers to this object, so it must not be copied or moved elsewhere while in use.
        setCurrentGraphicsDevice(this);
        setMainGraphicsDevice(this);
    }
    // Runs before the NullDevice destructor, so the slots no longer point here while the base part
    // is torn down.
    ~RecordingDevice() override {
        clearMainGraphicsDevice();
        setCurrentGraphicsDevice(nullptr);
        // The preset and the live caps are separate globals. Both are restored, otherwise the
        // limits chosen for this test would carry over into the next one.
        resetNullDevicePreset();
        getGpuCaps()->resetToDefaults();
    }

    // In order of arrival and growing until clearCalls. A test usually clears it after its setup
    // so that indexes count from the step it checks.
    std::vector<RecordedTextureCall> calls;

    // The calls of one name, in order.
    std::vector<RecordedTextureCall> callsNamed(const std::string& name) const {
        // The result holds copies, bytes included, so it stays valid after clearCalls or further
        // recording. An unknown name gives an empty list, so check the size before indexing.
        std::vector<RecordedTextureCall> found;
        for (const RecordedTextureCall& call : calls)
            if (call.name == name) found.push_back(call);
        return found;
    }
    void clearCalls() { calls.clear(); }

    void setTextureSampler(TextureId texture, int32_t dimension, int32_t filterMode, int32_t wrapMode,
                           int32_t anisotropy, float mipBias, bool hasMipChain, bool srgbRead,
                           int32_t usage) override {
        // Booleans become 0 or 1 in the list. With has-mips at index 4 and the colour flag at
        // index 5, a mipped linear texture shows 1 and then 0 there.
        RecordedTextureCall call = textureCall("setTextureSampler", texture,
                                 {dimension, filterMode, wrapMode, anisotropy, hasMipChain, srgbRead, usage});
        call.mipBias = mipBias;
        calls.push_back(std::move(call));
    }
    void uploadTexture(TextureId texture, int32_t dimension, const void* data, int32_t dataSize, int32_t width,
                       int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t usageMode,
                       int32_t colorSpace) override {
        RecordedTextureCall call = textureCall("uploadTexture", texture,
                                 {dimension, dataSize, width, height, format, mipCount, uploadFlags, usageMode,
                                  colorSpace});
        // The address is recorded even when no bytes are copied, so a test can tell an upload with
        // null data from one with a buffer of size 0.
        call.pointer = data;
        // Guards the pointer arithmetic below: null data or a negative size would make an invalid
        // range. The call is still logged, with empty bytes.
        if (data != nullptr && dataSize > 0)
            call.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + dataSize);
        calls.push_back(std::move(call));
        // Forwarded after recording, with the arguments unchanged, so the null device still does
        // its own part of an upload.
        NullDevice::uploadTexture(texture, dimension, data, dataSize, width, height, format, mipCount, uploadFlags,
                                  usageMode, colorSpace);
    }
    // uploadCubemap: size, face bytes, width, format, mips, flags, sRGB.
    void uploadCubemap(TextureId texture, const void* data, int32_t dataSize, int32_t faceBytes, int32_t width,
                       int32_t format, int32_t mipCount, uint32_t flags, int32_t srgb) override {
        RecordedTextureCall call =
            textureCall("uploadCubemap", texture, {dataSize, faceBytes, width, format, mipCount, flags, srgb});
        call.pointer = data;
        if (data != nullptr && dataSize > 0)
            call.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + dataSize);
        calls.push_back(std::move(call));
        NullDevice::uploadCubemap(texture, data, dataSize, faceBytes, width, format, mipCount, flags, srgb);
    }
    // uploadCubemapArray: size, width, cube count, format, mips, flags, sRGB.
    void uploadCubemapArray(TextureId texture, const void* data, int32_t dataSize, int32_t width, int32_t count,
                            int32_t format, int32_t mipCount, int32_t flags, int32_t srgb) override {
        RecordedTextureCall call =
            textureCall("uploadCubemapArray", texture, {dataSize, width, count, format, mipCount, flags, srgb});
        call.pointer = data;
        calls.push_back(std::move(call));
        NullDevice::uploadCubemapArray(texture, data, dataSize, width, count, format, mipCount, flags, srgb);
    }
    // Logged under the source texture with the destination as argument 0. No pixels move and the
    // base class is not called.
    void copyTexture(TextureId source, TextureId destination) override {
        calls.push_back(textureCall("copyTexture", source, {destination}));
    }
    // copyTextureLevel: source element, mip, mip count, destination, its element, mip, mip count.
    void copyTextureLevel(TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t sourceMips,
                          TextureId destination, int32_t destinationElement, int32_t destinationMip,
                          int32_t destinationMips) override {
        // The destination id is argument 3, between the three source values and the three
        // destination values.
        calls.push_back(textureCall("copyTextureLevel", source,
                                    {sourceElement, sourceMip, sourceMips, destination, destinationElement,
                                     destinationMip, destinationMips}));
    }
    // copyTextureRegion: source element, mip, x, y, width, height, destination, its element, mip, x, y.
    void copyTextureRegion(const TextureRegionCopy& copy) override {
        // The fields are unpacked into integers here, so the entry does not depend on the caller's
        // struct staying alive. The destination id is argument 6.
        calls.push_back(textureCall("copyTextureRegion", copy.source,
                                    {copy.sourceElement, copy.sourceMip, copy.sourceX, copy.sourceY, copy.width,
                                     copy.height, copy.destination, copy.destinationElement, copy.destinationMip,
                                     copy.destinationX, copy.destinationY}));
    }
    void attachNativeTexture(TextureId texture, void* native, int32_t dimension) override {
        // The native handle is stored as an integer in argument 0, and pointer stays null; compare
        // it with the handle cast to intptr_t.
        calls.push_back(textureCall("attachNativeTexture", texture, {reinterpret_cast<intptr_t>(native), dimension}));
        NullDevice::attachNativeTexture(texture, native, dimension);
    }
    void releaseTextureUpload(TextureId texture) override { calls.push_back(textureCall("releaseTextureUpload", texture, {})); }
    // Separate from freeTextureId, which logs its own name and does not forward. A test can
    // therefore check that both happened, and in which order.
    void deleteTexture(TextureId texture) override {
        calls.push_back(textureCall("deleteTexture", texture, {}));
        NullDevice::deleteTexture(texture);
    }
    void freeTextureId(TextureId texture) override { calls.push_back(textureCall("freeTextureId", texture, {})); }
    void textureUpdateStep(intptr_t value) override { calls.push_back(textureCall("textureUpdateStep", 0, {value})); }
    void setTextureDebugName(TextureId texture, const char* name) override {
        RecordedTextureCall call = textureCall("setTextureDebugName", texture, {});
        // Stores the characters without the terminator: "abc" gives three bytes. A null name
        // leaves bytes empty, which looks the same as an empty name.
        if (name != nullptr) call.bytes.assign(name, name + std::strlen(name));
        calls.push_back(std::move(call));
    }
    void uploadTextureArray(TextureId texture, const void* data, int32_t sliceBytes, int32_t width, int32_t height,
                            int32_t slices, int32_t format, int32_t mipCount, int32_t flags,
                            int32_t colorFlag) override {
        RecordedTextureCall call = textureCall("uploadTextureArray", texture,
                                               {sliceBytes, width, height, slices, format, mipCount, flags, colorFlag});
        call.pointer = data;
        // The arguments record the size of one slice, while bytes covers all slices, so both
        // factors must be positive.
        if (data != nullptr && sliceBytes > 0 && slices > 0)
            call.bytes.assign(static_cast<const uint8_t*>(data),
                              static_cast<const uint8_t*>(data) + int64_t{sliceBytes} * slices);
        // The product above is widened to 64 bits first. With 1048576 bytes per slice and 2048
        // slices it is 2147483648, one more than int32_t can hold.
        calls.push_back(std::move(call));
        NullDevice::uploadTextureArray(texture, data, sliceBytes, width, height, slices, format, mipCount, flags,
                                       colorFlag);
    }
    // uploadVolumeTexture: size, width, height, depth, format, mips.
    void uploadVolumeTexture(TextureId texture, const void* data, int32_t dataSize, int32_t width, int32_t height,
                             int32_t depth, int32_t format, int32_t mipCount) override {
        RecordedTextureCall call =
            textureCall("uploadVolumeTexture", texture, {dataSize, width, height, depth, format, mipCount});
        call.pointer = data;
        if (data != nullptr && dataSize > 0)
            call.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + dataSize);
        calls.push_back(std::move(call));
        NullDevice::uploadVolumeTexture(texture, data, dataSize, width, height, depth, format, mipCount);
    }
    // createSparseTexture: width, height, format, mips, colour flag.
    void createSparseTexture(int32_t tileSize[2], TextureId texture, int32_t width, int32_t height, int32_t format,
                             int32_t mipCount, int32_t colorFlag) override {
        // The tile size is not part of the entry; its array is handed on to the null device by the
        // call below.
        calls.push_back(textureCall("createSparseTexture", texture, {width, height, format, mipCount, colorFlag}));
        NullDevice::createSparseTexture(tileSize, texture, width, height, format, mipCount, colorFlag);
    }
    // uploadSparseTextureTile: tile x, tile y, mip, size, row bytes; the bytes when given.
    void uploadSparseTextureTile(TextureId texture, int32_t tileX, int32_t tileY, int32_t mip, const void* data,
                                 int32_t size, int32_t rowBytes) override {
        // Tiles carry their own mip level at index 2, so a test can sort uploads by level without
        // looking at the bytes.
        RecordedTextureCall call = textureCall("uploadSparseTextureTile", texture, {tileX, tileY, mip, size, rowBytes});
        call.pointer = data;
        if (data != nullptr && size > 0)
            call.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        calls.push_back(std::move(call));
        NullDevice::uploadSparseTextureTile(texture, tileX, tileY, mip, data, size, rowBytes);
    }
    // readPixels: image width, height, format, source x, y, width, height, destination x, y.
    bool readPixels(const DeviceImage& destination, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                    int32_t destinationX, int32_t destinationY) override {
        RecordedTextureCall call =
            textureCall("readPixels", 0,
                        {destination.width, destination.height, destination.format, sourceX, sourceY, width, height,
                         destinationX, destinationY});
        // Only the target address is kept. Recording happens before the base call, so the entry
        // says nothing about the pixels or about the result, which is passed straight back to the
        // caller.
        call.pointer = destination.pixels;
        calls.push_back(std::move(call));
        return NullDevice::readPixels(destination, sourceX, sourceY, width, height, destinationX, destinationY);
    }
    // Returns at once instead of blocking, so code under test that waits on a fence carries on
    // even if the upload has not run.
    void waitForTextureUpload(TextureId texture, const UploadFence& fence, int32_t textureLimit) override {
        RecordedTextureCall call = textureCall("waitForTextureUpload", texture, {fence.generation, textureLimit});
        call.pointer = fence.request;
        calls.push_back(std::move(call));
    }
    void* getNativeTexturePointer(TextureId texture) override {
        // A made-up address that is unique per texture and repeatable: texture 5 gives 0x1005, and
        // even texture 0 gives a non-null value. It is for comparing only and must not be
        // dereferenced. This query is not logged.
        return reinterpret_cast<void*>(static_cast<intptr_t>(0x1000 + texture));
    }

    // Render surfaces: the calls are recorded with their arguments; the surface
    // handles go into `pointer` (the resolve's destination into `bytes`' place:
    // arguments hold both handles as integers).
    SurfaceHandle* createColorRenderSurface(SurfaceHandle* out, TextureId texture, int32_t width, int32_t height,
                                            int32_t samples, int32_t volumeDepth, int32_t dimension, int32_t format,
                                            uint32_t flags) override {
        // The base call comes first here, unlike in the uploads, because it writes the new handle
        // into *out, and the entry below records that handle.
        NullDevice::createColorRenderSurface(out, texture, width, height, samples, volumeDepth, dimension, format,
                                             flags);
        RecordedTextureCall call = textureCall("createColorRenderSurface", texture,
                                               {width, height, samples, volumeDepth, dimension, format, flags});
        call.pointer = *out;
        calls.push_back(std::move(call));
        return out;
    }
    SurfaceHandle* createDepthRenderSurface(SurfaceHandle* out, TextureId texture, int32_t width, int32_t height,
                                            int32_t samples, int32_t dimension, int32_t depthMode,
                                            uint32_t flags) override {
        // The simulated failure skips the base class and reports a null handle. The attempt is
        // still logged, so a test sees the request with pointer null.
        if (failDepthSurfaces) {
            *out = nullptr;
        } else {
            NullDevice::createDepthRenderSurface(out, texture, width, height, samples, dimension, depthMode, flags);
        }
        RecordedTextureCall call = textureCall("createDepthRenderSurface", texture,
                                               {width, height, samples, dimension, depthMode, flags});
        call.pointer = *out;
        calls.push_back(std::move(call));
        return out;
    }
    void destroyRenderSurface(SurfaceHandle* surface) override {
        RecordedTextureCall call = textureCall("destroyRenderSurface", 0, {});
        // Read before the base call, which receives the slot by address and could change the
        // handle in it.
        call.pointer = *surface;
        calls.push_back(std::move(call));
        NullDevice::destroyRenderSurface(surface);
    }
    void resolveMultisampleSurface(SurfaceHandle from, SurfaceHandle to) override {
        // Argument 0 is the surface read from and argument 1 the one written to; pointer stays
        // null.
        calls.push_back(textureCall("resolveMultisampleSurface", 0,
                                    {reinterpret_cast<intptr_t>(from), reinterpret_cast<intptr_t>(to)}));
    }
    void discardSurfaceContents(SurfaceHandle* surface) override {
        // The handle value is taken out of the slot at once, so later changes to the caller's slot
        // do not alter the entry.
        calls.push_back(textureCall("discardSurfaceContents", 0, {reinterpret_cast<intptr_t>(*surface)}));
    }
    void keepSurfaceContents(SurfaceHandle* surface) override {
        calls.push_back(textureCall("keepSurfaceContents", 0, {reinterpret_cast<intptr_t>(*surface)}));
    }
    void copyRenderSurfaceRegion(SurfaceHandle color, SurfaceHandle depth, int32_t x, int32_t y, int32_t width,
                                 int32_t height) override {
        calls.push_back(textureCall("copyRenderSurfaceRegion", 0,
                                    {reinterpret_cast<intptr_t>(color), reinterpret_cast<intptr_t>(depth), x, y, width,
                                     height}));
    }
    void adjustSurfaceFlags(SurfaceHandle surface, int32_t a, int32_t b) override {
        calls.push_back(textureCall("adjustSurfaceFlags", 0, {reinterpret_cast<intptr_t>(surface), a, b}));
    }
    void setInvertProjection(bool invert) override {
        calls.push_back(textureCall("setInvertProjection", 0, {invert ? 1 : 0}));
        NullDevice::setInvertProjection(invert);
    }
    void setViewport(const int32_t rect[4]) override {
        // Copies the four numbers, so the caller may reuse its array afterwards.
        calls.push_back(textureCall("setViewport", 0, {rect[0], rect[1], rect[2], rect[3]}));
        NullDevice::setViewport(rect);
    }
    bool isRenderTextureSupported(int32_t width, int32_t height, int32_t format, int32_t depthMode) override {
        // An empty std::function converts to false, and then the null device answers. Once set,
        // the function decides alone, for example to refuse a single format and exercise a
        // fallback. The query itself is not logged.
        if (renderTextureSupported) return renderTextureSupported(width, height, format, depthMode);
        return NullDevice::isRenderTextureSupported(width, height, format, depthMode);
    }

    void beginFrame() override {
        // Frames are counted rather than logged, so they do not shift the indexes in calls, and
        // clearCalls does not reset the counters.
        ++framesBegun;
        NullDevice::beginFrame();
    }
    void endFrame() override {
        ++framesEnded;
        NullDevice::endFrame();
    }
    // Does not consult the base class; a test flips validState to play a lost device.
    bool isValidState() override { return validState; }
    void setInvertCulling(bool invert) override {
        calls.push_back(textureCall("setInvertCulling", 0, {invert ? 1 : 0}));
        NullDevice::setInvertCulling(invert);
    }

    // Equal to framesEnded when begin and end calls are balanced; a difference of 1 means that a
    // frame is still open.
    int32_t framesBegun = 0;
    int32_t framesEnded = 0;
    // What isValidState answers.
    bool validState = true;
    // Answers isRenderTextureSupported when set.
    std::function<bool(int32_t, int32_t, int32_t, int32_t)> renderTextureSupported;
    // Depth surfaces fail to be made.
    bool failDepthSurfaces = false;
};

}  // namespace engine::test
