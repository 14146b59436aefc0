// TransformComponent's stored form in the streamed and remap kinds: after the
// component's owner, the rotation (four words), position and scale (three
// floats each), then, unless kArchiveMemoryCopy, the children (a count and one
// reference each) and the parent reference. Reads fill the stored fields only;
// finishSetup applies them.

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/TypedReference.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

constexpr uint32_t kChildrenMetaFlags = 0x41;
constexpr uint32_t kParentMetaFlags = 0x01;
constexpr const char* kRotationField = "rotation";
constexpr const char* kPositionField = "position";
constexpr const char* kScaleField = "scale";
constexpr const char* kChildrenField = "children";
constexpr const char* kParentField = "parent";

TransformComponent* resolveTransform(InstanceId id, bool loadDirectly) {
    return resolveReferenceAs<TransformComponent>(id, loadDirectly, "transform");
}

// One body serves both byte orders. The reads carry no field names, so their sequence must stay
// that of transferWrite: moving one shifts the meaning of everything after it.
template <bool Swapped>
void readTransformFields(ArchiveReader& transfer, TransformComponent& transform) {
    readField<Swapped>(transfer, transform.storedRotation);
    readField<Swapped>(transfer, transform.storedPosition);
    readField<Swapped>(transfer, transform.storedScale);
    // transferWrite stops at the same point for a memory copy, so nothing more may be read; the
    // present links stay and their epoch is not advanced.
    if (transfer.flags & kArchiveMemoryCopy) return;
    const bool loadDirectly = (transfer.flags & kArchiveReaderMode) != 0;
    // Asking for the list advances the stored-links epoch, so the repair's earlier findings about
    // loops and listed children stop counting before the entries change.
    DynamicArray<TransformComponent*>& children = transform.childrenForTransfer();
    const uint32_t count = readStoredCount<Swapped>(transfer);
    // A refused count leaves an empty list instead of sizing the array by it.
    if (!acceptStoredCount(transfer, count, kStreamedReferenceSize, "children list")) {
        children.clear();
    } else {
        children.resizeZeroed(static_cast<int32_t>(count), transfer.memoryLabel);
        for (TransformComponent*& child : children) {
            ObjectReference reference;
            readField<Swapped>(transfer, reference);
            child = resolveTransform(reference.instanceId, loadDirectly);
        }
    }
    ObjectReference parent;
    readField<Swapped>(transfer, parent);
    // Sets the pointer alone and does not enter this transform in the parent's list, so the two
    // sides may disagree until preparePass.
    transform.setParentForTransfer(resolveTransform(parent.instanceId, loadDirectly));
}

}  // namespace

void TransformComponent::transferSafeRead(ConvertingReader& transfer) {
    EntityComponent::transferSafeRead(transfer);
    // children_ and parent_ are written directly below, not through childrenForTransfer and
    // setParentForTransfer, so the change has to be noted here.
    noteStoredLinksChanged();
    convertField(transfer, kRotationField, storedRotation);
    convertField(transfer, kPositionField, storedPosition);
    convertField(transfer, kScaleField, storedScale);
    if (transfer.flags & kArchiveMemoryCopy) return;
    const bool loadDirectly = (transfer.flags & kArchiveReaderMode) != 0;
    // The conversion works on references, not pointers, so the list starts as the ids of the
    // present children.
    DynamicArray<ObjectReference> children(kMemSerialization);
    for (const TransformComponent* child : children_) children.push_back(ObjectReference{readInstanceId(child)});
    convertField(transfer, kChildrenField, children);
    children_.resizeZeroed(children.size(), transfer.memoryLabel);
    for (int32_t i = 0; i < children.size(); ++i) children_[i] = resolveTransform(children[i].instanceId, loadDirectly);
    ObjectReference parent{readInstanceId(parent_)};
    convertField(transfer, kParentField, parent);
    parent_ = resolveTransform(parent.instanceId, loadDirectly);
}

void TransformComponent::transferSchema(SchemaTreeBuilder& transfer) {
    EntityComponent::transferSchema(transfer);
    schemaField(transfer, kRotationField, storedRotation, 0);
    schemaField(transfer, kPositionField, storedPosition, 0);
    schemaField(transfer, kScaleField, storedScale, 0);
    if (transfer.flags & kArchiveMemoryCopy) return;
    // An empty list and a default reference describe the links, so the schema does not depend on
    // the children this transform happens to have.
    const DynamicArray<ObjectReference> children(kMemSerialization);
    schemaField(transfer, kChildrenField, children, kChildrenMetaFlags);
    schemaField(transfer, kParentField, ObjectReference{}, kParentMetaFlags);
}

void TransformComponent::transferReadSwapped(ArchiveReader& transfer) {
    EntityComponent::transferReadSwapped(transfer);
    readTransformFields<true>(transfer, *this);
}

void TransformComponent::transferRead(ArchiveReader& transfer) {
    EntityComponent::transferRead(transfer);
    readTransformFields<false>(transfer, *this);
}

void TransformComponent::transferWrite(ArchiveWriter& transfer) {
    EntityComponent::transferWrite(transfer);
    // The live placement is in the hierarchy's node and the stored fields can lag behind it, so
    // they are refreshed before the first one is written.
    syncStoredTrs();
    transfer.writeValue(storedRotation);
    writeField(transfer, storedPosition);
    writeField(transfer, storedScale);
    if (transfer.flags & kArchiveMemoryCopy) return;
    // The count tells the reader how many references precede the parent: with two children the
    // stream holds 2, two references, then the parent's.
    transfer.writeValue(static_cast<uint32_t>(children_.size()));
    for (const TransformComponent* child : children_) {
        writeField(transfer, ObjectReference{ReflectedObject::readInstanceId(child)});
    }
    writeField(transfer, ObjectReference{ReflectedObject::readInstanceId(parent_)});
}

void TransformComponent::transferRemap(ReferenceRemapper& transfer) {
    EntityComponent::transferRemap(transfer);
    // A pass without writeBack leaves the pointers as they are, so the repair's findings stay
    // valid and the epoch is not advanced.
    if (transfer.writeBack) noteStoredLinksChanged();
    if (transfer.flags & kArchiveMemoryCopy) return;
    // The pushed flags cover the children, which pass 0 themselves; they must be popped before the
    // parent, which brings its own.
    transfer.pushFlags(kChildrenMetaFlags);
    for (TransformComponent*& child : children_) {
        InstanceId id = ReflectedObject::readInstanceId(child);
        transfer.remap(&id, 0);
        if (transfer.writeBack) child = resolveTransform(id, false);
    }
    transfer.popFlags();
    InstanceId id = ReflectedObject::readInstanceId(parent_);
    transfer.remap(&id, kParentMetaFlags);
    if (transfer.writeBack) parent_ = resolveTransform(id, false);
}

}  // namespace engine
