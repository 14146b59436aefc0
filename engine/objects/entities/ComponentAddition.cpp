/*
 * Turns a request for a component into a checked plan and then into live components.
 * planComponentAddition follows requirements recursively and writes only to two lists:
 * pendingClasses takes a class as soon as it passes its own checks, addList takes it once
 * everything it needs is in. No component is created while planning, so a refused plan leaves the
 * entity as it was. addComponentByClassId then creates the entries in list order, and the
 * functions that take names all end in it. Class rules come from the rule tables, script rules
 * from the script runtime, which may be null. canRemoveComponent puts the same questions in
 * reverse, asking who would lose what they need.
 */
#include "objects/entities/ComponentAddition.h"

#include <cstdarg>
#include <cstring>

#include "core/log/Report.h"
#include "core/text/StringUtils.h"
#include "objects/entities/ComponentRuleTables.h"
#include "objects/entities/ComponentRules.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/TransformLinks.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

constexpr const char* kScriptSuffix = " (Script)";
constexpr const char* kDependentSeparator = ", ";
constexpr const char* kAlternativeSeparator = " or ";
// Both bits, together 0x110000, have to be set for planning to refuse the entity; one of them
// alone does not count.
constexpr uint32_t kPersistentPrefabFlags = 0x10000 | 0x100000;

// Replaces what the caller's text held, and does nothing when no text is wanted.
void setText(StdString* errorText, const StdString& text) {
    if (errorText != nullptr) *errorText = text;
}

const char* className(ClassId classId) { return getClassNameForId(classId); }

ClassId classIdOf(const EntityComponent& component) { return component.classDescriptor()->classId; }

// Class a is base or derives from it; ids without a class match only themselves.
bool classDerivesFrom(ClassId a, ClassId base) {
    const ClassDescriptor* type = findClassById(a);
    const ClassDescriptor* baseType = findClassById(base);
    if (type == nullptr || baseType == nullptr) return a == base;
    return type->isDerivedFrom(*baseType);
}

// Accepts null, so the result of a class lookup can be passed straight in.
bool isComponentClass(const ClassDescriptor* type) {
    return type != nullptr && type->isDerivedFrom(*EntityComponent::staticDescriptor());
}

bool isScriptComponent(const EntityComponent& component) {
    return classDerivesFrom(classIdOf(component), kClassIdScriptComponent);
}

// An id without a class counts as not held. As a requirement it is then planned, and planning
// refuses it as no component class.
bool entityHasComponentDerivedFrom(const GameEntity& entity, ClassId classId) {
    const ClassDescriptor* type = findClassById(classId);
    return type != nullptr && entity.queryComponent(*type) != nullptr;
}

// Null when there is no script runtime, so a non-null result also proves that the script pointer
// may be used.
ScriptClass* scriptClassOf(ScriptRuntimeServices* script, const EntityComponent& component) {
    return script != nullptr ? script->scriptClassOfComponent(&component) : nullptr;
}

// The script class a component answers for: its own, else the one the script manager keeps for its class.
bool componentSatisfiesType(ScriptRuntimeServices* script, const EntityComponent& component, ScriptClass* type) {
    // The caller must pass a non-null script runtime: only the first lookup tolerates null, the
    // ones after it do not.
    ScriptClass* own = scriptClassOf(script, component);
    if (own != nullptr && script->isScriptSubclassOf(own, type)) return true;
    ScriptClass* kept = script->scriptClassForEngineClass(classIdOf(component));
    return kept != nullptr && script->isScriptSubclassOf(kept, type);
}

// The same question as componentSatisfiesType, put to an entry that is only planned: with no
// component to ask yet, the script class comes from the plan.
bool plannedSatisfiesType(ScriptRuntimeServices* script, const PlannedComponent& planned, ScriptClass* type) {
    if (planned.scriptClass != nullptr && script->isScriptSubclassOf(planned.scriptClass, type)) return true;
    ScriptClass* kept = script->scriptClassForEngineClass(planned.classId);
    return kept != nullptr && script->isScriptSubclassOf(kept, type);
}

// Includes the class being planned itself, as it is already in the list when its requirements are
// looked at. This is what ends a circle of requirements.
bool pendingDerivesFrom(const PlannedComponentList& pending, ClassId classId) {
    for (const PlannedComponent& planned : pending) {
        if (classDerivesFrom(planned.classId, classId)) return true;
    }
    return false;
}

// Returns the planned class rather than the one named by the rule, so the error text names what is
// really in the plan; -1 means no conflict.
ClassId findPendingConflict(const PlannedComponentList& pending, ClassId classId) {
    for (ClassId conflicting : getConflictingComponents(classId)) {
        for (const PlannedComponent& planned : pending) {
            if (classDerivesFrom(planned.classId, conflicting)) return planned.classId;
        }
    }
    return -1;
}

bool checkSingleScriptInstance(ScriptRuntimeServices* script, ScriptClass* scriptClass, const GameEntity& entity,
                               StdString* errorText) {
    // The base is the class that carries the limit, which may be an ancestor of the script being
    // added. Null means that the script may be held any number of times.
    ScriptClass* base = script->singleInstanceBaseClass(scriptClass);
    if (base == nullptr) return true;
    for (int32_t i = 0; i < entity.componentCount(); ++i) {
        const EntityComponent* component = entity.componentAt(i);
        if (component == nullptr || !isScriptComponent(*component)) continue;
        ScriptClass* found = scriptClassOf(script, *component);
        // Testing against the base rather than the new script also catches siblings: if A and B
        // both derive from the limited class, holding A refuses B.
        if (found == nullptr || !script->isScriptSubclassOf(found, base)) continue;
        if (errorText != nullptr) {
            // The two texts tell apart an entity that holds the limited class itself and one that
            // holds a class derived from it, where the user needs both names to see the link.
            if (found == base) {
                *errorText = formatString("The script '%s' cannot be added to entity '%s': it already holds a '%s', "
                                          "of which an entity may hold one",
                                          script->scriptClassName(scriptClass), entity.getName(),
                                          script->scriptClassName(base));
            } else {
                *errorText = formatString("The script '%s' cannot be added to entity '%s': its '%s' derives from '%s', "
                                          "of which an entity may hold one",
                                          script->scriptClassName(scriptClass), entity.getName(),
                                          script->scriptClassName(found), script->scriptClassName(base));
            }
        }
        return false;
    }
    return true;
}

// Adds the components a script class asks for to the same plan. Since it calls
// planComponentAddition, which calls it again for script requirements, a whole chain of scripts is
// resolved in one pass.
bool checkScriptRequiredComponents(ScriptRuntimeServices* script, ScriptClass* scriptClass, GameEntity& entity,
                                   PlannedComponentList& addList, PlannedComponentList& pending,
                                   StdString* errorText) {
    const int32_t count = script->requiredScriptTypeCount(scriptClass);
    for (int32_t t = 0; t < count; ++t) {
        ScriptClass* type = script->requiredScriptTypeAt(scriptClass, t);
        if (type == nullptr) continue;
        bool satisfied = false;
        // Planned entries count as well as held ones. Two scripts that need each other therefore
        // end: A is pending when B is planned, so B finds its need for A already met.
        for (const PlannedComponent& planned : pending) satisfied = satisfied || plannedSatisfiesType(script, planned, type);
        for (int32_t i = 0; !satisfied && i < entity.componentCount(); ++i) {
            const EntityComponent* component = entity.componentAt(i);
            satisfied = component != nullptr && componentSatisfiesType(script, *component, type);
        }
        if (satisfied) continue;
        ClassId toAdd = -1;
        ScriptClass* toAddScript = nullptr;
        // Engine types are looked up by their bare class name in the class registry. Other types
        // are added as a script component that carries the type, provided a script asset exists
        // for it.
        if (compareIgnoreCase(script->scriptClassNamespace(type), kEngineScriptNamespace) == 0) {
            const ClassDescriptor* engineClass = findClassByName(script->scriptClassName(type), false);
            if (isComponentClass(engineClass)) toAdd = engineClass->classId;
        } else if (script->findScriptAssetForClass(type) != nullptr) {
            toAdd = kClassIdScriptComponent;
            toAddScript = type;
        }
        // A type that leads to neither an engine component class nor a script asset is passed
        // over, and does not refuse the addition.
        if (toAdd == -1) continue;
        // Asked before planning so that an abstract requirement is answered with the list of
        // classes that could fill it, instead of the shorter refusal planning gives.
        if (!canInstantiateComponentClass(entity, toAdd, errorText) ||
            !planComponentAddition(entity, toAdd, toAddScript, addList, pending, errorText)) {
            return false;
        }
    }
    return true;
}

// The interest bits are refreshed last, when the component is already in the entity's list and
// carries its flags.
void attachToEntity(GameEntity& entity, EntityComponent& component) {
    entity.addComponentRaw(&component);
    component.setAuxFlags(entity.getAuxFlags());
    entity.refreshInterestBits();
}

// Looks the object up by id and compares addresses without reading through the pointer, so it can
// be asked about a component that may have been destroyed.
bool stillExists(InstanceId id, const EntityComponent* component) {
    return resolveInstanceId(id) == static_cast<const ReflectedObject*>(component);
}

// Creates one planned entry and sets it up in a fixed order: attach, assign the script, reset to
// defaults, settle the transform, announce, finish. Steps that may destroy the new component are
// followed by a stillExists check, and null is returned when it is gone.
EntityComponent* addSingleComponent(StdString* errorText, ClassId classId, GameEntity& entity,
                                    ScriptClass* scriptClass, ReflectedObject* scriptAsset) {
    // The plan was checked before anything was created, and entries created since may have changed
    // the entity, so the transform is checked again here.
    if (classId == kClassIdTransformComponent && entity.findComponentExactClass(*transformComponentClass()) != nullptr) {
        setText(errorText, formatString("The entity '%s' already holds a %s; a second one cannot be added",
                                        entity.getName(), className(classId)));
        return nullptr;
    }
    EntityComponent* component = createComponentOfClass(classId, errorText);
    if (component == nullptr) return nullptr;
    // Taken while the component is known to be alive; the later checks cannot read it from a
    // pointer that may dangle.
    const InstanceId id = component->getInstanceId();
    attachToEntity(entity, *component);
    const bool transform = isTransformClassId(classId);
    // The script is assigned before the defaults are reset, so the resets below already run on a
    // component that has its script class.
    if (!transform && classDerivesFrom(classId, kClassIdScriptComponent)) {
        if (ScriptRuntimeServices* script = getScriptRuntimeServices()) {
            script->assignScriptToNewComponent(component, scriptAsset, scriptClass);
        }
        if (!stillExists(id, component)) return nullptr;
    }
    component->resetToDefaults();
    component->resetAfterDefaults();
    if (transform) {
        // Runs for both transform classes; the first argument tells whether the plain transform
        // was the one added. The check after it covers the new component not outliving the step.
        entity.ensureSingleTransform(classId == kClassIdTransformComponent, true);
        if (!stillExists(id, component)) return nullptr;
    }
    MessageArgument argument = MessageArgument::ofObject(EntityComponent::staticDescriptor(), component);
    // Receivers of this message may remove the component again, hence the check before
    // finishSetup.
    sendMessageToComponents(entity, messages::ComponentAddedMessage, argument);
    if (!stillExists(id, component)) return nullptr;
    component->finishSetup(kSetupEntityByCode);
    return component;
}

}  // namespace

// Goes through the rules of the class to be added, not those of the held components, so a rule
// stored only under a held class is not seen here. Conflicting ids without a registered class are
// skipped.
EntityComponent* findConflictingComponent(const GameEntity& entity, ClassId classId) {
    for (ClassId conflicting : getConflictingComponents(classId)) {
        const ClassDescriptor* type = findClassById(conflicting);
        if (type == nullptr) continue;
        if (EntityComponent* found = entity.queryComponent(*type)) return found;
    }
    return nullptr;
}

bool canAddByCountAndConflicts(const GameEntity& entity, ClassId classId) {
    // The limit also counts derived classes: holding a subclass of the requested class is enough
    // to refuse it, unless the requested class itself may be held more than once.
    if (entityHasComponentDerivedFrom(entity, classId) && !isMultipleAllowed(classId)) return false;
    return findConflictingComponent(entity, classId) == nullptr;
}

bool canInstantiateComponentClass(const GameEntity& entity, ClassId classId, StdString* errorText) {
    const ClassDescriptor* type = findClassById(classId);
    // An unknown id passes, as this test is only about abstract classes; planComponentAddition
    // refuses such an id itself.
    if (type == nullptr || !type->isAbstract) return true;
    if (errorText != nullptr) {
        DynamicArray<const ClassDescriptor*> derived(kMemSmallArray);
        collectDerivedClasses(*type, derived, true);
        StdString names;
        for (const ClassDescriptor* concrete : derived) {
            // Builds a list such as 'A' or 'B': the separator goes in front of each name except
            // the first.
            if (!names.empty()) names += kAlternativeSeparator;
            names += formatString("'%s'", concrete->name);
        }
        *errorText = formatString("The entity '%s' needs a component derived from the abstract class '%s': add one of %s",
                                  entity.getName(), type->name, names.c_str());
    }
    return false;
}

// True only for state code 0. The order of the tests decides which reason is given when several
// apply.
bool describeScriptCheckFailure(ReflectedObject* scriptAsset, StdString* errorText) {
    if (scriptAsset == nullptr) {
        setText(errorText, StdString("The script could not be found"));
        return false;
    }
    ScriptRuntimeServices* script = getScriptRuntimeServices();
    // Without a script runtime the code is -1, which ends in the text about missing compiled
    // information.
    const int32_t code = script != nullptr ? script->scriptAssetStateCode(scriptAsset) : -1;
    if (code == 0) return true;
    if (errorText == nullptr) return false;
    const char* name = scriptAsset->getName();
    const char* reason;
    // The name mismatch is tested before the editor flag, and the flag before the remaining codes:
    // code -4 with the flag set is reported as an editor script. Codes with no branch of their
    // own, such as -2, get the general text at the end.
    if (code == -3) {
        reason = "its class name does not match the file name";
    } else if (script != nullptr && script->scriptAssetMessageFlag(scriptAsset)) {
        reason = "it is an editor script";
    } else if (code == -1) {
        reason = "it has no compiled information; fix its compile errors";
    } else if (code == -4) {
        reason = "its class is not derived from the script component class";
    } else if (code == -5) {
        reason = "its class is abstract";
    } else if (code == -6) {
        reason = "its class is generic";
    } else {
        reason = "it cannot be loaded";
    }
    *errorText = formatString("The script '%s' cannot be added: %s", name, reason);
    return false;
}

// Returns false at the first broken rule. The lists then keep the entries of the abandoned plan,
// so a caller has to drop them and not create from them.
bool planComponentAddition(GameEntity& entity, ClassId classId, ScriptClass* scriptClass,
                           PlannedComponentList& addList, PlannedComponentList& pendingClasses,
                           StdString* errorText) {
    if ((entity.getActivationState() & kActivationDestructionBegun) != 0) {
        setText(errorText, StdString("Components cannot be added to an entity that is being destroyed"));
        return false;
    }
    const ClassDescriptor* type = findClassById(classId);
    // Has to come before the checks below, which read the type's name without testing for null.
    if (!isComponentClass(type)) {
        setText(errorText, formatString("Class %d '%s' is no component class", classId, className(classId)));
        return false;
    }
    if (EntityComponent* conflicting = findConflictingComponent(entity, classId)) {
        setText(errorText, formatString("'%s' cannot be added to entity '%s': it conflicts with its '%s'", type->name,
                                        entity.getName(), conflicting->getClassName()));
        return false;
    }
    // Runs before the class joins the pending list. The tables let a class conflict with itself
    // (248 does), and such a class would otherwise always refuse itself here.
    const ClassId pendingConflict = findPendingConflict(pendingClasses, classId);
    if (pendingConflict != -1) {
        setText(errorText, formatString("'%s' cannot be added to entity '%s': it conflicts with '%s', which it needs",
                                        type->name, entity.getName(), className(pendingConflict)));
        return false;
    }
    // Conflicts with held components were ruled out above, so a failure here can only be about the
    // count, and the text says so.
    if (!canAddByCountAndConflicts(entity, classId)) {
        setText(errorText, formatString("'%s' cannot be added to entity '%s': an entity holds one at most", type->name,
                                        entity.getName()));
        return false;
    }
    if ((entity.getFlags() & kPersistentPrefabFlags) == kPersistentPrefabFlags) {
        setText(errorText, formatString("'%s' cannot be added to entity '%s': the entity is a stored asset", type->name,
                                        entity.getName()));
        return false;
    }
    if (type->isAbstract) {
        setText(errorText, formatString("'%s' cannot be added: '%s' is an abstract class", type->name, type->name));
        return false;
    }
    // Entered before the requirements are followed, so that a requirement leading back to this
    // class is found pending and the recursion ends.
    pendingClasses.push_back(PlannedComponent{classId, scriptClass});
    // Example from the tables: 230 needs the transform and 50, and 50 needs the transform. On an
    // entity with none of them, if all are concrete and unrelated, addList becomes transform, 50,
    // 230, whichever requirement is visited first, because the second visit finds the transform
    // pending.
    for (ClassId required : getRequiredComponents(classId)) {
        if (entityHasComponentDerivedFrom(entity, required) || pendingDerivesFrom(pendingClasses, required)) continue;
        if (!canInstantiateComponentClass(entity, required, errorText) ||
            !planComponentAddition(entity, required, nullptr, addList, pendingClasses, errorText)) {
            return false;
        }
    }
    // Script rules come after the class rules, so what the class tables bring in already counts as
    // planned. Without a script runtime or a script class they are skipped and the plain component
    // is planned.
    if (classId == kClassIdScriptComponent) {
        if (ScriptRuntimeServices* script = getScriptRuntimeServices(); script != nullptr && scriptClass != nullptr) {
            if (ReflectedObject* asset = script->findScriptAssetForClass(scriptClass)) {
                if (!describeScriptCheckFailure(asset, errorText)) return false;
            }
            if (!checkSingleScriptInstance(script, scriptClass, entity, errorText)) return false;
            if (!checkScriptRequiredComponents(script, scriptClass, entity, addList, pendingClasses, errorText)) {
                return false;
            }
        }
    }
    // Entered after all requirements, which makes the list a creation order with the requested
    // class last.
    addList.push_back(PlannedComponent{classId, scriptClass});
    return true;
}

EntityComponent* addComponentByClassId(GameEntity& entity, ClassId classId, ScriptClass* scriptClass,
                                       StdString* errorText) {
    PlannedComponentList addList(kMemSmallArray);
    PlannedComponentList pending(kMemSmallArray);
    if (!planComponentAddition(entity, classId, scriptClass, addList, pending, errorText) || addList.empty()) {
        return nullptr;
    }
    ScriptRuntimeServices* script = getScriptRuntimeServices();
    EntityComponent* last = nullptr;
    for (const PlannedComponent& planned : addList) {
        ReflectedObject* asset = script != nullptr && planned.scriptClass != nullptr
                                     ? script->findScriptAssetForClass(planned.scriptClass)
                                     : nullptr;
        StdString message;
        // The last entry is the requested class, so the value left after the loop is the component
        // to return, or null if creating it failed.
        last = addSingleComponent(&message, planned.classId, entity, planned.scriptClass, asset);
        // Appended rather than assigned, so that messages from several entries are all kept. Text
        // the caller passes in stays in front of them.
        if (errorText != nullptr) *errorText += message;
    }
    return last;
}

EntityComponent* addComponentByName(GameEntity& entity, const char* name, StdString* errorText) {
    if (name == nullptr) {
        setText(errorText, StdString("Cannot add a component without a name"));
        return nullptr;
    }
    // strncmp stops at the end of a name shorter than the prefix.
    const size_t prefixLength = std::char_traits<char>::length(kEngineClassNamePrefix);
    // With the 12-character prefix, "EngineCore::Foo" becomes "Foo"; a name without it is used as
    // it is.
    if (std::strncmp(name, kEngineClassNamePrefix, prefixLength) == 0) name += prefixLength;
    const ClassDescriptor* type = findClassByName(name, false);
    // Classes win over scripts of the same name. A class that is no component does not end the
    // search: a script asset may still match, and the type is kept to choose the error text.
    if (isComponentClass(type)) return addComponentByClassId(entity, type->classId, nullptr, errorText);
    if (ScriptRuntimeServices* script = getScriptRuntimeServices()) {
        if (ReflectedObject* asset = script->findScriptAssetByName(name)) {
            return addComponentByClassId(entity, kClassIdScriptComponent, script->scriptAssetClass(asset), errorText);
        }
    }
    if (type == nullptr) {
        setText(errorText, formatString("Cannot add component '%s': no class or script has that name", name));
    } else {
        setText(errorText, formatString("Cannot add component '%s': the class is no component", name));
    }
    return nullptr;
}

// The names must end with a null pointer; a plain 0 is passed as an int and does not serve as one.
// The caller's list is used up afterwards and only fit for va_end.
void addComponentsByNamesV(GameEntity& entity, const char* firstName, va_list names) {
    for (const char* name = firstName; name != nullptr; name = va_arg(names, const char*)) {
        StdString message;
        if (addComponentByName(entity, name, &message) == nullptr) {
            reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError, entity.getInstanceId());
        }
    }
}

void addComponentsByNames(GameEntity& entity, const char* firstName, ...) {
    if (firstName == nullptr) return;
    va_list names;
    va_start(names, firstName);
    addComponentsByNamesV(entity, firstName, names);
    va_end(names);
}

// Refuses the plain transform and any component that others on the entity still need. A component
// that is not in its entity's list gives false without a text.
bool canRemoveComponent(EntityComponent& component, ClassId replacementClassId, StdString* errorText) {
    GameEntity* entity = component.getEntity();
    if (entity == nullptr || entity->indexOfComponent(&component) < 0) return false;
    const ClassId classId = classIdOf(component);
    if (classId == kClassIdTransformComponent) {
        setText(errorText, formatString("The transform of entity '%s' cannot be removed", entity->getName()));
        return false;
    }
    ScriptRuntimeServices* script = getScriptRuntimeServices();
    const bool scriptComponent = isScriptComponent(component);
    ScriptClass* ownScript = scriptComponent ? scriptClassOf(script, component) : nullptr;
    // The class that will take the component's place, seen as a script class, so that script
    // requirements it meets do not block the removal.
    ScriptClass* replacement =
        script != nullptr && replacementClassId != -1 ? script->scriptClassForEngineClass(replacementClassId) : nullptr;
    StdString dependents;
    auto addDependent = [&dependents](const StdString& name) {
        if (!dependents.empty()) dependents += kDependentSeparator;
        dependents += name;
    };
    int32_t sameKind = 0;
    for (int32_t i = 0; i < entity->componentCount(); ++i) {
        EntityComponent* other = entity->componentAt(i);
        if (other == nullptr) continue;
        const ClassId otherId = classIdOf(*other);
        for (ClassId required : getRequiredComponents(otherId)) {
            if (required == classId) addDependent(StdString(other->getClassName()));
        }
        ScriptClass* otherScript = isScriptComponent(*other) ? scriptClassOf(script, *other) : nullptr;
        if (otherScript != nullptr) {
            for (int32_t t = 0; t < script->requiredScriptTypeCount(otherScript); ++t) {
                ScriptClass* type = script->requiredScriptTypeAt(otherScript, t);
                if (type == nullptr || !componentSatisfiesType(script, component, type)) continue;
                bool covered = replacement != nullptr && script->isScriptSubclassOf(replacement, type);
                // Another component can take over the requirement, but neither the one being
                // removed nor the dependent itself counts.
                for (int32_t k = 0; !covered && k < entity->componentCount(); ++k) {
                    EntityComponent* third = entity->componentAt(k);
                    covered = third != nullptr && third != &component && third != other &&
                              componentSatisfiesType(script, *third, type);
                }
                if (!covered) addDependent(StdString(script->scriptClassName(otherScript)) + kScriptSuffix);
            }
        }
        // Scripts are the same kind when their script classes match, as they may share one class
        // id; other components go by class id.
        if (scriptComponent ? (isScriptComponent(*other) && scriptClassOf(script, *other) == ownScript)
                            : otherId == classId) {
            ++sameKind;
        }
    }
    // The count includes the component itself, so 1 means that it is the only one. With a second
    // of its kind the count is 2, and the dependents keep what they need.
    if (!dependents.empty() && sameKind <= 1) {
        const StdString name = ownScript != nullptr ? StdString(script->scriptClassName(ownScript)) + kScriptSuffix
                                                    : StdString(component.getClassName());
        // A separator in the list means several names: "A depends on it", but "A, B depend on it".
        setText(errorText, formatString("'%s' cannot be removed from entity '%s': %s depend%s on it", name.c_str(),
                                        entity->getName(), dependents.c_str(),
                                        dependents.find(kDependentSeparator) == StdString::npos ? "s" : ""));
        return false;
    }
    // Success clears the text, so a message from an earlier call does not linger.
    setText(errorText, StdString());
    return true;
}

}  // namespace engine
