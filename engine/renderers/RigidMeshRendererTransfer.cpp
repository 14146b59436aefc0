// The stored forms of the mesh slot (its mesh reference after the component's
// fields) and of the rigid renderer (the renderer base's fields, then the
// extra-streams mesh reference; the mesh reference is the slot's to store).

#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "renderers/RigidMeshRenderer.h"

namespace engine {

namespace {

// Only convertField and schemaField receive these names; the plain read, the swapped read and the
// write pass none, so in those streams a field is known by its position alone.
constexpr const char* kMeshField = "mesh";
constexpr const char* kExtraStreamsField = "extraStreamsMesh";

}  // namespace

void RigidMeshRenderer::transferSafeRead(ConvertingReader& transfer) {
    RendererBase::transferSafeRead(transfer);
    convertField(transfer, kExtraStreamsField, extraStreamsMeshReference_);
}

// The same sequence as transferRead with readField<true> in place of readField<false>: a field
// added to one has to take the same place in the other and in transferWrite, or whatever follows
// it is read from the wrong bytes.
void RigidMeshRenderer::transferReadSwapped(ArchiveReader& transfer) {
    RendererBase::transferReadSwapped(transfer);
    readField<true>(transfer, extraStreamsMeshReference_);
}

void RigidMeshRenderer::transferSchema(SchemaTreeBuilder& transfer) {
    RendererBase::transferSchema(transfer);
    // The trailing 1 is the value transferRemap passes for this same reference, while the mesh
    // slot passes 0 in both of its calls; change such a pair together.
    schemaField(transfer, kExtraStreamsField, extraStreamsMeshReference_, 1);
}

void RigidMeshRenderer::transferRemap(ReferenceRemapper& transfer) {
    RendererBase::transferRemap(transfer);
    remapField(transfer, extraStreamsMeshReference_, 1);
}

void RigidMeshRenderer::transferRead(ArchiveReader& transfer) {
    RendererBase::transferRead(transfer);
    readField<false>(transfer, extraStreamsMeshReference_);
}

// Base fields go out first because both archive reading forms consume them first.
void RigidMeshRenderer::transferWrite(ArchiveWriter& transfer) {
    RendererBase::transferWrite(transfer);
    writeField(transfer, extraStreamsMeshReference_);
}

void MeshSlotComponent::transferSafeRead(ConvertingReader& transfer) {
    EntityComponent::transferSafeRead(transfer);
    convertField(transfer, kMeshField, meshReference_);
}

void MeshSlotComponent::transferReadSwapped(ArchiveReader& transfer) {
    EntityComponent::transferReadSwapped(transfer);
    readField<true>(transfer, meshReference_);
}

void MeshSlotComponent::transferSchema(SchemaTreeBuilder& transfer) {
    EntityComponent::transferSchema(transfer);
    schemaField(transfer, kMeshField, meshReference_, 0);
}

void MeshSlotComponent::transferRemap(ReferenceRemapper& transfer) {
    EntityComponent::transferRemap(transfer);
    remapField(transfer, meshReference_, 0);
}

// Calling the base first is what leaves the stream standing at the mesh reference.
void MeshSlotComponent::transferRead(ArchiveReader& transfer) {
    EntityComponent::transferRead(transfer);
    readField<false>(transfer, meshReference_);
}

void MeshSlotComponent::transferWrite(ArchiveWriter& transfer) {
    EntityComponent::transferWrite(transfer);
    writeField(transfer, meshReference_);
}

}  // namespace engine
