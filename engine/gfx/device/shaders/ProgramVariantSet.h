#pragma once
// The compiled variants of one stage of a pass and the choice among them: the
// best match for a keyword set by a fixed score, created on the device on
// first need, remembered in a cache, with variants that failed on the device
// excluded so that the next best is used.
//
// Threads: getProgram runs on many threads at once. The cache has its own
// reader/writer spin lock; the programs, their keyword sets and the excluded
// list share the other; each program guards its own creation. Programs that
// removePrograms takes out are retired, not destroyed: render threads may
// still hold them; takeRetiredPrograms hands them to the owner, which frees
// them when no thread draws with them (the shader support queues).
// Memory: arrays with kMemSmallArray, cache buckets with kMemHashMap.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "core/sync/ReaderWriterSpinLock.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "objects/model/RefCountedData.h"
#include "platform/HashMap.h"

namespace engine {

class GpuProgram;
class ProgramSource;
struct PassPropertyIdSet;
struct ProgramDescription;

constexpr uint32_t kProgramCacheSeed = 0x9747B287u;

enum ProgramStatus : int32_t {
    kProgramStatusFine = 0,
    kProgramStatusFailed = 2,
};

struct ProgramCacheKey {
    KeywordSet keywords;
    uint32_t hash;

    static ProgramCacheKey of(const KeywordSet& keywords);
    bool operator==(const ProgramCacheKey& other) const { return hash == other.hash && keywords == other.keywords; }
};

struct ProgramCacheKeyHash {
    size_t operator()(const ProgramCacheKey& key) const { return key.hash; }
};

// score = count(requested AND c) - 16 x count(c AND NOT requested); ties keep
// the first; candidates in `excluded` (when given and not empty) are skipped.
// -1 when none is left.
int32_t bestVariantIndex(const KeywordSet& requested, const DynamicArray<KeywordSet>& candidates,
                         const DynamicArray<KeywordSet>* excluded);

class ProgramVariantSet : public RefCountedData {
public:
    // A new set (reference count 1) allocated with kMemRefCountedData: release it with releaseDefault.
    static ProgramVariantSet* create(int32_t stageIndex, int32_t serializedValue, int32_t capacity);
    ProgramVariantSet(int32_t stageIndex, int32_t serializedValue, int32_t capacity);

    // Takes ownership. A program whose device program reports itself invalid
    // (outside renderer kind 4) is excluded and destroyed instead.
    void addProgram(GpuProgram* program);
    bool isUsable();
    // statusOut 2: the chosen variant failed on the device; it is returned and not cached.
    GpuProgram* getProgram(const KeywordSet& keywords, KeywordSet* failedKeywordsOut, int32_t* statusOut);
    GpuProgram* findBestProgram(const KeywordSet& keywords);
    void exclude(const KeywordSet& keywords);
    void ensureUsable(GpuProgram* program, const KeywordSet& keywords, KeywordSet* failedKeywordsOut,
                      int32_t* statusOut);
    // Empties the cache and retires every program whose keyword set is in the list.
    void removePrograms(const DynamicArray<KeywordSet>& list);
    bool hasProgramIn(const DynamicArray<KeywordSet>& list);
    void updateReservedKeywordFlag();
    // Hands over the programs removePrograms retired; the caller destroys them
    // (deleteGpuProgram) once no thread can hold them.
    void takeRetiredPrograms(DynamicArray<GpuProgram*>& out);

    int32_t programCount();
    // The keyword sets of the programs, in program order.
    void copyKeywordSets(DynamicArray<KeywordSet>& out);
    GpuProgram* programAt(int32_t index);
    void copyExcluded(DynamicArray<KeywordSet>& out);
    int32_t cachedCount();

    int32_t serializedValue;
    int32_t stageIndex;
    bool offered = false;
    bool reservedKeywords = false;

protected:
    ~ProgramVariantSet() override;

private:
    struct LabelBackend {
        static void* allocate(size_t bytes, size_t alignment);
        static void free(void* pointer);
    };
    using Cache = platform::DenseHashMap<ProgramCacheKey, GpuProgram*, ProgramCacheKeyHash,
                                         std::equal_to<ProgramCacheKey>,
                                         platform::HashMapAllocator<std::pair<const ProgramCacheKey, GpuProgram*>,
                                                                    LabelBackend>>;

    DynamicArray<GpuProgram*> programs_ = DynamicArray<GpuProgram*>(kMemSmallArray);
    DynamicArray<KeywordSet> keywordSets_ = DynamicArray<KeywordSet>(kMemSmallArray);
    Cache cache_;
    // The lock words on lines of their own: readers write them on every hit, and
    // must not take the map's own fields (read on every hit) away from each other.
    alignas(64) ReaderWriterSpinLock cacheLock_;
    alignas(64) DynamicArray<KeywordSet> excluded_ = DynamicArray<KeywordSet>(kMemSmallArray);
    ReaderWriterSpinLock lock_;
    DynamicArray<GpuProgram*> retired_ = DynamicArray<GpuProgram*>(kMemSmallArray);
};

// A set with room for all descriptions: each is built (createGpuProgram), the
// first that builds is created on the device at once, and every built one is offered.
ProgramVariantSet* buildStageVariantSet(const DynamicArray<ProgramDescription*>& descriptions, int32_t stage,
                                        int32_t serializedValue, PassPropertyIdSet* passPropertyIds,
                                        const ProgramSource* shader);

}  // namespace engine
