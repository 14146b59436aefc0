// The post-load repair of entities: duplicate, missing and foreign components
// leave the list, owners are set, and the entity ends with a single transform
// at index 0. Every repair is reported (the entity as the report's object) and
// the pass goes on.

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/entities/ComponentRules.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/TransformLinks.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {

namespace {

constexpr uint32_t kForeignComponentAuxFlags = 61;

void reportRepair(const GameEntity& entity, const StdString& text) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, entity.getInstanceId());
}


bool isTransformEntry(const ComponentEntry& entry) {
    return entry.component != nullptr && entry.component->isDerivedFrom(*transformComponentClass());
}

}  // namespace

bool GameEntity::ensureSingleTransform(bool preferLater, bool allowPersistent) {
    int32_t survivorIndex = -1;
    int32_t found = 0;
    bool replaced = false;
    for (int32_t i = 0; i < components_.size();) {
        if (!isTransformEntry(components_[i])) {
            ++i;
            continue;
        }
        ++found;
        if (survivorIndex < 0) {
            survivorIndex = i++;
            continue;
        }
        if (!allowPersistent && isPersistent()) return false;
        EntityComponent* survivor = components_[survivorIndex].component;
        EntityComponent* further = components_[i].component;
        TransformComponent& survivorTransform = *asTransformComponent(survivor);
        TransformComponent& furtherTransform = *asTransformComponent(further);
        if (further->classDescriptor() == survivor->classDescriptor() || replaced) {
            mergeTransforms(furtherTransform, survivorTransform, false);
            components_.erase(components_.begin() + i);
            retireMergedTransform(furtherTransform, survivorTransform);
        } else if (preferLater || survivor->classDescriptor()->classId != kClassIdRectLayoutTransform) {
            mergeTransforms(survivorTransform, furtherTransform, true);
            components_.erase(components_.begin() + survivorIndex);
            retireMergedTransform(survivorTransform, furtherTransform);
            survivorIndex = i - 1;
            i = survivorIndex + 1;
            replaced = true;
        } else {
            mergeTransforms(furtherTransform, survivorTransform, true);
            components_.erase(components_.begin() + i);
            retireMergedTransform(furtherTransform, survivorTransform);
            replaced = true;
        }
    }
    if (found == 0) {
        StdString text = formatString("Entity '%s' has no transform; a new one is added", getName());
        reportRepair(*this, text);
        if (createAndAttachComponent(*this, kClassIdTransformComponent) != nullptr) {
            survivorIndex = components_.size() - 1;
        }
    }
    if (survivorIndex > 0) {
        const ComponentEntry entry = components_[survivorIndex];
        for (int32_t i = survivorIndex; i > 0; --i) components_[i] = components_[i - 1];
        components_[0] = entry;
    }
    return found == 1;
}

void GameEntity::preparePass() {
    ContentObject::preparePass();
    for (int32_t i = 0; i < components_.size(); ++i) {
        const InstanceId id = ReflectedObject::readInstanceId(components_[i].component);
        for (int32_t j = components_.size() - 1; j > i; --j) {
            if (ReflectedObject::readInstanceId(components_[j].component) != id) continue;
            const char* className = components_[i].component != nullptr ? components_[i].component->getClassName() : "";
            reportRepair(*this, formatString("%s '%s' lists its component of class '%s' more than once",
                                             getClassName(), getName(), className));
            components_.erase(components_.begin() + j);
        }
    }
    for (int32_t i = 0; i < components_.size();) {
        EntityComponent* component = components_[i].component;
        // A component that could not be loaded is not the live object of its id
        // (one that is, is available: the look-up answers both). A transform an
        // earlier entity's repair merged away is gone too: it waits only for the
        // batch's repairs to end to be destroyed, and an entity that took it
        // would list it past its destruction.
        if (component != nullptr && (refindLiveObject(component->getInstanceId(), component) == nullptr ||
                                     isRetiredTransform(*component))) {
            reportRepair(*this, formatString("Entity '%s' lists a component that does not exist; it is removed",
                                             getName()));
            components_.erase(components_.begin() + i);
            continue;
        }
        ++i;
    }
    for (ComponentEntry& entry : components_) {
        if (entry.component != nullptr) entry.classIndex = static_cast<int32_t>(entry.component->getClassIndex());
    }
    for (int32_t i = 0; i < components_.size();) {
        EntityComponent* component = components_[i].component;
        if (component == nullptr) {
            reportRepair(*this, formatString("Entity '%s' lists a missing component (class index %d); it is removed",
                                             getName(), components_[i].classIndex));
            components_.erase(components_.begin() + i);
            continue;
        }
        GameEntity* owner = component->getEntity();
        if (owner == nullptr) {
            reportRepair(*this, formatString("Component '%s' of entity '%s' has no owner; the entity takes it",
                                             component->getClassName(), getName()));
            component->setEntity(this);
        } else if (owner != this) {
            reportRepair(*this, formatString("Component '%s' listed by entity '%s' belongs to entity '%s'; it is "
                                             "removed from the list",
                                             component->getClassName(), getName(), owner->getName()));
            component->setAuxFlags(kForeignComponentAuxFlags);
            components_.erase(components_.begin() + i);
            continue;
        }
        ++i;
    }
    if (!ensureSingleTransform(false, false)) {
        reportRepair(*this, isPersistent()
                                ? formatString("Stored entity '%s' does not have exactly one transform; it is left "
                                               "as it is",
                                               getName())
                                : formatString("Entity '%s' did not have exactly one transform", getName()));
    }
}

}  // namespace engine
