#include "objects/transform/TransformComponent.h"

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GameEntity.h"
#include "objects/transform/TransformLinks.h"

namespace engine {

namespace {

ClassDescriptor gTransformComponentDescriptor;

uint32_t activationStateOf(const TransformComponent* transform) {
    const GameEntity* entity = transform != nullptr ? transform->getEntity() : nullptr;
    return entity != nullptr ? entity->getActivationState() : 0;
}

}  // namespace

TransformComponent::TransformComponent(MemoryLabel label, int32_t mode)
    : EntityComponent(label, mode), children_(label) {}

TransformComponent::~TransformComponent() = default;

ClassDescriptor* TransformComponent::staticDescriptor() { return &gTransformComponentDescriptor; }
const ClassDescriptor* TransformComponent::classDescriptor() const { return &gTransformComponentDescriptor; }

bool TransformComponent::isInSubtreeOf(const TransformComponent& root) const {
    for (const TransformComponent* at = this; at != nullptr; at = at->parent_) {
        if (at == &root) return true;
    }
    return false;
}

void TransformComponent::removeChild(TransformComponent* child) {
    for (int32_t i = 0; i < children_.size(); ++i) {
        if (children_[i] == child) {
            children_.erase(children_.begin() + i);
            return;
        }
    }
}

bool TransformComponent::setParent(TransformComponent* newParent, uint32_t flags) {
    (void)flags;
    if (newParent == parent_) return true;
    const uint32_t own = activationStateOf(this);
    const uint32_t target = activationStateOf(newParent);
    if (((own | target) & kActivationDestructionBegun) != 0) return false;
    if (((activationStateOf(parent_) | target) & kActivationPropagatingMask) != 0) {
        StdString text = formatString(
            "Transform of '%s' cannot change its parent while an entity involved is changing its activity", getName());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return false;
    }
    if (newParent != nullptr && newParent->isInSubtreeOf(*this)) return false;
    if (parent_ != nullptr) parent_->removeChild(this);
    if (newParent != nullptr) newParent->children_.push_back(this);
    parent_ = newParent;
    return true;
}

ClassDescriptor* transformComponentClass() { return &gTransformComponentDescriptor; }
TransformComponent* parentTransformOf(const TransformComponent& transform) { return transform.getParent(); }
int32_t childTransformCount(const TransformComponent& transform) { return transform.childCount(); }
TransformComponent* childTransformAt(const TransformComponent& transform, int32_t index) {
    return transform.childAt(index);
}
TransformComponent* asTransformComponent(EntityComponent* component) {
    return static_cast<TransformComponent*>(component);
}
GameEntity* entityOfTransform(const TransformComponent& transform) { return transform.getEntity(); }

void registerTransformComponentClass() {
    registerClassRecord(makeClassRegistration(&gTransformComponentDescriptor, EntityComponent::staticDescriptor(),
                                              &createObjectFactory<TransformComponent>, kClassNameTransformComponent,
                                              kClassIdTransformComponent, sizeof(TransformComponent), false));
}

}  // namespace engine
