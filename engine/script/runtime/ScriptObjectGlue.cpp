/*
 * Connects engine objects with the script objects that stand for them, and carries out what
 * scripts ask of the engine: finding, creating, adding, destroying and unloading objects. An
 * object's wrapper is made on first use from the script manager's table of native classes and then
 * bound in both directions, so later requests return the same one. Script components are the
 * exception: their script object is the instance of the user's class, set up through
 * setScriptClass. Most operations turn a script type into a class, choose the matching native
 * class, act on the engine object and hand back its wrapper or instance. Failures usually give
 * null, many with a report.
 */
#include "script/runtime/ScriptObjectGlue.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/entities/ComponentAddition.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptManager.h"

namespace engine {

namespace {

// Handed out by reference through engineScriptBaseClasses for others to fill. Its members may
// still be null, so they are tested before a class is checked for deriving from them.
EngineScriptBaseClasses gBaseClasses;

// Flags-word bit of objects that searches by type leave out.
constexpr uint32_t kHiddenFromScriptSearchesBit = 1u << 15;
// Temporary wrapper lists up to this size stay on the stack.
constexpr size_t kStackWrapperBytes = 2000;

void reportGlue(const StdString& text, int32_t instanceId, int32_t severity = kReportError) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, severity, instanceId);
}

// Null while there is no script manager; the class lookups then find nothing.
ScriptManager::ClassTable* nativeTable() {
    ScriptManager* manager = getScriptManager();
    return manager != nullptr ? &manager->nativeToScriptTable() : nullptr;
}

ScriptObject* createWrapperOfClass(ReflectedObject& object) {
    const ClassDescriptor* descriptor = object.classDescriptor();
    // A script component has no general wrapper, so callers that may meet one must use
    // scriptInstance() or cope with null.
    if (descriptor == ScriptComponent::staticDescriptor()) return nullptr;
    ScriptClass* scriptClass = scriptClassForNativeClass(descriptor);
    if (scriptClass == nullptr) return nullptr;
    ScriptObject* wrapper = newScriptObject(scriptClass);
    if (wrapper == nullptr) return nullptr;
    // Returns whatever is bound afterwards, which is another wrapper if one was bound in the
    // meantime.
    return bindWrapperToNative(wrapper, &object);
}

bool derivesFromComponent(const ReflectedObject& object) {
    return object.isDerivedFrom(*EntityComponent::staticDescriptor());
}

// Makes the engine side of a standalone script: a script component built by its class factory and
// registered, but attached to no entity. The caller still has to give it a class and finish its
// creation.
ScriptComponent* newEntitylessScriptComponent() {
    const ClassDescriptor* descriptor = ScriptComponent::staticDescriptor();
    ReflectedObject* object = descriptor->factory(kMemObjectCreation, 0);
    if (object == nullptr) return nullptr;
    object->registerInstance();
    return static_cast<ScriptComponent*>(object);
}

// A service method of the engine assembly called with the class's type object.
ScriptObject* askEngineAssembly(int32_t cacheEntry, ScriptClass* scriptClass, bool unboxed, void** payload) {
    if (scriptClass == nullptr) return nullptr;
    ScriptClassCache* cache = getScriptClassCache();
    ScriptMethodRef method = cache != nullptr ? cache->methodAt(cacheEntry) : ScriptMethodRef{};
    // The payload is not written on this path or the one for a null class, so the caller must set
    // it beforehand.
    if (method.empty()) return nullptr;
    ScriptCall call(method);
    call.addObjectArg(reinterpret_cast<ScriptObject*>(getScriptTypeObject(scriptClass)));
    call.setLogExceptions(true);
    ScriptObject* exception = nullptr;
    if (unboxed) {
        *payload = call.invokeUnboxed(&exception);
        // An exception makes the returned value meaningless, so the caller gets null instead. On
        // the unboxed path the answer travels only through payload; the return value is null in
        // every case.
        if (exception != nullptr) *payload = nullptr;
        return nullptr;
    }
    ScriptObject* answer = call.invoke(&exception);
    return exception != nullptr ? nullptr : answer;
}

}  // namespace

EngineScriptBaseClasses& engineScriptBaseClasses() { return gBaseClasses; }

// Gives null for a null object, for a script component without an instance and for a class with no
// script counterpart.
ScriptObject* getOrCreateScriptWrapper(ReflectedObject* object) {
    if (object == nullptr) return nullptr;
    if (ScriptObject* cached = object->getScriptObject()) return cached;
    return createWrapperOfClass(*object);
}

ScriptObject* getOrCreateScriptWrapperForId(InstanceId id) {
    if (id == 0) return nullptr;
    return getOrCreateScriptWrapper(resolveInstanceId(id));
}

// The test and both assignments happen under the registry lock, so two threads wrapping one object
// cannot both bind. The later one gets the first wrapper back and its own stays unbound; callers
// must therefore go on with the returned object, not the one they passed in.
ScriptObject* bindWrapperToNative(ScriptObject* wrapper, ReflectedObject* object) {
    if (wrapper == nullptr || object == nullptr) return nullptr;
    lockObjectRegistry();
    ScriptObject* bound = object->getScriptObject();
    if (bound == nullptr) {
        setScriptWrapperEngineObject(wrapper, object);
        object->setScriptObject(wrapper);
        bound = wrapper;
    }
    unlockObjectRegistry();
    return bound;
}

InstanceId getInstanceIdFromScriptWrapper(ScriptObject* wrapper) {
    ReflectedObject* object = scriptWrapperEngineObject(wrapper);
    return object != nullptr ? object->getInstanceId() : 0;
}

// Takes the nearest class with a table entry: if a native class has none but its base does,
// objects of the derived class are wrapped as the base's script class. The bounds test covers
// classes without an index and those beyond the table's end.
ScriptClass* scriptClassForNativeClass(const ClassDescriptor* descriptor) {
    ScriptManager::ClassTable* table = nativeTable();
    if (table == nullptr) return nullptr;
    for (const ClassDescriptor* current = descriptor; current != nullptr; current = current->base) {
        const int32_t index = current->classIndex;
        if (index >= 0 && size_t(index) < table->size() && (*table)[index] != nullptr) return (*table)[index];
    }
    return nullptr;
}

// Unlike scriptClassForNativeClass, looks only at the class itself and does not fall back to its
// bases.
ScriptClass* getScriptClassForNativeType(const ClassDescriptor* descriptor) {
    ScriptManager::ClassTable* table = nativeTable();
    if (table == nullptr || descriptor == nullptr) return nullptr;
    const int32_t index = descriptor->classIndex;
    return index >= 0 && size_t(index) < table->size() ? (*table)[index] : nullptr;
}

// Climbs the script class's bases until one carries the name of a native class of the right kind.
// A user's script class usually matches nothing itself and ends at the native class named like its
// script base. Classes outside the engine's object base give null.
const ClassDescriptor* nativeClassForScriptClass(ScriptClass* scriptClass) {
    const EngineScriptBaseClasses& bases = gBaseClasses;
    if (scriptClass == nullptr || bases.objectBase == nullptr || !isScriptSubclassOf(scriptClass, bases.objectBase)) {
        return nullptr;
    }
    const TypeRegistry* registry = getTypeRegistry();
    if (registry == nullptr) return nullptr;
    const ClassDescriptor* scriptComponent = ScriptComponent::staticDescriptor();
    const bool isScript = (bases.behaviourBase != nullptr && isScriptSubclassOf(scriptClass, bases.behaviourBase)) ||
                          (bases.standaloneBase != nullptr && isScriptSubclassOf(scriptClass, bases.standaloneBase));
    for (ScriptClass* current = scriptClass; current != nullptr; current = getScriptClassParent(current)) {
        const char* name = getScriptClassName(current);
        if (current == bases.standaloneBase && bases.behaviourBase != nullptr) {
            // The standalone base is looked up under the behaviour base's name, so both kinds of
            // script lead to the same native class.
            name = getScriptClassName(bases.behaviourBase);
        }
        const ClassDescriptor* native = registry->findByName(name, false);
        if (native == nullptr) continue;
        const bool nativeIsScript = scriptComponent->classIndex >= 0 && native->isDerivedFrom(*scriptComponent);
        // Keeps name clashes apart: a script class that happens to share its name with a native
        // class that is no script component is passed over, and the climb goes on. The reverse
        // case is skipped the same way.
        if (nativeIsScript == isScript) return native;
    }
    return nullptr;
}

// Copies count references into a new array; the source must hold at least that many. The element
// class sets the array's type, and the elements are not checked against it.
ScriptArray* newScriptArrayOf(ScriptObject* const* objects, int32_t count, ScriptClass* elementClass) {
    ScriptArray* array = newScriptArray(elementClass, int32_t(kScriptArrayRefSize), count);
    if (array == nullptr) return nullptr;
    for (int32_t i = 0; i < count; ++i) scriptArraySetRef(array, i, objects[i]);
    return array;
}

// For plain records that are not ReflectedObjects. The record must begin with a ScriptHandle,
// since its address is read as one, and the handle must be 0 or kNoScriptHandle before first use.
ScriptObject* getOrCreatePlainRecordWrapper(void* record, ScriptClass* scriptClass) {
    if (record == nullptr) return nullptr;
    ScriptHandle& handle = *static_cast<ScriptHandle*>(record);
    if (handle != 0 && handle != kNoScriptHandle) {
        if (ScriptObject* target = getScriptHandleTarget(handle)) return target;
        // The handle's target is gone, so the handle is released before a new one takes its place;
        // otherwise it would leak.
        freeScriptHandle(handle);
        handle = 0;
    }
    ScriptObject* wrapper = newScriptObject(scriptClass);
    if (wrapper == nullptr) return nullptr;
    handle = newScriptHandle(wrapper);
    // The wrapper points back at the record without owning it.
    setScriptWrapperEngineObject(wrapper, record);
    return wrapper;
}

// An exception in the constructor is logged, yet the object is still returned; null means only
// that it could not be allocated.
ScriptObject* newScriptObjectLogged(ScriptClass* scriptClass) {
    ScriptObject* object = newScriptObject(scriptClass);
    if (object == nullptr) return nullptr;
    ScriptObject* exception = nullptr;
    invokeDefaultConstructor(object, &exception);
    if (exception != nullptr) logScriptException(exception, 0, nullptr);
    return object;
}

// Persistent objects count as inactive, and objects that are neither entities nor components as
// active. A component follows its entity and that entity's parents; its own enabled state is not
// looked at.
bool isObjectActiveForScript(ReflectedObject& object) {
    if (object.isPersistent()) return false;
    if (object.isDerivedFrom(*GameEntity::staticDescriptor())) return static_cast<GameEntity&>(object).isActiveWithParents();
    if (!derivesFromComponent(object)) return true;
    // Tested before the entity is fetched, because a standalone script has none and would
    // otherwise count as inactive.
    if (object.isDerivedFrom(*ScriptComponent::staticDescriptor()) &&
        static_cast<ScriptComponent&>(object).isStandaloneScript()) {
        return true;
    }
    GameEntity* entity = static_cast<EntityComponent&>(object).getEntity();
    return entity != nullptr && entity->isActiveWithParents();
}

// Mode 2 keeps every object of the type, mode 1 drops hidden and inactive ones, and any other mode
// drops only hidden ones. A type without a native class is reported and gives null, while a type
// with no objects gives an empty array.
ScriptArray* findObjectsOfTypeForScript(ScriptTypeObject* type, int32_t mode) {
    ScriptClass* scriptClass = getScriptClassFromType(type);
    if (scriptClass == nullptr) {
        reportGlue("Objects of a type were asked for without a type", 0);
        return nullptr;
    }
    const ClassDescriptor* native = nativeClassForScriptClass(scriptClass);
    if (native == nullptr) {
        reportGlue(formatString("Objects can only be found by a type that stands for an engine class; this one is not: %s",
                                getScriptClassName(scriptClass)),
                   0);
        return nullptr;
    }
    DynamicArray<ReflectedObject*> objects(kMemScratch);
    // This collects by native class, which is wider than the request: for a user's script class it
    // brings in script components of other classes too. The subclass test in the loop narrows the
    // list down.
    collectObjectsOfType(native, objects, true);
    const size_t bytes = objects.size() * sizeof(ScriptObject*);
    ScriptObject* stackList[kStackWrapperBytes / sizeof(ScriptObject*)];
    DynamicArray<ScriptObject*> heapList(kMemScratch);
    ScriptObject** kept = stackList;
    // With 8-byte pointers the stack list has 250 slots: 249 objects (1992 bytes) stay on it, and
    // 250 objects (2000 bytes) already use the heap list.
    if (bytes >= kStackWrapperBytes) {
        heapList.resize(objects.size());
        kept = heapList.data();
    }
    int32_t count = 0;
    for (ReflectedObject* object : objects) {
        if (mode != 2 && (object->getFlags() & kHiddenFromScriptSearchesBit) != 0) continue;
        if (mode == 1 && !isObjectActiveForScript(*object)) continue;
        ScriptObject* wrapper = object->getScriptObject();
        // Wrappers are made here for objects scripts have not met yet. Script components without
        // an instance still give null and are left out.
        if (wrapper == nullptr) wrapper = createWrapperOfClass(*object);
        if (wrapper == nullptr || !isScriptSubclassOf(getScriptObjectClass(wrapper), scriptClass)) continue;
        kept[count++] = wrapper;
    }
    // The array has the requested script class as its element type, not the wider native one.
    return newScriptArrayOf(kept, count, scriptClass);
}

// Tries the name as a native component class, then as a script asset, then as the full name of a
// script class already on the entity.
ScriptObject* findComponentByNameForScript(GameEntity& entity, const char* name) {
    if (name == nullptr) return nullptr;
    if (const TypeRegistry* registry = getTypeRegistry()) {
        const ClassDescriptor* native = registry->findByName(name, false);
        if (native != nullptr && native->classIndex >= 0 &&
            native->isDerivedFrom(*EntityComponent::staticDescriptor())) {
            // A native component class settles the search: if the entity has no such component,
            // the answer is null and scripts of the same name are not tried.
            return getOrCreateScriptWrapper(entity.queryComponent(*native));
        }
    }
    ScriptClass* wanted = nullptr;
    ScriptRuntimeServices* services = getScriptRuntimeServices();
    if (services != nullptr) wanted = services->scriptAssetClass(services->findScriptAssetByName(name));
    if (wanted == nullptr) {
        if (name[0] == 0) return nullptr;
        // Covers classes that no script asset names: the entity's own script components supply the
        // class. Components without a class are passed over.
        for (int32_t i = 0; i < entity.componentCount() && wanted == nullptr; ++i) {
            EntityComponent* component = entity.componentAt(i);
            if (!component->isDerivedFrom(*ScriptComponent::staticDescriptor())) continue;
            auto* script = static_cast<ScriptComponent*>(component);
            if (script->scriptClass() != nullptr && script->scriptFullName() == name) wanted = script->scriptClass();
        }
    }
    if (wanted == nullptr) return nullptr;
    for (int32_t i = 0; i < entity.componentCount(); ++i) {
        EntityComponent* component = entity.componentAt(i);
        if (!component->isDerivedFrom(*ScriptComponent::staticDescriptor())) continue;
        ScriptObject* instance = static_cast<ScriptComponent*>(component)->scriptInstance();
        // A subclass matches as well, so asking for a base script finds a derived one. The first
        // match in component order wins.
        if (instance != nullptr && isScriptSubclassOf(getScriptObjectClass(instance), wanted)) return instance;
    }
    return nullptr;
}

// With finish false the component has its class but finishCreation has not run; that step is left
// to the caller.
ScriptObject* createStandaloneScriptObject(ScriptTypeObject* type, bool finish) {
    ScriptClass* scriptClass = getScriptClassFromType(type);
    if (scriptClass == nullptr) return nullptr;
    ScriptComponent* component = newEntitylessScriptComponent();
    if (component == nullptr) return nullptr;
    // The null second argument says that no script object exists yet; bindOrphanStandaloneScript
    // passes one here instead.
    component->setScriptClass(scriptClass, nullptr);
    if (finish) component->finishCreation(true);
    return component->scriptInstance();
}

ScriptObject* createStandaloneScriptObjectByName(const char* name) {
    ScriptRuntimeServices* services = getScriptRuntimeServices();
    ReflectedObject* asset = services != nullptr ? services->findScriptAssetByName(name) : nullptr;
    if (asset == nullptr) {
        reportGlue(formatString("No script named '%s' exists, so no standalone script of it can be made", name), 0);
        return nullptr;
    }
    // services cannot be null here, since the asset came from it.
    ScriptClass* scriptClass = services->scriptAssetClass(asset);
    const EngineScriptBaseClasses& bases = gBaseClasses;
    if (scriptClass == nullptr) {
        reportGlue(formatString("The script '%s' has no class, so no standalone script of it can be made", name),
                   asset->getInstanceId());
        return nullptr;
    }
    // Classes meant for entities are turned away, because the component made below belongs to
    // none.
    if (bases.standaloneBase == nullptr || !isScriptSubclassOf(scriptClass, bases.standaloneBase)) {
        reportGlue(formatString("The script '%s' is not a standalone script; add it to an entity instead", name),
                   asset->getInstanceId());
        return nullptr;
    }
    ScriptComponent* component = newEntitylessScriptComponent();
    if (component == nullptr) return nullptr;
    // The reference to the script asset is stored first, so it is already in place when the class
    // is set and creation finishes.
    component->scriptReference().instanceId = asset->getInstanceId();
    component->setScriptClass(scriptClass, nullptr);
    component->finishCreation(true);
    return component->scriptInstance();
}

// Hosts a script object that was made without an engine object behind it. An object that already
// has one is left alone, so calling this twice neither warns again nor makes a second component.
void bindOrphanStandaloneScript(ScriptObject* scriptObject) {
    if (scriptObject == nullptr || scriptWrapperEngineObject(scriptObject) != nullptr) return;
    ScriptClass* scriptClass = getScriptObjectClass(scriptObject);
    const char* space = scriptClassNamespace(scriptClass);
    // The dot appears only with a namespace: "Game.Item", but plain "Item" without one.
    reportGlue(formatString("The standalone script %s%s%s was made with 'new'; the engine hosts it now, but scripts "
                            "should create standalone scripts through the engine",
                            space, space[0] != 0 ? "." : "", getScriptClassName(scriptClass)),
               0, kReportWarning);
    ScriptComponent* component = newEntitylessScriptComponent();
    if (component == nullptr) return;
    // Passing the existing object ties the component to it, so references scripts already hold to
    // that object stay meaningful.
    component->setScriptClass(scriptClass, scriptObject);
    component->finishCreation(true);
}

// Requests are refused with a report while the global mode flag is 0. An id that no longer
// resolves is ignored, so destroying an object twice does no harm.
void destroyObjectFromScript(ScriptDestroyRequest request) {
    if (getGlobalModeFlag() == 0) {
        reportGlue("Objects can only be destroyed from scripts while the game plays", request.id);
        return;
    }
    ReflectedObject* object = resolveInstanceId(request.id);
    if (object == nullptr) return;
    // With no delay, toggleable components are switched off at once, before the destruction is
    // requested below. With a positive delay nothing is switched off here and the object carries
    // on until its time.
    if (request.delaySeconds <= 0.0f) {
        if (object->isDerivedFrom(*ToggleableComponent::staticDescriptor())) {
            static_cast<ToggleableComponent*>(object)->setEnabled(0);
        } else if (object->isDerivedFrom(*GameEntity::staticDescriptor())) {
            auto disableAll = [](GameEntity& entity) {
                for (int32_t i = 0; i < entity.componentCount(); ++i) {
                    EntityComponent* component = entity.componentAt(i);
                    if (component->isDerivedFrom(*ToggleableComponent::staticDescriptor())) {
                        static_cast<ToggleableComponent*>(component)->setEnabled(0);
                    }
                }
            };
            auto& entity = static_cast<GameEntity&>(*object);
            disableAll(entity);
            // The components of the direct children are switched off too.
            if (TransformComponent* transform = entity.getTransform()) {
                for (int32_t i = 0; i < transform->childCount(); ++i) {
                    if (GameEntity* child = transform->childAt(i)->getEntity()) disableAll(*child);
                }
            }
        }
    }
    destroyObjectDelayed(object, request.delaySeconds);
}

void destroyObjectImmediateFromScript(ReflectedObject* object) { destroyObjectChecked(object, false); }

// Only persistent objects can be unloaded; a scene object is reported and kept. Of the persistent
// ones, entities, asset collections and components are refused, except for standalone scripts.
void unloadAssetFromScript(ReflectedObject* object) {
    if (object == nullptr) return;
    if (!object->isPersistent()) {
        reportGlue("Only assets can be unloaded; a scene object must be destroyed instead", object->getInstanceId());
        return;
    }
    bool canUnload = true;
    // Entities are matched with everything derived from them, asset collections by their exact
    // class id.
    if (object->isDerivedFrom(*GameEntity::staticDescriptor()) || object->classDescriptor()->classId == kClassIdAssetCollection) {
        canUnload = false;
    } else if (derivesFromComponent(*object)) {
        // A standalone script is a component by class but lives without an entity, so it can be
        // unloaded like other assets.
        canUnload = object->isDerivedFrom(*ScriptComponent::staticDescriptor()) &&
                    static_cast<ScriptComponent*>(object)->isStandaloneScript();
    }
    if (!canUnload) {
        reportGlue("Entities, their components and asset collections cannot be unloaded from scripts",
                   object->getInstanceId());
        return;
    }
    destroyObject(object);
}

// The name alone is not enough, since user code may have its own class called "Object"; the image
// must be the core one too.
bool isExcludedCoreClass(ScriptClass* scriptClass) {
    return scriptClass != nullptr && std::strcmp(getScriptClassName(scriptClass), "Object") == 0 &&
           getScriptClassImage(scriptClass) == getScriptCoreImage();
}

// Climbs past classes for which either test holds. The result may be the limit class itself, or
// null when the chain ends first, so callers must check for both.
ScriptClass* findFirstPlainBaseClass(ScriptClass* scriptClass, ScriptClass* limitClass) {
    while (scriptClass != nullptr && scriptClass != limitClass &&
           (scriptClassTestB(scriptClass) || scriptClassTestC(scriptClass))) {
        scriptClass = getScriptClassParent(scriptClass);
    }
    return scriptClass;
}

ScriptObject* addComponentByNameForScript(GameEntity& entity, const char* className) {
    StdString errorText;
    EntityComponent* component = addComponentByName(entity, className, &errorText);
    if (component == nullptr) {
        // When the addition fails without an error text, null is returned without a report.
        if (!errorText.empty()) reportGlue(errorText, entity.getInstanceId(), kReportWarning);
        return nullptr;
    }
    return getOrCreateScriptWrapper(component);
}

ScriptObject* addComponentByTypeForScript(GameEntity& entity, ScriptTypeObject* type) {
    ScriptClass* scriptClass = getScriptClassFromType(type);
    if (scriptClass == nullptr) {
        reportGlue("A component of a type that is not a script class cannot be added", entity.getInstanceId(),
                   kReportWarning);
        return nullptr;
    }
    const EngineScriptBaseClasses& bases = gBaseClasses;
    // The base class is refused by itself before the derivation test, so it cannot be taken for a
    // user's script.
    if (scriptClass == bases.behaviourBase) {
        reportGlue("The script base class itself cannot be added as a component; add a class derived from it",
                   entity.getInstanceId());
        return nullptr;
    }
    ClassId classId = kClassIdScriptComponent;
    ScriptClass* componentScript = nullptr;
    // A script class is added as the general script component with the class passed beside it. Any
    // other class must share its exact name with a native class; its bases are not tried, unlike
    // in nativeClassForScriptClass.
    if (bases.behaviourBase != nullptr && isScriptSubclassOf(scriptClass, bases.behaviourBase)) {
        componentScript = scriptClass;
    } else {
        const TypeRegistry* registry = getTypeRegistry();
        const ClassDescriptor* native =
            registry != nullptr ? registry->findByName(getScriptClassName(scriptClass), false) : nullptr;
        if (native == nullptr) {
            reportGlue(formatString("No engine class stands for the script class %s; it cannot be added",
                                    getScriptClassName(scriptClass)),
                       entity.getInstanceId(), kReportWarning);
            return nullptr;
        }
        classId = native->classId;
    }
    StdString errorText;
    EntityComponent* component = addComponentByClassId(entity, classId, componentScript, &errorText);
    if (component == nullptr) {
        if (!errorText.empty()) reportGlue(errorText, entity.getInstanceId(), kReportWarning);
        return nullptr;
    }
    if (componentScript != nullptr && component->isDerivedFrom(*ScriptComponent::staticDescriptor())) {
        auto* script = static_cast<ScriptComponent*>(component);
        // Sets the class only if the addition left it unset, so an instance already made is not
        // set up again.
        if (script->scriptClass() == nullptr) script->setScriptClass(componentScript, nullptr);
        // The instance is returned directly, because getOrCreateScriptWrapper makes no wrapper for
        // a script component.
        return script->scriptInstance();
    }
    return getOrCreateScriptWrapper(component);
}

// A null name becomes the default entity name; the new entity is given a transform component.
GameEntity* createEntityForScript(const char* name) {
    return createEntityWithComponents(name != nullptr ? name : kDefaultScriptEntityName, kClassNameTransformComponent,
                                      static_cast<const char*>(nullptr));
}

// The answer is a type object, so it is turned back into a class; null when there is no answer or
// the call threw.
ScriptClass* scriptLinkedClassOf(ScriptClass* scriptClass) {
    ScriptObject* answer = askEngineAssembly(kScriptCacheLinkedClassMethod, scriptClass, false, nullptr);
    return answer != nullptr ? getScriptClassFromType(reinterpret_cast<ScriptTypeObject*>(answer)) : nullptr;
}

int32_t scriptClassRuleOf(ScriptClass* scriptClass) {
    ScriptObject* boxed = askEngineAssembly(kScriptCacheClassRuleMethod, scriptClass, false, nullptr);
    int32_t value = 0;
    // The answer is a boxed integer whose value lies right behind the object header. Without an
    // answer the rule stays 0, which callers cannot tell from a real 0.
    if (boxed != nullptr) std::memcpy(&value, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof value);
    return value;
}

uintptr_t scriptClassInfoOf(ScriptClass* scriptClass) {
    // Starts as null because askEngineAssembly may return without writing it; the result is then
    // 0.
    void* firstWord = nullptr;
    askEngineAssembly(kScriptCacheClassInfoMethod, scriptClass, true, &firstWord);
    return reinterpret_cast<uintptr_t>(firstWord);
}

// A script component supplies its own execution order; other objects take the entry of their class
// from the table. A missing object, a missing table or an index outside the table gives 0.
int32_t integrationOrderOf(const ObjectReference& reference) {
    ReflectedObject* object = resolveInstanceId(reference.instanceId);
    if (object == nullptr) return 0;
    if (object->isDerivedFrom(*ScriptComponent::staticDescriptor())) {
        return static_cast<ScriptComponent*>(object)->executionOrder();
    }
    DynamicArray<ClassIntegrationOrder>* table = getClassIntegrationOrderTable();
    const int32_t index = object->classDescriptor()->classIndex;
    if (table == nullptr || index < 0 || index >= int32_t(table->size())) return 0;
    return (*table)[index].integrationOrder;
}

}  // namespace engine
