/*
 * Holds a projector's settings, keeps its entry in the renderer's list and computes the matrices
 * that place its material in the world. Loading or the setters fill the fields, checkConsistency
 * brings them into usable ranges, and starting hands a queue key and the instance id to the
 * installed hooks. On request, computeMatrices combines the fields with the entity's transform.
 * The hooks are shared by all projectors, so one that starts before they are installed stays
 * unlisted until it starts again. Reading, writing and schema building share one field walk, which
 * defines the stored layout.
 */
#include "lighting/lights/ProjectorComponent.h"

#include <cmath>

#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "lighting/StoredLayerMask.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/FieldRenameRegistry.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

ClassDescriptor gProjectorDescriptor{};
ProjectorListHooks gProjectorList;

constexpr int32_t kProjectorSchemaVersion = 2;
// Projected coordinates: clip -1..1 to texture 0..1.
constexpr float kProjectorHalf = 0.5f;
// The names the orthographic fields were stored under before version 2.
constexpr const char* kProjectorFormerOrthographicField = "orthographicMode";
constexpr const char* kProjectorFormerOrthoHalfHeightField = "orthographicHalfSize";

// Runs as the class record's startup hook. These entries tie the former names to the present
// fields; without them, those settings in older data would go unmatched.
void initializeProjectorClass() {
    registerRenamedField(kClassNameProjectorComponent, kProjectorFormerOrthographicField, "orthographic");
    registerRenamedField(kClassNameProjectorComponent, kProjectorFormerOrthoHalfHeightField, "orthoHalfHeight");
}

// Keeps the sign: -0.000001 becomes -0.00001, while 0 becomes +0.00001. A NaN fails the first
// comparison as well and comes out as the positive replacement.
float atLeastMagnitude(float value) {
    if (std::fabs(value) >= kProjectorMinimumMagnitude) return value;
    return value < 0.0f ? -kProjectorReplacementMagnitude : kProjectorReplacementMagnitude;
}

Matrix4x4 scaleMatrix(float x, float y, float z) {
    Matrix4x4 m = Matrix4x4::identity();
    m.setScale(Vector3(x, y, z));
    return m;
}

Matrix4x4 translateMatrix(float x, float y, float z) {
    Matrix4x4 m = Matrix4x4::identity();
    m.setTranslate(Vector3(x, y, z));
    return m;
}

// In column-vector terms b acts first and a second, so the chains in computeMatrices read from
// right to left.
Matrix4x4 product(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 out;
    multiplyMatrix4x4(a, b, out);
    return out;
}

// The identity with its first row (0, 0, 1, 0): x takes the local depth.
Matrix4x4 depthToFirstRow() {
    Matrix4x4 r = Matrix4x4::identity();
    r.get(0, 0) = 0.0f;
    r.get(0, 2) = 1.0f;
    return r;
}

}  // namespace

// Only stores the pointers; projectors already running are not added to the new list here.
void installProjectorListHooks(const ProjectorListHooks& hooks) { gProjectorList = hooks; }

ProjectorComponent::ProjectorComponent(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {}

ProjectorComponent::~ProjectorComponent() = default;

ClassDescriptor* ProjectorComponent::staticDescriptor() { return &gProjectorDescriptor; }
const ClassDescriptor* ProjectorComponent::classDescriptor() const { return &gProjectorDescriptor; }

void ProjectorComponent::registerClass() {
    ClassRegistration record = makeClassRegistration(
        &gProjectorDescriptor, ToggleableComponent::staticDescriptor(), &createObjectFactory<ProjectorComponent>,
        kClassNameProjectorComponent, kClassIdProjectorComponent, sizeof(ProjectorComponent), false);
    record.startupHook = &initializeProjectorClass;
    registerClassRecord(record);
}

void registerProjectorComponentClass() { ProjectorComponent::registerClass(); }

void ProjectorComponent::resetToDefaults() {
    ToggleableComponent::resetToDefaults();
    nearClip_ = kProjectorDefaultNear;
    farClip_ = kProjectorDefaultFar;
    fieldOfView_ = kProjectorDefaultFieldOfView;
    aspect_ = 1.0f;
    orthographic_ = 0;
    orthoHalfHeight_ = kProjectorDefaultOrthoHalfHeight;
    ignoredLayers_ = 0;
}

void ProjectorComponent::checkConsistency() {
    if (orthographic_ != 0) {
        // An orthographic volume may start behind the entity or run backwards, so only the size of
        // the gap is repaired, on the side it already points to. Near 5 and far 4.995 have a gap
        // of -0.005, so far becomes 4.99. Equal planes move far forward by 0.01.
        const float gap = farClip_ - nearClip_;
        if (std::fabs(gap) < kProjectorMinimumNear) {
            farClip_ = nearClip_ + (gap < 0.0f ? -kProjectorMinimumClipGap : kProjectorMinimumClipGap);
        }
    } else {
        // Near is settled first because far's lower limit is built on it: near -3 and far 0 become
        // 0.01 and 0.02.
        if (nearClip_ < kProjectorMinimumNear) nearClip_ = kProjectorMinimumNear;
        if (farClip_ < nearClip_ + kProjectorMinimumClipGap) farClip_ = nearClip_ + kProjectorMinimumClipGap;
    }
    fieldOfView_ = atLeastMagnitude(fieldOfView_);
    aspect_ = atLeastMagnitude(aspect_);
    orthoHalfHeight_ = atLeastMagnitude(orthoHalfHeight_);
}

void ProjectorComponent::finishSetup(int32_t mode) {
    // Repairs come before the base class's setup, so whatever that sets off already sees the
    // corrected ranges.
    checkConsistency();
    ToggleableComponent::finishSetup(mode);
}

MaterialAsset* ProjectorComponent::getMaterial() const {
    if (material_.instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(material_.instanceId);
    // An id that resolves to nothing or to an object of another class gives null. The class test
    // has to precede the static_cast, which checks nothing itself.
    if (object == nullptr || !object->isDerivedFrom(*MaterialAsset::staticDescriptor())) return nullptr;
    return static_cast<MaterialAsset*>(object);
}

void ProjectorComponent::setMaterial(MaterialAsset* material) {
    // Changes the reference only; a running projector stays listed under its old queue until
    // startRunning lists it again.
    material_.instanceId = material != nullptr ? material->getInstanceId() : 0;
}

int32_t ProjectorComponent::listedRenderQueue() const {
    MaterialAsset* material = getMaterial();
    if (material == nullptr) return kProjectorFallbackQueue;
    const int32_t queue = material->getRenderQueue();
    return queue == kProjectorGeometryQueue ? kProjectorFallbackQueue : queue;
}

void ProjectorComponent::startRunning() {
    ToggleableComponent::startRunning();
    // Removing first keeps a single entry when this runs while already listed, and drops one filed
    // under an earlier queue key.
    if (gProjectorList.remove != nullptr) gProjectorList.remove(getInstanceId());
    if (gProjectorList.add != nullptr) gProjectorList.add(listedRenderQueue(), getInstanceId());
}

void ProjectorComponent::stopRunning() {
    ToggleableComponent::stopRunning();
    if (gProjectorList.remove != nullptr) gProjectorList.remove(getInstanceId());
}

bool ProjectorComponent::computeMatrices(MaterialAsset* material, ProjectorMatrices& out) const {
    GameEntity* entity = getEntity();
    TransformComponent* transform = entity != nullptr ? entity->getTransform() : nullptr;
    // A transform not yet in a hierarchy has no world placement.
    if (transform == nullptr || transform->hierarchy() == nullptr) return false;
    Matrix4x4 projection;
    if (orthographic_ != 0) {
        // A half-height of 10 with aspect 2 spans -20 to 20 across and -10 to 10 upwards.
        const float size = orthoHalfHeight_;
        projection.setOrtho(-size * aspect_, size * aspect_, -size, size, nearClip_, farClip_);
    } else {
        projection.setPerspective(fieldOfView_, aspect_, nearClip_, farClip_);
    }
    // Local depth grows along +z while the projection looks down -z, so z is negated before
    // projecting.
    const Matrix4x4 flipZ = scaleMatrix(1.0f, 1.0f, -1.0f);
    const Matrix4x4 view = transform->computeWorldToLocalRigid();
    const Matrix4x4 clip = product(product(projection, flipZ), view);
    const float h = kProjectorHalf;
    // Halving x and y before the projection equals halving them after it, because both volumes are
    // symmetric about the axis. The translation then adds half of w, so after the divide -1
    // becomes 0 and 1 stays 1.
    out.projectionMatrix =
        product(product(product(translateMatrix(h, h, 0.0f), product(projection, flipZ)), scaleMatrix(h, h, 1.0f)),
                view);
    const float inverseFar = 1.0f / farClip_;
    // Local z is divided by far, then moved into x: with far 100, a point 25 units ahead gets
    // 0.25.
    out.falloffMatrix = product(product(depthToFirstRow(), scaleMatrix(inverseFar, inverseFar, inverseFar)), view);
    const float f = 1.0f / (farClip_ - nearClip_);
    // Near is subtracted before the scaling, and depth moves into x last. Near 10, far 110 and
    // depth 60 give 50 / 100 = 0.5.
    out.depthMatrix = product(product(product(depthToFirstRow(), scaleMatrix(f, f, f)),
                                      translateMatrix(-nearClip_, -nearClip_, -nearClip_)),
                              view);
    out.clipMatrix = clip;
    out.material = material;
    out.subShaderIndex = 0;
    // Stays zero without a first subshader, yet the call still succeeds; drawing then applies no
    // pass.
    out.passCount = 0;
    ShaderAsset* shader = material != nullptr ? material->shaderOrFallback() : nullptr;
    const ShaderRuntime* runtime = shader != nullptr ? shader->runtimeData() : nullptr;
    if (runtime != nullptr && runtime->subShaderCount() > 0 && runtime->subShaders[0] != nullptr) {
        out.passCount = runtime->subShaders[0]->passes.size();
    }
    return true;
}

template <typename Kind>
void ProjectorComponent::transferFields(Kind& kind) {
    kind.setVersion(kProjectorSchemaVersion);
    kind.field("nearClip", nearClip_);
    kind.field("farClip", farClip_);
    kind.field("fieldOfView", fieldOfView_);
    kind.field("aspect", aspect_);
    kind.field("orthographic", orthographic_);
    kind.align();
    kind.field("orthoHalfHeight", orthoHalfHeight_);
    kind.field("material", material_);
    // The record lets one walk serve both directions: writing sends the copied bits and leaves the
    // field as it was, reading replaces them and the copy back stores the result.
    StoredLayerMask mask;
    mask.bits = ignoredLayers_;
    kind.field("ignoredLayers", mask);
    ignoredLayers_ = mask.bits;
}

void ProjectorComponent::transferSafeRead(ConvertingReader& transfer) {
    // The base class's fields precede these in the stored data, so its transfer has to run first,
    // here and in the other variants.
    ToggleableComponent::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void ProjectorComponent::transferSchema(SchemaTreeBuilder& transfer) {
    ToggleableComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void ProjectorComponent::transferReadSwapped(ArchiveReader& transfer) {
    ToggleableComponent::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void ProjectorComponent::transferRead(ArchiveReader& transfer) {
    ToggleableComponent::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void ProjectorComponent::transferWrite(ArchiveWriter& transfer) {
    ToggleableComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

void ProjectorComponent::transferRemap(ReferenceRemapper& transfer) {
    ToggleableComponent::transferRemap(transfer);
    RemapKind kind{transfer};
    // The material is the one object reference among the fields. Another reference field would
    // have to be added here as well as in transferFields.
    kind.field("material", material_);
}

}  // namespace engine
