/*
 * Keeps the running wind sources in a circular list and works out the wind each one gives at a
 * box. Starting a source links it and caches its transform; stopping or destroying it unlinks it.
 * Queries take the position and blowing axis from sourceFrame, test the reach of spherical
 * sources, and sumTimedWindSources adds up the pulsing results. Links, unlinks, resets and field
 * transfers raise a shared counter, so a reader can tell when the results it kept are stale.
 */
#include "wind/WindSource.h"

#include <cmath>
#include <new>

#include "app/time/TimeKeeper.h"
#include "core/memory/Memory.h"
#include "math/Quaternion.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/transform/TransformComponent.h"
#include "wind/WindVectors.h"

namespace engine {

namespace {

ClassDescriptor gWindSourceDescriptor{};
WindSourceList gWindSources(kMemRenderModules, 16);

// 1 - q / r² of a spherical source; false (not reached) at or below 0, and
// for a weight that is not a number (radius 0 with the source in the box).
bool sphericalWeight(const AABB& box, const Vector3& position, float radius, float* weight) {
    // The distance is measured to the box, not to its centre, so a source inside the box has q = 0
    // and weight 1. With radius 10 and a box 5 away, q is 25 and the weight 0.75; at 10 away the
    // weight is 0 and the box is not reached.
    const float q = sqrDistancePointAABB(box, position);
    const float w = 1.0f - q / (radius * radius);
    *weight = w;
    return w > 0.0f;
}

// Wraps around at 2^32, so compare it for a difference, not for order.
uint32_t gSourceChanges = 0;

void unlink(WindSourceLink& link) {
    // A null next marks a node outside the list, so unlinking twice does nothing.
    if (link.next == nullptr) return;
    link.next->previous = link.previous;
    link.previous->next = link.next;
    link.next = nullptr;
    link.previous = nullptr;
}

}  // namespace

WindSourceLink* WindSourceList::ensure() {
    if (sentinel_ == nullptr) {
        void* block = memAllocateSimple(sizeof(WindSourceLink), label_, alignment_, ENGINE_MEM_SITE);
        if (block == nullptr) return nullptr;
        sentinel_ = new (block) WindSourceLink{};
        // A sentinel linked to itself lets nodes be inserted and removed without a special case
        // for the empty list.
        sentinel_->next = sentinel_;
        sentinel_->previous = sentinel_;
    }
    return sentinel_;
}

void WindSourceList::clear() {
    if (sentinel_ == nullptr) return;
    WindSourceLink* at = sentinel_->next;
    while (at != sentinel_) {
        WindSourceLink* next = at->next;
        // The sources themselves are not freed here. Null links make a later removeFromActiveList
        // leave the freed sentinel alone.
        at->next = nullptr;
        at->previous = nullptr;
        at->owner->transform_ = nullptr;
        at = next;
    }
    memFree(sentinel_, label_);
    sentinel_ = nullptr;
    noteWindSourceChange();
}

WindSource* WindSourceList::first() const {
    if (sentinel_ == nullptr || sentinel_->previous == sentinel_) return nullptr;
    return sentinel_->previous->owner;
}

// The source must belong to this list, because only this list's sentinel ends the walk; an
// unlinked source gives null.
WindSource* WindSourceList::after(const WindSource* source) const {
    const WindSourceLink* next = source->link_.previous;
    return next == sentinel_ || next == nullptr ? nullptr : next->owner;
}

WindSourceList& getWindSourceList() { return gWindSources; }

uint32_t windSourceChangeCount() { return gSourceChanges; }
void noteWindSourceChange() { ++gSourceChanges; }

bool sphericalWindDirection(const AABB& box, const Vector3& position, float radius, Vector3* direction) {
    float weight = 0.0f;
    if (!sphericalWeight(box, position, radius, &weight)) return false;
    *direction = normalizeOrZero(windSamplePoint(box) - position);
    return true;
}

Vector3 windSamplePoint(const AABB& box) {
    const float top = box.center.y + box.extent.y;
    const float bottom = box.center.y - box.extent.y;
    return Vector3(box.center.x, box.center.y + (top - bottom) * 0.25f, box.center.z);
}

WindSource::WindSource(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {}

// Without this the list would keep a node inside a destroyed object.
WindSource::~WindSource() { removeFromActiveList(); }

ClassDescriptor* WindSource::staticDescriptor() { return &gWindSourceDescriptor; }
const ClassDescriptor* WindSource::classDescriptor() const { return &gWindSourceDescriptor; }

void WindSource::registerClass() {
    registerClassRecord(makeClassRegistration(&gWindSourceDescriptor, ToggleableComponent::staticDescriptor(),
                                              &createObjectFactory<WindSource>, kClassNameWindSource,
                                              kClassIdWindSource, sizeof(WindSource), false));
}

void registerWindSourceClass() { WindSource::registerClass(); }

void WindSource::resetToDefaults() {
    ToggleableComponent::resetToDefaults();
    noteWindSourceChange();
    mode_ = kWindSourceDirectional;
    radius_ = kWindDefaultReach;
    strength_ = 1.0f;
    turbulence_ = 1.0f;
    pulseMagnitude_ = 0.5f;
    pulseFrequency_ = kWindSourcePulseFrequency;
}

void WindSource::startRunning() {
    ToggleableComponent::startRunning();
    addToActiveList();
}

void WindSource::stopRunning() {
    ToggleableComponent::stopRunning();
    removeFromActiveList();
}

void WindSource::addToActiveList() {
    WindSourceLink* sentinel = gWindSources.ensure();
    if (sentinel == nullptr) return;
    // Adding a source that is already linked moves it to the newest place instead of linking it
    // twice.
    unlink(link_);
    GameEntity* entity = getEntity();
    transform_ = entity != nullptr ? entity->getTransform() : nullptr;
    noteWindSourceChange();
    link_.previous = sentinel;
    link_.next = sentinel->next;
    // The old first node must be reached before sentinel->next is overwritten. In an empty list
    // that node is the sentinel itself, so its previous link becomes this source and first() finds
    // it.
    sentinel->next->previous = &link_;
    sentinel->next = &link_;
}

void WindSource::removeFromActiveList() {
    // Tested before unlink clears the links; removing a source that was not linked changes no wind
    // and is not counted.
    if (isLinked()) noteWindSourceChange();
    unlink(link_);
    transform_ = nullptr;
}

bool WindSource::sourceFrame(Vector3* position, Vector3* forward) const {
    TransformComponent* transform = transform_;
    if (transform == nullptr) {
        GameEntity* entity = getEntity();
        transform = entity != nullptr ? entity->getTransform() : nullptr;
        if (transform == nullptr) return false;
    }
    *position = transform->getWorldPosition();
    if (forward != nullptr) *forward = normalizeOrZero(rotateVector(transform->getWorldRotation(), kWindSourceForwardAxis));
    return true;
}

bool WindSource::windAtBounds(const AABB& box, WindAtBounds* out) const {
    Vector3 position;
    Vector3 forward;
    // Only directional mode needs the axis, so other modes skip the rotation. Any mode value but
    // directional is handled as spherical.
    if (!sourceFrame(&position, mode_ == kWindSourceDirectional ? &forward : nullptr)) return false;
    if (mode_ == kWindSourceDirectional) {
        *out = {forward, strength_};
        return true;
    }
    Vector3 direction;
    if (!sphericalWindDirection(box, position, radius_, &direction)) return false;
    *out = {direction, strength_};
    return true;
}

Vector4 WindSource::windAtPoint(const AABB& box, float time) const {
    Vector3 position;
    Vector3 forward;
    if (!sourceFrame(&position, mode_ == kWindSourceDirectional ? &forward : nullptr)) return Vector4();
    // The phase grows with time and with the box's x and z, so boxes in different places pulse out
    // of step; height plays no part.
    const float h = pulseFrequency_ * (time * kWindPulseTimeScale) + box.center.x * kWindPulsePositionScale +
                    box.center.z * kWindPulsePositionScale;
    const float c = std::cos(h * kWindPulseFactorA) + std::cos(h) + std::cos(h * kWindPulseFactorB);
    // The cosine sum lies between -3 and 3 and is 3 at h = 0. A pulse magnitude of 0 leaves the
    // factor at 1, a steady wind.
    const float pulse = (c * kWindPulseSumScale) * pulseMagnitude_ + 1.0f;
    if (mode_ == kWindSourceDirectional) {
        return Vector4(strength_ * forward.x * pulse, strength_ * forward.y * pulse, strength_ * forward.z * pulse,
                       turbulence_ * pulse);
    }
    float weight = 0.0f;
    if (!sphericalWeight(box, position, radius_, &weight)) return Vector4();
    // Unlike windAtBounds, the strength fades with distance here: weight 0.75 and pulse 1.2 give
    // 0.9.
    const float amount = weight * pulse;
    const Vector3 v = normalizeOrZero(windSamplePoint(box) - position);
    return Vector4(strength_ * v.x * amount, strength_ * v.y * amount, strength_ * v.z * amount,
                   turbulence_ * amount);
}

Vector4 sumTimedWindSources(const WindSourceList& list, const AABB& box) {
    const TimeKeeper* keeper = getTimeKeeper();
    const float time = keeper != nullptr ? static_cast<float>(keeper->timeSinceSceneLoad()) : 0.0f;
    Vector4 sum;
    for (const WindSource* source = list.first(); source != nullptr; source = list.after(source)) {
        const Vector4 wind = source->windAtPoint(box, time);
        sum.x += wind.x;
        sum.y += wind.y;
        sum.z += wind.z;
        sum.w += wind.w;
    }
    return sum;
}

void WindSource::transferSafeRead(ConvertingReader& transfer) {
    ToggleableComponent::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void WindSource::transferSchema(SchemaTreeBuilder& transfer) {
    ToggleableComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void WindSource::transferReadSwapped(ArchiveReader& transfer) {
    ToggleableComponent::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

// The base class's fields come first in the stream, so every transfer must call the base before
// transferFields; swapping the two would misread stored data.
void WindSource::transferRead(ArchiveReader& transfer) {
    ToggleableComponent::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void WindSource::transferWrite(ArchiveWriter& transfer) {
    ToggleableComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

}  // namespace engine
