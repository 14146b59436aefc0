/*
 * Turns a vertex layout and a set of requested channels into a device declaration and keeps the
 * result for reuse. findOrInsertLayout supplies the entry for a layout, and getOrCreate searches
 * that entry's list, calling buildDeclarationLayout and the device on a miss. createIfMissing has
 * to run before rebuildPredefinedVertexLayouts, which gives an entry to the layouts that
 * registered themselves during static construction. A declaration names the constant streams by
 * number only, so bindDefaultChannelStreams has to append them in the order buildDeclarationLayout
 * numbered them, after the geometry's own streams.
 */
#include "gfx/meshes/VertexDeclarationCache.h"

#include <algorithm>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"

namespace engine {

namespace {

// The holder of the one cache, with the label and alignment it is made with.
constexpr MemoryLabel kCacheLabel = kMemVertexData;
constexpr size_t kCacheAlignment = 16;
VertexDeclarationCache* gCache = nullptr;

// Both the building of declarations and the binding of constant streams go through this mask. If
// the two used different masks, a declaration could name a stream that the draw does not bind.
uint32_t defaultChannelMask() { return static_cast<uint32_t>(getGpuCaps()->keptVertexChannels); }

uint32_t presentChannelMask(const VertexLayout& layout) {
    uint32_t mask = 0;
    for (int32_t c = 0; c < kVertexChannelCount; ++c) {
        if (layout.channels[c].dimension != 0) mask |= channelBit(c);
    }
    return mask;
}

// 1 + the highest stream among the channels present; 1 when none.
int32_t nextStreamAfter(const VertexLayout& layout, uint32_t mask) {
    int32_t highest = 0;
    // The loop ends after the highest bit of the mask: 0x0B stops after channel 3. Channels below
    // that are judged by their dimension, not by their bit.
    for (int32_t c = 0; c < kVertexChannelCount && channelBit(c) <= mask; ++c) {
        const ChannelInfo& channel = layout.channels[c];
        if (channel.dimension != 0 && channel.stream > highest) highest = channel.stream;
    }
    return highest + 1;
}

// The result also indexes the two-element arrays kindStream and bound, so it must stay 0 or 1.
int32_t defaultStreamKind(int32_t channel) {
    return channel == kChannelNormal || channel == kChannelTangent ? 1 : 0;
}

bool isTexCoord(int32_t channel) { return channel >= kChannelUV0 && channel <= kChannelUV3; }

// The id fills the high half and the mask the low half: mask 0x0B with an extra entry of id 2
// gives 0x000000020000000B. Ids start at 1, so a high half of 0 can only mean no extra entry.
uint64_t declarationKey(uint32_t mask, const VertexLayoutEntry* extra) {
    return (uint64_t(extra != nullptr ? extra->id : 0u) << 32) | mask;
}

// The first entry whose key is not below the key.
std::vector<VertexLayoutEntry::Declaration>::iterator lowerBound(std::vector<VertexLayoutEntry::Declaration>& list,
                                                                 uint64_t key) {
    return std::lower_bound(list.begin(), list.end(), key,
                            [](const VertexLayoutEntry::Declaration& d, uint64_t k) { return d.key < k; });
}

// Both are constant-initialised, so they are ready before the constructors of the predefined
// layouts register themselves.
PredefinedVertexLayout* gPredefined[PredefinedVertexLayout::kMaxCount] = {};
int32_t gPredefinedCount = 0;

}  // namespace

// --- Entries --------------------------------------------------------------------------

VertexLayoutEntry::VertexLayoutEntry(uint32_t entryId, const VertexLayout& source, bool realDevice)
    : id(entryId), channelMask(presentChannelMask(source)), layout(source), useRealDevice(realDevice) {}

// The declaration pointers are shared, not duplicated, and neither lock is taken, so no other
// thread may be changing either entry's list.
void VertexLayoutEntry::copy(const VertexLayoutEntry& other) {
    id = other.id;
    channelMask = other.channelMask;
    layout = other.layout;
    declarations = other.declarations;
    useRealDevice = other.useRealDevice;
}

// Swapping with an empty vector gives the storage back as well, which clear() would not do.
void VertexLayoutEntry::clearDeclarations() { std::vector<Declaration>().swap(declarations); }

// --- The cache ------------------------------------------------------------------------

void VertexDeclarationCache::createIfMissing() {
    if (gCache != nullptr) return;
    // The object is built by placement new in labelled memory, so destroy has to run the
    // destructor by hand and free the block under the same label.
    void* block = memAllocate(sizeof(VertexDeclarationCache), kCacheAlignment, kCacheLabel, 0, ENGINE_MEM_SITE);
    gCache = new (block) VertexDeclarationCache();
}

void VertexDeclarationCache::destroy() {
    if (gCache == nullptr) return;
    gCache->~VertexDeclarationCache();
    memFree(gCache, kCacheLabel);
    gCache = nullptr;
}

VertexDeclarationCache* getVertexDeclarationCache() { return gCache; }

VertexLayoutEntry* VertexDeclarationCache::findOrInsertLayout(const VertexLayout& layout) {
    auto found = entries_.lower_bound(layout);
    // lower_bound returns the first key not below the layout; if the layout is not below that key
    // either, the two are equal.
    if (found != entries_.end() && !compareVertexLayouts(layout, found->first)) return &found->second;
    // Counting before use makes the first id 1 and leaves 0 free for declarationKey.
    ++counter_;
    // The entry is built in place because it cannot be copied, and the hint saves a second search.
    // Map nodes do not move, so a returned pointer stays valid through later insertions.
    auto inserted = entries_.emplace_hint(found, std::piecewise_construct, std::forward_as_tuple(layout),
                                          std::forward_as_tuple(counter_, layout, false));
    return &inserted->second;
}

// Each requested channel is looked for in the extra entry, then the geometry, then the nearest
// lower texture coordinate, then a constant stream; failing all of these it stays absent. Take
// geometry with position and UV0 in stream 0, mask 0x1F and defaults that include normal and
// colour: normal gets stream 1, colour stream 2, and UV1 copies UV0's record.
VertexLayout buildDeclarationLayout(const VertexLayoutEntry& entry, uint32_t mask, const VertexLayoutEntry* extra) {
    int32_t next = nextStreamAfter(entry.layout, entry.channelMask);
    VertexLayout shifted{};
    if (extra != nullptr) {
        shifted = extra->layout;
        // The extra entry's streams move up behind the geometry's. If both use only stream 0, the
        // extra one becomes stream 1 and the constant streams start at 2.
        for (ChannelInfo& channel : shifted.channels) {
            if (channel.dimension != 0) channel.stream = static_cast<uint8_t>(channel.stream + next);
        }
        next += nextStreamAfter(extra->layout, kAllChannelsMask);
    }
    const uint32_t defaults = defaultChannelMask();
    VertexLayout out{};
    int32_t kindStream[2] = {-1, -1};
    const ChannelInfo* lastTexCoord = nullptr;
    for (int32_t c = 0; c < kVertexChannelCount && channelBit(c) <= mask; ++c) {
        const ChannelInfo* d = &entry.layout.channels[c];
        if (extra != nullptr && shifted.channels[c].dimension != 0) d = &shifted.channels[c];
        // Noted before the mask test, so a UV0 that was not requested can still stand in for a
        // missing UV1.
        if (isTexCoord(c) && d->dimension != 0) lastTexCoord = d;
        if ((mask & channelBit(c)) == 0) continue;
        if (d->dimension != 0) {
            out.channels[c] = *d;
        } else if (isTexCoord(c) && lastTexCoord != nullptr) {
            out.channels[c] = *lastTexCoord;
        } else if ((defaults & channelBit(c)) != 0) {
            int32_t& stream = kindStream[defaultStreamKind(c)];
            // A kind gets its number at its first missing channel, and later channels of that kind
            // share it.
            if (stream < 0) stream = next++;
            // Normal and colour sit at the start of their streams and the other channels at byte
            // 4, so a missing normal and tangent read different halves of one stream.
            const bool atStart = c == kChannelNormal || c == kChannelColor;
            out.channels[c] = {static_cast<uint8_t>(stream), static_cast<uint8_t>(atStart ? 0 : 4),
                               kVertexFormatUNorm8, 4};
        }
    }
    return out;
}

DeviceVertexDeclaration* VertexDeclarationCache::getOrCreate(VertexLayoutEntry* entry, uint32_t requested,
                                                             VertexLayoutEntry* extra) {
    // Bits that could not affect the geometry's own channels, the defaults or the texture
    // coordinates are removed, so requests differing only in those share one declaration.
    const uint32_t mask = requested & (defaultChannelMask() | entry->channelMask | kTexCoordChannelsMask);
    const uint64_t key = declarationKey(mask, extra);
    entry->lock.lockRead();
    auto found = lowerBound(entry->declarations, key);
    if (found != entry->declarations.end() && found->key == key) {
        // Copied out while the read lock is held, since an insertion by another thread may move
        // the list's storage.
        DeviceVertexDeclaration* declaration = found->declaration;
        entry->lock.unlockRead();
        return declaration;
    }
    entry->lock.unlockRead();

    const VertexLayout layout = buildDeclarationLayout(*entry, mask, extra);
    GraphicsDevice* device = entry->useRealDevice ? getRealGraphicsDevice() : getCurrentGraphicsDevice();
    DeviceVertexDeclaration* declaration = device != nullptr ? device->createVertexDeclaration(&layout) : nullptr;

    entry->lock.lockWrite();
    // Searched again because the list may have changed between the two locks, which leaves the
    // earlier iterator unusable and may have added this very key.
    found = lowerBound(entry->declarations, key);
    if (found == entry->declarations.end() || found->key != key) {
        entry->declarations.insert(found, {key, declaration});
    }
    entry->lock.unlockWrite();
    return declaration;
}

// --- Default streams ------------------------------------------------------------------

bool appendDrawStream(DrawStreamBindings& bindings, DeviceBuffer* buffer, int32_t stride) {
    if (bindings.streamCount >= DrawStreamBindings::kMaxStreams) {
        reportOnce("A draw needs more than four vertex streams; the streams past the fourth are left out",
                   kReportError, 0);
        return false;
    }
    bindings.streams[bindings.streamCount++] = {buffer, stride};
    return true;
}

void bindDefaultChannelStreams(GraphicsDevice* device, DrawStreamBindings& bindings, int32_t vertexCount,
                               uint32_t requested, uint32_t present) {
    // With defaults 0x86, requested 0x1F and present 0x09, the missing channels are 0x06. Normal
    // then appends the kind 1 stream and colour the kind 0 stream.
    const uint32_t missing = defaultChannelMask() & ~present & requested;
    if (device == nullptr || missing == 0) return;
    bool bound[2] = {false, false};
    for (int32_t c = 0; c < kVertexChannelCount; ++c) {
        if ((missing & channelBit(c)) == 0) continue;
        const int32_t kind = defaultStreamKind(c);
        if (bound[kind]) continue;
        bound[kind] = true;
        const ConstantVertexStream stream = device->getConstantVertexStream(kind, vertexCount);
        if (!appendDrawStream(bindings, stream.buffer, stream.stride)) return;
    }
}

void bindDefaultChannelStreamsForRange(GraphicsDevice* device, DrawStreamBindings& bindings, const DrawRange& range,
                                       uint32_t requested, uint32_t present) {
    // Constant streams are indexed by the same vertex numbers as the geometry, so they must reach
    // the end of the range, not just its length: base 100, first 20 and count 30 need 150
    // vertices.
    bindDefaultChannelStreams(device, bindings, range.baseVertex + range.firstVertex + range.vertexCount, requested,
                              present);
}

// --- Predefined layouts ---------------------------------------------------------------

PredefinedVertexLayout::PredefinedVertexLayout(uint32_t mask) : channelMask(mask), entry(nullptr) {
    // A layout past the limit is not registered, so rebuildPredefinedVertexLayouts never reaches
    // it and its entry stays null.
    if (gPredefinedCount >= kMaxCount) {
        reportError("More predefined vertex layouts than the list holds", 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    gPredefined[gPredefinedCount++] = this;
}

// Has to run again after the cache is destroyed and recreated, since the entry pointers held here
// dangle by then.
void rebuildPredefinedVertexLayouts() {
    VertexDeclarationCache* cache = getVertexDeclarationCache();
    if (cache == nullptr) return;
    for (int32_t i = 0; i < gPredefinedCount; ++i) {
        // Zeroed for each layout, because computeChannelOffsets leaves absent channels untouched
        // and the cache compares all 32 bytes.
        VertexLayout layout{};
        computeChannelOffsets(gPredefined[i]->channelMask, defaultChannelFormats, layout);
        gPredefined[i]->entry = cache->findOrInsertLayout(layout);
    }
}

PredefinedVertexLayout gLayoutPosition(channelBit(kChannelPosition));
PredefinedVertexLayout gLayoutPositionColor(channelBit(kChannelPosition) | channelBit(kChannelColor));
PredefinedVertexLayout gLayoutPositionUV0(channelBit(kChannelPosition) | channelBit(kChannelUV0));
// With the default formats, position, colour and UV0 land at offsets 0, 12 and 16, with a stride
// of 24.
PredefinedVertexLayout gLayoutPositionColorUV0(channelBit(kChannelPosition) | channelBit(kChannelColor) |
                                               channelBit(kChannelUV0));
PredefinedVertexLayout gLayoutPositionNormalUV0(channelBit(kChannelPosition) | channelBit(kChannelNormal) |
                                                channelBit(kChannelUV0));
// The default format of channel 1 is three floats, the same shape as a position.
PredefinedVertexLayout gLayoutPreviousPosition(channelBit(kChannelNormal));

}  // namespace engine
