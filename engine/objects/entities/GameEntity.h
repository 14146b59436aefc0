#pragma once
// The unit of a scene: a named, layered, taggable container of components.
// Every entity in a scene has one transform component, through which entities
// form a hierarchy; an entity is active in the hierarchy when its own flag is
// set, it is not a persistent asset and its parent entity is active. Messages
// sent to an entity reach the components whose class handles them.
//
// Main thread only. Refusals (activation during destruction, re-entrant
// propagation, layers above 31) are reported with the entity as the report's
// object; the entity stays as it was.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/text/InternedString.h"
#include "objects/entities/ContentObject.h"
#include "objects/entities/MessageDescriptor.h"

namespace engine {

class EntityComponent;
class GameEntity;
class LoadIntegrationQueue;
class TransformComponent;

// The entry of one component: its class index, so type queries need not touch it.
struct ComponentEntry {
    int32_t classIndex;
    EntityComponent* component;
};

// A link in one of the two lists of active entities; heads have no owner.
struct ActiveEntityLink {
    ActiveEntityLink* next;
    ActiveEntityLink* previous;
    GameEntity* owner;

    bool isLinked() const { return next != nullptr; }
};

// Two circular lists: active entities with a tag, active entities without one.
struct ActiveEntityLists {
    ActiveEntityLink tagged;
    ActiveEntityLink untagged;
};

// Values of activationState.
constexpr uint32_t kActivationCheckingActive = 0x1;
constexpr uint32_t kActivationActivatingComponents = 0x2;
constexpr uint32_t kActivationCheckingInactive = 0x4;
constexpr uint32_t kActivationDeactivatingComponents = 0x8;
constexpr uint32_t kActivationPropagatingMask = 0xf;
constexpr uint32_t kActivationDestructionBegun = 0x10;

constexpr uint8_t kActiveCacheUnknown = 255;
constexpr int32_t kLayerCount = 32;

using EntityHook = void (*)(GameEntity* entity);

class GameEntity : public ContentObject {
public:
    GameEntity(MemoryLabel label, int32_t mode);
    // Releases the name and the component array; the components stay.
    ~GameEntity() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    void resetToDefaults() override;
    // Mode 3 forgets the cached activity; then interest bits, active lists, the changed hook.
    void finishSetup(int32_t mode) override;
    const char* getName() const override;
    // Assigns the name with the entity's label, then calls the changed hook.
    void setName(const char* text) override;
    // Keeps the 7 bits and hands them to every component.
    void setAuxFlags(uint32_t value) override;

    // Components, in array order.
    int32_t componentCount() const { return components_.size(); }
    const ComponentEntry& componentEntryAt(int32_t index) const { return components_[index]; }
    EntityComponent* componentAt(int32_t index) const { return components_[index].component; }
    // The first component of the type or a derived class; null when none.
    EntityComponent* queryComponent(const ClassDescriptor& type) const;
    EntityComponent* findComponentExactClass(const ClassDescriptor& type) const;
    TransformComponent* getTransform() const;
    int32_t countComponentsOfClassId(ClassId classId) const;
    // -1 when the entity does not list the component.
    int32_t indexOfComponent(const EntityComponent* component) const;

    // Appends, sets the component's entity and aux flags, refreshes the interest
    // bits and finishes the component's set-up (8 when active, else 0).
    void addComponent(EntityComponent* component);
    // Appends and sets the entity only (entities assembled in code before their set-up).
    void addComponentRaw(EntityComponent* component);
    // The component leaves (entity null, not destroyed); the others get ComponentRemovedMessage.
    void removeComponentAt(int32_t index);

    int32_t getLayer() const { return layer_; }
    // A layer above 31 is reported and changes nothing; otherwise LayerTagChangedMessage.
    void setLayer(int32_t layer);
    uint16_t getTag() const { return tag_; }
    void setTag(uint16_t tag);
    void copySettingsTo(GameEntity& destination) const;
    // Destruction begins: no activation any more; every component is told.
    void beginDestruction();

    bool isActive() const { return active_ != 0; }
    bool isActiveWithParents();
    void setActive(bool value);
    void activate();
    void deactivate(int32_t mode);
    // Sets the own flag on the entity and every descendant, then one propagation.
    void setActiveRecursive(bool value);
    // After a change of parent; nothing when the entity was never activated.
    void refreshActivation();

    uint32_t getActivationState() const { return activationState_; }
    uint8_t getActiveCache() const { return activeCache_; }
    uint32_t getInterestBits() const { return interestBits_; }
    void refreshInterestBits();
    const ActiveEntityLink& activeLink() const { return activeListNode_; }

    // Stored fields of the entity's own transfer (serialize/ gives the archives).
    DynamicArray<ComponentEntry>& componentEntries() { return components_; }

    // The stored form (serialize/GameEntityTransfer.cpp): the component list
    // (left out under kArchiveMemoryCopy), layer, name, tag, active.
    // Schemas and converting reads carry version 5; stored version 4 and older
    // held the list as pairs {unused int, reference}.
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

    // Post-load repair (EntityRepair.cpp): duplicate, missing and foreign
    // components leave the list, and the entity ends with one transform at
    // index 0; each repair is reported with the entity as the object.
    void preparePass() override;
    void checkConsistency() { preparePass(); }
    // Keeps one transform (merging the others into it) at index 0, creating
    // one when there is none. A persistent entity with more than one is left
    // as it is unless allowPersistent. True when exactly one was found.
    bool ensureSingleTransform(bool preferLater, bool allowPersistent);
    void setActiveFlag(bool value) { active_ = value ? 1 : 0; }

private:
    friend void propagateActivation(GameEntity& entity, int32_t mode, LoadIntegrationQueue& queue);

    void relinkActiveList();
    void appendEntry(EntityComponent* component);
    void runPropagation(int32_t mode);

    DynamicArray<ComponentEntry> components_;
    int32_t layer_ = 0;
    uint16_t tag_ = 0;
    uint8_t active_ = 0;
    uint8_t activeCache_ = kActiveCacheUnknown;
    uint32_t activationState_ = 0;
    uint32_t interestBits_ = 0;
    InternedString name_;
    ActiveEntityLink activeListNode_;
};

// Moves the subtree of the entity to the activity its flags now give: children
// first, then the entity's own components (queued for set-up when they become
// active, deactivated when they stop). Re-entry into a propagating entity is
// reported and skips it.
void propagateActivation(GameEntity& entity, int32_t mode, LoadIntegrationQueue& queue);

// Created by GameEntity's start-up class hook, freed by its shutdown hook; null outside.
ActiveEntityLists* getActiveEntityLists();

// Optional hooks for code outside the engine core; null by default.
void setEntityChangedHook(EntityHook hook);
void setEntityWillBeDestroyedHook(EntityHook hook);
EntityHook getEntityWillBeDestroyedHook();

// Message dispatch (needs the bits of buildMessageHandlerBits).
void sendMessageToComponents(GameEntity& entity, const MessageDescriptor& message, MessageArgument& argument);
void dispatchMessageToComponent(EntityComponent& component, const MessageDescriptor& message,
                                MessageArgument& argument);
bool entityHandlesMessage(const GameEntity& entity, const MessageDescriptor& message);

void registerGameEntityClass();

}  // namespace engine
