#pragma once
// A scene component that makes wind (class 182): directional (mode 0, the
// same wind everywhere along its transform's forward axis) or spherical
// (mode 1, blowing outward from its position to boxes within its radius).
// While it runs it is linked into the process's WindSourceList, newest last
// in the walking order, so a stopped source is never looked at.
//
// Stored after the toggleable component's fields: mode (int32), radius,
// strength, turbulence, pulseMagnitude, pulseFrequency (floats).
//
// A sample point at the source's own position gives no direction: such a
// source adds nothing to the wind at that box (a zero vector, never NaN).
//
// Main thread only.

#include <cstdint>

#include "core/memory/MemoryLabel.h"
#include "math/Bounds.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "objects/entities/ToggleableComponent.h"
#include "wind/WindConstants.h"

namespace engine {

enum WindSourceMode : int32_t {
    kWindSourceDirectional = 0,
    kWindSourceSpherical = 1,
};

// The forward axis of a source's transform: a directional source blows along it.
constexpr Vector3 kWindSourceForwardAxis{0.0f, 0.0f, 1.0f};

class TransformComponent;
class WindSource;

struct WindSourceLink {
    WindSourceLink* next = nullptr;
    WindSourceLink* previous = nullptr;
    WindSource* owner = nullptr;  // the source the node stands for; null in the sentinel
};

// A circular list with a sentinel allocated on first need. New members go
// right after the sentinel; walks start at the sentinel's previous node and
// follow previous links: from the source linked longest ago to the last.
class WindSourceList {
public:
    WindSourceList(MemoryLabel label, uint32_t alignment) : label_(label), alignment_(alignment) {}
    // Static storage: the sentinel is freed by destroy (the wind module's
    // shut-down), never by a destructor that would run after the allocator.
    WindSourceList(const WindSourceList&) = delete;
    WindSourceList& operator=(const WindSourceList&) = delete;

    // The sentinel, allocated (self-linked) when there is none.
    WindSourceLink* ensure();
    // Unlinks every member (links null) and frees the sentinel.
    void clear();
    // clear; the list then holds no sentinel until the next ensure.
    void destroy() { clear(); }

    // Walk in order: for (s = first(); s; s = after(s)).
    WindSource* first() const;
    WindSource* after(const WindSource* source) const;
    bool empty() const { return first() == nullptr; }

private:
    WindSourceLink* sentinel_ = nullptr;
    MemoryLabel label_;
    uint32_t alignment_;
};

WindSourceList& getWindSourceList();

// Counts the changes that may give a running source other wind: a source
// links or unlinks, one of its fields is set or read. Readers that keep what
// the sources gave (the wind manager's copy of the spherical sources) compare it.
uint32_t windSourceChangeCount();
void noteWindSourceChange();

// The reach test and direction of a spherical source at `position`: false
// when the box lies at or beyond the radius (or the weight is no number);
// otherwise the unit direction from the source to the box's sample point
// (zero when the two coincide).
bool sphericalWindDirection(const AABB& box, const Vector3& position, float radius, Vector3* direction);

// The wind of one source at a box.
struct WindAtBounds {
    Vector3 direction;  // unit, or zero when the box's sample point is the source's position
    float strength;
};

class WindSource final : public ToggleableComponent {
public:
    WindSource(MemoryLabel label, int32_t mode);
    ~WindSource() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    void resetToDefaults() override;
    void startRunning() override;
    void stopRunning() override;
    void addToActiveList();
    void removeFromActiveList();
    bool isLinked() const { return link_.next != nullptr; }
    // The world position of the source's transform; false without one.
    bool worldPosition(Vector3* position) const { return sourceFrame(position, nullptr); }

    // False when the source does not reach the box (a spherical source whose
    // radius stops at or before it). The strength is never weighted here.
    bool windAtBounds(const AABB& box, WindAtBounds* out) const;
    // The pulsing wind at the box's sample point: x, y, z and the turbulence.
    Vector4 windAtPoint(const AABB& box, float time) const;

    int32_t mode() const { return mode_; }
    void setMode(int32_t mode) {
        mode_ = mode;
        noteWindSourceChange();
    }
    float radius() const { return radius_; }
    void setRadius(float radius) {
        radius_ = radius;
        noteWindSourceChange();
    }
    float strength() const { return strength_; }
    void setStrength(float strength) {
        strength_ = strength;
        noteWindSourceChange();
    }
    float turbulence() const { return turbulence_; }
    void setTurbulence(float turbulence) {
        turbulence_ = turbulence;
        noteWindSourceChange();
    }
    float pulseMagnitude() const { return pulseMagnitude_; }
    void setPulseMagnitude(float magnitude) {
        pulseMagnitude_ = magnitude;
        noteWindSourceChange();
    }
    float pulseFrequency() const { return pulseFrequency_; }
    void setPulseFrequency(float frequency) {
        pulseFrequency_ = frequency;
        noteWindSourceChange();
    }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    // The fields after the toggleable component's, in every archive kind.
    template <typename Kind>
    void transferFields(Kind& kind) {
        noteWindSourceChange();
        kind.field("mode", mode_);
        kind.field("radius", radius_);
        kind.field("strength", strength_);
        kind.field("turbulence", turbulence_);
        kind.field("pulseMagnitude", pulseMagnitude_);
        kind.field("pulseFrequency", pulseFrequency_);
    }

private:
    friend class WindSourceList;

    // The source's position and its unit blowing direction; false without a transform.
    bool sourceFrame(Vector3* position, Vector3* forward) const;

    int32_t mode_ = kWindSourceDirectional;
    float radius_ = kWindDefaultReach;
    float strength_ = 1.0f;
    float turbulence_ = 1.0f;
    float pulseMagnitude_ = 0.5f;
    float pulseFrequency_ = kWindSourcePulseFrequency;
    WindSourceLink link_{nullptr, nullptr, this};
    // The entity's transform while the source is linked (found once when it
    // starts to run: every box query needs it).
    TransformComponent* transform_ = nullptr;
};

// The sample point of a box: its centre raised by a quarter of its height.
Vector3 windSamplePoint(const AABB& box);

// The pulsing wind of every linked source at the box, at the time keeper's
// time since the scene loaded (0 without a time keeper); (0, 0, 0, 0) for none.
Vector4 sumTimedWindSources(const WindSourceList& list, const AABB& box);

void registerWindSourceClass();

}  // namespace engine
