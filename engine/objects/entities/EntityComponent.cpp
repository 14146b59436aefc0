/*
 * Gives components their identity and their link to an entity: name, messages and listing go
 * through the owner when there is one, and fall back to the class name or to nothing when there is
 * none. The virtual methods have neutral bodies, so a derived class overrides just what it takes
 * part in.
 */
#include "objects/entities/EntityComponent.h"

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"

namespace engine {

namespace {

ClassDescriptor gEntityComponentDescriptor;

}  // namespace

ClassDescriptor* EntityComponent::staticDescriptor() { return &gEntityComponentDescriptor; }
const ClassDescriptor* EntityComponent::classDescriptor() const { return &gEntityComponentDescriptor; }

const char* EntityComponent::getName() const { return entity_ != nullptr ? entity_->getName() : getClassName(); }

void EntityComponent::setName(const char* text) {
    if (entity_ != nullptr) entity_->setName(text);
}

// Zero adds no bits when the entity combines the masks of its components.
uint32_t EntityComponent::interestMask() const { return 0; }
void EntityComponent::setInterestMask(uint32_t) {}
void EntityComponent::aboutToBeDestroyed() {}
void EntityComponent::deactivate(int32_t) {}
int32_t EntityComponent::messageCategoryMask() const { return 0; }
int32_t EntityComponent::queryListenerValue() { return 0; }
void EntityComponent::callFixedNameMethod() {}

void EntityComponent::ensureListedByEntity() {
    // Covers the one-sided case where the component points to an entity whose list lacks it. Once
    // listed, a further call does nothing.
    if (entity_ == nullptr || entity_->indexOfComponent(this) >= 0) return;
    StdString text = formatString("A component of class '%s' names entity '%s', which does not list it; it is added",
                                  getClassName(), entity_->getName());
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, entity_->getInstanceId());
    entity_->addComponent(this);
}

void EntityComponent::sendMessageToEntity(const MessageDescriptor& message, MessageArgument& argument) {
    if (entity_ != nullptr) sendMessageToComponents(*entity_, message, argument);
}

void registerEntityComponentClass() {
    ClassRegistration record = makeClassRegistration(
        &gEntityComponentDescriptor, ContentObject::staticDescriptor(), &createObjectFactory<EntityComponent>,
        kClassNameEntityComponent, kClassIdEntityComponent, sizeof(EntityComponent), false);
    // The second name has to be set before the record is handed to registerClassRecord below.
    record.secondName = "Component";
    registerClassRecord(record);
}

}  // namespace engine
