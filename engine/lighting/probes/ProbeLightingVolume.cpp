/*
 * Measures the box and the grid resolution of a probe-lighting volume and marks the volume for a
 * refresh when they change. Hierarchy walks gather the volume-lit renderers, either in world space
 * or through a matrix into the volume's space. updateBounds turns the result into a centre,
 * extents and a world box; updateResolution derives the cells per axis from those extents, so it
 * has to run after updateBounds to see the current size. The setters store raw values and mark the
 * refresh, leaving range checks to checkConsistency and updateResolution. The remainder keeps the
 * volume in the list while it runs and transfers its settings.
 */
#include "lighting/probes/ProbeLightingVolume.h"

#include <cmath>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "lighting/probes/ProbeVolumeRegistry.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/transform/TransformComponent.h"
#include "renderers/RendererBase.h"

namespace engine {

namespace {

ClassDescriptor gProbeLightingVolumeDescriptor{};

constexpr int32_t kVolumeSchemaVersion = 1;
// The local walk's box for a hierarchy without volume-lit renderers: half
// size one half around the volume-space origin.
constexpr float kLocalDefaultHalfSize = 0.5f;
constexpr float kWorldDefaultHalfSize = 0.5f;

// Min starts at the unset vector and max at its negative, the pair that isEmptyBox recognises as a
// box nothing has grown yet.
CornerBox emptyCornerBox() {
    const Vector3 s = volumeUnsetSizeVector();
    return CornerBox{s, -s};
}

// One corner still at its start value is enough to count as empty. Exact comparison works because
// emptyCornerBox writes these very values.
bool isEmptyBox(const CornerBox& box) {
    const Vector3 s = volumeUnsetSizeVector();
    const bool minUnset = box.min.x == s.x && box.min.y == s.y && box.min.z == s.z;
    const bool maxUnset = box.max.x == -s.x && box.max.y == -s.y && box.max.z == -s.z;
    return minUnset || maxUnset;
}

// Two opposite corners suffice, as they carry the smallest and largest value on each axis. Extents
// are half sizes: centre 2 with extent 1 takes in 1 and 3.
void encapsulateAABB(CornerBox& box, const AABB& aabb) {
    encapsulatePoint(box, aabb.center - aabb.extent);
    encapsulatePoint(box, aabb.center + aabb.extent);
}

float sqrLength(const Vector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// True for a renderer whose entity and parents are active and whose light-probe bits hold 2. The
// type test has to come before the static_cast, which checks nothing itself.
bool isVolumeLit(EntityComponent* component) {
    if (component == nullptr || !component->isDerivedFrom(*RendererBase::staticDescriptor())) return false;
    auto* renderer = static_cast<RendererBase*>(component);
    GameEntity* entity = renderer->getEntity();
    if (entity == nullptr || !entity->isActiveWithParents()) return false;
    const uint32_t mode = (renderer->renderData.renderFlags & kRenderFlagLightProbeMask) >> kRenderFlagLightProbeShift;
    return mode == 2;
}

// A transform without an entity counts as inactive, which lets the walks use getEntity() without a
// null test once this has returned true.
bool transformIsActive(TransformComponent* transform) {
    GameEntity* entity = transform->getEntity();
    return entity != nullptr && entity->isActiveWithParents();
}

// A post-order walk of the transforms under `root`: `visit` when a transform
// is entered (only active ones, whose children are then walked), `leave`
// when its visit ends (every transform reached, active or not). A loop with
// its own stack: hierarchies come from files.
template <typename Visit, typename Leave>
void walkHierarchy(TransformComponent* root, Visit visit, Leave leave) {
    // nextChild is the index of the next child to start, so a frame that comes back to the top of
    // the stack continues where it stopped. The active state is taken once, on entry.
    struct Frame {
        TransformComponent* transform;
        int32_t nextChild;
        bool active;
    };
    DynamicArray<Frame> stack(kMemScratch);
    const auto enter = [&](TransformComponent* transform) {
        const bool active = transformIsActive(transform);
        if (active) visit(transform);
        // Inactive transforms are pushed too: they still reach leave, while the loop's test on
        // active skips their children.
        stack.push_back(Frame{transform, 0, active});
    };
    enter(root);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.active && top.nextChild < top.transform->childCount()) {
            // The index moves on before enter runs, because enter pushes onto the stack and may
            // move its storage, after which top must not be used. The continue fetches it anew.
            TransformComponent* child = top.transform->childAt(top.nextChild++);
            if (child != nullptr) enter(child);
            continue;
        }
        // Copied out before pop_back removes the frame that top refers to.
        TransformComponent* done = top.transform;
        stack.pop_back();
        leave(done);
    }
}

// The bounds walks: every volume-lit renderer of each active transform,
// refreshed first when its transform or bounds are dirty, then `leave` as
// each transform's visit ends.
template <typename Grow, typename Leave>
void walkVolumeLitRenderers(TransformComponent* root, Grow grow, Leave leave) {
    walkHierarchy(
        root,
        [&](TransformComponent* transform) {
            GameEntity* entity = transform->getEntity();
            for (int32_t i = 0; i < entity->componentCount(); ++i) {
                EntityComponent* component = entity->componentAt(i);
                if (!isVolumeLit(component)) continue;
                auto* renderer = static_cast<RendererBase*>(component);
                // The grow callbacks read renderData directly, so without this call outdated
                // bounds or matrices would go into the box.
                renderer->refreshIfDirty();
                grow(*renderer);
            }
        },
        leave);
}

Matrix4x4 translation(const Vector3& offset) {
    Matrix4x4 m = Matrix4x4::identity();
    m.setTranslate(offset);
    return m;
}

// Returning by value lets a caller assign the result to one of its own inputs, as getVolumeToWorld
// and getWorldToVolume do.
Matrix4x4 product(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 out;
    multiplyMatrix4x4(a, b, out);
    return out;
}

uint32_t clampResolution(uint32_t value) {
    if (value < 1) return 1;
    return value > kVolumeMaxResolution ? kVolumeMaxResolution : value;
}

}  // namespace

// Rounds size times density to the nearest whole number of cells, then to the nearest power of
// two. Size 10 at density 0.5 gives 5.5, so n is 5; of the candidates 4 and 8, 4 is closer and is
// returned.
uint32_t automaticVolumeResolution(float size, float density) {
    const float cells = size * density + 0.5f;
    // Clamped before the conversion: a float past the integer range (or NaN)
    // has no integer value.
    if (!(cells >= 1.0f)) return 1;
    if (cells >= static_cast<float>(kVolumeMaxResolution)) return kVolumeMaxResolution;
    const uint32_t n = static_cast<uint32_t>(cells);
    // Subtracting one first keeps an n that is already a power of two from doubling. The shifts
    // copy the highest set bit into all lower ones, and adding one gives the power: for n = 5, 4
    // becomes 7 and then 8; for n = 8, 7 stays 7 and gives 8.
    uint32_t p = n - 1;
    p |= p >> 1;
    p |= p >> 2;
    p |= p >> 4;
    p |= p >> 8;
    p |= p >> 16;
    p += 1;
    const uint32_t half = p / 2;
    // The strict comparison sends a tie upwards: 6 is 2 away from both 4 and 8 and becomes 8. For
    // n = 1, half is 0 and p is 1, so the result is 1.
    const uint32_t result = (n - half) < (p - n) ? half : p;
    return clampResolution(result);
}

void accumulateWorldRendererBounds(TransformComponent* root, CornerBox& box) {
    walkVolumeLitRenderers(
        root,
        [&](RendererBase& renderer) {
            const AABB& bounds = renderer.renderData.worldBounds;
            // Bounds at or below the threshold are left out; they would otherwise stretch the box
            // to their centre though they have next to no size of their own. Comparing squares
            // saves the root.
            if (sqrLength(bounds.extent) > kVolumeRendererMinSqrExtent) encapsulateAABB(box, bounds);
        },
        [&](TransformComponent* transform) {
            // Runs as each visit ends, children before parents. The first transform to finish
            // while the box is still empty places the default box, and renderers met later grow it
            // further. Once the root has finished, the box holds something even when no renderer
            // was found.
            if (!isEmptyBox(box)) return;
            const Vector3 half(kWorldDefaultHalfSize, kWorldDefaultHalfSize, kWorldDefaultHalfSize);
            // The position is read only inside a hierarchy; otherwise the default box sits around
            // the world origin.
            const Vector3 at = transform->hierarchy() != nullptr ? transform->getWorldPosition() : Vector3::zero();
            encapsulateAABB(box, AABB{at, half});
        });
}

void accumulateLocalRendererBounds(const Matrix4x4& worldToVolume, TransformComponent* root, CornerBox& box) {
    walkVolumeLitRenderers(
        root,
        [&](RendererBase& renderer) {
            const AABB& bounds = renderer.renderData.localBounds;
            if (sqrLength(bounds.extent) <= kVolumeRendererMinSqrExtent) return;
            // The right-hand matrix applies first: from the renderer's space to the world, then
            // into the volume's space.
            const Matrix4x4 toVolume = product(worldToVolume, renderer.renderData.localToWorld);
            Vector3 corners[8];
            aabbCorners(bounds, corners);
            // All eight corners are moved, because under rotation any of them can end up outermost
            // on some axis.
            for (const Vector3& corner : corners) encapsulatePoint(box, toVolume.multiplyPoint3(corner));
        },
        [&](TransformComponent*) {
            if (!isEmptyBox(box)) return;
            const Vector3 half(kLocalDefaultHalfSize, kLocalDefaultHalfSize, kLocalDefaultHalfSize);
            encapsulateAABB(box, AABB{Vector3::zero(), half});
        });
}

// Searches depth first, parents before children, and takes the hint of the first volume-lit
// renderer. An incoming hint other than -1 counts as already found and is kept; with no such
// renderer it stays -1.
void findFirstProbeVolumeRendererHint(TransformComponent* root, int32_t& hint) {
    if (hint != -1 || root == nullptr) return;
    DynamicArray<TransformComponent*> stack(kMemScratch);
    stack.push_back(root);
    while (!stack.empty()) {
        TransformComponent* transform = stack.back();
        stack.pop_back();
        // An inactive transform ends its branch here, before its children are pushed.
        if (!transformIsActive(transform)) continue;
        GameEntity* entity = transform->getEntity();
        for (int32_t i = 0; i < entity->componentCount(); ++i) {
            EntityComponent* component = entity->componentAt(i);
            if (!isVolumeLit(component)) continue;
            hint = static_cast<RendererBase*>(component)->renderData.probeTetrahedronHint;
            return;
        }
        // Reversed, so that the first child is visited next.
        for (int32_t c = transform->childCount() - 1; c >= 0; --c) {
            if (transform->childAt(c) != nullptr) stack.push_back(transform->childAt(c));
        }
    }
}

ProbeLightingVolume::ProbeLightingVolume(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {}

ProbeLightingVolume::~ProbeLightingVolume() = default;

ClassDescriptor* ProbeLightingVolume::staticDescriptor() { return &gProbeLightingVolumeDescriptor; }
const ClassDescriptor* ProbeLightingVolume::classDescriptor() const { return &gProbeLightingVolumeDescriptor; }

void ProbeLightingVolume::registerClass() {
    ClassRegistration record = makeClassRegistration(
        &gProbeLightingVolumeDescriptor, ToggleableComponent::staticDescriptor(),
        &createObjectFactory<ProbeLightingVolume>, kClassNameProbeLightingVolume, kClassIdProbeLightingVolume,
        sizeof(ProbeLightingVolume), false);
    registerClassRecord(record);
}

void registerProbeLightingVolumeClass() { ProbeLightingVolume::registerClass(); }

void ProbeLightingVolume::resetToDefaults() {
    ToggleableComponent::resetToDefaults();
    boundsMode_ = kVolumeBoundsLocalRenderers;
    for (uint32_t& axis : customResolution_) axis = 2;
    density_ = kVolumeDefaultDensity;
    // This value is a marker, not a size: in custom bounds mode it makes
    // initCustomBoundsFromRenderers measure the box.
    customBoundsSize_ = volumeUnsetSizeVector();
    customBoundsOffset_ = Vector3::zero();
    resolutionMode_ = kVolumeResolutionAutomatic;
    cellCentredSamples_ = 0;
    refreshMode_ = kVolumeRefreshAutomatic;
    needsRefresh_ = 1;
}

void ProbeLightingVolume::checkConsistency() {
    // The setting is unsigned, so zero is the only value below the range: 0 becomes 1 and 40
    // becomes 32.
    for (uint32_t& axis : customResolution_) axis = clampResolution(axis);
    // NaN fails both tests and would stay: it becomes the minimum.
    if (!(density_ >= kVolumeMinimumDensity)) density_ = kVolumeMinimumDensity;
    if (density_ > 1.0f) density_ = 1.0f;
    initCustomBoundsFromRenderers();
}

void ProbeLightingVolume::finishSetup(int32_t mode) {
    // Comes first, so that loaded settings are in range before the base class's step runs.
    checkConsistency();
    ToggleableComponent::finishSetup(mode);
}

void ProbeLightingVolume::startRunning() {
    ToggleableComponent::startRunning();
    // The list holds the volume from here until stopRunning. Both functions skip the step when
    // there is no list.
    if (ProbeLightingVolumeList* list = getProbeLightingVolumeList()) list->add(this);
}

void ProbeLightingVolume::stopRunning() {
    ToggleableComponent::stopRunning();
    if (ProbeLightingVolumeList* list = getProbeLightingVolumeList()) list->remove(this);
}

void ProbeLightingVolume::prepareForDestruction() {
    releaseTextures();
    ToggleableComponent::prepareForDestruction();
}

TransformComponent* ProbeLightingVolume::transform() const {
    GameEntity* entity = getEntity();
    TransformComponent* found = entity != nullptr ? entity->getTransform() : nullptr;
    // Outside a hierarchy a transform has no world placement to measure by.
    return found != nullptr && found->hierarchy() != nullptr ? found : nullptr;
}

// Fills in the custom box from the renderers below, only while the size still holds the unset
// marker; a size set by a script is therefore kept. Without a usable transform the marker stays,
// and a later updateBounds tries again.
void ProbeLightingVolume::initCustomBoundsFromRenderers() {
    if (boundsMode_ != kVolumeBoundsCustom) return;
    const Vector3 s = volumeUnsetSizeVector();
    if (customBoundsSize_.x != s.x || customBoundsSize_.y != s.y || customBoundsSize_.z != s.z) return;
    TransformComponent* root = transform();
    if (root == nullptr) return;
    CornerBox box = emptyCornerBox();
    accumulateLocalRendererBounds(root->computeWorldToLocal(), root, box);
    // Corners (-1, 0, 0) and (3, 2, 2) give the size (4, 2, 2) and the offset (1, 1, 1). Both are
    // in the transform's local space, as the walk was given its world-to-local matrix.
    const Vector3 halfSize = (box.max - box.min) * 0.5f;
    customBoundsSize_ = halfSize * 2.0f;
    customBoundsOffset_ = (box.min + box.max) * 0.5f;
}

// False comes with the identity matrix: the box is measured in world space, or there is no usable
// transform.
bool ProbeLightingVolume::getVolumeToWorld(Matrix4x4& out) const {
    TransformComponent* root = transform();
    if (boundsMode_ == kVolumeBoundsWorldRenderers || root == nullptr) {
        out = Matrix4x4::identity();
        return false;
    }
    out = root->computeLocalToWorld();
    // The offset stands on the right and so applies first, in local space; it turns and scales
    // with the transform.
    if (boundsMode_ == kVolumeBoundsCustom) out = product(out, translation(customBoundsOffset_));
    return true;
}

void ProbeLightingVolume::getWorldToVolume(Matrix4x4& out) const {
    TransformComponent* root = transform();
    if (root == nullptr) {
        out = Matrix4x4::identity();
        return;
    }
    out = root->computeWorldToLocal();
    // The inverse of local-to-world x offset: the cells sit where
    // getVolumeToWorld puts them, also under rotation and scale.
    if (boundsMode_ == kVolumeBoundsCustom) out = product(translation(-customBoundsOffset_), out);
}

// Gives the box that the grid's cells cover. Without cell-centred samples the measured box is
// widened until the outermost cell centres lie on its faces: extent 3 with 4 cells becomes 3 x 4/3
// = 4, so cells are 2 wide with centres at -3, -1, 1 and 3.
void ProbeLightingVolume::getSamplingBounds(Vector3& centre, Vector3& extents) const {
    centre = boundsCentre_;
    extents = boundsExtents_;
    if (cellCentredSamples_ != 0) return;
    for (int32_t axis = 0; axis < 3; ++axis) {
        const uint32_t r = resolution_[axis];
        // A single cell has no spacing between centres; dividing by 1 instead of 0 leaves its
        // extent as it is.
        const uint32_t below = r > 1 ? r - 1 : 1;
        extents[axis] = extents[axis] * (static_cast<float>(r) / static_cast<float>(below));
    }
}

void ProbeLightingVolume::updateBounds() {
    initCustomBoundsFromRenderers();
    TransformComponent* root = transform();
    if (boundsMode_ == kVolumeBoundsCustom) {
        // The centre stays at zero because getVolumeToWorld already carries the offset; adding it
        // here would apply it twice.
        boundsCentre_ = Vector3::zero();
        boundsExtents_ = customBoundsSize_ * 0.5f;
    } else if ((boundsMode_ == kVolumeBoundsWorldRenderers || boundsMode_ == kVolumeBoundsLocalRenderers) &&
               root != nullptr) {
        CornerBox box = emptyCornerBox();
        if (boundsMode_ == kVolumeBoundsWorldRenderers) {
            accumulateWorldRendererBounds(root, box);
        } else {
            accumulateLocalRendererBounds(root->computeWorldToLocal(), root, box);
        }
        AABB aabb;
        minMaxToAABB(aabb, box);
        boundsCentre_ = aabb.center;
        boundsExtents_ = aabb.extent;
    }
    // Other modes keep the box they had: there is no rule to measure one by.
    Matrix4x4 toWorld;
    // In world-renderers mode this is the identity, as that box is already in world space. In the
    // other modes it makes a moved transform show up as a changed box.
    getVolumeToWorld(toWorld);
    AABB world;
    transformAABBByCorners(AABB{boundsCentre_, boundsExtents_}, toWorld, world);
    // Has to be compared before worldBounds_ is overwritten below. The test is exact, so even a
    // slight move counts, but it marks a refresh only in the automatic refresh mode.
    const bool changed = world.center.x != worldBounds_.center.x || world.center.y != worldBounds_.center.y ||
                         world.center.z != worldBounds_.center.z || world.extent.x != worldBounds_.extent.x ||
                         world.extent.y != worldBounds_.extent.y || world.extent.z != worldBounds_.extent.z;
    if (refreshMode_ == kVolumeRefreshAutomatic && changed) needsRefresh_ = 1;
    worldBounds_ = world;
}

void ProbeLightingVolume::updateResolution() {
    Vector3 size = boundsExtents_ * 2.0f;
    TransformComponent* root = transform();
    if (boundsMode_ != kVolumeBoundsWorldRenderers && root != nullptr) {
        // Local and custom boxes are measured before the transform's scale, so its own local scale
        // is applied here; a world box already includes it. The absolute value keeps a mirrored
        // axis from giving a negative size: size 4 at scale -3 is 12, which at density 1 gives 16
        // cells.
        size = absComponents(scale(size, root->getLocalScale()));
    }
    uint32_t result[3];
    for (int32_t axis = 0; axis < 3; ++axis) {
        if (resolutionMode_ == kVolumeResolutionAutomatic) {
            // Works on a copy, since setDensity stores any value and the setting should read back
            // as it was set. A NaN fails the first test and takes the minimum.
            float d = density_;
            if (!(d >= kVolumeMinimumDensity)) d = kVolumeMinimumDensity;
            if (d > 1.0f) d = 1.0f;
            result[axis] = automaticVolumeResolution(size[axis], d);
        } else {
            // Scripts store any value; the grid takes 1..32 cells per axis.
            const int32_t wanted = static_cast<int32_t>(customResolution_[axis]);
            result[axis] = wanted < 1 ? 1u : clampResolution(static_cast<uint32_t>(wanted));
            // Widened to 64 bits so that the unsigned result and the signed wish compare by value,
            // without a conversion to unsigned.
            if (static_cast<int64_t>(result[axis]) != wanted) {
                const auto message = formatString(
                    "A probe-lighting volume's grid resolution of %d along axis %d is outside 1..%u; %u cells are "
                    "used",
                    wanted, axis, kVolumeMaxResolution, result[axis]);
                reportOnce(message.c_str(), kReportWarning, getInstanceId());
            }
        }
    }
    const bool changed = result[0] != resolution_[0] || result[1] != resolution_[1] || result[2] != resolution_[2];
    if (refreshMode_ == kVolumeRefreshAutomatic && changed) needsRefresh_ = 1;
    for (int32_t axis = 0; axis < 3; ++axis) resolution_[axis] = result[axis];
}

// This and the other setters mark a refresh on a change whatever the refresh mode, whereas
// updateBounds and updateResolution do so only in the automatic one.
void ProbeLightingVolume::setBoundsMode(int32_t mode) {
    if (mode != boundsMode_) needsRefresh_ = 1;
    boundsMode_ = mode;
}

void ProbeLightingVolume::setCustomResolution(uint32_t x, uint32_t y, uint32_t z) {
    if (x != customResolution_[0] || y != customResolution_[1] || z != customResolution_[2]) needsRefresh_ = 1;
    customResolution_[0] = x;
    customResolution_[1] = y;
    customResolution_[2] = z;
}

void ProbeLightingVolume::setDensity(float density) {
    // A NaN differs from everything, itself included, so storing one marks a refresh on each call.
    if (density != density_) needsRefresh_ = 1;
    density_ = density;
}

void ProbeLightingVolume::setCustomBoundsSize(const Vector3& size) {
    if (size.x != customBoundsSize_.x || size.y != customBoundsSize_.y || size.z != customBoundsSize_.z)
        needsRefresh_ = 1;
    // Storing the unset marker here asks for a new measurement: in custom mode the next
    // updateBounds with a usable transform fills in the size and the offset.
    customBoundsSize_ = size;
}

void ProbeLightingVolume::setCustomBoundsOffset(const Vector3& offset) {
    if (offset.x != customBoundsOffset_.x || offset.y != customBoundsOffset_.y || offset.z != customBoundsOffset_.z)
        needsRefresh_ = 1;
    customBoundsOffset_ = offset;
}

void ProbeLightingVolume::setResolutionMode(int32_t mode) {
    if (mode != resolutionMode_) needsRefresh_ = 1;
    resolutionMode_ = mode;
}

void ProbeLightingVolume::setCellCentredSamples(bool value) {
    // Turned into 0 or 1 first, because the field is an integer and is compared and stored as one.
    const int32_t stored = value ? 1 : 0;
    if (stored != cellCentredSamples_) needsRefresh_ = 1;
    cellCentredSamples_ = stored;
}

void ProbeLightingVolume::setRefreshMode(int32_t mode) {
    if (mode != refreshMode_) needsRefresh_ = 1;
    refreshMode_ = mode;
}

// Lists the settings only. The measured boxes and the resolution in use are worked out again by
// updateBounds and updateResolution, so they are not stored. Reading and writing share the list,
// which keeps their field order equal.
template <typename Kind>
void ProbeLightingVolume::transferFields(Kind& kind) {
    kind.setVersion(kVolumeSchemaVersion);
    kind.field("boundsMode", boundsMode_);
    kind.field("customResolutionX", customResolution_[0]);
    kind.field("customResolutionY", customResolution_[1]);
    kind.field("customResolutionZ", customResolution_[2]);
    kind.field("density", density_);
    kind.field("customBoundsSize", customBoundsSize_);
    kind.field("customBoundsOffset", customBoundsOffset_);
    kind.field("resolutionMode", resolutionMode_);
    kind.field("cellCentredSamples", cellCentredSamples_);
    kind.field("refreshMode", refreshMode_);
}

void ProbeLightingVolume::transferSafeRead(ConvertingReader& transfer) {
    ToggleableComponent::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void ProbeLightingVolume::transferSchema(SchemaTreeBuilder& transfer) {
    ToggleableComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void ProbeLightingVolume::transferReadSwapped(ArchiveReader& transfer) {
    ToggleableComponent::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void ProbeLightingVolume::transferRead(ArchiveReader& transfer) {
    ToggleableComponent::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

// The base class's fields go first, as in the read functions; a different order here would make
// the readers take one field's bytes for another's.
void ProbeLightingVolume::transferWrite(ArchiveWriter& transfer) {
    ToggleableComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

}  // namespace engine
