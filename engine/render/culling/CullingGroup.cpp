/*
 * Keeps one state byte per bounding sphere, holding a visible bit and a distance band, and reports
 * to script the spheres whose byte changed. Culling a range rewrites the current states; comparing
 * them with the last reported ones yields events, and reporting a change copies current over
 * reported so that it goes out once. Changes to spheres that are now visible come before the rest.
 * The sphere array belongs to the script and is held through a handle, while the registry holds
 * plain pointers to the enabled groups.
 */
#include "render/culling/CullingGroup.h"

#include <bit>
#include <cfloat>
#include <cstring>

#include "core/log/Report.h"
#include "math/internal/Simd.h"
#include "core/services/ServiceSlots.h"
#include "core/text/Format.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "render/culling/CullingGroups.h"
#include "render/culling/CullingTypes.h"

namespace engine {

// One table shared by the groups. A hook may be unset, so the callers here test it before calling.
CullingGroupScriptHooks& cullingGroupScriptHooks() {
    static CullingGroupScriptHooks hooks;
    return hooks;
}

// A new group is enabled from the start. The registry stores its address, so the object must not
// move while registered.
CullingGroup::CullingGroup() { registerCullingGroup(*this); }

CullingGroup::~CullingGroup() {
    if (registryIndex_ != -1) unregisterCullingGroup(*this);
    freeHandle(sphereArrayHandle_);
    freeHandle(scriptHandle_);
    sphereArrayHandle_ = 0;
    scriptHandle_ = 0;
}

// Both 0 and -1 mean no handle, so callers can pass a field without testing it first.
void CullingGroup::freeHandle(int32_t handle) {
    if (handle == 0 || handle == -1) return;
    if (auto free = cullingGroupScriptHooks().freeHandle) free(handle);
}

void CullingGroup::setEnabled(bool enabled) {
    if (enabled == isEnabled()) return;
    if (enabled) {
        registerCullingGroup(*this);
    } else {
        unregisterCullingGroup(*this);
    }
}

// Takes over arrayHandle on each path: it is stored with a new array, or freed at once when the
// array is null or already in use. The caller must not free it afterwards.
void CullingGroup::setBoundingSpheres(Sphere* spheres, int32_t capacity, int32_t arrayHandle) {
    if (spheres != spheres_) {
        spheres_ = spheres;
        freeHandle(sphereArrayHandle_);
        sphereArrayHandle_ = spheres != nullptr ? arrayHandle : 0;
        if (spheres == nullptr) freeHandle(arrayHandle);
    } else {
        freeHandle(arrayHandle);
    }
    // The capacity has to be set before the count, which is checked against it. A null array or a
    // negative capacity gives 0, so the group then uses no spheres.
    sphereCapacity_ = spheres != nullptr && capacity > 0 ? capacity : 0;
    setBoundingSphereCount(sphereCapacity_);
}

void CullingGroup::setBoundingSphereCount(int32_t count) {
    if (count < 0 || count > sphereCapacity_) {
        const auto message = formatString(
            "A culling group's sphere count of %d does not fit its sphere array of %d", count, sphereCapacity_);
        reportError(message.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
        return;
    }
    // Spheres below both the old and the new count keep their states, so only added ones start at
    // 0, meaning not visible and in band 0. The two arrays must stay as long as sphereCount_,
    // which the scans use as their bound.
    currentStates_.resize(count, uint8_t(0));
    reportedStates_.resize(count, uint8_t(0));
    sphereCount_ = count;
}

// The last sphere takes the erased one's place, so order is not kept: erasing 1 of 5 spheres turns
// sphere 4 into sphere 1. Callers that store indices must apply the same move.
void CullingGroup::eraseSwapBack(int32_t index) {
    if (index < 0 || index >= sphereCount_) {
        const auto message =
            formatString("Erasing culling-group sphere %d: the group uses %d spheres", index, sphereCount_);
        reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    const int32_t last = sphereCount_ - 1;
    // The current and reported states move together, so the moved sphere does not show up as
    // changed merely because its index did.
    currentStates_[index] = currentStates_[last];
    reportedStates_[index] = reportedStates_[last];
    // The sphere array is the script's: its data moves in place.
    if (spheres_ != nullptr && index != last) spheres_[index] = spheres_[last];
    currentStates_.resize(last);
    reportedStates_.resize(last);
    sphereCount_ = last;
}

// Null or a negative count clears the bands. The input is checked in full before anything is
// written, so a rejected call leaves the old bands whole; equal neighbours are accepted.
void CullingGroup::setDistanceBands(const float* values, int32_t count) {
    if (values == nullptr || count < 0) count = 0;
    if (count > kCullingGroupMaxBands) {
        const auto message = formatString(
            "A culling group takes at most %d distance bands; %d were given and the bands stay as they were",
            kCullingGroupMaxBands, count);
        reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    for (int32_t i = 0; i + 1 < count; ++i) {
        if (values[i] > values[i + 1]) {
            const auto message = formatString(
                "Culling-group distance bands must not decrease: band %d is %g and band %d is %g; the bands stay "
                "as they were",
                i, double(values[i]), i + 1, double(values[i + 1]));
            reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
            return;
        }
    }
    bandThresholds_.resize(count);
    // Stored squared because culling compares them with a squared distance, which spares a square
    // root per sphere. Bands of 10 and 20 are kept as 100 and 400.
    for (int32_t i = 0; i < count; ++i) bandThresholds_[i] = values[i] * values[i];
    lastBandUnbounded_ = count > 0 && values[count - 1] >= FLT_MAX;
}

void CullingGroup::setReferencePoint(const Vector3& point) {
    referencePoint_ = point;
    // Dropping the transform is what lets the fixed point take effect, since getReferencePoint
    // prefers the transform.
    referenceTransform_ = 0;
}

Vector3 CullingGroup::getReferencePoint() const {
    if (referenceTransform_ != 0) {
        ReflectedObject* object = resolveInstanceId(referenceTransform_);
        // The id may no longer resolve, or may resolve to an object of another type, so the type
        // is checked before the cast. In either case the last fixed point is used.
        if (object != nullptr && object->isDerivedFrom(*TransformComponent::staticDescriptor())) {
            return static_cast<TransformComponent*>(object)->getWorldPosition();
        }
    }
    return referencePoint_;
}

int32_t CullingGroup::queryIndices(bool visible, int32_t band, int32_t flags, int32_t* output,
                                   int32_t outputLength, int32_t first) const {
    int32_t end = sphereCount_;
    // The output length limits the spheres scanned, not just the matches, and so bounds the
    // writes: first 10 with length 20 scans 10 to 29. The sum is taken in 64 bits so that a large
    // length cannot overflow. A null output counts matches up to the last sphere.
    if (output != nullptr && int64_t(first) + outputLength < end) end = first + outputLength;
    if (first < 0) first = 0;
    // Both conditions as one masked compare of the state byte; a band that
    // no state can hold matches nothing unless bands are ignored.
    const bool anyBand = (flags & kCullingQueryAnyBand) != 0;
    if (!anyBand && (band < 0 || band > kCullingSphereBandMask)) return 0;
    const uint32_t mask = ((flags & kCullingQueryAnyVisibility) != 0 ? 0u : uint32_t(kCullingSphereVisible)) |
                          (anyBand ? 0u : uint32_t(kCullingSphereBandMask));
    // For visible spheres in band 2 the wanted byte is 0x82. Ignoring visibility takes the top bit
    // out of the mask, and the final & mask takes it out of the wanted value too; a bit left there
    // could never match.
    const uint32_t wanted = ((visible ? uint32_t(kCullingSphereVisible) : 0u) | uint32_t(anyBand ? 0 : band)) & mask;
    const uint8_t* states = currentStates_.data();
    int32_t found = 0;
    if (output == nullptr) {
        for (int32_t i = first; i < end; ++i) found += (states[i] & mask) == wanted ? 1 : 0;
        return found;
    }
    // Sixteen states a step: the matches as the bits of one mask, each one
    // written in index order; only the matches reach the output, so the
    // elements past them stay the script's.
    int32_t i = first;
#if ENGINE_MATH_SSE
    const __m128i maskBytes = _mm_set1_epi8(static_cast<char>(mask));
    const __m128i wantedBytes = _mm_set1_epi8(static_cast<char>(wanted));
    for (; i + 16 <= end; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(states + i));
        uint32_t matches =
            uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, maskBytes), wantedBytes)));
        while (matches != 0) {
            output[found++] = i + std::countr_zero(matches);
            // Clears the lowest set bit. At i = 16 a mask of binary 1010 writes 17, becomes 1000,
            // writes 19 and ends the loop.
            matches &= matches - 1;
        }
    }
#endif
    for (; i < end; ++i) {
        if ((states[i] & mask) == wanted) output[found++] = i;
    }
    return found;
}

// Call this before sendOtherChanges. That pass takes whatever still differs, so running it first
// would send the visible changes as well and leave none for this one.
void CullingGroup::sendVisibleChanges() { sendChanges(true); }
void CullingGroup::sendOtherChanges() { sendChanges(false); }

void CullingGroup::sendChanges(bool visiblePass) {
    DynamicArray<CullingSphereEvent> events(kMemScratch);
    // A sphere gives at most one event per pass, so this is enough room for the whole scan.
    events.reserve(uint32_t(sphereCount_));
    uint8_t* current = currentStates_.data();
    uint8_t* reported = reportedStates_.data();
    auto take = [&](int32_t i) {
        CullingSphereEvent event{};
        event.index = i;
        event.previousState = reported[i];
        event.currentState = current[i];
        events.push_back(event);
        // Marks the change as reported; without it the next pass would send it again.
        reported[i] = current[i];
    };
    int32_t i = 0;
#if ENGINE_MATH_SSE
    // Sixteen states a step: the changed ones, and of those the visible ones
    // (bit 7 is each byte's top bit).
    for (; i + 16 <= sphereCount_; i += 16) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reported + i));
        // Inverting the 16-bit equality mask also sets the upper 16 bits. They are cut off here,
        // or the loop would take spheres beyond this block.
        uint32_t changed = ~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(now, before))) & 0xFFFFu;
        if (visiblePass) changed &= uint32_t(_mm_movemask_epi8(now));
        while (changed != 0) {
            take(i + std::countr_zero(changed));
            changed &= changed - 1;
        }
    }
#endif
    for (; i < sphereCount_; ++i) {
        if (current[i] == reported[i]) continue;
        if (visiblePass && (current[i] & kCullingSphereVisible) == 0) continue;
        take(i);
    }
    // The script is called after the scan has finished, from a separate event array, so the
    // callback does not run in the middle of the state comparison. The call is also made when the
    // array is empty.
    sendEvents(events.data(), events.size());
}

void CullingGroup::sendEvents(const CullingSphereEvent* events, int32_t count) const {
    if (auto send = cullingGroupScriptHooks().sendEvents) send(scriptHandle_, events, count);
}

void registerCullingGroup(CullingGroup& group) {
    CullingGroupRegistry* registry = getCullingGroupRegistry();
    if (registry == nullptr) registry = createCullingGroupRegistry();
    if (group.registryIndex() != -1) return;
    // The index is the slot the push below fills, so it must be read first. Registering a group
    // that already has an index does nothing.
    group.setRegistryIndex(registry->groups.size());
    registry->groups.push_back(&group);
}

void unregisterCullingGroup(CullingGroup& group) {
    CullingGroupRegistry* registry = getCullingGroupRegistry();
    const int32_t index = group.registryIndex();
    if (registry == nullptr || index < 0 || index >= registry->groups.size()) return;
    // Removal in constant time: the last group moves into the freed slot and learns its new index.
    // The order of groups is therefore not kept.
    CullingGroup* last = registry->groups[registry->groups.size() - 1];
    registry->groups[index] = last;
    last->setRegistryIndex(index);
    registry->groups.pop_back();
    // Has to come last. When the group is itself the last one, the line that updates the moved
    // group gives it a valid index again.
    group.setRegistryIndex(-1);
}

namespace {

// Plane-tested visibility and bands, four spheres a step: the spheres' four
// floats transposed into lanes, every plane and band threshold compared in
// one vector each. The last one to three spheres go through a zeroed
// four-sphere block and only their results are written back.
#if ENGINE_MATH_SSE
void cullFourAtATime(const CullingGroupRange& range, const CullingParameters& parameters, bool testPlanes) {
    uint8_t* states = range.states;
    const bool bands = (range.mode & kCullingGroupTestBands) != 0;
    const __m128 px = _mm_set1_ps(range.referencePoint.x), py = _mm_set1_ps(range.referencePoint.y);
    const __m128 pz = _mm_set1_ps(range.referencePoint.z);
    const __m128i bandCount = _mm_set1_epi32(range.bandCount);
    const __m128i visibleBit = _mm_set1_epi32(kCullingSphereVisible);
    const int32_t planeCount = parameters.planeCount;
    auto step = [&](const Sphere* four, uint8_t* out) {
        // Each load reads four floats from center.x on, which relies on a sphere being x, y, z and
        // radius without gaps. Until the transpose the four variables hold one whole sphere each;
        // after it they hold one component of all four.
        __m128 x = _mm_loadu_ps(&four[0].center.x), y = _mm_loadu_ps(&four[1].center.x);
        __m128 z = _mm_loadu_ps(&four[2].center.x), r = _mm_loadu_ps(&four[3].center.x);
        _MM_TRANSPOSE4_PS(x, y, z, r);
        __m128i band = _mm_setzero_si128();
        if (bands) {
            const __m128 dx = _mm_sub_ps(x, px), dy = _mm_sub_ps(y, py), dz = _mm_sub_ps(z, pz);
            const __m128 q = _mm_sub_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)), _mm_mul_ps(r, r));
            for (int32_t b = 0; b < range.bandCount; ++b) {
                // A true comparison is -1 in each lane, so subtracting it adds one per threshold
                // passed. With thresholds 100 and 400, a sphere 15 away with radius 5 gives 225 -
                // 25 = 200 and lands in band 1. A negative result, with the point inside the
                // sphere, gives band 0.
                band = _mm_sub_epi32(band, _mm_castps_si128(_mm_cmplt_ps(_mm_set1_ps(range.thresholds[b]), q)));
            }
        }
        __m128i visible;
        if (testPlanes) {
            const __m128 negativeRadius = _mm_sub_ps(_mm_setzero_ps(), r);
            __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
            for (int32_t k = 0; k < planeCount; ++k) {
                const Plane& plane = parameters.planes[k];
                const __m128 d = _mm_add_ps(
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(plane.normal.x), x), _mm_mul_ps(_mm_set1_ps(plane.normal.y), y)),
                               _mm_mul_ps(_mm_set1_ps(plane.normal.z), z)),
                    _mm_set1_ps(plane.distance));
                // A sphere stays inside until it is wholly behind a plane. With radius 5, a plane
                // distance of -3 keeps it and -6 drops it. "Not less than" also keeps a NaN
                // distance, as the scalar test does.
                inside = _mm_and_ps(inside, _mm_cmpnlt_ps(d, negativeRadius));
            }
            visible = _mm_and_si128(_mm_castps_si128(inside), visibleBit);
        } else {
            // With bands alone being tested, visibility is carried over from the existing states:
            // the four bytes are widened to lanes and all but the visible bit is masked off.
            uint32_t kept;
            std::memcpy(&kept, out, 4);
            visible = _mm_and_si128(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(kept)),
                                                                         _mm_setzero_si128()),
                                                       _mm_setzero_si128()),
                                    visibleBit);
        }
        // A sphere past the final threshold has a band equal to bandCount and loses its visible
        // bit, while its band number stays in the state.
        if (range.clampToLastBand) visible = _mm_and_si128(visible, _mm_cmplt_epi32(band, bandCount));
        const __m128i state = _mm_or_si128(visible, band);
        // The second narrowing saturates as unsigned, so 0x82 survives. A signed one would cap it
        // at 127 and lose the visible bit.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(state, state), _mm_setzero_si128());
        const uint32_t bytes = uint32_t(_mm_cvtsi128_si32(packed));
        std::memcpy(out, &bytes, 4);
    };
    int32_t i = range.first;
    for (; i + 4 <= range.end; i += 4) step(range.spheres + i, states + i);
    if (i < range.end) {
        // Loading four spheres directly would read beyond range.end. The old states are copied in
        // too, because step reads them when planes are not tested.
        Sphere block[4] = {};
        uint8_t out[4] = {};
        const int32_t left = range.end - i;
        for (int32_t k = 0; k < left; ++k) {
            block[k] = range.spheres[i + k];
            out[k] = states[i + k];
        }
        step(block, out);
        for (int32_t k = 0; k < left; ++k) states[i + k] = out[k];
    }
}
#endif

void cullGroupStates(const CullingGroupRange& range, const CullingParameters& parameters,
                     const void* occlusionContext);

}  // namespace

// The states must be final before changes are gathered, since the events record them. With no
// event array the reported states are left alone and the changes stay pending.
void cullGroupRange(CullingGroupRange& range, const CullingParameters& parameters, const void* occlusionContext) {
    cullGroupStates(range, parameters, occlusionContext);
    if (range.events != nullptr) gatherRangeChanges(range);
}

// Writes events from the front of range.events without a bounds check, so the array needs room for
// one per sphere in the range. If sphere 3 became visible, 5 became hidden and 1 changed band
// while hidden, the order is 3, 1, 5, with one visible and two other events.
void gatherRangeChanges(CullingGroupRange& range) {
    const uint8_t* current = range.states;
    uint8_t* reported = range.reported;
    CullingSphereEvent* out = range.events;
    int32_t count = 0;
    auto take = [&](int32_t i) {
        CullingSphereEvent& event = out[count++];
        event.index = i;
        event.previousState = reported[i];
        event.currentState = current[i];
        event.unused[0] = 0;
        event.unused[1] = 0;
    };
    // The visible changes; then every state still different, which leaves
    // the reported states equal to the current ones.
    for (int32_t pass = 0; pass < 2; ++pass) {
        const bool visiblePass = pass == 0;
        int32_t i = range.first;
#if ENGINE_MATH_SSE
        for (; i + 16 <= range.end; i += 16) {
            const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current + i));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reported + i));
            uint32_t changed = ~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(now, before))) & 0xFFFFu;
            if (visiblePass) changed &= uint32_t(_mm_movemask_epi8(now));
            while (changed != 0) {
                const int32_t at = i + std::countr_zero(changed);
                take(at);
                // Makes the second pass skip this sphere, which is what limits it to a single
                // event.
                reported[at] = current[at];
                changed &= changed - 1;
            }
        }
#endif
        for (; i < range.end; ++i) {
            if (current[i] == reported[i]) continue;
            if (visiblePass && (current[i] & kCullingSphereVisible) == 0) continue;
            take(i);
            reported[i] = current[i];
        }
        if (visiblePass) range.visibleEvents = count;
    }
    range.otherEvents = count - range.visibleEvents;
}

namespace {

void cullGroupStates(const CullingGroupRange& range, const CullingParameters& parameters,
                     const void* occlusionContext) {
    uint8_t* states = range.states;
    const Sphere* spheres = range.spheres;
    if (range.mode == 0) {
        // With nothing to test, the spheres become not visible but keep their band, so a sphere
        // that was visible still shows up as a change.
        for (int32_t i = range.first; i < range.end; ++i) states[i] &= uint8_t(~kCullingSphereVisible);
        return;
    }
    const bool visibility = (range.mode & kCullingGroupTestVisibility) != 0;
    // The service is looked up only when visibility is tested and a context is given. If there is
    // none, the camera planes decide instead.
    OcclusionServiceInterface* service =
        visibility && occlusionContext != nullptr ? getOcclusionService() : nullptr;
#if ENGINE_MATH_SSE
    // Bands, plane visibility and the clamp in one pass (the occlusion
    // service tests visibility on its own).
    if (service == nullptr) {
        cullFourAtATime(range, parameters, visibility);
        return;
    }
#endif
    if ((range.mode & kCullingGroupTestBands) != 0) {
        const Vector3 p = range.referencePoint;
        const float* thresholds = range.thresholds;
        const int32_t bands = range.bandCount;
        for (int32_t i = range.first; i < range.end; ++i) {
            const Sphere& s = spheres[i];
            const float dx = s.center.x - p.x, dy = s.center.y - p.y, dz = s.center.z - p.z;
            const float q = dx * dx + dy * dy + dz * dz - s.radius * s.radius;
            int32_t band = 0;
            for (int32_t b = 0; b < bands; ++b) band += thresholds[b] < q ? 1 : 0;
            // Replaces the band and keeps the visible bit, which still counts when this range does
            // not test visibility.
            states[i] = uint8_t((states[i] & kCullingSphereVisible) | band);
        }
    }
    if (visibility) {
        if (service != nullptr) {
            // Cleared first so that a visible bit left from the previous cull cannot pass for a
            // result of the service.
            for (int32_t i = range.first; i < range.end; ++i) states[i] &= uint8_t(~kCullingSphereVisible);
            service->classifySpheres(occlusionContext, reinterpret_cast<const float*>(spheres), range.first,
                                     range.end, states, kCullingSphereVisible, true);
        } else {
            for (int32_t i = range.first; i < range.end; ++i) {
                const Sphere& s = spheres[i];
                bool inside = true;
                for (int32_t k = 0; k < parameters.planeCount; ++k) {
                    if (dot(parameters.planes[k].normal, s.center) + parameters.planes[k].distance < -s.radius) {
                        inside = false;
                    }
                }
                states[i] = inside ? uint8_t(states[i] | kCullingSphereVisible)
                                   : uint8_t(states[i] & ~kCullingSphereVisible);
            }
        }
    }
    // Runs after both tests because it reads the new band and must have the last word on the
    // visible bit.
    if (range.clampToLastBand) {
        for (int32_t i = range.first; i < range.end; ++i) {
            if ((states[i] & kCullingSphereBandMask) >= range.bandCount) states[i] &= uint8_t(~kCullingSphereVisible);
        }
    }
}

}  // namespace

}  // namespace engine
