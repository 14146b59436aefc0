/*
 * Turns a script type into a test on component entries, walks an entity, its subtree or its chain
 * of parents with that test, and hands the matches back as script objects. The type is classified
 * once per query, and the walk then passes its matches to a sink: one sink ends the walk at the
 * first match, the other collects native pointers. Wrappers, script arrays and lists are made only
 * after the walk has ended. The functions that fill arrays and lists can also be called on their
 * own with pointers found elsewhere.
 */
#include "script/runtime/ScriptComponentLookup.h"

#include <cstring>

#include "core/containers/DynamicArray.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassDescriptor.h"
#include "objects/transform/TransformComponent.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptClassUserData.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptListFields.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {
namespace {

enum class LookupMode { Native, ScriptClass, Interface };

// The test for one query, built by classify and only read during the walk. native is set in Native
// mode alone, while requested and scriptComponent serve the other two modes.
struct TypeMatch {
    LookupMode mode = LookupMode::Native;
    const ClassDescriptor* native = nullptr;
    ScriptClass* requested = nullptr;
    const ClassDescriptor* scriptComponent = nullptr;

    bool matches(const ComponentEntry& entry) const {
        switch (mode) {
            case LookupMode::Native:
                // One unsigned comparison checks both ends of the index range. With classIndex 10
                // and descendantCount 3, entry 12 gives 2 and matches, 13 gives 3 and does not,
                // and 9 wraps to 4294967295 and does not.
                return uint32_t(entry.classIndex) - uint32_t(native->classIndex) < uint32_t(native->descendantCount);
            case LookupMode::ScriptClass:
                // The index has to be exactly that of the script component class, since the cast
                // below is valid only for such an entry.
                if (entry.classIndex != scriptComponent->classIndex) return false;
                return isScriptSubclassOfNoInterfaces(static_cast<ScriptComponent*>(entry.component)->scriptClass(),
                                                      requested);
            case LookupMode::Interface: {
                ScriptClass* own = entry.classIndex == scriptComponent->classIndex
                                       ? static_cast<ScriptComponent*>(entry.component)->scriptClass()
                                       : getScriptClassForNativeType(entry.component->classDescriptor());
                return isScriptSubclassOf(own, requested);
            }
        }
        return false;
    }
};

TypeMatch classify(ScriptClass* requested) {
    TypeMatch match;
    match.requested = requested;
    match.scriptComponent = ScriptComponent::staticDescriptor();
    // A class that carries a native descriptor is matched by index range. Only a class without one
    // is asked whether it is an interface, so this lookup has to come first.
    match.native = static_cast<const ClassDescriptor*>(getScriptClassUserData(requested));
    if (match.native != nullptr) {
        match.mode = LookupMode::Native;
    } else {
        match.mode = isScriptInterfaceClass(requested) ? LookupMode::Interface : LookupMode::ScriptClass;
    }
    return match;
}

// Where the matches go: the first one alone, or all of them in match order.
struct FirstMatch {
    EntityComponent* component = nullptr;
    // False: the search is over.
    bool add(EntityComponent* found) {
        component = found;
        return false;
    }
};
struct AllMatches {
    DynamicArray<EntityComponent*> components{kMemSmallArray};
    bool add(EntityComponent* found) {
        components.push_back(found);
        return true;
    }
};

// The entity's matches in component order; false once the sink wants no more.
template <typename Sink>
bool searchEntity(const GameEntity& entity, const TypeMatch& match, Sink& found) {
    // The count is read once, so the entity's component list must not shrink while its entries are
    // tested.
    const int32_t count = entity.componentCount();
    for (int32_t i = 0; i < count; ++i) {
        const ComponentEntry& entry = entity.componentEntryAt(i);
        if (match.matches(entry) && !found.add(entry.component)) return false;
    }
    return true;
}

// The entity, then each child's subtree in order, depth first; a child whose
// own active flag is clear is left out with its subtree unless inactive ones
// are included. The start is searched whatever its activity.
template <typename Sink>
void searchDown(GameEntity& start, const TypeMatch& match, bool includeInactive, Sink& found) {
    if (!searchEntity(start, match, found)) return;
    TransformComponent* root = start.getTransform();
    if (root == nullptr) return;
    struct Frame {
        TransformComponent* transform;
        int32_t next;
    };
    DynamicArray<Frame> stack(kMemSmallArray);
    stack.push_back({root, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        // A frame stays on the stack until its last child has been taken, which puts a child's
        // whole subtree before its next sibling. For a root with children A and B, where A has a
        // child A1, the order is root, A, A1, B.
        if (top.next >= top.transform->childCount()) {
            stack.pop_back();
            continue;
        }
        // next is advanced before the push below, because the push may move the stack's storage
        // and leave top dangling. top is not used after it.
        TransformComponent* child = top.transform->childAt(top.next++);
        GameEntity* entity = child != nullptr ? child->getEntity() : nullptr;
        if (entity == nullptr || (!includeInactive && !entity->isActive())) continue;
        if (!searchEntity(*entity, match, found)) return;
        stack.push_back({child, 0});
    }
}

// The entity, then its parent, grandparent and so on; an entity that is not
// active with its parents is skipped (its parents are still visited) unless
// inactive ones are included.
template <typename Sink>
void searchUp(GameEntity& start, const TypeMatch& match, bool includeInactive, Sink& found) {
    for (GameEntity* entity = &start; entity != nullptr;) {
        if (includeInactive || entity->isActiveWithParents()) {
            if (!searchEntity(*entity, match, found)) return;
        }
        TransformComponent* transform = entity->getTransform();
        TransformComponent* parent = transform != nullptr ? transform->getParent() : nullptr;
        entity = parent != nullptr ? parent->getEntity() : nullptr;
    }
}

template <typename Sink>
void runWalk(const ComponentQuery& query, const TypeMatch& match, Sink& found) {
    const bool includeInactive = query.includeInactive != 0;
    // direction counts only for a recursive query, and any value other than kComponentQueryUp
    // walks down.
    if (!query.recursive) {
        // The entity-only walks ignore activity.
        searchEntity(*query.entity, match, found);
    } else if (query.direction == kComponentQueryUp) {
        searchUp(*query.entity, match, includeInactive, found);
    } else {
        searchDown(*query.entity, match, includeInactive, found);
    }
}

}  // namespace

// Writes stop at the end of the array, and elements before firstIndex are left alone. With length
// 5 and firstIndex 2, four components fill elements 2 to 4 and give 3, while one component fills
// element 2, clears 3 and 4 and gives 1.
int32_t fillScriptArrayWithComponents(ScriptArray* array, EntityComponent* const* components, int32_t count,
                                      int32_t firstIndex) {
    if (array == nullptr) return 0;
    const int32_t length = getScriptArrayLengthApi(array);
    int32_t written = 0;
    for (int32_t i = 0; i < count && firstIndex + i < length; ++i) {
        scriptArraySetRef(array, firstIndex + i, getOrCreateScriptWrapper(components[i]));
        ++written;
    }
    for (int32_t i = firstIndex + written; i < length; ++i) scriptArraySetRef(array, i, nullptr);
    return written;
}

namespace {

// Works on the list's fields through the byte offsets in ScriptListFields instead of calling the
// list's script methods. Both public list functions end up here, so the type check and the version
// step are the same for components and other objects.
template <typename Object>
void fillScriptList(ScriptObject* list, ScriptClass* elementClass, Object* const* objects, int32_t count) {
    if (list == nullptr) return;
    const ScriptListFields fields = scriptListFieldsOf(list);
    if (!fields.found) {
        raiseScriptInvalidArgumentError("The result list is not a list");
        return;
    }
    // A new item array takes the list's own element type, so the list never
    // holds an array of another type than it declares.
    if (fields.elementClass != nullptr) elementClass = fields.elementClass;
    // The types are checked in a pass of their own, before anything is written, so a refused
    // object leaves the list exactly as it was. Null wrappers pass, as they fit any element type.
    for (int32_t i = 0; i < count; ++i) {
        ScriptObject* wrapper = getOrCreateScriptWrapper(objects[i]);
        if (wrapper != nullptr && !isScriptSubclassOf(getScriptObjectClass(wrapper), elementClass)) {
            raiseScriptInvalidArgumentError("The result list holds %s items and can not take a %s",
                                            getScriptClassName(elementClass),
                                            getScriptClassName(getScriptObjectClass(wrapper)));
            return;
        }
    }
    char* base = reinterpret_cast<char*>(list);
    ScriptArray* items = nullptr;
    std::memcpy(&items, base + fields.items, sizeof items);
    if (items == nullptr || getScriptArrayLengthApi(items) < count) {
        // The old items are not copied over, because the loop below overwrites every element. If
        // no array can be made, the list keeps its former items, size and version.
        items = newScriptArray(elementClass, int32_t(kScriptArrayRefSize), count);
        if (items == nullptr) return;
        scriptStoreRef(base + fields.items, reinterpret_cast<ScriptObject*>(items));
    }
    const int32_t length = getScriptArrayLengthApi(items);
    for (int32_t i = 0; i < count; ++i) scriptArraySetRef(items, i, getOrCreateScriptWrapper(objects[i]));
    // Clears what an earlier, longer result left behind, so the array does not keep those objects
    // referenced. With 8 elements and a count of 3, elements 3 to 7 become null.
    for (int32_t i = count; i < length; ++i) scriptArraySetRef(items, i, nullptr);
    int32_t version = 0;
    std::memcpy(&version, base + fields.version, sizeof version);
    version += 1;
    // The size is written after the items, so it never covers elements that have not been filled
    // yet.
    std::memcpy(base + fields.size, &count, sizeof count);
    std::memcpy(base + fields.version, &version, sizeof version);
}

}  // namespace

void fillScriptListWithComponents(ScriptObject* list, ScriptClass* elementClass, EntityComponent* const* components,
                                  int32_t count) {
    fillScriptList(list, elementClass, components, count);
}

void fillScriptListWithObjects(ScriptObject* list, ScriptClass* elementClass, ReflectedObject* const* objects,
                               int32_t count) {
    fillScriptList(list, elementClass, objects, count);
}

ScriptObject* findComponentsForScript(const ComponentQuery& query) {
    ScriptClass* requested = getScriptClassFromType(query.requestedType);
    if (requested == nullptr) {
        raiseScriptInvalidArgumentError("The component type to find is null");
        return nullptr;
    }
    // This return comes before the result list is touched, so a list passed without an entity
    // keeps its contents.
    if (query.entity == nullptr) return nullptr;
    const TypeMatch match = classify(requested);
    if (query.single) {
        FirstMatch first;
        runWalk(query, match, first);
        return getOrCreateScriptWrapper(first.component);
    }
    AllMatches all;
    all.components.reserve(10);
    runWalk(query, match, all);
    DynamicArray<EntityComponent*>& found = all.components;

    ScriptClass* elementClass = requested;
    // An untyped result uses the cached component class, or the object base class when the cache
    // or its entry is missing. For a result list this is only a fallback, since the list's own
    // element class takes precedence.
    if (!query.typedResult) {
        ScriptClassCache* cache = getScriptClassCache();
        elementClass = cache != nullptr ? cache->classAt(kScriptCacheComponentClass) : nullptr;
        if (elementClass == nullptr) elementClass = engineScriptBaseClasses().objectBase;
    }
    const int32_t count = int32_t(found.size());
    if (query.resultList != nullptr) {
        fillScriptListWithComponents(query.resultList, elementClass, found.data(), count);
        return nullptr;
    }
    // A null array needs no check here: the fill returns at once on null, and null then goes back
    // to the caller.
    ScriptArray* array = newScriptArray(elementClass, int32_t(kScriptArrayRefSize), count);
    fillScriptArrayWithComponents(array, found.data(), count, 0);
    return reinterpret_cast<ScriptObject*>(array);
}

// A native type is answered by the entity's own query, without a walk or a TypeMatch, and an
// existing wrapper is returned before a new one is considered.
ScriptObject* findComponentOfTypeForScript(GameEntity& entity, ScriptTypeObject* type) {
    ScriptClass* requested = getScriptClassFromType(type);
    if (requested != nullptr) {
        if (const auto* native = static_cast<const ClassDescriptor*>(getScriptClassUserData(requested))) {
            EntityComponent* component = entity.queryComponent(*native);
            if (component == nullptr) return nullptr;
            if (ScriptObject* wrapper = component->getScriptObject()) return wrapper;
            return getOrCreateScriptWrapper(component);
        }
    }
    // A null type also takes this path, so the exception for it is raised in one place. recursive
    // stays 0, which keeps the search on this entity.
    ComponentQuery query;
    query.entity = &entity;
    query.requestedType = type;
    query.single = 1;
    query.includeInactive = 1;
    query.typedResult = 1;
    return findComponentsForScript(query);
}

}  // namespace engine
