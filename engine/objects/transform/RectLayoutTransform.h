#pragma once
// A transform for screen-layout objects. Besides its 3D placement it owns a
// rectangle derived from the parent's rectangle through anchors (fractions of
// the parent rect), an anchored position, a size delta and a pivot (a fraction
// of its own rect). Its local x and y always sit on the pivot point of that
// rectangle, so both directions stay in step: moving it with any transform
// setter shifts the anchored position by the same amount, and changing the
// layout values moves it. A rect change reaches the rect children, each of
// which tells its entity with RectChangedMessage.
//
// The layout's own moves are announced with the Internal change flag and are
// never fed back. A parent that is no rect transform gives the rect (0, 0, 0, 0).
//
// Main thread only. Code that writes the layout fields directly sets rectDirty
// (or calls applyRect); readers of the rect go through getRect or
// computeRectInParent, which bring a dirty parent up to date first.

#include <cstdint>

#include "math/Vector2.h"
#include "objects/transform/RectPlacementServices.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

struct RectValues {
    float x, y, width, height;

    bool operator==(const RectValues& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const RectValues& o) const { return !(*this == o); }
};

// updateRect's result bits.
constexpr uint32_t kRectMovedPosition = 0x1;
constexpr uint32_t kRectChanged = 0x2;

// Within this many units in the last place two layout values count as equal.
constexpr int32_t kRectNearlyEqualUlps = 10;

class RectLayoutTransform : public TransformComponent {
public:
    // Anchors and pivot at the centre, a square of the default size.
    RectLayoutTransform(MemoryLabel label, int32_t mode);
    ~RectLayoutTransform() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    // The anchored position's rename, the TransformChangedMessage handler, the
    // rect placement for cloning and, with a mesh module installed, the local-z
    // property binder.
    static void initializeClass();
    static void shutdownClass();
    // The former name of the anchored position field (with the transfers).
    static void registerFieldRenames();

    void resetToDefaults() override;
    // Applies the rect, announcing a move unless mode has any of bits 0, 2 and 3.
    void finishSetup(int32_t mode) override;

    // The rect in the parent's space: {x, y, width, height}.
    RectValues computeRectInParent();
    // Moves the local position onto the pivot point (deferred) and stores the
    // rect; kRectMovedPosition and kRectChanged say what changed.
    uint32_t updateRect();
    // With `given` that rect is stored as it is; else updateRect. A move is
    // announced (Position | Internal) when notify is set; a rect change reaches
    // the rect children and, with notify, sends RectChangedMessage.
    void applyRect(bool notify, const RectValues* given = nullptr);
    RectValues getRect();
    void setPivot(const Vector2& p);
    // Stores without any update (while a transform is replaced on an entity).
    void setAnchoredPositionRaw(const Vector2& p) { anchoredPosition = p; }
    // The TransformChangedMessage handler's work.
    void onTransformChanged(uint32_t flags);
    // Value 1 sends RectSubtreeMessage through the subtree; the script side hears of it either way.
    void onSubtreeRequest(int32_t value);
    void notifyScript();
    // The world position and rect size, kept while the parent changes or another object's placement is taken.
    RectPlacement savePlacement();
    // Back to a saved world position and size under the current parent.
    void restorePlacement(const Vector3& savedWorld, const Vector2& savedSize, bool notify);
    // The size of the entity's sprite in units and its pivot; nothing without a sprite renderer.
    void setNativeSize();

    // The layout values (stored, in this order).
    Vector2 anchorMin;
    Vector2 anchorMax;
    Vector2 anchoredPosition;
    Vector2 sizeDelta;
    Vector2 pivot;
    // Layout code outside the transform sets it: the next position notice first
    // moves the local position onto the pivot point.
    uint8_t positionFromRectPending = 0;
    uint8_t rectDirty = 1;

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    // The local position from the hierarchy, or the stored one before the tree
    // has a hierarchy; the move goes through the deferred setter (no message yet).
    Vector3 currentLocalPosition() const;
    void moveLocalPosition(const Vector3& position);

private:
    RectValues parentRect();
    Vector2 pivotPointOf(const RectValues& r) const;

    RectValues rect_{0, 0, 0, 0};
};

// Per component: within maxUlps units in the last place when both have the
// same sign (bit patterns in sign-magnitude order), else only when equal (so
// +0 equals -0).
bool vector2NearlyEqual(const Vector2& a, const Vector2& b, int32_t maxUlps);

// The rect transform when the object is one (or derived), else null.
RectLayoutTransform* asRectLayoutTransform(ReflectedObject* object);

}  // namespace engine
