#pragma once
// What rendering reads of a material, shared by its copies until one of them
// changes (copy on write): the property table, the keyword set, the hashes the
// shader derived from them, the tag overrides and a cache of recorded pass
// states, four per pass, replaced least recently used.
//
// Threads: changed on the main thread, and only while the material holds the
// only reference. Render jobs apply passes from one block on several threads
// at once: the pass cache is guarded by its own reader/writer spin lock (the
// writer side around finding or adding a slot, a hit's reorder and an
// insertion); a hit's state is referenced under the lock and replayed outside,
// so an eviction on another thread cannot free it mid-replay.
// Memory: blocks and their tables with kMemRefCountedData, the cache arrays
// with kMemSmallArray.

#include <atomic>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/sync/ReaderWriterSpinLock.h"
#include "gfx/device/GpuProgramStages.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/device/shaders/StoredPassRecords.h"
#include "objects/model/InstanceId.h"
#include "objects/model/RefCountedData.h"

namespace engine {

class GpuProgram;
class GrabCache;
class RecordedPassState;
class ShaderAsset;
class ShaderPass;
struct ShaderPassContext;

constexpr uint32_t kMaterialBuilt = 0x1;
constexpr uint32_t kMaterialNeedsReevaluation = 0x2;

constexpr int32_t kPassCacheEntryCount = 4;
// Bit 7 of a recency byte: the entry it names was filled.
constexpr uint8_t kRecencyFilled = 0x80;

struct PassCacheEntry {
    RecordedPassState* state = nullptr;
    KeywordSet keywords;
    GpuProgram* programs[kProgramStageCount] = {};
};

struct PassCacheSlot {
    PassCacheSlot() { reset(); }
    // Releases every state; entries filled again in the order 0, 1, 2, 3.
    void releaseAll();
    void reset();
    // The filled entry recorded under exactly these keywords (index order), or -1.
    int32_t find(const KeywordSet& keywords) const;
    void makeMostRecent(int32_t entry);
    // Replaces the least recently used entry; the replaced state is handed
    // back for the caller to release (outside any lock).
    RecordedPassState* insert(RecordedPassState* state, const KeywordSet& keywords, GpuProgram* const* programs);

    PassCacheEntry entries[kPassCacheEntryCount];
    uint8_t recency[kPassCacheEntryCount];  // most to least recently used
};

class MaterialSharedData : public RefCountedData {
public:
    MaterialSharedData();
    // A copy for unsharing: everything but the pass cache, which starts empty.
    explicit MaterialSharedData(const MaterialSharedData& other);
    ~MaterialSharedData() override;

    bool isBuilt() const { return (flags & kMaterialBuilt) != 0; }
    void clearPassCache();

    // Applies the pass with this block's table, through the cache when useCache
    // is set and the context is not strict. Returns what ShaderPass::apply
    // returns (the stage-1 program's channel mask, or null).
    const uint32_t* applyPassCached(ShaderPassContext& context, ShaderAsset* shader, ShaderPass* pass,
                                    int32_t passIndex, bool useCache, GrabCache* grabCache, GpuProgram** programsOut);
    // The same with this block's keywords ORed into the context for the call.
    const uint32_t* applyPassCachedWithKeywords(ShaderPassContext& context, ShaderAsset* shader, ShaderPass* pass,
                                                int32_t passIndex, bool useCache, GrabCache* grabCache,
                                                GpuProgram** programsOut);

    // Tag overrides, sorted by tag name id.
    int32_t findTagOverride(int32_t tag) const;
    void setTagOverride(int32_t tag, int32_t value);

    ShaderAsset* shader = nullptr;
    PropertyTable properties;
    KeywordSet keywords;
    uint32_t shadowCasterHash = 0;
    uint32_t stateHash = 0;
    uint32_t flags = 0;
    InstanceId materialInstanceId = 0;
    DynamicArray<TagIdPair> tagOverrides = DynamicArray<TagIdPair>(kMemSmallArray);

    // The pass cache (passCacheLock guards both arrays).
    DynamicArray<ShaderPass*> passCacheKeys = DynamicArray<ShaderPass*>(kMemSmallArray);
    DynamicArray<PassCacheSlot> passCacheSlots = DynamicArray<PassCacheSlot>(kMemSmallArray);
    ReaderWriterSpinLock passCacheLock;
    // Entries holding a state, over all slots: while it is 0 (a device that
    // records nothing) an application looks nothing up and takes no lock.
    std::atomic<int32_t> filledEntries{0};

private:
    int32_t findPassSlot(const ShaderPass* pass) const;
    int32_t findOrAddPassSlot(ShaderPass* pass);
};

// A new block (kMemRefCountedData), one reference; null without memory.
MaterialSharedData* createMaterialSharedData();
MaterialSharedData* copyMaterialSharedData(const MaterialSharedData& other);

}  // namespace engine
