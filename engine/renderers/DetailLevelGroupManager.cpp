/*
 * Turns the levels of registered groups into distance thresholds and fade values, then picks per
 * camera which levels show and how far they are blended. Groups reach their records through
 * addGroup and updateGroup; getCameraState finds or makes a camera's state and, once the refresh
 * interval has passed, runs computeCameraLods, which passes the groups it cannot cull at once to
 * selectLodLevel. The masks and fractions of one refresh are the input of the next, since timed
 * fades continue from them. Record i and slot i of every camera state belong to the same group, so
 * both must grow, move and shrink together. lodFadeFactor turns a mask and fraction into one
 * renderer's weight.
 */
#include "renderers/DetailLevelGroupManager.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "core/containers/HandleTable.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/services/HighResolutionClock.h"
#include "core/services/ServiceSlots.h"
#include "core/text/Format.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "math/MathUtils.h"
#include "objects/model/ObjectRegistry.h"
#include "renderers/DetailLevelGroup.h"

namespace engine {

namespace {

DetailLevelGroupManager* gManager = nullptr;
// Made with the manager and gone with it: a table made at static set-up
// would hold a block from before the engine starts until after it stops.
alignas(HandleTable) unsigned char gManagerHandleStorage[sizeof(HandleTable)];
HandleTable* gManagerHandlesTable = nullptr;
// While this is null no group counts as ending in a billboard, and progressive groups fade only
// their last level.
const ClassDescriptor* gBillboardCardClass = nullptr;

constexpr float kZeroSizeTolerance = 1e-6f;
// Fade widths at or below this count as none.
constexpr float kMinimumFadeWidth = 1e-5f;
// The final adjustment of two-level fade weights keeps them off 0, 1/2 and 1.
constexpr float kFadeSplit = kDefaultLodCrossFadeDuration;
constexpr float kFadeEdge = 1.0f / 256.0f;
// s > c * c * this gives sqrt(s) >= c after every float rounding involved.
constexpr float kSquaredCullMargin = 1.0f + 1.0f / 65536.0f;

float bitsToFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

// True only when the last level holds exactly one renderer and its id resolves to an object of the
// billboard class or one derived from it.
bool lastLevelIsBillboard(DetailLevelGroup& group) {
    if (gBillboardCardClass == nullptr || group.levels().empty()) return false;
    const LodLevel& last = group.levels().back();
    if (last.renderers.size() != 1) return false;
    ReflectedObject* object = resolveInstanceId(last.renderers[0].instanceId);
    return object != nullptr && object->isDerivedFrom(*gBillboardCardClass);
}

// Towards the coarser level c from its finer neighbour: the fraction of the
// finer level runs from 1 down to 0.
bool fadeFromFiner(uint32_t c, float step, uint8_t& mask, float& fraction) {
    const uint8_t bit = static_cast<uint8_t>(c);
    const uint8_t previous = static_cast<uint8_t>(c >> 1);
    const uint8_t both = static_cast<uint8_t>(previous | bit);
    // The first call only shows both levels, with the finer one still at full weight; the fraction
    // starts to move on the next refresh. With a step of 0.25 the fraction runs 1, 0.75, 0.5,
    // 0.25, and the fifth call leaves the coarser level alone.
    if (previous != 0 && mask == previous) {
        mask = both;
        fraction = 1.0f;
        return true;
    }
    if (previous != 0 && mask == both) {
        fraction -= step;
        if (fraction <= 0.0f) {
            mask = bit;
            fraction = 0.0f;
        }
        return true;
    }
    return false;
}

// Towards the finer level c from its coarser neighbour: 0 up to 1.
bool fadeFromCoarser(uint32_t c, float step, uint8_t& mask, float& fraction) {
    const uint8_t bit = static_cast<uint8_t>(c);
    const uint8_t next = static_cast<uint8_t>(c << 1);
    const uint8_t both = static_cast<uint8_t>(next | bit);
    if (next != 0 && mask == next) {
        mask = both;
        fraction = 0.0f;
        return true;
    }
    // The fraction is the finer level's in both directions, so a camera that turns back in
    // mid-fade carries on from the current value instead of jumping.
    if (next != 0 && mask == both) {
        fraction += step;
        if (fraction >= 1.0f) {
            mask = bit;
            fraction = 0.0f;
        }
        return true;
    }
    return false;
}

// False when the caller switches at once.
bool advanceTimedFade(uint32_t marker, uint32_t c, float step, uint8_t& mask, float& fraction) {
    if (step <= 0.0f) return false;
    // Bit 1 is set in kLodTimedFadeMarker but not in kLodTimedFadeInMarker, so a level with the
    // latter fades in only from its coarser neighbour and is switched to at once from the finer
    // one.
    if ((marker & 2u) != 0 && fadeFromFiner(c, step, mask, fraction)) return true;
    return fadeFromCoarser(c, step, mask, fraction);
}

bool advanceFadeOut(uint32_t target, float step, uint8_t& mask, float& fraction) {
    return step > 0.0f && fadeFromFiner(target, step, mask, fraction);
}

}  // namespace

void setBillboardCardRendererClass(const ClassDescriptor* descriptor) { gBillboardCardClass = descriptor; }

// ---- Selection ----

void selectLodLevel(const LodGroupRecord& record, float metric, int32_t start, uint32_t startBit, float step,
                    uint8_t& mask, float& fraction) {
    if (record.forcedMask != 0) {
        mask = static_cast<uint8_t>(record.forcedMask);
        fraction = 0.0f;
        return;
    }
    const int32_t count = static_cast<int32_t>(record.levelCount);
    // The start level can lie past the group's last level; the group is then hidden just as if it
    // were too far away.
    if (static_cast<double>(metric) >= static_cast<double>(record.cullDistance) || start >= count) {
        if (count > 0 && isTimedLodMarker(record.levelFade[count - 1])) {
            // The bit after the last level stands for "nothing shown". Fading towards it thins out
            // the last level: with three levels the mask goes 4, 12, 8.
            const uint32_t target = 1u << count;
            if (!advanceFadeOut(target, step, mask, fraction)) {
                // The mask rests on the empty bit instead of 0, so that fadeFromCoarser recognises
                // it as a neighbour and fades the last level back in when the camera returns.
                mask = static_cast<uint8_t>(target);
                fraction = 0.0f;
            }
            return;
        }
        mask = 0;
        fraction = 0.0f;
        return;
    }
    int32_t level = start < 0 ? 0 : start;
    uint32_t bit = startBit;
    // Stops at the first level from the start whose distance lies beyond the metric. The cull
    // distance is the largest of all levels, so with a start above 0 or unordered heights the walk
    // can still run out; the check on the count keeps it inside the record.
    while (metric >= record.levelDistance[level]) {
        ++level;
        bit = (bit << 1) & 0xffu;
        if (level >= count) {
            mask = 0;
            fraction = 0.0f;
            return;
        }
    }
    const float threshold = record.levelDistance[level];
    const uint32_t fadeBits = record.levelFade[level];
    const float fade = bitsToFloat(fadeBits);
    if (fade > 0.0f) {
        // The band lies just inside the threshold. With a threshold of 20 and a band of 4, a
        // metric of 19 shows both levels and gives the finer one 1 / 4 = 0.25; at 16 or less the
        // level shows alone.
        const float inside = threshold - metric;
        if (fade > inside) {
            mask = static_cast<uint8_t>(bit | (bit << 1));
            fraction = inside / fade;
            return;
        }
    } else if (fadeBits == kLodProgressMarker) {
        // Progress through the level's own range: between distances 10 and 20 a metric of 15 gives
        // 0.5. Level 0 has no finer neighbour and begins at the world size, the distance at which
        // the relative height is 1.
        const double lower = level >= 1 ? record.levelDistance[level - 1] : record.worldSize;
        mask = static_cast<uint8_t>(bit);
        fraction = static_cast<float>((static_cast<double>(metric) - lower) / (static_cast<double>(threshold) - lower));
        return;
    } else if (isTimedLodMarker(fadeBits)) {
        // No fade runs when the step is not positive or the old mask is not a neighbour of this
        // level, as for a new camera whose mask is 0; the lines below then switch at once.
        if (advanceTimedFade(fadeBits, bit, step, mask, fraction)) return;
    }
    mask = static_cast<uint8_t>(bit);
    fraction = 0.0f;
}

float lodFadeFactor(uint32_t rendererMask, uint32_t groupMask, float fraction) {
    const uint32_t m = groupMask & 0xffu;
    const int32_t n = std::popcount(m);
    // A single level carries progress, returned negative to tell it from a weight. A fraction
    // below 0, possible when a higher start level skips finer ones, becomes 0.
    if (n == 1) return -fraction <= 0.0f ? -fraction : 0.0f;
    if (n > 2) return 0.0f;
    // A renderer in both shown levels is drawn whole, since fading it against itself would leave
    // it partly missing. An empty group mask also ends here with 0.
    if ((m & rendererMask) == m) return 0.0f;
    // Picks the lower of two adjacent bits: for mask 6, bit_ceil(7) is 8, and 8 >> 2 is 2.
    // Renderers of that finer level take the fraction, the others its complement.
    const uint32_t low = std::bit_ceil(m + 1) >> 2;
    float v = (rendererMask & low) != 0 ? fraction : 1.0f - fraction;
    // A weight of exactly 0 would read as "no fading" and draw the renderer whole, so 0 becomes
    // 1/256. Values near the split stay on their own side: 0.499 becomes 0.49609375 and 0.501
    // becomes 0.50390625.
    if (v <= kFadeSplit) {
        if (v < kFadeEdge) {
            v = kFadeEdge;
        } else if (v > kFadeSplit - kFadeEdge) {
            v = kFadeSplit - kFadeEdge;
        }
    } else {
        if (v < kFadeSplit + kFadeEdge) {
            v = kFadeSplit + kFadeEdge;
        } else if (v > 1.0f - kFadeEdge) {
            v = 1.0f - kFadeEdge;
        }
    }
    return v;
}

// ---- The manager ----

DetailLevelGroupManager::DetailLevelGroupManager()
    : records_(kMemRenderRecords), cameraStates_(kMemRenderRecords), clock_(&getRealTimeSeconds) {
    // The reserved record keeps index 0 free to mean "registered while disabled" in a group;
    // removeGroup refuses it and selection starts at 1.
    records_.push_back(LodGroupRecord{});
}

DetailLevelGroupManager::~DetailLevelGroupManager() {
    for (CameraLodState* state : cameraStates_) {
        state->~CameraLodState();
        memFree(state, kMemRenderRecords);
    }
}

int32_t DetailLevelGroupManager::addGroup(DetailLevelGroup* group, const Vector3& worldPoint, float worldSize) {
    const int32_t index = records_.size();
    records_.push_back(LodGroupRecord{});
    updateGroup(index, group, worldPoint, worldSize);
    // A mask of 0 has no neighbouring level, so a new group appears at once in existing cameras
    // instead of fading in.
    for (CameraLodState* state : cameraStates_) {
        state->masks.push_back(0);
        state->fractions.push_back(0.0f);
    }
    records_[index].forcedMask = 0;
    return index;
}

void DetailLevelGroupManager::removeGroup(int32_t index) {
    if (index <= 0 || index >= records_.size()) return;
    const int32_t last = records_.size() - 1;
    // The moved group is told while its record is still in the old place. Removing 2 out of
    // records 0 to 4 gives the group of record 4 index 2; when the removed record is itself the
    // last, its group is told the index it already has.
    if (DetailLevelGroup* moved = records_[last].group) moved->setManagerIndex(index);
    records_[index] = records_[last];
    records_.pop_back();
    for (CameraLodState* state : cameraStates_) {
        // The camera slots move with the record, so the moved group's running fades go on
        // undisturbed.
        state->masks[index] = state->masks[last];
        state->masks.pop_back();
        state->fractions[index] = state->fractions[last];
        state->fractions.pop_back();
    }
}

// Rebuilds everything derived from the group but leaves forcedMask alone, so a forced level
// survives changes of position, size or levels; only addGroup clears it.
void DetailLevelGroupManager::updateGroup(int32_t index, DetailLevelGroup* group, const Vector3& worldPoint,
                                          float worldSize) {
    LodGroupRecord& record = records_[index];
    const DynamicArray<LodLevel>& levels = group->levels();
    const int32_t count = levels.size() < kMaxLodLevels ? levels.size() : kMaxLodLevels;
    record.worldReferencePoint = worldPoint;
    record.worldSize = worldSize;
    record.group = group;
    record.levelCount = static_cast<uint32_t>(count);
    record.cullDistance = 0.0f;

    int32_t fadeStart = 0;
    if (group->fadeMode() == kLodFadeProgressive && count > 0) {
        // First level that blends with its neighbour; those before it only report progress. Of
        // four levels this is 2 when the last is a billboard, else 3. In plain cross-fade mode it
        // stays 0 and all levels blend.
        fadeStart = lastLevelIsBillboard(*group) ? (count > 2 ? count : 2) - 2 : count - 1;
    }
    bool animated = group->animateCrossFading();
    // A timed fade-out needs one bit above the last level, and with eight levels that bit would
    // not fit the 8-bit mask.
    if (animated && count == kMaxLodLevels) {
        const StdString text = formatString(
            "Animated cross-fading needs a level less than the maximum of %d; the group fades without animation",
            kMaxLodLevels);
        reportError(text.c_str(), 0, __FILE__, __LINE__, 512, group->getInstanceId());
        animated = false;
    }
    const bool zeroSize = std::fabs(worldSize - 0.0f) <= kZeroSizeTolerance;
    for (int32_t i = 0; i < count; ++i) {
        const float h = levels[i].relativeHeight;
        // World size over metric is the relative height on screen, so the level ends where that
        // falls to h: size 2 and height 0.5 give a distance of 4.
        record.levelDistance[i] = static_cast<float>(static_cast<double>(worldSize) / static_cast<double>(h));
        if (record.levelDistance[i] > record.cullDistance) record.cullDistance = record.levelDistance[i];
        record.levelFade[i] = 0;
        // Without a size the distances carry no usable range, so the fade value stays 0 and the
        // levels switch hard.
        if (zeroSize) continue;
        if (group->fadeMode() != kLodFadeNone && i >= fadeStart) {
            if (animated) {
                record.levelFade[i] = i > fadeStart ? kLodTimedFadeMarker : kLodTimedFadeInMarker;
            } else if (levels[i].fadeTransitionWidth > kMinimumFadeWidth) {
                const float w = levels[i].fadeTransitionWidth;
                const float p = i == 0 ? 1.0f : levels[i - 1].relativeHeight;
                // The width is a share of the level's height range, converted here to distance.
                // With size 2, heights 0.75 to 0.25 and width 0.5, the fade begins at height 0.5,
                // distance 4, and ends at distance 8: a band of 4. Level 0 counts from height 1.
                const float band = record.levelDistance[i] - worldSize / ((p - h) * w + h);
                record.levelFade[i] = std::bit_cast<uint32_t>(band);
            }
        } else if (group->fadeMode() == kLodFadeProgressive && i < fadeStart) {
            record.levelFade[i] = kLodProgressMarker;
        }
    }
    // An update may follow one with more levels, so the unused tail is cleared.
    for (int32_t i = count; i < kMaxLodLevels; ++i) {
        record.levelDistance[i] = 0.0f;
        record.levelFade[i] = 0;
    }
    record.timedFadeOut = count > 0 && isTimedLodMarker(record.levelFade[count - 1]) ? 1u : 0u;
}

void DetailLevelGroupManager::reserveGroups(int32_t count) {
    if (count <= 0) return;
    records_.reserve(static_cast<uint32_t>(count));
    for (CameraLodState* state : cameraStates_) {
        state->masks.reserve(static_cast<uint32_t>(count));
        state->fractions.reserve(static_cast<uint32_t>(count));
    }
}

void DetailLevelGroupManager::resetGroups() {
    records_.resize(1);
    for (CameraLodState* state : cameraStates_) {
        state->masks.resize(1);
        state->fractions.resize(1);
    }
}

bool DetailLevelGroupManager::setCrossFadeDuration(float seconds) {
    // Written as a negation so that NaN is refused too; the duration is a divisor in
    // computeCameraLods.
    if (!(seconds > 0.0f)) return false;
    crossFadeDuration_ = seconds;
    return true;
}

void DetailLevelGroupManager::computeCameraLods(const CameraLodParameters& parameters, float deltaTime,
                                                uint8_t* masks, float* fractions) const {
    // The view height at distance 1, or the fixed view height of an orthographic camera, whose
    // metric therefore ignores distance. At 90 degrees this is 2, so with bias 1 a group 5 away
    // has metric 10. A bias of 2 halves the metric and keeps finer levels twice as far out.
    const float projection = parameters.orthographic != 0
                                 ? parameters.orthographicSize * 2.0f
                                 : 2.0f * std::tan(degreesToRadians(parameters.fieldOfViewDegrees) * 0.5f);
    const float e = projection / lodBias_;
    fractions[0] = 0.0f;
    const int32_t start = maximumLodLevel_;
    // Only the bit is clamped, to keep the shift within the mask; selectLodLevel treats a start at
    // or above the level count as culled.
    const uint32_t startBit = (1u << (start < 7 ? (start < 0 ? 0 : start) : 7)) & 0xffu;
    const float step = deltaTime / crossFadeDuration_;
    const LodGroupRecord* records = records_.data();
    const int32_t count = records_.size();
    const bool orthographic = parameters.orthographic != 0;
    const Vector3 position = parameters.position;
    const float e2 = e * e;
    for (int32_t i = 1; i < count; ++i) {
        const LodGroupRecord& record = records[i];
        float metric = e;
        // A forced mask applies even past the cull distance, and a timed fade-out has to advance
        // there, so such groups must not take the two shortcuts below.
        const bool plain = (record.forcedMask == 0) & (record.timedFadeOut == 0);
        if (!orthographic) {
            const Vector3 d = record.worldReferencePoint - position;
            const float squared = e2 * (d.x * d.x + d.y * d.y + d.z * d.z);
            // The common far case, culled, unforced and with no timed fade-out
            // to run, needs no square root: past the squared cull distance
            // with a margin above the roundings, the metric is past it too.
            const float cull = record.cullDistance;
            if (plain & (squared > cull * cull * kSquaredCullMargin)) {
                masks[i] = 0;
                fractions[i] = 0.0f;
                continue;
            }
            metric = std::sqrt(squared);
        }
        if (plain & (metric >= record.cullDistance)) {
            masks[i] = 0;
            fractions[i] = 0.0f;
            continue;
        }
        selectLodLevel(record, metric, start, startBit, step, masks[i], fractions[i]);
    }
}

CameraLodView DetailLevelGroupManager::getCameraState(const CameraLodParameters& parameters, const void* camera,
                                                      float deltaTime) {
    CameraLodState* state = nullptr;
    for (CameraLodState* candidate : cameraStates_) {
        if (candidate->camera == camera) {
            state = candidate;
            break;
        }
    }
    if (state == nullptr) {
        void* block = memAllocateSimple(sizeof(CameraLodState), kMemRenderRecords, 16, ENGINE_MEM_SITE);
        state = new (block) CameraLodState(kMemRenderRecords);
        state->camera = camera;
        // Sized to the records at once, because computeCameraLods writes a slot for every record
        // without checking the arrays.
        state->masks.resizeZeroed(records_.size(), kMemRenderRecords);
        state->fractions.resizeZeroed(records_.size(), kMemRenderRecords);
        cameraStates_.push_back(state);
    }
    const double now = clock_();
    // Calls within the interval share one result: a second call 5 ms after a refresh gets the same
    // masks, one 20 ms after recomputes them.
    if (now - state->lastRefreshTime > kLodRefreshInterval) {
        state->lastRefreshTime = now;
        computeCameraLods(parameters, deltaTime, state->masks.data(), state->fractions.data());
    }
    // The pointers lead into the camera's own state, so purging or removing that state ends the
    // view as well.
    return CameraLodView{state->masks.data(), state->fractions.data(), state->masks.size()};
}

// The last state takes the freed place, so a loop over the states must look at the same index
// again.
void DetailLevelGroupManager::freeState(int32_t index) {
    CameraLodState* state = cameraStates_[index];
    cameraStates_[index] = cameraStates_.back();
    cameraStates_.pop_back();
    state->~CameraLodState();
    memFree(state, kMemRenderRecords);
}

void DetailLevelGroupManager::purgeStaleCameraStates() {
    const double now = clock_();
    for (int32_t i = 0; i < cameraStates_.size();) {
        // A camera idle for longer than a whole cross-fade has no fade worth continuing. If it
        // asks again, it gets a new state with empty masks and switches straight to its levels.
        if (static_cast<float>(now - cameraStates_[i]->lastRefreshTime) > crossFadeDuration_) {
            freeState(i);
        } else {
            ++i;
        }
    }
}

void DetailLevelGroupManager::removeCameraState(const void* camera) {
    for (int32_t i = 0; i < cameraStates_.size(); ++i) {
        if (cameraStates_[i]->camera == camera) {
            freeState(i);
            return;
        }
    }
}

// ---- The module ----

DetailLevelGroupManager* getDetailLevelGroupManager() { return gManager; }

void createDetailLevelGroupManager() {
    if (gManager != nullptr) return;
    void* block = memAllocateSimple(sizeof(DetailLevelGroupManager), kMemRenderRecords, 16, ENGINE_MEM_SITE);
    gManager = new (block) DetailLevelGroupManager();
    gManagerHandlesTable = new (gManagerHandleStorage) HandleTable(kMemRenderRecords);
    // The slot is the handle less one; destroyDetailLevelGroupManager adds the one back to free
    // the same handle.
    gManager->setSlotIndex(static_cast<int32_t>(gManagerHandlesTable->allocateIndex()) - 1);
    setDetailLevelQualityListener(gManager);
    installLodFadeFactor(&lodFadeFactor);
}

void destroyDetailLevelGroupManager() {
    if (gManager == nullptr) return;
    // The hooks go before the manager they lead to. A listener installed by someone else in the
    // meantime is left in place.
    if (getDetailLevelQualityListener() == gManager) setDetailLevelQualityListener(nullptr);
    installLodFadeFactor(nullptr);
    // The handle comes from the manager's slot index, so it is freed while both the manager and
    // the table still exist.
    gManagerHandlesTable->free(static_cast<uint32_t>(gManager->slotIndex() + 1));
    gManagerHandlesTable->~HandleTable();
    gManagerHandlesTable = nullptr;
    gManager->~DetailLevelGroupManager();
    memFree(gManager, kMemRenderRecords);
    gManager = nullptr;
}

void collectDetailLevelGroupManagers(const void* camera, DynamicArray<DetailLevelGroupManager*>& out,
                                     bool skipExtension) {
    const uint32_t entries = gManagerHandlesTable != nullptr ? gManagerHandlesTable->size() : 0;
    // Entry 0 of the table is not counted: three entries give two elements. There is always at
    // least one element, which is null when no manager exists.
    const int32_t count = entries > 1 ? static_cast<int32_t>(entries - 1) : 1;
    out.resize(count, nullptr);
    out[0] = gManager;
    if (skipExtension) return;
    if (RenderExtensionInterface* extension = getRenderExtensionInterface()) {
        extension->collectDetailLevelManagers(camera, reinterpret_cast<void**>(out.data()), out.size());
    }
}

}  // namespace engine
