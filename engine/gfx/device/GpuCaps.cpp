/*
 * Holds the process-wide record of what the graphics device can do and answers questions from it.
 * The back end fills the record, updateDerivedFlags then works out the two deferred-rendering
 * flags and notifies listeners, and formatGpuCapsSummary turns an unsuitable device into a refusal
 * text. A holder can own a separate heap record, which is independent of the static one.
 */
#include "gfx/device/GpuCaps.h"

#include <new>

#include "app/settings/SettingsAccess.h"
#include "core/log/CallbackHub.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"

namespace engine {
namespace {

alignas(GpuCaps) unsigned char capsStorage[sizeof(GpuCaps)];

// The record is built in static storage on first use and lives to process end,
// so it is valid from static initialisation on, whatever the initialisation order.
GpuCaps* processCaps() {
    // Only the pointer is a static object, so no destructor of the record is registered for
    // process exit and late users still find it intact.
    static GpuCaps* caps = new (capsStorage) GpuCaps();
    return caps;
}

DeferredQualifierQuery deferredQualifierQuery = nullptr;

constexpr int32_t kMinimumDeferredQualifier = 450;
constexpr int32_t kLinearColorSpace = 1;
constexpr uint32_t kMinimumProgramVersion = 0x200;

// The temporary takes over the old storage and frees it at the end of the statement; a plain clear
// could keep the capacity.
void releaseText(StdString& text) { StdString().swap(text); }

StdString versionMessage(const GpuCaps& caps, const char* what, int32_t major, int32_t minor) {
    return formatString("%s: %s %d.%d is too old to run this game", caps.deviceName.c_str(), what, major, minor);
}

StdString summaryForKind(const GpuCaps& caps, int32_t kind) {
    const RendererSubCaps& sub = caps.renderer;
    const int32_t major = sub.apiVersionMajor;
    const int32_t minor = sub.apiVersionMinor;
    // Major and minor fold into one number for the comparisons below: 3.1 becomes 31 and 2.0
    // becomes 20.
    const int32_t version = major * 10 + minor;
    // This test comes before the checks by kind, so its message wins when a device fails on
    // several counts. Kind 4 is exempt.
    if (!caps.supportsLinearColorSpace && getActiveColorSpace() == kLinearColorSpace && kind != 4) {
        return formatString("%s: this game renders in linear colour space, which the graphics device does not support",
                            caps.deviceName.c_str());
    }
    if (kind == 8 || kind == 11) {
        if (sub.apiProfile == 1 && version < 20) return versionMessage(caps, "API profile 1 version", major, minor);
        // Version 0.0 means that nothing was read, so it gets its own text instead of being called
        // too old.
        if (sub.apiProfile == 2 && version == 0) {
            return formatString("%s: the graphics API version could not be determined", caps.deviceName.c_str());
        }
        if (sub.apiProfile == 2 && version >= 1 && version <= 29) {
            return versionMessage(caps, "API profile 2 version", major, minor);
        }
        if ((sub.apiProfile == 3 || sub.apiProfile == 4) && version < 31) {
            return versionMessage(caps, "API profile 3 version", major, minor);
        }
        return StdString();
    }
    if (kind == 17) {
        if (version < 31) return versionMessage(caps, "graphics API version", major, minor);
        return StdString();
    }
    if (kind == 1) {
        // Only the low 16 bits hold the version: 0x0300 is 3.0, and the minimum 0x200 is 2.0.
        const uint32_t vertex = caps.kind1DeviceCaps.vertexProgramVersion & 0xFFFF;
        const uint32_t fragment = caps.kind1DeviceCaps.fragmentProgramVersion & 0xFFFF;
        // A vertex version of 0 is let through, while a fragment version of 0 is refused.
        if ((vertex != 0 && vertex < kMinimumProgramVersion) || fragment < kMinimumProgramVersion) {
            // The message names the fragment version even when only the vertex one failed.
            return versionMessage(caps, "shader model", static_cast<int32_t>(fragment >> 8),
                                  static_cast<int32_t>(fragment & 0xFF));
        }
        if (!caps.renderTextureFormatSupported[0]) {
            return formatString("%s: render textures are not supported", caps.deviceName.c_str());
        }
        if ((caps.kind1DeviceCaps.sourceBlendMask & 0x4) == 0 ||
            (caps.kind1DeviceCaps.destinationBlendMask & 0x100) == 0) {
            return formatString("%s: the required blending modes are not supported", caps.deviceName.c_str());
        }
        if ((caps.kind1DeviceCaps.stencilMask & 0x100) == 0) {
            return formatString("%s: the required stencil operations are not supported", caps.deviceName.c_str());
        }
    }
    // Kinds without a branch above, and -1 for no device, end here with the empty text that means
    // acceptable.
    return StdString();
}

}  // namespace

GpuCaps* getGpuCaps() { return processCaps(); }

// The two derived flags also fall back to false and stay so until updateDerivedFlags runs again.
void GpuCaps::resetToDefaults() {
    // Assigning a fresh record releases the old texts' storage with it.
    *this = GpuCaps();
    releaseText(deviceName);
    releaseText(deviceText1);
    releaseText(deviceText2);
    releaseText(deviceText3);
    releaseText(deviceText4);
}

void GpuCaps::updateDerivedFlags() {
    // A qualifier of 0 passes because it means not known; otherwise 449 fails and 450 passes.
    const int32_t qualifier = deferredQualifierQuery != nullptr ? deferredQualifierQuery() : 0;
    supportsDeferredLighting = shaderLevel >= 30 && renderTextureFormatSupported[1] &&
                               (qualifier == 0 || qualifier >= kMinimumDeferredQualifier);
    supportsDeferredShading = supportsDeferredLighting && maxRenderTargets >= 4;
    // Fired last, so that listeners already read the new values of both flags.
    getCallbackHub().gpuCapabilitiesReady().invokeAllWithoutArgs();
}

void createGpuCaps(GpuCapsHolder& holder) {
    // A second call keeps the existing record, so creation may be repeated without leaking.
    if (holder.record != nullptr) return;
    void* memory = memAllocate(sizeof(GpuCaps), static_cast<size_t>(holder.alignment), holder.memoryLabel, kAllocQuiet,
                               ENGINE_MEM_SITE);
    if (memory == nullptr) return;
    holder.record = new (memory) GpuCaps();
}

void destroyGpuCaps(GpuCapsHolder& holder) {
    if (holder.record == nullptr) return;
    // The record was built by placement new, so its destructor has to be run by hand before the
    // memory goes back.
    holder.record->~GpuCaps();
    memFree(holder.record, holder.memoryLabel);
    holder.record = nullptr;
}

void releaseGpuCapsTexts() {
    GpuCaps* caps = getGpuCaps();
    releaseText(caps->deviceName);
    releaseText(caps->deviceText1);
    releaseText(caps->deviceText2);
    releaseText(caps->deviceText3);
    releaseText(caps->deviceText4);
}

void setDeferredQualifierQuery(DeferredQualifierQuery query) { deferredQualifierQuery = query; }

void formatGpuCapsSummary(StdString& out) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    // Without a device the kind is -1, which leaves only the colour-space check able to refuse.
    const int32_t kind = device != nullptr ? device->rendererKind() : -1;
    out = summaryForKind(*getGpuCaps(), kind);
}

GpuCaps* setGraphicsTier(int32_t tier) {
    GpuCaps* caps = getGpuCaps();
    caps->graphicsTier = tier;
    return caps;
}

int32_t antialiasingSampleCount(int32_t requested, int32_t renderTextureFormat, bool colorSpaceFlag,
                                int32_t depthFormat) {
    const GpuCaps& caps = *getGpuCaps();
    int32_t n = requested < 1 ? 1 : (requested > 8 ? 8 : requested);
    if (!caps.supportsMultisampling) return 1;
    // The cast to unsigned turns a negative format into a huge number, so one comparison rejects
    // both ends of the range before the tables are indexed.
    if (static_cast<uint32_t>(renderTextureFormat) >= kRenderTextureFormatTableSize ||
        static_cast<uint32_t>(depthFormat) >= kDepthBufferFormatCount) {
        return 1;
    }
    // Bit n of a mask stands for n samples. With a request of 8, colour mask 0x16 (bits 1, 2 and
    // 4) and depth mask -1, 8 is rejected and 4 is returned. A request of 6 goes to 3 and then 1
    // under the same masks, since halving rounds down.
    const uint32_t colorMask = static_cast<uint32_t>(colorSpaceFlag ? caps.renderTextureSampleMasksAlt[renderTextureFormat]
                                                                    : caps.renderTextureSampleMasks[renderTextureFormat]);
    const uint32_t depthMask = static_cast<uint32_t>(caps.depthBufferSampleMasks[depthFormat]);
    while (n > 1 && !((colorMask >> n) & 1 && (depthMask >> n) & 1)) n /= 2;
    return n;
}

}  // namespace engine
