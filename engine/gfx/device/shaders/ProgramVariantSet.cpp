/*
 * Holds the compiled variants of one program stage and picks the one that best fits a requested
 * keyword set. getProgram looks in a cache first, then scores the variants, creates the winner's
 * device program if needed and caches the answer. Variants that fail on the device go into an
 * exclusion list that scoring skips. lock_ guards the programs, their keyword sets, the exclusions
 * and the retired programs, while cacheLock_ guards the cache. Removed programs are parked as
 * retired until someone takes them or the set is destroyed.
 */
#include "gfx/device/shaders/ProgramVariantSet.h"

#include <bit>
#include <new>

#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProgramTypes.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "platform/FastHash.h"

namespace engine {

namespace {

constexpr int32_t kNullDeviceKind = 4;

// With this device kind a program counts as usable even when its device program is missing or
// invalid.
bool onNullDevice() {
    const GraphicsDevice* device = getCurrentGraphicsDevice();
    return device != nullptr && device->rendererKind() == kNullDeviceKind;
}

KeywordSet allKeywords() {
    KeywordSet set;
    for (uint32_t& word : set.words) word = 0xFFFFFFFFu;
    return set;
}

bool containsSet(const DynamicArray<KeywordSet>& list, const KeywordSet& set) {
    for (const KeywordSet& entry : list) {
        if (entry == set) return true;
    }
    return false;
}

// Counts the bits of b that are also in a, or with invertA the bits of b that a lacks.
int32_t countBits(const KeywordSet& a, const KeywordSet& b, bool invertA) {
    int32_t n = 0;
    for (int i = 0; i < 8; ++i) n += std::popcount(b.words[i] & (invertA ? ~a.words[i] : a.words[i]));
    return n;
}

}  // namespace

void* ProgramVariantSet::LabelBackend::allocate(size_t bytes, size_t alignment) {
    return memAllocate(bytes, alignment, kMemHashMap, 0, ENGINE_MEM_SITE);
}
void ProgramVariantSet::LabelBackend::free(void* pointer) { memFree(pointer, kMemHashMap); }

// The hash is computed once over the 32 bytes of the set and travels with the key.
ProgramCacheKey ProgramCacheKey::of(const KeywordSet& keywords) {
    return {keywords, platform::xxHash32(keywords.words, sizeof(keywords.words), kProgramCacheSeed)};
}

// A candidate gains 1 for each requested keyword it has and loses 16 for each keyword nobody asked
// for. For a request of A, B, C, the variant {A, B} scores 2, {A, B, C, D} scores 3 - 16 = -13 and
// the empty set 0, so {A, B} wins. Requested keywords a variant lacks carry no penalty of their
// own.
int32_t bestVariantIndex(const KeywordSet& requested, const DynamicArray<KeywordSet>& candidates,
                         const DynamicArray<KeywordSet>* excluded) {
    const bool skip = excluded != nullptr && !excluded->empty();
    int32_t best = -1;
    int32_t bestScore = 0;
    for (int32_t i = 0; i < candidates.size(); ++i) {
        const KeywordSet& c = candidates[i];
        if (skip && containsSet(*excluded, c)) continue;
        const int32_t score = countBits(requested, c, false) - 16 * countBits(requested, c, true);
        // The first candidate is taken whatever its score, so even a negative one beats no answer;
        // on a tie the earlier candidate stays. The result is -1 only if there are no candidates
        // or all are excluded.
        if (best < 0 || score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

ProgramVariantSet* ProgramVariantSet::create(int32_t stage, int32_t value, int32_t capacity) {
    void* memory =
        memAllocate(sizeof(ProgramVariantSet), alignof(ProgramVariantSet), kMemRefCountedData, 0, ENGINE_MEM_SITE);
    return new (memory) ProgramVariantSet(stage, value, capacity);
}

namespace {

const ProgramCacheKey& cacheEmptyKey() {
    static const ProgramCacheKey key = ProgramCacheKey::of(allKeywords());
    return key;
}

}  // namespace

ProgramVariantSet::ProgramVariantSet(int32_t stage, int32_t value, int32_t capacity)
    : serializedValue(value), stageIndex(stage) {
    programs_.reserve(static_cast<uint32_t>(capacity > 0 ? capacity : 1));
    keywordSets_.reserve(static_cast<uint32_t>(capacity > 0 ? capacity : 1));
    // The empty key is the set of all 256 keywords; getProgram bypasses the cache for it.
    cache_.set_empty_key(cacheEmptyKey());
}

// The set owns its programs, including retired ones that were not taken.
ProgramVariantSet::~ProgramVariantSet() {
    for (GpuProgram* program : programs_) deleteGpuProgram(program);
    for (GpuProgram* program : retired_) deleteGpuProgram(program);
}

// Takes ownership of the program, which may be deleted before the call returns. Even a null
// program marks the set as offered.
void ProgramVariantSet::addProgram(GpuProgram* program) {
    offered = true;
    if (program == nullptr) return;
    DeviceProgram* device = program->deviceProgram();
    // A null device program only means it has not been created yet, so the variant is kept and
    // ensureUsable creates it on first use. One that was created and is invalid is dropped, and
    // its keywords are excluded.
    if (device != nullptr && !device->isValid() && !onNullDevice()) {
        lock_.lockWrite();
        excluded_.push_back(program->keywords);
        lock_.unlockWrite();
        deleteGpuProgram(program);
        return;
    }
    lock_.lockWrite();
    // programs_ and keywordSets_ run in parallel: entry i of one belongs to entry i of the other,
    // so both change under one hold of the lock.
    programs_.push_back(program);
    keywordSets_.push_back(program->keywords);
    lock_.unlockWrite();
}

bool ProgramVariantSet::isUsable() {
    lock_.lockRead();
    const bool usable = offered && !programs_.empty();
    lock_.unlockRead();
    return usable;
}

GpuProgram* ProgramVariantSet::findBestProgram(const KeywordSet& keywords) {
    // The index is turned into a pointer within the same hold, because removePrograms can move
    // entries.
    lock_.lockRead();
    const int32_t index = bestVariantIndex(keywords, keywordSets_, &excluded_);
    GpuProgram* program = index >= 0 ? programs_[index] : nullptr;
    lock_.unlockRead();
    return program;
}

void ProgramVariantSet::exclude(const KeywordSet& keywords) {
    lock_.lockWrite();
    if (!containsSet(excluded_, keywords)) excluded_.push_back(keywords);
    lock_.unlockWrite();
}

// Needs a non-null program and a non-null statusOut, and is called with neither lock held, since
// exclude takes the writer side itself. The status is written only on failure.
void ProgramVariantSet::ensureUsable(GpuProgram* program, const KeywordSet& keywords, KeywordSet* failedKeywordsOut,
                                     int32_t* statusOut) {
    if (program->deviceProgram() == nullptr) program->ensureCreated();
    DeviceProgram* device = program->deviceProgram();
    if ((device != nullptr && device->isValid()) || onNullDevice()) return;
    exclude(keywords);
    // The requested set can differ from the set of the variant chosen for it. A caller that asks
    // for the failed keywords gets the variant's own set, which is then excluded too, so later
    // searches skip that variant.
    if (failedKeywordsOut != nullptr) {
        exclude(program->keywords);
        *failedKeywordsOut = program->keywords;
    }
    *statusOut = kProgramStatusFailed;
}

GpuProgram* ProgramVariantSet::getProgram(const KeywordSet& keywords, KeywordSet* failedKeywordsOut,
                                          int32_t* statusOut) {
    int32_t status = kProgramStatusFine;
    if (statusOut != nullptr) *statusOut = status;
    // Without programs and with a serialized value of -1 there is nothing to choose, and no cache
    // entry is made.
    if (serializedValue == -1 && programCount() == 0) return nullptr;

    const ProgramCacheKey key = ProgramCacheKey::of(keywords);
    // Compared with the constant, not the table's copy, which a resize rewrites under the writer lock.
    const bool cacheable = !(key == cacheEmptyKey());
    if (cacheable) {
        cacheLock_.lockRead();
        const auto found = cache_.find(key);
        if (found != cache_.end()) {
            GpuProgram* program = found->second;
            cacheLock_.unlockRead();
            return program;
        }
        cacheLock_.unlockRead();
    }

    GpuProgram* program = findBestProgram(keywords);
    // When no variant was found the status stays fine, and the null answer is cached like any
    // other.
    if (program != nullptr) ensureUsable(program, keywords, failedKeywordsOut, &status);
    if (statusOut != nullptr) *statusOut = status;
    // A failed program is still returned, with the status telling the caller. It is not cached, so
    // the next request searches again with the longer exclusion list.
    if (status == kProgramStatusFailed || !cacheable) return program;

    cacheLock_.lockWrite();
    cache_.insert({key, program});  // a key another thread inserted first stays
    cacheLock_.unlockWrite();
    return program;
}

void ProgramVariantSet::removePrograms(const DynamicArray<KeywordSet>& list) {
    // Both writer holds: readers of the cache and of the arrays never see them half changed.
    lock_.lockWrite();
    // This is the one place that holds both locks. The order is lock_ before cacheLock_, and code
    // that comes to need both must keep it to avoid a deadlock.
    cacheLock_.lockWrite();
    cache_.clear();
    for (const KeywordSet& set : list) {
        // The last entry fills the gap, so i stays put to test the entry that moved in. Removing X
        // from X, Y, X moves the last X to place 0, removes that too, and leaves Y.
        for (int32_t i = 0; i < programs_.size();) {
            if (keywordSets_[i] != set) {
                ++i;
                continue;
            }
            // Not deleted here, because callers may still hold the pointer from an earlier
            // getProgram.
            retired_.push_back(programs_[i]);
            const int32_t last = programs_.size() - 1;
            programs_[i] = programs_[last];
            keywordSets_[i] = keywordSets_[last];
            programs_.pop_back();
            keywordSets_.pop_back();
        }
    }
    cacheLock_.unlockWrite();
    lock_.unlockWrite();
}

// Appends to out and hands over ownership: whoever takes the programs must delete them, as the
// destructor no longer sees them.
void ProgramVariantSet::takeRetiredPrograms(DynamicArray<GpuProgram*>& out) {
    lock_.lockWrite();
    for (GpuProgram* program : retired_) out.push_back(program);
    retired_.clear();
    lock_.unlockWrite();
}

bool ProgramVariantSet::hasProgramIn(const DynamicArray<KeywordSet>& list) {
    lock_.lockRead();
    bool found = false;
    for (int32_t i = 0; i < keywordSets_.size() && !found; ++i) found = containsSet(list, keywordSets_[i]);
    lock_.unlockRead();
    return found;
}

// Works the flag out afresh from the current variants, so it can also turn false again. It is not
// updated by addProgram or removePrograms, so it has to be called after they change the set.
void ProgramVariantSet::updateReservedKeywordFlag() {
    lock_.lockRead();
    bool reserved = false;
    for (const KeywordSet& set : keywordSets_) {
        if (set.isEnabled(5) || set.isEnabled(6) || set.isEnabled(7)) reserved = true;
    }
    lock_.unlockRead();
    reservedKeywords = reserved;
}

int32_t ProgramVariantSet::programCount() {
    lock_.lockRead();
    const int32_t n = programs_.size();
    lock_.unlockRead();
    return n;
}

// Replaces the contents of out, whereas copyExcluded appends to it.
void ProgramVariantSet::copyKeywordSets(DynamicArray<KeywordSet>& out) {
    lock_.lockRead();
    out = keywordSets_;
    lock_.unlockRead();
}

// The range check shares the hold with the read, so an index from an earlier programCount that is
// now too large gives null.
GpuProgram* ProgramVariantSet::programAt(int32_t index) {
    lock_.lockRead();
    GpuProgram* program = index >= 0 && index < programs_.size() ? programs_[index] : nullptr;
    lock_.unlockRead();
    return program;
}

void ProgramVariantSet::copyExcluded(DynamicArray<KeywordSet>& out) {
    lock_.lockRead();
    for (const KeywordSet& set : excluded_) out.push_back(set);
    lock_.unlockRead();
}

int32_t ProgramVariantSet::cachedCount() {
    cacheLock_.lockRead();
    const int32_t n = static_cast<int32_t>(cache_.size());
    cacheLock_.unlockRead();
    return n;
}

ProgramVariantSet* buildStageVariantSet(const DynamicArray<ProgramDescription*>& descriptions, int32_t stage,
                                        int32_t serializedValue, PassPropertyIdSet* passPropertyIds,
                                        const ProgramSource* shader) {
    ProgramVariantSet* set = ProgramVariantSet::create(stage, serializedValue, descriptions.size());
    bool first = true;
    for (const ProgramDescription* description : descriptions) {
        // Null descriptions and descriptions that yield no program are skipped without reaching
        // addProgram. If that is all of them, the returned set is empty and isUsable answers
        // false.
        if (description == nullptr) continue;
        GpuProgram* program = createGpuProgram(*description, passPropertyIds, shader);
        if (program == nullptr) continue;
        // Only the first program is created on the device right away, before addProgram, which can
        // then test its validity. The others can wait for getProgram to choose them.
        if (first) {
            program->createIfMissing();
            first = false;
        }
        set->addProgram(program);
    }
    return set;
}

}  // namespace engine
