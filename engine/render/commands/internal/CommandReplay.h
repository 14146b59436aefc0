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

namespace detail {

// The extent of one record of a known kind starting at `offset`: its payload
// size through *payloadBytes and the offset of the next record, or 0 when the
// record runs past the used size. The kind is a template argument so that the
// sizes are constants: the walk's step to the next record then follows the
// (predicted) branch on the kind instead of waiting on a table load.
template <int32_t Kind>
inline size_t commandRecordEnd(const uint8_t* data, size_t used, size_t offset, uint32_t* payloadBytes) {
    constexpr uint32_t kFixed = kPayloadSizes[Kind];
    constexpr uint32_t kElement = kElementSizes[Kind];
    const size_t payloadStart = offset + kKindWordSize;
    if (payloadStart + kFixed > used) return 0;
    if constexpr (kElement != 0) {
        ArrayPayloadHeader header;
        std::memcpy(&header, data + payloadStart, sizeof header);
        const uint64_t total = kFixed + static_cast<uint64_t>(static_cast<uint32_t>(header.count)) * kElement;
        if (header.count < 0 || payloadStart + total > used) return 0;
        *payloadBytes = static_cast<uint32_t>(total);
        return alignRecordOffset(payloadStart + static_cast<size_t>(total));
    } else {
        *payloadBytes = kFixed;
        return alignRecordOffset(payloadStart + kFixed);
    }
}

}  // namespace detail

// Calls visit(kind, payload, payloadBytes) for each record in order. An
// unknown kind is reported once, naming it, the kind before it (21 before the
// first) and the list, and ends the walk; so does a record that runs past
// the used size.
template <typename Visit>
void walkCommandRecords(const RenderCommandList& list, Visit&& visit) {
    static_assert(kCommandKindCount == 21, "the walk's switch names every kind");
    uint8_t* data = const_cast<uint8_t*>(list.stream().data());
    const size_t used = list.stream().usedSize();
    if (used < kKindWordSize) return;
    int32_t previous = kCommandKindCount;
    for (size_t offset = 0;;) {
        int32_t kind;
        std::memcpy(&kind, data + offset, sizeof kind);
        uint32_t payloadBytes = 0;
        size_t next = 0;
        // The value kinds, the bulk of a list replayed each frame, are tested
        // before the table of every kind.
        if (kind == kCommandSetGlobalFloat) {
            next = detail::commandRecordEnd<kCommandSetGlobalFloat>(data, used, offset, &payloadBytes);
        } else if (kind == kCommandSetGlobalVector) {
            next = detail::commandRecordEnd<kCommandSetGlobalVector>(data, used, offset, &payloadBytes);
        } else if (kind == kCommandSetGlobalMatrix) {
            next = detail::commandRecordEnd<kCommandSetGlobalMatrix>(data, used, offset, &payloadBytes);
        } else switch (kind) {
#define ENGINE_COMMAND_RECORD_END(K) \
    case K: next = detail::commandRecordEnd<K>(data, used, offset, &payloadBytes); break;
            ENGINE_COMMAND_RECORD_END(0)
            ENGINE_COMMAND_RECORD_END(1)
            ENGINE_COMMAND_RECORD_END(2)
            ENGINE_COMMAND_RECORD_END(3)
            ENGINE_COMMAND_RECORD_END(4)
            ENGINE_COMMAND_RECORD_END(5)
            ENGINE_COMMAND_RECORD_END(6)
            ENGINE_COMMAND_RECORD_END(7)
            ENGINE_COMMAND_RECORD_END(8)
            ENGINE_COMMAND_RECORD_END(9)
            ENGINE_COMMAND_RECORD_END(10)
            ENGINE_COMMAND_RECORD_END(11)
            ENGINE_COMMAND_RECORD_END(12)
            ENGINE_COMMAND_RECORD_END(13)
            ENGINE_COMMAND_RECORD_END(14)
            ENGINE_COMMAND_RECORD_END(15)
            ENGINE_COMMAND_RECORD_END(16)
            ENGINE_COMMAND_RECORD_END(17)
            ENGINE_COMMAND_RECORD_END(18)
            ENGINE_COMMAND_RECORD_END(19)
            ENGINE_COMMAND_RECORD_END(20)
#undef ENGINE_COMMAND_RECORD_END
            default: break;
        }
        if (next == 0) {
            reportUnknownCommand(list, kind, previous);
            return;
        }
        visit(kind, data + offset + kKindWordSize, payloadBytes);
        if (next + kKindWordSize > used) return;
        previous = kind;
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
