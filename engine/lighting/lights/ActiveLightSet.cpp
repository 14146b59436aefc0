/*
 * Builds the light records of a camera and culls its spot and point lights against a set of
 * planes. classifyActiveLights splits the relevant running lights into directional pointers and
 * parallel arrays of local lights; addDirectionalLightRecords turns the former into records, each
 * taking a reference that clear() gives back. cullLocalLightChunk sorts spheres into visible,
 * nearby and dropped, four at a time where SSE is available and one at a time for the rest. Both
 * culling paths have to agree, so a change to one verdict or fade formula must be made in the
 * other too.
 */
#include "lighting/lights/ActiveLightSet.h"

#include <limits>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "lighting/lights/ActiveLightList.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"
#include "math/internal/Simd.h"

namespace engine {

ActiveLightSet::ActiveLightSet(MemoryLabel label) : lights(label) {}

// Use the returned reference before the next append, because growing can move the records.
// Capacity goes 0, 1, 2, 4, 8 and so on.
ActiveLight& ActiveLightSet::appendRecord() {
    if (lights.size() == static_cast<int32_t>(lights.capacity())) {
        const uint32_t grown = lights.capacity() == 0 ? 1u : lights.capacity() * 2u;
        lights.reserve(grown);
    }
    lights.push_back(ActiveLight{});
    return lights.back();
}

void ActiveLightSet::clear() {
    for (ActiveLight& record : lights) {
        // A record that was appended but never filled still has a null light and holds no
        // reference.
        if (record.light != nullptr) record.light->releaseReference();
        record.light = nullptr;
    }
    lights.clear();
    hasMainLight = 0;
    anyShadowedDirectional = 0;
    directionalCount = 0;
    onScreenSpotCount = onScreenPointCount = offScreenSpotCount = offScreenPointCount = 0;
}

void ActiveLightSet::assign(const ActiveLightSet& source) {
    // Without this exit, clear() would empty the source before anything was copied.
    if (&source == this) return;
    clear();
    lights.reserve(static_cast<uint32_t>(source.lights.size()));
    for (const ActiveLight& record : source.lights) {
        // Copying a record copies only the raw pointer, so the new holder needs its own reference
        // to balance the release in clear(). A light present in both sets survives the clear()
        // above because the source still holds it.
        if (record.light != nullptr) record.light->retain();
        lights.push_back(record);
    }
    hasMainLight = source.hasMainLight;
    anyShadowedDirectional = source.anyShadowedDirectional;
    directionalCount = source.directionalCount;
    onScreenSpotCount = source.onScreenSpotCount;
    onScreenPointCount = source.onScreenPointCount;
    offScreenSpotCount = source.offScreenSpotCount;
    offScreenPointCount = source.offScreenPointCount;
}

// The area test comes first, so an area light gives 2 even when its bake index is negative.
int32_t computeLightBakeState(const LightSharedData& light) {
    if (light.lightType == kLightArea) return 2;
    if (light.bakeIndex < 0) return 0;
    return light.bakeMode == kLightBakeRealtime ? 1 : 2;
}

// Appends to the outputs without clearing them, and leaves them untouched when there is no active
// list.
void classifyActiveLights(uint32_t cameraCullingMask, DynamicArray<LightSharedData*>& directional,
                          LocalLightInput& local) {
    const ActiveLightList* list = getActiveLightList();
    if (list == nullptr) return;
    for (const ActiveLightNode* node = list->first(); node != list->head(); node = node->next) {
        LightSharedData* light = node->light->sharedDataPointer();
        if (!isLightRelevantForCamera(*light, cameraCullingMask)) continue;
        switch (light->lightType) {
            case kLightDirectional:
                directional.push_back(light);
                break;
            case kLightSpot:
            case kLightPoint: {
                float radius = light->getEffectiveRange();
                if (light->lightType == kLightSpot) radius *= light->spotSecant;
                // The three arrays grow together, so one index names the same light in each; the
                // indices that culling derives from the spheres depend on this.
                local.lights.push_back(light);
                local.spheres.push_back(Sphere{light->getPosition(), radius});
                local.shadowFlags.push_back(light->shadowSettings.shadowType != 0 ? 1 : 0);
                break;
            }
            // Area lights were already rejected by the relevance test, while an unknown type
            // passes hasUsableRange and ends up here.
            default: {
                StdString text = formatString("Light of type %d cannot light a camera", light->lightType);
                reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, light->ownerInstanceId);
                break;
            }
        }
    }
}

namespace {

// Expects a fresh record: a reference already held in record.light would be overwritten without a
// release, and fields not set here keep their defaults. A directional light reaches everywhere,
// hence the infinite extents, the full-screen rectangles and the fade of 1. castsShadows is 1
// whatever the light's shadow type.
void fillDirectionalRecord(ActiveLight& record, LightSharedData* light) {
    light->retain();
    record.light = light;
    record.passIndex = -1;
    record.isVisible = 1;
    record.castsShadows = 1;
    record.boundsCenter = Vector3(0, 0, 0);
    const float infinite = std::numeric_limits<float>::infinity();
    record.boundsExtents = Vector3(infinite, infinite, infinite);
    record.screenRects[0] = record.screenRects[1] = LightScreenRect{0.0f, 0.0f, 1.0f, 1.0f};
    record.bakeState = computeLightBakeState(*light);
    record.cullingMask = light->cullingMask;
    record.hasCookie = light->hasCookie;
    record.cookieTextureId = light->hasCookie ? light->cookieTexture.instanceId : 0;
    record.renderMode = light->renderMode;
    record.lightType = light->lightType;
    record.brightness = computeLightBrightness(*light);
    record.isFadeOnly = 0;
    record.fade = 1.0f;
}

}  // namespace

// The set must be empty on entry, since directionalCount is taken from its total size and the main
// light is expected at index 0. With three lights and main 2, the records come out as 2, 0, 1.
// When no light qualifies as main, the index is -1 and the loop appends all of them in input
// order.
void addDirectionalLightRecords(LightSharedData* const* directional, int32_t count, ActiveLightSet& set) {
    set.hasMainLight = 0;
    set.anyShadowedDirectional = 0;
    const int32_t main = selectMainLight(directional, count);
    if (main >= 0) {
        fillDirectionalRecord(set.appendRecord(), directional[main]);
        set.hasMainLight = 1;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (directional[i]->shadowSettings.shadowType != 0) set.anyShadowedDirectional = 1;
        if (i != main) fillDirectionalRecord(set.appendRecord(), directional[i]);
    }
    set.directionalCount = set.lights.size();
}

namespace {

// One light's verdict, appended to the outputs.
inline void cullOneLight(const Sphere& sphere, int32_t index, float d, LightCullOutput& out) {
    // With radius 2, d = 1 is visible, d = 3 is nearby with fade 1 - (3 - 2) / 2 = 0.5, and d = 4
    // is dropped. For d of zero or more, a zero radius fails both tests and never reaches the
    // division.
    const float radius = sphere.radius;
    if (radius > d) {
        out.visible.push_back(index);
    } else if (2.0f * radius > d) {
        out.nearby.push_back(index);
        out.fades.push_back(1.0f - (d - radius) / radius);
    }
}

#if ENGINE_MATH_SSE
// Planes kept as broadcast components for the four-light loop; more than this
// many take the one-light loop.
constexpr int32_t kBroadcastPlanes = 16;

// The outputs' storage held in locals while lights are written past the
// sizes (stores through them cannot be taken for the arrays' own fields).
struct OutputRoom {
    // Takes a snapshot of pointers, sizes and capacities, which goes stale once the arrays grow by
    // other means.
    explicit OutputRoom(LightCullOutput& out)
        : visible(out.visible.data()),
          nearby(out.nearby.data()),
          fades(out.fades.data()),
          visibleCount(out.visible.size()),
          nearCount(out.nearby.size()),
          nearStart(out.nearby.size()),
          fadeStart(out.fades.size()),
          visibleCapacity(static_cast<int32_t>(out.visible.capacity())),
          nearCapacity(static_cast<int32_t>(out.nearby.capacity())) {
        // One fade per nearby index: the smaller room counts.
        const int32_t fadeRoom = static_cast<int32_t>(out.fades.capacity()) - fadeStart;
        // With 10 nearby entries at the start, room for 6 fades and a nearby capacity of 32, the
        // limit drops to 16.
        if (nearStart + fadeRoom < nearCapacity) nearCapacity = nearStart + fadeRoom;
    }
    // Writes the slot in every case; `taken` is 0 or 1 and decides whether the count moves past
    // it. A slot not taken is overwritten by the next write.
    void addNear(int32_t index, float fade, int32_t taken) {
        nearby[nearCount] = index;
        fades[fadeStart + nearCount - nearStart] = fade;
        nearCount += taken;
    }
    // Until this runs, the arrays do not count the entries written past their sizes.
    void commit(LightCullOutput& out) const {
        out.visible.resizeUnfilled(visibleCount, out.visible.label());
        out.nearby.resizeUnfilled(nearCount, out.nearby.label());
        out.fades.resizeUnfilled(fadeStart + nearCount - nearStart, out.fades.label());
    }
    int32_t* visible;
    int32_t* nearby;
    float* fades;
    int32_t visibleCount;
    int32_t nearCount;
    int32_t nearStart;
    int32_t fadeStart;
    int32_t visibleCapacity;
    int32_t nearCapacity;
};

// Four lights at once: every lane makes the one-light loop's products, sums
// and comparisons in its order, so distances, verdicts and fades are the same
// bit for bit. Outputs are written past their size and the sizes moved by the
// verdicts when each has room for four more; otherwise lane by lane.
// A frustum's six planes unrolled (FixedPlanes), or any count up to
// kBroadcastPlanes (FixedPlanes 0).
template <int32_t FixedPlanes>
int32_t cullLightsByFour(const Sphere* spheres, int32_t begin, int32_t end, const Plane* planes,
                         int32_t anyPlaneCount, LightCullOutput& out) {
    const int32_t planeCount = FixedPlanes > 0 ? FixedPlanes : anyPlaneCount;
    // Fixed room, so the caller must not pass more than kBroadcastPlanes planes.
    __m128 broadcast[kBroadcastPlanes][4];
    for (int32_t p = 0; p < planeCount; ++p) {
        broadcast[p][0] = _mm_set1_ps(planes[p].normal.x);
        broadcast[p][1] = _mm_set1_ps(planes[p].normal.y);
        broadcast[p][2] = _mm_set1_ps(planes[p].normal.z);
        broadcast[p][3] = _mm_set1_ps(planes[p].distance);
    }
    const __m128 large = _mm_set1_ps(kLargeFloat);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    OutputRoom room(out);
    int32_t i = begin;
    for (; i + 4 <= end; i += 4) {
        // Each load reads four floats from center.x on, relying on the radius lying directly after
        // the centre. The transpose then turns four spheres into one register each of x, y, z and
        // radius.
        __m128 x = _mm_loadu_ps(&spheres[i].center.x), y = _mm_loadu_ps(&spheres[i + 1].center.x);
        __m128 z = _mm_loadu_ps(&spheres[i + 2].center.x), r = _mm_loadu_ps(&spheres[i + 3].center.x);
        _MM_TRANSPOSE4_PS(x, y, z, r);
        __m128 nearest = large;
        for (int32_t p = 0; p < planeCount; ++p) {
            const __m128* plane = broadcast[p];
            const __m128 s = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(plane[0], x), _mm_mul_ps(plane[1], y)), _mm_mul_ps(plane[2], z)),
                plane[3]);
            // Behind the plane: its distance back (-s) is a candidate.
            const __m128 behind = _mm_cmplt_ps(s, zero);
            // A lane in front of the plane gets the large value, which cannot lower the minimum.
            // Centres 5 behind one plane and 3 behind another end with nearest = 3.
            const __m128 candidate = _mm_or_ps(_mm_and_ps(behind, _mm_xor_ps(s, signBit)),
                                               _mm_andnot_ps(behind, large));
            nearest = _mm_min_ps(candidate, nearest);
        }
        // Still large means the centre is behind no plane; d becomes 0 there, so any positive
        // radius is visible.
        const __m128 inside = _mm_cmpeq_ps(nearest, large);
        const __m128 d = _mm_andnot_ps(inside, nearest);
        const __m128 visibleMask = _mm_cmpgt_ps(r, d);
        const __m128 nearMask = _mm_andnot_ps(visibleMask, _mm_cmpgt_ps(_mm_mul_ps(two, r), d));
        const int visibleBits = _mm_movemask_ps(visibleMask);
        const int nearBits = _mm_movemask_ps(nearMask);
        if ((visibleBits | nearBits) == 0) continue;
        alignas(16) float fades[4];
        // Computed for all four lanes, even those with a zero radius; only lanes set in nearBits
        // keep their value.
        _mm_store_ps(fades, _mm_sub_ps(one, _mm_div_ps(_mm_sub_ps(d, r), r)));
        // Every lane writes a slot whether taken or not, so both outputs need four free places
        // even if fewer lights are kept.
        if (room.visibleCount + 4 <= room.visibleCapacity && room.nearCount + 4 <= room.nearCapacity) {
            for (int32_t lane = 0; lane < 4; ++lane) {
                room.visible[room.visibleCount] = i + lane;
                room.visibleCount += (visibleBits >> lane) & 1;
                room.addNear(i + lane, fades[lane], (nearBits >> lane) & 1);
            }
        } else {
            // push_back appends at the array's own size, so the pending entries have to be
            // committed first. The snapshot is rebuilt afterwards because the pushes may have
            // moved the storage.
            room.commit(out);
            for (int32_t lane = 0; lane < 4; ++lane) {
                if ((visibleBits >> lane) & 1) {
                    out.visible.push_back(i + lane);
                } else if ((nearBits >> lane) & 1) {
                    out.nearby.push_back(i + lane);
                    out.fades.push_back(fades[lane]);
                }
            }
            room = OutputRoom(out);
        }
    }
    room.commit(out);
    // The first light not handled: from 0 to 10 the loop stops at 8 and the caller does 8 and 9
    // singly.
    return i;
}
#endif

}  // namespace

// The indices written are positions in `spheres`, not offsets from `begin`, so results of
// different chunks can be joined as they are. With more than kBroadcastPlanes planes, the last
// loop handles the whole chunk.
void cullLocalLightChunk(const Sphere* spheres, int32_t begin, int32_t end, const Plane* planes, int32_t planeCount,
                         LightCullOutput& out) {
    int32_t i = begin;
#if ENGINE_MATH_SSE
    if (planeCount == 6)
        i = cullLightsByFour<6>(spheres, begin, end, planes, planeCount, out);
    else if (planeCount <= kBroadcastPlanes)
        i = cullLightsByFour<0>(spheres, begin, end, planes, planeCount, out);
#endif
    for (; i < end; ++i) cullOneLight(spheres[i], i, distanceOutsidePlanes(spheres[i].center, planes, planeCount), out);
}

}  // namespace engine
