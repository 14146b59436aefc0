// EntityComponent's owner reference in the streamed and remap kinds. Every
// component's transfer starts with it; an in-memory copy (kArchiveMemoryCopy)
// leaves it out.

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

// Shared by transferSchema and transferRemap, so both describe the owner reference with the same
// flags.
constexpr uint32_t kOwnerMetaFlags = 0x41;
constexpr const char* kOwnerField = "entity";

// A stored owner that names an object of another class is reported and read as none.
GameEntity* resolveOwner(InstanceId id, bool loadDirectly) {
    ReflectedObject* object = resolveInstanceId(id, loadDirectly);
    if (object == nullptr) return nullptr;
    // Classes derived from GameEntity pass too; the test is what makes the cast valid.
    if (object->isDerivedFrom(*GameEntity::staticDescriptor())) return static_cast<GameEntity*>(object);
    StdString text = formatString("A component's owner reference names an object of class '%s', not an entity",
                                  object->getClassName());
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, id);
    return nullptr;
}

// One body for both byte orders: transferReadSwapped uses it with true, transferRead with false.
template <bool Swapped>
void readOwner(ArchiveReader& transfer, EntityComponent& component) {
    // The writer and the schema leave the owner out under the same flag. Reading it here would
    // consume bytes that belong to the next field.
    if (transfer.flags & kArchiveMemoryCopy) return;
    ObjectReference owner;
    readField<Swapped>(transfer, owner);
    component.setEntity(resolveOwner(owner.instanceId, (transfer.flags & kArchiveReaderMode) != 0));
}

}  // namespace

void EntityComponent::transferSafeRead(ConvertingReader& transfer) {
    ContentObject::transferSafeRead(transfer);
    if (transfer.flags & kArchiveMemoryCopy) return;
    // Starts from the id of the current owner, so a conversion that leaves the value untouched
    // resolves to the same entity again.
    ObjectReference owner{ReflectedObject::readInstanceId(entity_)};
    convertField(transfer, kOwnerField, owner);
    setEntity(resolveOwner(owner.instanceId, (transfer.flags & kArchiveReaderMode) != 0));
}

void EntityComponent::transferSchema(SchemaTreeBuilder& transfer) {
    // The base part comes first here and in each of the other transfers. Schema, writer and
    // readers must agree on this order, since the plain readers find fields by position.
    ContentObject::transferSchema(transfer);
    if (transfer.flags & kArchiveMemoryCopy) return;
    schemaField(transfer, kOwnerField, ObjectReference{}, kOwnerMetaFlags);
}

void EntityComponent::transferReadSwapped(ArchiveReader& transfer) {
    ContentObject::transferReadSwapped(transfer);
    readOwner<true>(transfer, *this);
}

void EntityComponent::transferRead(ArchiveReader& transfer) {
    ContentObject::transferRead(transfer);
    readOwner<false>(transfer, *this);
}

void EntityComponent::transferWrite(ArchiveWriter& transfer) {
    ContentObject::transferWrite(transfer);
    if (transfer.flags & kArchiveMemoryCopy) return;
    // The reference is stored as an instance id, never as a pointer; reading resolves it again.
    writeField(transfer, ObjectReference{ReflectedObject::readInstanceId(entity_)});
}

void EntityComponent::transferRemap(ReferenceRemapper& transfer) {
    ContentObject::transferRemap(transfer);
    if (transfer.flags & kArchiveMemoryCopy) return;
    InstanceId id = ReflectedObject::readInstanceId(entity_);
    // The remapper works on a local copy of the id. The link changes only when writeBack is set;
    // otherwise the pass merely shows the reference to the remapper.
    transfer.remap(&id, kOwnerMetaFlags);
    if (transfer.writeBack) entity_ = resolveOwner(id, false);
}

}  // namespace engine
