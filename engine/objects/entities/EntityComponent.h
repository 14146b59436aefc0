#pragma once
// The base of every component: a content object that belongs to at most one
// entity. The entity owns the link (GameEntity::addComponent and
// removeComponentAt set and clear it); the component never destroys its entity.
//
// Main thread only.

#include "objects/entities/ContentObject.h"
#include "objects/entities/MessageDescriptor.h"

namespace engine {

class GameEntity;

class EntityComponent : public ContentObject {
public:
    EntityComponent(MemoryLabel label, int32_t mode) : ContentObject(label, mode) {}

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // The entity's name; the class name without entity.
    const char* getName() const override;
    // Forwards to the entity; ignored without one.
    void setName(const char* text) override;

    // The system bits this component wants for its entity (the entity ORs them). None by default.
    virtual uint32_t interestMask() const;
    // Told the entity's combined mask when it changes.
    virtual void setInterestMask(uint32_t mask);
    // The component is about to be destroyed (with its entity or alone).
    virtual void aboutToBeDestroyed();
    // Its entity stops being active in the hierarchy.
    virtual void deactivate(int32_t mode);
    // What engine modules ask any component; the bodies answer as a component
    // that handles none of it. The bits of the engine-message groups the
    // component handles (0: none).
    virtual int32_t messageCategoryMask() const;
    // The component's value with the listener module (0: none).
    virtual int32_t queryListenerValue();
    // Runs the component's fixed-name method, when it has one.
    virtual void callFixedNameMethod();

    GameEntity* getEntity() const { return entity_; }
    // Only the entity's own operations and the post-load repair set the link.
    void setEntity(GameEntity* entity) { entity_ = entity; }

    // When the entity does not list this component: reports (the entity as the
    // report's object) and adds it with GameEntity::addComponent. For post-load passes.
    void ensureListedByEntity();
    // Dispatches to the owning entity's components; nothing without entity.
    void sendMessageToEntity(const MessageDescriptor& message, MessageArgument& argument);

    // The owner reference (EntityComponentTransfer.cpp); left out under kArchiveMemoryCopy.
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

private:
    GameEntity* entity_ = nullptr;
};

void registerEntityComponentClass();

}  // namespace engine
