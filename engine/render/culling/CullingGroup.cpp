#include "render/culling/CullingGroup.h"

#include <cfloat>
#include <cstring>

#include "core/log/Report.h"
#include "core/services/ServiceSlots.h"
#include "core/text/Format.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "render/culling/CullingGroups.h"
#include "render/culling/CullingTypes.h"

namespace engine {

CullingGroupScriptHooks& cullingGroupScriptHooks() {
    static CullingGroupScriptHooks hooks;
    return hooks;
}

CullingGroup::CullingGroup() { registerCullingGroup(*this); }

CullingGroup::~CullingGroup() {
    if (registryIndex_ != -1) unregisterCullingGroup(*this);
    freeHandle(sphereArrayHandle_);
    freeHandle(scriptHandle_);
    sphereArrayHandle_ = 0;
    scriptHandle_ = 0;
}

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

void CullingGroup::setBoundingSpheres(Sphere* spheres, int32_t capacity, int32_t arrayHandle) {
    if (spheres != spheres_) {
        spheres_ = spheres;
        freeHandle(sphereArrayHandle_);
        sphereArrayHandle_ = spheres != nullptr ? arrayHandle : 0;
        if (spheres == nullptr) freeHandle(arrayHandle);
    } else {
        freeHandle(arrayHandle);
    }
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
    currentStates_.resize(count, uint8_t(0));
    reportedStates_.resize(count, uint8_t(0));
    sphereCount_ = count;
}

void CullingGroup::eraseSwapBack(int32_t index) {
    if (index < 0 || index >= sphereCount_) {
        const auto message =
            formatString("Erasing culling-group sphere %d: the group uses %d spheres", index, sphereCount_);
        reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    const int32_t last = sphereCount_ - 1;
    currentStates_[index] = currentStates_[last];
    reportedStates_[index] = reportedStates_[last];
    // The sphere array is the script's: its data moves in place.
    if (spheres_ != nullptr && index != last) spheres_[index] = spheres_[last];
    currentStates_.resize(last);
    reportedStates_.resize(last);
    sphereCount_ = last;
}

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
    for (int32_t i = 0; i < count; ++i) bandThresholds_[i] = values[i] * values[i];
    lastBandUnbounded_ = count > 0 && values[count - 1] >= FLT_MAX;
}

void CullingGroup::setReferencePoint(const Vector3& point) {
    referencePoint_ = point;
    referenceTransform_ = 0;
}

Vector3 CullingGroup::getReferencePoint() const {
    if (referenceTransform_ != 0) {
        ReflectedObject* object = resolveInstanceId(referenceTransform_);
        if (object != nullptr && object->isDerivedFrom(*TransformComponent::staticDescriptor())) {
            return static_cast<TransformComponent*>(object)->getWorldPosition();
        }
    }
    return referencePoint_;
}

int32_t CullingGroup::queryIndices(bool visible, int32_t band, int32_t flags, int32_t* output,
                                   int32_t outputLength, int32_t first) const {
    int32_t end = sphereCount_;
    if (output != nullptr && int64_t(first) + outputLength < end) end = first + outputLength;
    if (first < 0) first = 0;
    // Both conditions as one masked compare of the state byte; a band that
    // no state can hold matches nothing unless bands are ignored.
    const bool anyBand = (flags & kCullingQueryAnyBand) != 0;
    if (!anyBand && (band < 0 || band > kCullingSphereBandMask)) return 0;
    const uint32_t mask = ((flags & kCullingQueryAnyVisibility) != 0 ? 0u : uint32_t(kCullingSphereVisible)) |
                          (anyBand ? 0u : uint32_t(kCullingSphereBandMask));
    const uint32_t wanted = ((visible ? uint32_t(kCullingSphereVisible) : 0u) | uint32_t(anyBand ? 0 : band)) & mask;
    const uint8_t* states = currentStates_.data();
    int32_t found = 0;
    if (output == nullptr) {
        for (int32_t i = first; i < end; ++i) found += (states[i] & mask) == wanted ? 1 : 0;
        return found;
    }
    // Only matches are written: the elements past them stay the script's.
    for (int32_t i = first; i < end; ++i) {
        if ((states[i] & mask) == wanted) output[found++] = i;
    }
    return found;
}

void CullingGroup::sendVisibleChanges() { sendChanges(true); }
void CullingGroup::sendOtherChanges() { sendChanges(false); }

void CullingGroup::sendChanges(bool visiblePass) {
    DynamicArray<CullingSphereEvent> events(kMemScratch);
    events.reserve(uint32_t(sphereCount_));
    uint8_t* current = currentStates_.data();
    uint8_t* reported = reportedStates_.data();
    for (int32_t i = 0; i < sphereCount_; ++i) {
        if (current[i] == reported[i]) continue;
        if (visiblePass && (current[i] & kCullingSphereVisible) == 0) continue;
        CullingSphereEvent event{};
        event.index = i;
        event.previousState = reported[i];
        event.currentState = current[i];
        events.push_back(event);
        reported[i] = current[i];
    }
    if (auto send = cullingGroupScriptHooks().sendEvents) send(scriptHandle_, events.data(), events.size());
}

void registerCullingGroup(CullingGroup& group) {
    CullingGroupRegistry* registry = getCullingGroupRegistry();
    if (registry == nullptr) registry = createCullingGroupRegistry();
    if (group.registryIndex() != -1) return;
    group.setRegistryIndex(registry->groups.size());
    registry->groups.push_back(&group);
}

void unregisterCullingGroup(CullingGroup& group) {
    CullingGroupRegistry* registry = getCullingGroupRegistry();
    const int32_t index = group.registryIndex();
    if (registry == nullptr || index < 0 || index >= registry->groups.size()) return;
    CullingGroup* last = registry->groups[registry->groups.size() - 1];
    registry->groups[index] = last;
    last->setRegistryIndex(index);
    registry->groups.pop_back();
    group.setRegistryIndex(-1);
}

void cullGroupRange(const CullingGroupRange& range, const CullingParameters& parameters,
                    const void* occlusionContext) {
    uint8_t* states = range.states;
    const Sphere* spheres = range.spheres;
    if (range.mode == 0) {
        for (int32_t i = range.first; i < range.end; ++i) states[i] &= uint8_t(~kCullingSphereVisible);
        return;
    }
    if ((range.mode & kCullingGroupTestBands) != 0) {
        const Vector3 p = range.referencePoint;
        const float* thresholds = range.thresholds;
        const int32_t bands = range.bandCount;
        for (int32_t i = range.first; i < range.end; ++i) {
            const Sphere& s = spheres[i];
            const float dx = s.center.x - p.x, dy = s.center.y - p.y, dz = s.center.z - p.z;
            const float q = dx * dx + dy * dy + dz * dz - s.radius * s.radius;
            int32_t band = 0;
            // Thresholds ascend: count those strictly below q.
            while (band < bands && thresholds[band] < q) ++band;
            states[i] = uint8_t((states[i] & kCullingSphereVisible) | band);
        }
    }
    if ((range.mode & kCullingGroupTestVisibility) != 0) {
        OcclusionServiceInterface* service = occlusionContext != nullptr ? getOcclusionService() : nullptr;
        if (service != nullptr) {
            for (int32_t i = range.first; i < range.end; ++i) states[i] &= uint8_t(~kCullingSphereVisible);
            service->classifySpheres(occlusionContext, reinterpret_cast<const float*>(spheres), range.first,
                                     range.end, states, kCullingSphereVisible, true);
        } else {
            for (int32_t i = range.first; i < range.end; ++i) {
                const bool inside = intersectSpherePlaneBlocks(spheres[i], parameters.planeBlocks,
                                                               parameters.planeCount);
                states[i] = inside ? uint8_t(states[i] | kCullingSphereVisible)
                                   : uint8_t(states[i] & ~kCullingSphereVisible);
            }
        }
    }
    if (range.clampToLastBand) {
        for (int32_t i = range.first; i < range.end; ++i) {
            if ((states[i] & kCullingSphereBandMask) >= range.bandCount) states[i] &= uint8_t(~kCullingSphereVisible);
        }
    }
}

}  // namespace engine
