#include "gfx/textures/RenderTargetPoolCreation.h"

#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"

namespace engine {

namespace {

TemporaryRenderTargetPool* processPool = nullptr;

// Flat colour targets, one sample, no volume depth, no creation flags.
constexpr int32_t kFlatDimension = 2;

}  // namespace

TemporaryRenderTargetPool::~TemporaryRenderTargetPool() {
    const int32_t held = heldCount();
    if (held > 0) {
        reportError("Temporary render targets were still held when their pool was destroyed", 0, __FILE__, __LINE__,
                    kReportError, 0);
    }
    for (Entry& entry : entries_) destroyEntry(entry);
    entries_.clear();
}

SurfaceHandle TemporaryRenderTargetPool::acquireTemporary(int32_t width, int32_t height, int32_t format) {
    if (width <= 0 || height <= 0) {
        reportError("A temporary render target needs a positive width and height", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return nullptr;
    }
    for (Entry& entry : entries_) {
        if (!entry.held && entry.width == width && entry.height == height && entry.format == format) {
            entry.held = true;
            entry.lastUsedFrame = frameCounter_;
            return entry.surface;
        }
    }
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) {
        reportError("A temporary render target was requested without a graphics device", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return nullptr;
    }
    TextureId texture = 0;
    device->createTextureId(&texture);
    SurfaceHandle surface = nullptr;
    device->createColorRenderSurface(&surface, texture, width, height, 1, 0, kFlatDimension, format, 0);
    entries_.push_back(Entry{surface, texture, width, height, format, frameCounter_, true});
    return surface;
}

void TemporaryRenderTargetPool::returnTemporary(SurfaceHandle target) {
    if (target == nullptr) return;
    for (Entry& entry : entries_) {
        if (entry.surface != target) continue;
        if (!entry.held) break;
        entry.held = false;
        entry.lastUsedFrame = frameCounter_;
        return;
    }
    reportError("A render target returned to the temporary pool was not held from it", 0, __FILE__, __LINE__,
                kReportError, 0);
}

void TemporaryRenderTargetPool::releaseUnused(int32_t frames) {
    frameCounter_ = static_cast<int32_t>(static_cast<uint32_t>(frameCounter_) + 1);
    destroyUnheld(frames < 0 ? -1 : frames);
}

void TemporaryRenderTargetPool::releaseAll() { destroyUnheld(-1); }

void TemporaryRenderTargetPool::destroyUnheld(int32_t frames) {
    int32_t kept = 0;
    for (int32_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        // Unsigned difference: the counter may wrap in a very long run.
        const uint32_t age = static_cast<uint32_t>(frameCounter_) - static_cast<uint32_t>(entry.lastUsedFrame);
        if (!entry.held && (frames < 0 || age > static_cast<uint32_t>(frames))) {
            destroyEntry(entry);
            continue;
        }
        entries_[kept++] = entry;
    }
    entries_.resize(kept);
}

int32_t TemporaryRenderTargetPool::pooledCount() const { return entries_.size() - heldCount(); }

int32_t TemporaryRenderTargetPool::heldCount() const {
    int32_t held = 0;
    for (const Entry& entry : entries_) held += entry.held ? 1 : 0;
    return held;
}

void TemporaryRenderTargetPool::destroyEntry(Entry& entry) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) {
        reportError("A temporary render target outlived its graphics device", 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    device->destroyRenderSurface(&entry.surface);
    device->freeTextureId(entry.texture);
}

void createRenderTargetPool() {
    if (processPool != nullptr) return;
    void* memory = memAllocate(sizeof(TemporaryRenderTargetPool), alignof(TemporaryRenderTargetPool),
                               kMemDeviceObjects, 0, ENGINE_MEM_SITE);
    processPool = new (memory) TemporaryRenderTargetPool();
    installRenderTargetPool(processPool);
}

void destroyRenderTargetPool() {
    if (processPool == nullptr) return;
    if (getRenderTargetPool() == processPool) installRenderTargetPool(nullptr);
    processPool->~TemporaryRenderTargetPool();
    memFree(processPool, kMemDeviceObjects);
    processPool = nullptr;
}

TemporaryRenderTargetPool* getTemporaryRenderTargetPool() { return processPool; }

}  // namespace engine
