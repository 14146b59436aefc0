#include "objects/entities/GameEntity.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/entities/TransformLinks.h"
#include "objects/model/ClassIds.h"
#include "objects/model/LoadIntegrationQueue.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

ClassDescriptor gGameEntityDescriptor;
ActiveEntityLists* gActiveEntityLists;
EntityHook gEntityChangedHook;
EntityHook gEntityWillBeDestroyedHook;

void unlinkActive(ActiveEntityLink& link) {
    if (!link.isLinked()) return;
    link.previous->next = link.next;
    link.next->previous = link.previous;
    link.next = nullptr;
    link.previous = nullptr;
}

void pushFront(ActiveEntityLink& head, ActiveEntityLink& link) {
    link.next = head.next;
    link.previous = &head;
    head.next->previous = &link;
    head.next = &link;
}

void createActiveEntityLists() {
    if (gActiveEntityLists != nullptr) return;
    void* block = memAllocateSimple(sizeof(ActiveEntityLists), kMemObjectCreation, 16, ENGINE_MEM_SITE);
    if (block == nullptr) return;
    gActiveEntityLists = new (block) ActiveEntityLists();
    gActiveEntityLists->tagged = ActiveEntityLink{&gActiveEntityLists->tagged, &gActiveEntityLists->tagged, nullptr};
    gActiveEntityLists->untagged =
        ActiveEntityLink{&gActiveEntityLists->untagged, &gActiveEntityLists->untagged, nullptr};
}

// Every object is destroyed before the shutdown hooks run; entities still
// linked are unlinked so that none points into freed heads.
void destroyActiveEntityLists() {
    if (gActiveEntityLists == nullptr) return;
    for (ActiveEntityLink* head : {&gActiveEntityLists->tagged, &gActiveEntityLists->untagged}) {
        while (head->next != head) unlinkActive(*head->next);
    }
    memFree(gActiveEntityLists, kMemObjectCreation);
    gActiveEntityLists = nullptr;
}

void reportEntityError(const GameEntity& entity, const char* text) {
    reportError(text, 0, __FILE__, __LINE__, kReportError, entity.getInstanceId());
}

}  // namespace

GameEntity::GameEntity(MemoryLabel label, int32_t mode)
    : ContentObject(label, mode), components_(label), activeListNode_{nullptr, nullptr, this} {
    name_.resetToEmpty();
}

GameEntity::~GameEntity() {
    // An entity destroyed without deactivation must not stay in an active list.
    unlinkActive(activeListNode_);
    name_.release();
}

ClassDescriptor* GameEntity::staticDescriptor() { return &gGameEntityDescriptor; }
const ClassDescriptor* GameEntity::classDescriptor() const { return &gGameEntityDescriptor; }

void GameEntity::resetToDefaults() {
    layer_ = 0;
    tag_ = 0;
}

void GameEntity::finishSetup(int32_t mode) {
    if (mode == kSetupAfterLoad) activeCache_ = kActiveCacheUnknown;
    refreshInterestBits();
    relinkActiveList();
    if (gEntityChangedHook != nullptr) gEntityChangedHook(this);
}

const char* GameEntity::getName() const { return name_.text() != nullptr ? name_.text() : ""; }

void GameEntity::setName(const char* text) {
    name_.assignText(text != nullptr ? text : "", getMemoryLabel());
    if (gEntityChangedHook != nullptr) gEntityChangedHook(this);
}

void GameEntity::setAuxFlags(uint32_t value) {
    setAuxFlagsField(value);
    for (int32_t i = 0; i < components_.size(); ++i) {
        if (EntityComponent* component = components_[i].component) component->setAuxFlags(value);
    }
}

EntityComponent* GameEntity::queryComponent(const ClassDescriptor& type) const {
    for (const ComponentEntry& entry : components_) {
        if (static_cast<uint32_t>(entry.classIndex) - static_cast<uint32_t>(type.classIndex) <
            static_cast<uint32_t>(type.descendantCount)) {
            return entry.component;
        }
    }
    return nullptr;
}

EntityComponent* GameEntity::findComponentExactClass(const ClassDescriptor& type) const {
    for (const ComponentEntry& entry : components_) {
        if (entry.classIndex == type.classIndex) return entry.component;
    }
    return nullptr;
}

TransformComponent* GameEntity::getTransform() const {
    EntityComponent* component = queryComponent(*transformComponentClass());
    return component != nullptr ? asTransformComponent(component) : nullptr;
}

int32_t GameEntity::countComponentsOfClassId(ClassId classId) const {
    const ClassDescriptor* type = findClassById(classId);
    if (type == nullptr) return 0;
    int32_t count = 0;
    for (const ComponentEntry& entry : components_) {
        count += static_cast<uint32_t>(entry.classIndex) - static_cast<uint32_t>(type->classIndex) <
                 static_cast<uint32_t>(type->descendantCount);
    }
    return count;
}

int32_t GameEntity::indexOfComponent(const EntityComponent* component) const {
    for (int32_t i = 0; i < components_.size(); ++i) {
        if (components_[i].component == component) return i;
    }
    return -1;
}

void GameEntity::appendEntry(EntityComponent* component) {
    components_.push_back(ComponentEntry{component->classDescriptor()->classIndex, component});
    component->setEntity(this);
}

void GameEntity::addComponent(EntityComponent* component) {
    if (component == nullptr) return;
    appendEntry(component);
    component->setAuxFlags(getAuxFlags());
    refreshInterestBits();
    component->finishSetup(isActiveWithParents() ? kSetupActivated : kSetupAfterCreation);
}

void GameEntity::addComponentRaw(EntityComponent* component) {
    if (component == nullptr) return;
    appendEntry(component);
}

void GameEntity::removeComponentAt(int32_t index) {
    if (index < 0 || index >= components_.size()) {
        StdString text = formatString("Entity '%s' has no component at index %d (it has %d)", getName(), index,
                                      components_.size());
        reportEntityError(*this, text.c_str());
        return;
    }
    EntityComponent* removed = components_[index].component;
    components_.erase(components_.begin() + index);
    if (removed != nullptr) removed->setEntity(nullptr);
    MessageArgument argument = MessageArgument::ofObject(EntityComponent::staticDescriptor(), removed);
    sendMessageToComponents(*this, messages::ComponentRemovedMessage, argument);
    refreshInterestBits();
}

void GameEntity::setLayer(int32_t layer) {
    if (static_cast<uint32_t>(layer) >= static_cast<uint32_t>(kLayerCount)) {
        StdString text = formatString("Layer %d of entity '%s' is outside 0 to 31; the layer stays %d", layer,
                                      getName(), layer_);
        reportEntityError(*this, text.c_str());
        return;
    }
    layer_ = layer;
    MessageArgument argument = MessageArgument::none();
    sendMessageToComponents(*this, messages::LayerTagChangedMessage, argument);
}

void GameEntity::setTag(uint16_t tag) {
    tag_ = tag;
    relinkActiveList();
    MessageArgument argument = MessageArgument::none();
    sendMessageToComponents(*this, messages::LayerTagChangedMessage, argument);
}

void GameEntity::copySettingsTo(GameEntity& destination) const {
    destination.layer_ = layer_;
    destination.tag_ = tag_;
    destination.active_ = active_;
    destination.name_.assignText(getName(), destination.getMemoryLabel());
    destination.activeCache_ = kActiveCacheUnknown;
}

void GameEntity::beginDestruction() {
    activationState_ = kActivationDestructionBegun;
    for (int32_t i = 0; i < components_.size(); ++i) {
        if (EntityComponent* component = components_[i].component) component->aboutToBeDestroyed();
    }
}

bool GameEntity::isActiveWithParents() {
    if (activeCache_ != kActiveCacheUnknown) return activeCache_ != 0;
    const bool own = active_ != 0 && !isPersistent();
    activeCache_ = own ? 1 : 0;
    const TransformComponent* transform = getTransform();
    if (transform == nullptr) return own;
    const TransformComponent* parent = parentTransformOf(*transform);
    if (parent == nullptr) return own;
    GameEntity* parentEntity = entityOfTransform(*parent);
    if (parentEntity == nullptr) return own;
    activeCache_ = own && parentEntity->isActiveWithParents() ? 1 : 0;
    return activeCache_ != 0;
}

void propagateActivation(GameEntity& entity, int32_t mode, LoadIntegrationQueue& queue) {
    if ((entity.activationState_ & kActivationPropagatingMask) != 0) {
        StdString text = formatString(
            "Entity '%s' is asked to change its activity while it is changing it already; the request is ignored",
            entity.getName());
        reportEntityError(entity, text.c_str());
        return;
    }
    const uint8_t old = entity.activeCache_;
    bool now;
    bool changed;
    if (old == kActiveCacheUnknown) {
        now = entity.isActiveWithParents();
        changed = true;
    } else {
        entity.activeCache_ = kActiveCacheUnknown;
        now = entity.isActiveWithParents();
        changed = (old != 0) != now;
    }
    entity.activationState_ = now ? kActivationCheckingActive : kActivationCheckingInactive;

    if (TransformComponent* transform = entity.getTransform()) {
        for (int32_t i = 0; i < childTransformCount(*transform); ++i) {
            TransformComponent* child = childTransformAt(*transform, i);
            GameEntity* childEntity = child != nullptr ? entityOfTransform(*child) : nullptr;
            if (childEntity != nullptr) propagateActivation(*childEntity, mode, queue);
        }
    }

    if (changed) {
        entity.activationState_ = now ? kActivationActivatingComponents : kActivationDeactivatingComponents;
        for (int32_t i = 0; i < entity.components_.size(); ++i) {
            EntityComponent* component = entity.components_[i].component;
            if (component == nullptr) continue;
            if (now) {
                component->setEntity(&entity);
                queue.add(component);
            } else {
                component->deactivate(mode);
            }
        }
        if (now) {
            entity.relinkActiveList();
        } else {
            unlinkActive(entity.activeListNode_);
        }
    }
    entity.activationState_ = 0;
}

void GameEntity::runPropagation(int32_t mode) {
    LoadIntegrationQueue queue;
    queue.initBuckets(kMemScratch);
    propagateActivation(*this, mode, queue);
    queue.process(kSetupActivated, false);
    queue.freeBuckets();
}

void GameEntity::setActive(bool value) {
    if (value) {
        activate();
    } else {
        deactivate(0);
    }
}

void GameEntity::activate() {
    if (isActiveWithParents()) return;
    if ((activationState_ & kActivationDestructionBegun) != 0) {
        StdString text = formatString("Entity '%s' cannot be activated: its destruction has begun", getName());
        reportEntityError(*this, text.c_str());
        return;
    }
    active_ = 1;
    runPropagation(0);
}

void GameEntity::deactivate(int32_t mode) {
    if (isActiveWithParents()) {
        active_ = 0;
        runPropagation(mode);
        return;
    }
    active_ = 0;
}

namespace {

void setActiveFlagInSubtree(GameEntity& entity, bool value) {
    entity.setActiveFlag(value);
    TransformComponent* transform = entity.getTransform();
    if (transform == nullptr) return;
    for (int32_t i = 0; i < childTransformCount(*transform); ++i) {
        TransformComponent* child = childTransformAt(*transform, i);
        GameEntity* childEntity = child != nullptr ? entityOfTransform(*child) : nullptr;
        if (childEntity != nullptr) setActiveFlagInSubtree(*childEntity, value);
    }
}

}  // namespace

void GameEntity::setActiveRecursive(bool value) {
    setActiveFlagInSubtree(*this, value);
    runPropagation(0);
}

void GameEntity::refreshActivation() {
    if (activeCache_ == kActiveCacheUnknown) return;
    runPropagation(0);
}

void GameEntity::relinkActiveList() {
    unlinkActive(activeListNode_);
    if (gActiveEntityLists == nullptr || !isActiveWithParents()) return;
    pushFront(tag_ != 0 ? gActiveEntityLists->tagged : gActiveEntityLists->untagged, activeListNode_);
}

void GameEntity::refreshInterestBits() {
    const uint32_t previous = interestBits_;
    interestBits_ = 0;
    if ((activationState_ & kActivationDestructionBegun) != 0) return;
    for (int32_t i = 0; i < components_.size(); ++i) {
        if (EntityComponent* component = components_[i].component) interestBits_ |= component->interestMask();
    }
    if (interestBits_ == previous) return;
    for (int32_t i = 0; i < components_.size(); ++i) {
        if (EntityComponent* component = components_[i].component) component->setInterestMask(interestBits_);
    }
}

ActiveEntityLists* getActiveEntityLists() { return gActiveEntityLists; }
void setEntityChangedHook(EntityHook hook) { gEntityChangedHook = hook; }
void setEntityWillBeDestroyedHook(EntityHook hook) { gEntityWillBeDestroyedHook = hook; }
EntityHook getEntityWillBeDestroyedHook() { return gEntityWillBeDestroyedHook; }

void sendMessageToComponents(GameEntity& entity, const MessageDescriptor& message, MessageArgument& argument) {
    const MessageDispatchTable& table = getMessageDispatchTable();
    const int32_t m = message.id;
    // The count is read at every step: a handler may add or remove components.
    for (int32_t i = 0; i < entity.componentCount(); ++i) {
        const ComponentEntry& entry = entity.componentEntryAt(i);
        if (!table.classHandles(m, static_cast<uint32_t>(entry.classIndex)) || entry.component == nullptr) continue;
        if (MessageHandler handler = table.handlerFor(m, static_cast<uint32_t>(entry.classIndex))) {
            handler(entry.component, m, argument);
        }
    }
}

void dispatchMessageToComponent(EntityComponent& component, const MessageDescriptor& message,
                                MessageArgument& argument) {
    const MessageDispatchTable& table = getMessageDispatchTable();
    const uint32_t c = static_cast<uint32_t>(component.classDescriptor()->classIndex);
    if (!table.classHandles(message.id, c)) return;
    if (MessageHandler handler = table.handlerFor(message.id, c)) handler(&component, message.id, argument);
}

bool entityHandlesMessage(const GameEntity& entity, const MessageDescriptor& message) {
    const MessageDispatchTable& table = getMessageDispatchTable();
    const int32_t m = message.id;
    for (int32_t i = 0; i < entity.componentCount(); ++i) {
        const ComponentEntry& entry = entity.componentEntryAt(i);
        const uint32_t c = static_cast<uint32_t>(entry.classIndex);
        if (!table.classHandles(m, c)) continue;
        const ClassMessageHandlers& record = *table.handlersOfClass(c);
        if (record.handlerFor(m) != nullptr) return true;
        if (record.catchAllHandler == nullptr || (message.flags & kMessageToCatchAll) == 0 ||
            entry.component == nullptr) {
            continue;
        }
        const MessageArgument zero = MessageArgument::none();
        if (record.catchAllFilter == nullptr || record.catchAllFilter(entry.component, m, zero)) return true;
    }
    return false;
}

void registerGameEntityClass() {
    ClassRegistration record =
        makeClassRegistration(&gGameEntityDescriptor, ContentObject::staticDescriptor(),
                              &createObjectFactory<GameEntity>, kClassNameGameEntity, kClassIdGameEntity,
                              sizeof(GameEntity), false);
    record.startupHook = &createActiveEntityLists;
    record.shutdownHook = &destroyActiveEntityLists;
    registerClassRecord(record);
}

}  // namespace engine
