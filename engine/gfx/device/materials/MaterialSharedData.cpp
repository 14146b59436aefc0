/*
 * Holds a material's shared block and applies shader passes through a small cache of recorded
 * states. An application looks up the pass, then the keyword set in that pass's slot; a hit
 * replays the recorded state, a miss runs the pass in full and may store the state the device
 * recorded for it. Slots own one reference to each state they hold, and states leaving the cache
 * are released after the lock is dropped. Entries are matched by pass and keywords alone, so a
 * state recorded before a change to the property table or stateHash still matches until
 * clearPassCache is called.
 */
#include "gfx/device/materials/MaterialSharedData.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/RecordedPassState.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"

namespace engine {

// ---- Slots ----

void PassCacheSlot::reset() {
    // Recency becomes 3, 2, 1, 0 without filled bits. As insert takes the last place, entry 0 is
    // used first and recency is then 0x80, 3, 2, 1, which makes entry 1 the next. State pointers
    // are overwritten without a release; releaseAll does that beforehand.
    for (int32_t i = 0; i < kPassCacheEntryCount; ++i) {
        entries[i] = PassCacheEntry();
        recency[i] = static_cast<uint8_t>(kPassCacheEntryCount - 1 - i);
    }
}

void PassCacheSlot::releaseAll() {
    for (PassCacheEntry& entry : entries) {
        if (entry.state != nullptr) entry.state->release();
    }
    reset();
}

// The null test matters because an empty entry has a default keyword set, which could equal the
// one asked for.
int32_t PassCacheSlot::find(const KeywordSet& keywords) const {
    for (int32_t i = 0; i < kPassCacheEntryCount; ++i) {
        if (entries[i].state != nullptr && entries[i].keywords == keywords) return i;
    }
    return -1;
}

// Moves the whole byte, so the filled bit travels with its entry. With recency 2, 1, 0, 3 (bits
// left out), making 0 most recent gives 0, 2, 1, 3. An entry number not in the list changes
// nothing.
void PassCacheSlot::makeMostRecent(int32_t entry) {
    int32_t at = 0;
    while (at < kPassCacheEntryCount && (recency[at] & ~kRecencyFilled) != entry) ++at;
    if (at == kPassCacheEntryCount) return;
    const uint8_t byte = recency[at];
    for (; at > 0; --at) recency[at] = recency[at - 1];
    recency[0] = byte;
}

// Takes over the caller's reference to the state without retaining it. The result is null when the
// entry was still empty, which applyPassCached uses to tell a newly filled entry from a
// replacement.
RecordedPassState* PassCacheSlot::insert(RecordedPassState* state, const KeywordSet& keywords,
                                         GpuProgram* const* programs) {
    const int32_t index = recency[kPassCacheEntryCount - 1] & ~kRecencyFilled;
    PassCacheEntry& entry = entries[index];
    RecordedPassState* replaced = entry.state;
    entry.state = state;
    entry.keywords = keywords;
    std::memcpy(entry.programs, programs, sizeof(entry.programs));
    for (int32_t at = kPassCacheEntryCount - 1; at > 0; --at) recency[at] = recency[at - 1];
    recency[0] = static_cast<uint8_t>(index | kRecencyFilled);
    return replaced;
}

// ---- Blocks ----

MaterialSharedData::MaterialSharedData() : properties(kMemRefCountedData) {}

// The base is default-constructed so that the copy gets a reference count of its own. Of the
// flags, only the built and re-evaluation bits carry over. The cache members are left to their
// initialisers: the recorded states belong to the source, and copying their pointers would release
// them twice.
MaterialSharedData::MaterialSharedData(const MaterialSharedData& other)
    : RefCountedData(),
      shader(other.shader),
      properties(kMemRefCountedData, other.properties),
      keywords(other.keywords),
      shadowCasterHash(other.shadowCasterHash),
      stateHash(other.stateHash),
      flags(other.flags & (kMaterialBuilt | kMaterialNeedsReevaluation)),
      materialInstanceId(other.materialInstanceId),
      tagOverrides(other.tagOverrides) {}

MaterialSharedData::~MaterialSharedData() { clearPassCache(); }

MaterialSharedData* createMaterialSharedData() {
    void* block = memAllocate(sizeof(MaterialSharedData), alignof(MaterialSharedData), kMemRefCountedData,
                              kAllocQuiet, ENGINE_MEM_SITE);
    return block != nullptr ? new (block) MaterialSharedData() : nullptr;
}

MaterialSharedData* copyMaterialSharedData(const MaterialSharedData& other) {
    void* block = memAllocate(sizeof(MaterialSharedData), alignof(MaterialSharedData), kMemRefCountedData,
                              kAllocQuiet, ENGINE_MEM_SITE);
    return block != nullptr ? new (block) MaterialSharedData(other) : nullptr;
}

// Empties the cache in one step under the lock by swapping the slots into a local array, then
// releases the states outside it. PassCacheSlot has no destructor that releases, so the loop is
// what gives the references back.
void MaterialSharedData::clearPassCache() {
    DynamicArray<PassCacheSlot> slots(kMemSmallArray);
    {
        SpinWriteLockScope hold(passCacheLock);
        slots.swap(passCacheSlots);
        passCacheKeys = DynamicArray<ShaderPass*>(kMemSmallArray);
        filledEntries.store(0, std::memory_order_release);
    }
    for (PassCacheSlot& slot : slots) slot.releaseAll();
}

int32_t MaterialSharedData::findPassSlot(const ShaderPass* pass) const {
    for (int32_t i = 0; i < passCacheKeys.size(); ++i) {
        if (passCacheKeys[i] == pass) return i;
    }
    return -1;
}

// The caller must hold the writer side of passCacheLock. Keys and slots are parallel arrays and
// must grow together. Adding a slot may move the others, so a slot pointer or reference is good
// only while the lock is held.
int32_t MaterialSharedData::findOrAddPassSlot(ShaderPass* pass) {
    const int32_t at = findPassSlot(pass);
    if (at >= 0) return at;
    passCacheKeys.push_back(pass);
    passCacheSlots.emplace_back();
    return passCacheKeys.size() - 1;
}

// The list is sorted by key, so the search stops at the first larger key. -1 means no override and
// cannot be confused with a stored value, since setTagOverride does not store negative ones.
int32_t MaterialSharedData::findTagOverride(int32_t tag) const {
    for (const TagIdPair& pair : tagOverrides) {
        if (pair.key == tag) return pair.value;
        if (pair.key > tag) break;
    }
    return -1;
}

// A negative value removes the override, or does nothing if there is none. Insertion happens at
// the first key not below the tag, which keeps the order findTagOverride depends on: adding 5 to
// keys 2, 9 puts it at index 1.
void MaterialSharedData::setTagOverride(int32_t tag, int32_t value) {
    int32_t at = 0;
    while (at < tagOverrides.size() && tagOverrides[at].key < tag) ++at;
    const bool present = at < tagOverrides.size() && tagOverrides[at].key == tag;
    if (value < 0) {
        if (present) tagOverrides.erase(tagOverrides.begin() + at);
    } else if (present) {
        tagOverrides[at].value = value;
    } else {
        tagOverrides.insert(tagOverrides.begin() + at, TagIdPair{tag, value});
    }
}

namespace {

// The result points into the program itself, not to a copy, so it is valid only as long as that
// program is.
const uint32_t* channelMaskOf(GpuProgram* const* programs) {
    return programs[1] != nullptr ? &programs[1]->channelMask : nullptr;
}

}  // namespace

const uint32_t* MaterialSharedData::applyPassCached(ShaderPassContext& context, ShaderAsset* shader, ShaderPass* pass,
                                                    int32_t passIndex, bool useCache, GrabCache* grabCache,
                                                    GpuProgram** programsOut) {
    (void)passIndex;
    const bool cached = useCache && context.strictVariants == 0;
    bool record = false;
    if (cached) {
        RecordedPassState* hit = nullptr;
        GpuProgram* programs[kProgramStageCount];
        // A miss changes nothing (a pass's slot is added when its first state
        // is recorded): with no state anywhere nothing is looked up, and the
        // reader side answers the other misses; a hit takes the writer side
        // for its reorder, looking again under it.
        bool mayHit = filledEntries.load(std::memory_order_acquire) != 0;
        if (mayHit) {
            SpinReadLockScope hold(passCacheLock);
            const int32_t at = findPassSlot(pass);
            mayHit = at >= 0 && passCacheSlots[at].find(context.keywords) >= 0;
        }
        if (mayHit) {
            SpinWriteLockScope hold(passCacheLock);
            const int32_t at = findPassSlot(pass);
            PassCacheSlot* slot = at >= 0 ? &passCacheSlots[at] : nullptr;
            const int32_t entry = slot != nullptr ? slot->find(context.keywords) : -1;
            if (entry >= 0) {
                slot->makeMostRecent(entry);
                hit = slot->entries[entry].state;
                hit->retain();
                // Copied under the lock, because once it is dropped another thread may reuse this
                // entry for a different state and programs.
                std::memcpy(programs, slot->entries[entry].programs, sizeof(programs));
            }
        }
        if (hit != nullptr) {
            hit->apply(&context.properties);
            hit->release();
            if (programsOut != nullptr) std::memcpy(programsOut, programs, sizeof(programs));
            return channelMaskOf(programs);
        }
        GraphicsDevice* device = getCurrentGraphicsDevice();
        // Decided only after a miss. Grab passes and passes with resolvePerApply set are applied
        // in full each time and never stored.
        record = pass->type != kShaderPassGrab && pass->resolvePerApply == 0 && device != nullptr &&
                 device->canUsePassStateCache();
    }

    GpuProgram* programs[kProgramStageCount] = {};
    const uint32_t* result = pass->apply(static_cast<int32_t>(stateHash), &properties, context, shader, grabCache,
                                         programs);
    if (programsOut != nullptr) std::memcpy(programsOut, programs, sizeof(programs));

    RecordedPassState* state = nullptr;
    // The reference received here ends up either in the slot or, if the keyword set is already
    // present, in replaced, which is released below.
    if (record && getCurrentGraphicsDevice()->findCachedPassState(&state, &context.properties) && state != nullptr) {
        RecordedPassState* replaced = nullptr;
        {
            SpinWriteLockScope hold(passCacheLock);
            PassCacheSlot& slot = passCacheSlots[findOrAddPassSlot(pass)];
            // Another thread may have recorded the same set meanwhile: keep one.
            if (slot.find(context.keywords) >= 0) {
                replaced = state;
            } else {
                replaced = slot.insert(state, context.keywords, programs);
                // Only filling an empty entry raises the count; replacing a state leaves the
                // number of held states unchanged.
                if (replaced == nullptr) filledEntries.fetch_add(1, std::memory_order_release);
            }
        }
        if (replaced != nullptr) replaced->release();
    }
    return result;
}

const uint32_t* MaterialSharedData::applyPassCachedWithKeywords(ShaderPassContext& context, ShaderAsset* shader,
                                                                ShaderPass* pass, int32_t passIndex, bool useCache,
                                                                GrabCache* grabCache, GpuProgram** programsOut) {
    // Must outlive the call below: the cache key is read from the context, so states are found and
    // stored under the combined keywords.
    PassKeywordScope scope(keywords, context);
    return applyPassCached(context, shader, pass, passIndex, useCache, grabCache, programsOut);
}

}  // namespace engine
