#pragma once
// Private to the command lists: the walk over a stream's records, target
// resolution and the draw steps shared by prepare and execute.

#include <cstdint>
#include <cstring>

#include "render/commands/RenderCommandList.h"
#include "render/commands/RenderCommandStream.h"

namespace engine {

class GraphicsDevice;
class GrowableBlockBuffer;

void reportUnknownCommand(const RenderCommandList& list, int32_t kind, int32_t previous);

// Calls visit(kind, payload, payloadBytes) for each record in order. An
// unknown kind is reported once, naming it, the kind before it (21 before the
// first) and the list, and ends the walk; so does a record that runs past
// the used size.
template <typename Visit>
void walkCommandRecords(const RenderCommandList& list, Visit&& visit) {
    uint8_t* data = const_cast<uint8_t*>(list.stream().data());
    const size_t used = list.stream().usedSize();
    if (used < kKindWordSize) return;
    int32_t previous = kCommandKindCount;
    int32_t kind;
    std::memcpy(&kind, data, sizeof kind);
    for (size_t offset = 0;;) {
        uint32_t payloadBytes = fixedPayloadSize(kind);
        const size_t payloadStart = offset + kKindWordSize;
        if (payloadBytes == 0 || payloadStart + payloadBytes > used) {
            reportUnknownCommand(list, kind, previous);
            return;
        }
        if (const uint32_t element = arrayElementSize(kind)) {
            ArrayPayloadHeader header;
            std::memcpy(&header, data + payloadStart, sizeof header);
            const uint64_t total = payloadBytes + static_cast<uint64_t>(static_cast<uint32_t>(header.count)) * element;
            if (header.count < 0 || payloadStart + total > used) {
                reportUnknownCommand(list, kind, previous);
                return;
            }
            payloadBytes = static_cast<uint32_t>(total);
        }
        // The next record's kind is read before this one is performed, so the
        // walk's own chain of loads does not wait on the command's work.
        const size_t next = alignRecordOffset(payloadStart + payloadBytes);
        const bool more = next + kKindWordSize <= used;
        int32_t nextKind = 0;
        if (more) std::memcpy(&nextKind, data + next, sizeof nextKind);
        visit(kind, data + payloadStart, payloadBytes);
        if (!more) return;
        previous = kind;
        kind = nextKind;
        offset = next;
    }
}

struct CommandReplay {
    // Resolves an identifier: type 1 the active target, 2..15 the captured
    // built-in targets, a name the list's temporary; otherwise the object
    // already in *object. Failures warn once (naming the list and the command)
    // and answer false.
    static bool resolveTarget(RenderCommandList& list, int32_t type, PropertyNameId name, const char* command,
                              TextureBase** object);
    static RenderTargetTexture* findTemporary(const RenderCommandList& list, PropertyNameId name);
    static void hold(RenderCommandList& list, MaterialSharedData* shared) { list.heldSharedData_.push_back(shared); }
    static PropertyTable* block(RenderCommandList& list, int32_t index) {
        return index >= 0 && index < list.propertyBlocks_.size() ? list.propertyBlocks_[index] : nullptr;
    }
};

// Draw steps (RenderCommandDraws.cpp). Prepare steps take the next item index
// when the kind needs one; execute steps answer whether anything was drawn.
void prepareDrawCommand(RenderCommandList& list, int32_t kind, uint8_t* payload, RenderItemQueue& queue,
                        int32_t& nextItem, GrowableBlockBuffer& blockBuffer);
bool executeDrawCommand(RenderCommandList& list, int32_t kind, uint8_t* payload, ShaderPassContext& context,
                        RenderItemQueue& queue, GraphicsDevice& device);
// Reserves `count` items at the end of the queue; the index of the first.
int32_t reserveQueueItems(RenderItemQueue& queue, int32_t count);

// Resolution of a recorded instance id (0 gives null), by class.
MaterialAsset* resolveMaterial(int32_t instanceId);
TextureBase* resolveTexture(int32_t instanceId);

}  // namespace engine
