#include "render/nodes/RendererRegistry.h"

#include <new>
#include <string>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "objects/entities/EntityComponent.h"
#include "render/nodes/RendererDrawInfo.h"

namespace engine {

namespace {

RendererRegistry* processRegistry = nullptr;

}  // namespace

int32_t RendererRegistry::add(RendererDrawInfo* drawInfo) {
    if (isIterating()) {
        EntityComponent* owner = drawInfo->ownerComponent();
        std::string text = "A renderer cannot join the scene while the renderers are being walked";
        if (owner != nullptr) text += std::string(" (entity '") + owner->getName() + "')";
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError,
                    owner != nullptr ? owner->getInstanceId() : 0);
        return -1;
    }
    drawInfo->prepareForCulling();
    RegistryEntry entry;
    entry.drawInfo = drawInfo;
    entry.layer = drawInfo->getLayer();
    entries_.push_back(entry);
    bounds_.push_back(AABB{});
    return entries_.size() - 1;
}

void RendererRegistry::remove(int32_t index) {
    if (index < 0 || index >= entries_.size()) return;
    const int32_t last = entries_.size() - 1;
    // The dirty list forgets the removed entry and follows the moved one.
    for (int32_t i = 0; i < dirty_.size();) {
        if (dirty_[i] == index) {
            dirty_[i] = dirty_.back();
            dirty_.pop_back();
            continue;
        }
        if (dirty_[i] == last) dirty_[i] = index;
        ++i;
    }
    if (index != last) {
        entries_[index] = entries_[last];
        bounds_[index] = bounds_[last];
        entries_[index].drawInfo->setRegistryIndex(index);
    }
    entries_.pop_back();
    bounds_.pop_back();
}

void RendererRegistry::markEntryDirty(int32_t index) {
    RegistryEntry& entry = entries_[index];
    if ((entry.flags & kRegistryEntryDirty) != 0) return;
    if (dirty_.capacity() == static_cast<uint32_t>(dirty_.size())) {
        dirty_.reserve(dirty_.capacity() == 0 ? 1u : dirty_.capacity() * 2u);
    }
    dirty_.push_back(index);
    entry.flags |= kRegistryEntryDirty;
}

void RendererRegistry::flushChangedEntries() {
    ++flushes_;
    // A refresh clears the entry's dirty bit; one that marks itself again
    // lands behind the walk and waits for the next flush.
    const int32_t count = dirty_.size();
    for (int32_t i = 0; i < count && i < dirty_.size(); ++i) {
        const int32_t index = dirty_[i];
        if (index < 0 || index >= entries_.size()) continue;
        entries_[index].flags &= static_cast<uint8_t>(~kRegistryEntryDirty);
        entries_[index].drawInfo->refreshRegistryEntry();
    }
    if (count >= dirty_.size()) {
        dirty_.resize(0);
    } else {
        dirty_.erase(dirty_.begin(), dirty_.begin() + count);
    }
}

RendererRegistry* getRendererRegistry() {
    if (processRegistry == nullptr) {
        void* memory =
            memAllocate(sizeof(RendererRegistry), alignof(RendererRegistry), kMemManagers, 0, ENGINE_MEM_SITE);
        processRegistry = new (memory) RendererRegistry();
    }
    return processRegistry;
}

void releaseRendererRegistry() {
    if (processRegistry == nullptr) return;
    processRegistry->~RendererRegistry();
    memFree(processRegistry, kMemManagers);
    processRegistry = nullptr;
}

}  // namespace engine
