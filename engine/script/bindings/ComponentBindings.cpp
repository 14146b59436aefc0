// The component module: what a script component reaches of its entity.
// Every call but the entity accessor needs the component's entity: a
// component without one raises the null-reference exception, as a destroyed
// receiver does.

#include "objects/entities/EntityComponent.h"
#include "objects/entities/GameEntity.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/bindings/ScriptTagNames.h"
#include "script/runtime/ScriptComponentLookup.h"
#include "script/runtime/ScriptMessages.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {
namespace {

// body(entity&) on the receiver's entity; a component without one raises.
template <typename Body>
auto callOnEntityOf(ScriptObject* self, Body&& body) -> decltype(body(std::declval<GameEntity&>())) {
    using Result = decltype(body(std::declval<GameEntity&>()));
    // The lambda states its return type because its branches return different expressions, a
    // value-initialized Result and whatever body gives, and they must agree on one type.
    return callOnReceiver<EntityComponent>(self, [&](EntityComponent& component) -> Result {
        GameEntity* entity = component.getEntity();
        if (entity == nullptr) {
            raiseNullReferenceError();
            if constexpr (std::is_void_v<Result>) {
                return;
            } else {
                // The script gets an empty value with the exception: 0 from compareTagThunk, null
                // from the lookups.
                return Result{};
            }
        }
        return body(*entity);
    });
}

ScriptObject* entityThunk(ScriptObject* self) {
    // Goes around callOnEntityOf, so a component without an entity does not raise here; the entity
    // pointer goes to the wrapper lookup as it is.
    return callOnReceiver<EntityComponent>(
        self, [](EntityComponent& component) { return getOrCreateScriptWrapper(component.getEntity()); });
}

// The generic lookup: nothing found (or no entity) leaves null in the slot and raises.
ScriptObject* componentOfTypeThunk(ScriptObject* self, ScriptTypeObject* type) {
    return callOnReceiverWithSlot<EntityComponent>(self, [type](EntityComponent& component, ScriptResultSlot& slot) {
        // Cleared first so that the early returns below leave null in the slot and not an older
        // value.
        slot.clear();
        ScriptClass* requested = getScriptClassFromType(type);
        GameEntity* entity = component.getEntity();
        if (requested == nullptr || entity == nullptr) {
            // A null type raises the invalid-argument exception inside the lookup.
            if (requested == nullptr && entity != nullptr) {
                // Called for the exception it raises, so its result is ignored. It needs an
                // entity, which is why a call lacking both type and entity takes the other branch
                // and raises null-reference instead.
                findComponentOfTypeForScript(*entity, type);
            } else {
                raiseNullReferenceError();
            }
            return;
        }
        ScriptObject* found = findComponentOfTypeForScript(*entity, type);
        if (found == nullptr) {
            // Names the requested class and the entity, so the script author can see which
            // component is absent and where.
            raiseNullReferenceErrorFormatted("No %s on '%s'", getScriptClassName(requested), entity->getName());
            return;
        }
        slot.store(found);
    });
}

ScriptObject* componentByNameThunk(ScriptObject* self, ScriptString* name) {
    // Copied into an owned string because the ScriptStringArg is a temporary that ends with this
    // statement.
    const EngineString text = ScriptStringArg(name).asStdString();
    // Unlike the generic lookup, this adds no exception of its own when nothing matches; the
    // lookup's result is returned directly.
    return callOnEntityOf(self,
                          [&text](GameEntity& entity) { return findComponentByNameForScript(entity, text.c_str()); });
}

ScriptObject* componentsOfTypeThunk(ScriptObject* self, ScriptTypeObject* type, ScriptObject* list) {
    return callOnEntityOf(self, [type, list](GameEntity& entity) {
        ComponentQuery query;
        // The query borrows a pointer to the entity and lives on the stack, so it is good for this
        // one call only.
        query.entity = &entity;
        query.requestedType = type;
        query.resultList = list;
        // Fixed here, as the script call has no parameter for it: components on inactive entities
        // are asked for too.
        query.includeInactive = 1;
        return findComponentsForScript(query);
    });
}

uint8_t compareTagThunk(ScriptObject* self, ScriptString* tag) {
    return callOnEntityOf(self, [tag](GameEntity& entity) -> uint8_t {
        const int32_t id = tagIdFromScriptName(tag);
        // A name without a tag id answers false before the comparison, so a negative id can never
        // equal an entity's tag by accident.
        if (id < 0) return 0;
        return scriptBoolResult(entity.getTag() == id);
    });
}

using SendByText = bool (*)(GameEntity&, const EngineString&, ScriptObject*, int32_t);

// The send function is a template argument, so each variant becomes a separate function with its
// own address and the same four script parameters. That lets three table entries share one body.
template <SendByText Send>
void sendThunk(ScriptObject* self, ScriptString* methodName, ScriptObject* argument, int32_t options) {
    const EngineString name = ScriptStringArg(methodName).asStdString();
    // The bool from Send is dropped, so the script does not learn from this call whether the
    // message was handled.
    callOnEntityOf(self, [&](GameEntity& entity) { Send(entity, name, argument, options); });
}

// Paired by position with the function table below: entry 5, SendMessageUpwards, belongs to the
// sixth function. Insert or remove in both tables at the same index, or later names will call the
// wrong function.
constexpr const char* kComponentCallNames[] = {
    "Engine.EntityComponent::GetEntity",
    "Engine.EntityComponent::GetComponentOfType",
    "Engine.EntityComponent::GetComponentByName",
    "Engine.EntityComponent::GetComponentsOfType",
    "Engine.EntityComponent::CompareTag",
    "Engine.EntityComponent::SendMessageUpwards",
    "Engine.EntityComponent::SendMessage",
    "Engine.EntityComponent::BroadcastMessage",
    nullptr,
};
// Ends in null like the name table, since no count is passed at registration. Casting removes the
// signatures, so a misplaced entry still compiles.
const void* const kComponentCallFunctions[] = {
    reinterpret_cast<const void*>(&entityThunk),
    reinterpret_cast<const void*>(&componentOfTypeThunk),
    reinterpret_cast<const void*>(&componentByNameThunk),
    reinterpret_cast<const void*>(&componentsOfTypeThunk),
    reinterpret_cast<const void*>(&compareTagThunk),
    reinterpret_cast<const void*>(&sendThunk<&sendScriptMessageUpwardsByText>),
    reinterpret_cast<const void*>(&sendThunk<&sendScriptMessageByText>),
    reinterpret_cast<const void*>(&sendThunk<&broadcastScriptMessageByText>),
    nullptr,
};

}  // namespace

// Registers the two tables together, names first.
void registerComponentBindings() { registerInternalCalls(kComponentCallNames, kComponentCallFunctions); }

}  // namespace engine
