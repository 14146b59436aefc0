#pragma once
// The process-wide vertex-declaration cache. Every distinct VertexLayout gets
// one entry (ids 1, 2, ... in order of first insertion); an entry keeps the
// device declarations built for it, sorted by the key {channels requested,
// id of the entry whose streams follow, or 0}. A declaration points the
// channels a shader wants and the geometry lacks at the device's constant
// streams (kind 1 for normal and tangent, kind 0 for the rest), and
// bindDefaultChannelStreams appends those streams to a draw in the same order.
//
// Threads: getOrCreate from any thread (a hit takes the entry's read lock
// only; a miss builds outside every lock). findOrInsertLayout, the predefined
// layouts and creation and destruction run on one thread at a time.

#include <cstdint>
#include <map>
#include <vector>

#include "core/memory/LabelAllocator.h"
#include "core/sync/ReaderWriterSpinLock.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/meshes/VertexLayout.h"

namespace engine {

class GraphicsDevice;

// The texture-coordinate channels: always allowed in a request, since a
// missing set reads the nearest lower one.
constexpr uint32_t kTexCoordChannelsMask = 0x78u;

class VertexLayoutEntry {
public:
    struct Declaration {
        uint64_t key;
        DeviceVertexDeclaration* declaration;
    };

    VertexLayoutEntry(uint32_t id, const VertexLayout& layout, bool useRealDevice);
    VertexLayoutEntry(const VertexLayoutEntry&) = delete;
    VertexLayoutEntry& operator=(const VertexLayoutEntry&) = delete;

    // Everything but the lock.
    void copy(const VertexLayoutEntry& other);
    // Frees the list without releasing the declarations (the device owns them).
    void clearDeclarations();

    uint32_t id;
    uint32_t channelMask;
    VertexLayout layout;
    std::vector<Declaration> declarations;
    ReaderWriterSpinLock lock;
    bool useRealDevice;
};

class VertexDeclarationCache {
public:
    static void createIfMissing();
    // Frees every entry; pointers to entries are dangling afterwards.
    static void destroy();

    VertexLayoutEntry* findOrInsertLayout(const VertexLayout& layout);
    static DeviceVertexDeclaration* getOrCreate(VertexLayoutEntry* entry, uint32_t requestedMask,
                                                VertexLayoutEntry* extra);

    uint32_t entryCount() const { return counter_; }

private:
    struct LayoutLess {
        bool operator()(const VertexLayout& a, const VertexLayout& b) const { return compareVertexLayouts(a, b); }
    };
    using EntryMap = std::map<VertexLayout, VertexLayoutEntry, LayoutLess,
                              LabelAllocator<std::pair<const VertexLayout, VertexLayoutEntry>, kMemVertexData>>;

    EntryMap entries_;
    uint32_t counter_ = 0;
};

// Null outside createIfMissing .. destroy.
VertexDeclarationCache* getVertexDeclarationCache();

// The 32-byte layout the device gets for drawing E's geometry (with X's
// streams after E's) reading the effective channel mask M.
VertexLayout buildDeclarationLayout(const VertexLayoutEntry& entry, uint32_t effectiveMask,
                                    const VertexLayoutEntry* extra);

// Append the constant streams for the requested channels missing from the
// present mask; n is the vertex count they must cover. At most four streams
// fit: what would go past them is left out and reported once.
void bindDefaultChannelStreams(GraphicsDevice* device, DrawStreamBindings& bindings, int32_t vertexCount,
                               uint32_t requestedMask, uint32_t presentMask);
void bindDefaultChannelStreamsForRange(GraphicsDevice* device, DrawStreamBindings& bindings, const DrawRange& range,
                                       uint32_t requestedMask, uint32_t presentMask);
// Appends a stream, or reports once and returns false when four are bound.
bool appendDrawStream(DrawStreamBindings& bindings, DeviceBuffer* buffer, int32_t stride);

// A layout of the given channels in stream 0 with the default formats, made
// during static construction; its entry is filled by
// rebuildPredefinedVertexLayouts (start-up phase 2). At most 20 exist.
class PredefinedVertexLayout {
public:
    static constexpr int32_t kMaxCount = 20;
    explicit PredefinedVertexLayout(uint32_t channelMask);
    PredefinedVertexLayout(const PredefinedVertexLayout&) = delete;
    PredefinedVertexLayout& operator=(const PredefinedVertexLayout&) = delete;

    uint32_t channelMask;
    VertexLayoutEntry* entry;
};
void rebuildPredefinedVertexLayouts();

// The engine's predefined layouts.
extern PredefinedVertexLayout gLayoutPosition;
extern PredefinedVertexLayout gLayoutPositionColor;
extern PredefinedVertexLayout gLayoutPositionUV0;
extern PredefinedVertexLayout gLayoutPositionColorUV0;
extern PredefinedVertexLayout gLayoutPositionNormalUV0;
// Previous-frame positions of deformed meshes: one stream carrying channel 1.
extern PredefinedVertexLayout gLayoutPreviousPosition;

}  // namespace engine
