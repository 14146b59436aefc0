/*
 * Builds the record that tells the engine which methods of a script class answer its events.
 * createScriptClassBinding classifies the class, and for one deriving from a script base class it
 * gathers the methods of the chain, looks up the fixed slot and message names among them, and
 * checks the declarations before filling the slot table. The method names come from the script
 * runtime and the expected parameter classes from the class cache and the script manager. Bindings
 * are shared through the script manager's map under scriptClassBindingMapLock;
 * getOrCreateScriptClassBinding adds no reference, so a user calls addRef before keeping the
 * result and release when done.
 */
#include "script/runtime/ScriptClassBinding.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>
#include <mutex>
#include <new>
#include <string>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMemberCollection.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

using SlotCheck = ScriptMethodRef (*)(ScriptMethodRef, ScriptClass*, ReflectedObject*);

// A null name marks a slot number that no method can fill; a null check selects the default tests,
// which want no parameters and treat coroutines specially.
struct FixedSlotEntry {
    const char* name;
    SlotCheck check;
};

constexpr SlotCheck None = nullptr;
constexpr SlotCheck ImagePair = &checkImagePairSlotSignature;
constexpr SlotCheck Buffer = &checkBufferSlotSignature;
constexpr SlotCheck Stream = &checkStreamSlotSignature;
constexpr SlotCheck Info = &checkInfoSlotSignature;

// The macro drops the index argument, so a row's position alone decides its slot. A row inserted
// or moved in the included list shifts the rows after it away from the FixedMessageSlot constants.
const FixedSlotEntry kFixedSlots[kFixedMessageSlotCount] = {
#define FIXED_MESSAGE_SLOT(index, name, check) {name, check},
#include "script/runtime/FixedMessageSlots.inc"
#undef FIXED_MESSAGE_SLOT
};

// A method declared under the old name of a message still runs; its author is told the new one.
constexpr const char kObsoleteMessageMethod[] = "OnLevelWasLoadedMessage";
constexpr const char kCurrentMessageMethod[] = "OnSceneLoadedMessage";
constexpr const char kUnnamedScript[] = "Unnamed";
constexpr const char kParameterSeparator[] = ", ";

// Called only while a binding is being built, so an observer set later hears nothing about classes
// that already have one.
ScriptMethodNameObserver gObserver = nullptr;
constexpr size_t kCollectedMethodsReserve = 64;

// The instance methods of a class chain by name, in one sorted array. Of
// several methods of one name the first in chain order wins: the most derived
// class's, and within a class the runtime's first.
class ScriptMethodsByName {
public:
    struct Entry {
        // Points at the runtime's name text without copying it, so the array must not outlive
        // those names.
        const char* first;
        ScriptMethodRef second;
    };

    explicit ScriptMethodsByName(const ScriptMethodRefList& chainOrder) {
        entries_.reserve(chainOrder.size());
        for (const ScriptMethodRef& method : chainOrder) {
            // Methods that need no target object are left out here, so a static method can neither
            // fill a slot nor hide an instance method of the same name.
            if (scriptMethodNeedsTarget(method)) entries_.push_back(Entry{getScriptMethodName(method), method});
        }
        // The sort must be stable: equal names keep their chain order, and the lower bound in find
        // lands on the first of them. If a derived class and its base both declare "OnEnable", the
        // derived entry stays in front and is the one found.
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return std::strcmp(a.first, b.first) < 0; });
    }

    // Null stands for "not found", so callers can compare the result of find with end() as with a
    // map.
    const Entry* end() const { return nullptr; }
    const Entry* find(const char* name) const {
        auto found = std::lower_bound(entries_.begin(), entries_.end(), name,
                                      [](const Entry& entry, const char* key) { return std::strcmp(entry.first, key) < 0; });
        return found != entries_.end() && std::strcmp(found->first, name) == 0 ? &*found : nullptr;
    }

private:
    std::vector<Entry, LabelAllocator<Entry, kMemSmallArray>> entries_;
};

// Without a host the report carries instance id 0, so it is tied to no object.
void reportBinding(const StdString& text, const ReflectedObject* host, uint32_t flags = kReportLogMessage) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, flags, host != nullptr ? host->getInstanceId() : 0);
}

const char* nameOf(ScriptClass* scriptClass) { return scriptClass != nullptr ? getScriptClassName(scriptClass) : ""; }

// Null when the runtime gives no type for the parameter; the checks treat that as a mismatch.
ScriptClass* parameterClass(ScriptMethodRef method, int32_t index) {
    ScriptType* type = getScriptMethodParamType(method, index);
    return type != nullptr ? getScriptClassOfTypeHandle(type) : nullptr;
}

// May build the class cache on first use. Null means that the cache is not available yet or that
// the class was not found.
ScriptClass* cachedClass(int32_t index) {
    ScriptClassCache* cache = getScriptClassCache();
    return cache != nullptr ? cache->classAt(index) : nullptr;
}

ScriptClass* rootObjectClass() {
    ScriptManager* manager = getScriptManager();
    return manager != nullptr ? manager->commonClasses().objectClass : nullptr;
}

// Compares the count first and then the parameters from left to right, and stops at the first
// mismatch, so a method gets at most one report. A null entry in `expected` is a class that could
// not be found; only a parameter of the root object class is accepted in its place.
bool checkMethodParameters(ScriptMethodRef method, ScriptClass* scriptClass, ScriptClass* const* expected,
                           int32_t count, ReflectedObject* host) {
    const int32_t actual = getScriptMethodParamCount(method);
    if (actual != count) {
        reportBinding(StdString("Script error (") + nameOf(scriptClass) + "): " + getScriptMethodName(method) +
                          " must take " + std::to_string(count).c_str() + " parameters.",
                      host);
        return false;
    }
    ScriptClass* root = rootObjectClass();
    for (int32_t i = 0; i < count; ++i) {
        ScriptClass* parameter = parameterClass(method, i);
        // The test runs from the expected class to the declared one: a parameter may be the class
        // the engine passes, a base of it or the root object class. A class derived from the
        // expected one is refused, because the passed object need not be of that class.
        const bool accepted =
            parameter != nullptr &&
            (parameter == root || (expected[i] != nullptr && isScriptSubclassOf(expected[i], parameter)));
        if (accepted) continue;
        // The message spells out the whole expected list, not just the parameter that failed; a
        // class that could not be found appears as empty text.
        StdString declaration;
        for (int32_t j = 0; j < count; ++j) {
            if (j > 0) declaration += kParameterSeparator;
            declaration += nameOf(expected[j]);
        }
        reportBinding(StdString("Script error (") + nameOf(scriptClass) + "): " + getScriptMethodName(method) +
                          " has the wrong parameters; it is declared as " + getScriptMethodName(method) + "(" +
                          declaration + ").",
                      host);
        return false;
    }
    return true;
}

// Turns the yes or no into a slot value, so a slot check can return the result directly and a
// refused method becomes the empty reference.
ScriptMethodRef checkParameters(ScriptMethodRef method, ScriptClass* scriptClass, ReflectedObject* host,
                                std::initializer_list<ScriptClass*> expected) {
    return checkMethodParameters(method, scriptClass, expected.begin(), int32_t(expected.size()), host)
               ? method
               : ScriptMethodRef{};
}

// Only a return type that is exactly the enumerator interface counts. A method declared to return
// a class that implements it is not taken for a coroutine.
bool returnsEnumerator(ScriptMethodRef method) {
    ScriptManager* manager = getScriptManager();
    ScriptType* type = getScriptMethodReturnType(method);
    if (manager == nullptr || type == nullptr) return false;
    ScriptClass* returned = getScriptClassOfTypeHandle(type);
    return returned != nullptr && returned == manager->commonClasses().enumeratorInterface;
}

// The class and its bases up to the behaviour root (included), or the top.
template <typename Visit>
void walkBehaviourChain(ScriptClass* scriptClass, Visit&& visit) {
    const EngineScriptBaseClasses& bases = engineScriptBaseClasses();
    // The visit comes before the stop test, so the behaviour root's own methods are included while
    // those of the classes above it are not. A chain that meets neither root is walked until there
    // is no parent.
    for (ScriptClass* current = scriptClass; current != nullptr; current = getScriptClassParent(current)) {
        visit(current);
        if (current == bases.behaviourBase || current == bases.standaloneBase) break;
    }
}

StdString messageDeclaration(const char* messageName) { return messageMethodName(messageName) + "()"; }

// True when the method can be called for the message. A method without parameters fits any
// message, even one that carries an argument. The return type is not looked at here, so the
// coroutine rule of the fixed slots does not apply to messages.
bool checkMessageMethodSignature(ScriptMethodRef method, int32_t messageId, ReflectedObject* host) {
    const MessageDispatchTable& table = getMessageDispatchTable();
    const char* messageName = table.messageName(messageId);
    const int32_t count = getScriptMethodParamCount(method);
    if (count == 0) return true;
    const StdString owner = nameOf(getScriptMethodClass(method));
    if (count >= 2) {
        reportBinding(
            "Script error (" + owner + "): " + messageDeclaration(messageName) + " takes at most one parameter.", host);
        return false;
    }
    // From here on the method has exactly one parameter, so a message without an argument class
    // has nothing to pass to it.
    const ClassDescriptor* argument = table.messageArgumentClass(messageId);
    if (argument == nullptr) {
        reportBinding("Script error (" + owner + "): " + messageDeclaration(messageName) +
                          " carries no argument; declare the method without parameters.",
                      host);
        return false;
    }
    ScriptClass* parameter = parameterClass(method, 0);
    if (parameter != nullptr && parameter == rootObjectClass()) return true;
    // For this argument class any single parameter type is accepted, including one whose class
    // could not be determined.
    if (argument->classId == kPrimitiveScriptObject) return true;
    ScriptManager* manager = getScriptManager();
    // Argument classes with ids from 100000 up must match the native class paired with the
    // parameter exactly. Below that, a parameter also fits when its native class is a base of the
    // argument's: if B derives from A, a message carrying a B may be received as an A.
    if (parameter != nullptr && argument->classId >= 100000) {
        if (manager != nullptr && nativeClassOfScriptClassPair(*manager, parameter) == argument) return true;
    } else if (parameter != nullptr) {
        if (scriptClassForNativeClass(argument) == parameter) return true;
        const ClassDescriptor* native = nativeClassForScriptClass(parameter);
        if (native != nullptr && argument->isDerivedFrom(*native)) return true;
    }
    const char* expected = argument->name != nullptr ? argument->name : "";
    // The report prefers the script class's name, which is what the script's author has to write;
    // the native name is used when there is no such class or the id is 100000 or more.
    if (ScriptClass* same = scriptClassForNativeClass(argument); same != nullptr && argument->classId < 100000) {
        expected = getScriptClassName(same);
    }
    reportBinding("Script error (" + owner + "): " + messageDeclaration(messageName) + " takes a parameter of type " +
                      expected + ".",
                  host);
    return false;
}

// Only warns. The caller goes on to the signature check, so the method can still get its slot.
void warnObsoleteMessageName(const char* methodName, ScriptClass* scriptClass, ReflectedObject* host) {
    if (std::strcmp(methodName, kObsoleteMessageMethod) != 0) return;
    reportBinding(StdString("Script warning (") + nameOf(scriptClass) + "): " + methodName + " is obsolete; use " +
                      kCurrentMessageMethod + " instead.",
                  host, kReportWarning);
}

// Fills the slots in two passes over one sorted name table: first the fixed slots, then the
// numbered messages. Any method that is missing or refused leaves the empty reference that resize
// put there.
void buildMessageMethodTable(ScriptClassBinding& binding, ScriptClass* scriptClass, ReflectedObject* host) {
    const MessageDispatchTable& table = getMessageDispatchTable();
    const int32_t messageCount = table.numberedMessageCount();
    // Message j lives at index 29 + j, which is also how messageSlot computes it, so message 3 is
    // slot 32. The table is sized for the messages numbered at this moment.
    binding.slots.resize(kFixedMessageSlotCount + messageCount, ScriptMethodRef{});

    ScriptMethodRefList collected;
    // Room for a typical chain's methods at once, not grown one step per method.
    collected.reserve(kCollectedMethodsReserve);
    walkBehaviourChain(scriptClass, [&](ScriptClass* current) { collectScriptMethodRefs(current, &collected); });
    // A derived class's method hides its base's whatever its parameters.
    const ScriptMethodsByName methods(collected);

    for (int32_t i = 0; i < kFixedMessageSlotCount; ++i) {
        const FixedSlotEntry& entry = kFixedSlots[i];
        if (entry.name == nullptr) continue;
        auto found = methods.find(entry.name);
        if (found == methods.end()) continue;
        ScriptMethodRef method = found->second;
        // A slot with its own check skips the two tests below; its result is stored even when it
        // is the empty reference.
        if (entry.check != nullptr) {
            binding.slots[i] = entry.check(method, scriptClass, host);
            continue;
        }
        if (getScriptMethodParamCount(method) != 0) {
            reportBinding(
                StdString("Script error (") + nameOf(scriptClass) + "): " + entry.name + " can not take parameters.",
                host);
            continue;
        }
        // A coroutine is kept only in the two start slots. Slots 5 and 6 drop it silently and the
        // others report it, so one in kSlotFrame is reported and that slot stays empty.
        if (returnsEnumerator(method)) {
            if (i == kSlotStartSecond || i == kSlotStartFirst) {
                binding.slots[i] = method;
            } else if (i != 5 && i != 6) {
                reportBinding(
                    StdString("Script error (") + nameOf(scriptClass) + "): " + entry.name + " can not be a coroutine.",
                    host);
            }
            continue;
        }
        binding.slots[i] = method;
    }

    for (int32_t j = 0; j < messageCount; ++j) {
        const MessageDescriptor descriptor = table.copyMessageDescriptor(j);
        // Messages without this flag keep an empty slot even when the class declares a method of
        // the matching name.
        if ((descriptor.flags & kMessageToCatchAll) == 0) continue;
        // Built on the stack: a binding looks up every message's name, and
        // a text per message and class would cost more than the lookups.
        char name[kMessageMethodNameCapacity];
        // A name too long for the buffer is skipped without a report. With a capacity of 128 the
        // message name may have up to 125 characters.
        if (!writeMessageMethodName(descriptor.name, name, sizeof name)) continue;
        auto found = methods.find(name);
        if (found == methods.end()) continue;
        warnObsoleteMessageName(found->first, scriptClass, host);
        if (checkMessageMethodSignature(found->second, j, host))
            binding.slots[kFixedMessageSlotCount + j] = found->second;
    }
}

// Walks the chain itself instead of using the slot table, so methods that answer no message are
// reported too. Names are not merged: an overridden method is passed on once for each class in
// which it carries the attribute, always with the bound class and not the declaring one.
void reportObservedMethods(const ScriptClassBinding& binding) {
    if (gObserver == nullptr) return;
    ScriptClass* attribute = cachedClass(kScriptCacheObservedAttribute);
    if (attribute == nullptr) return;
    walkBehaviourChain(binding.scriptClass, [&](ScriptClass* current) {
        ScriptMethodRefList methods;
        collectScriptMethodRefs(current, &methods);
        for (const ScriptMethodRef& method : methods) {
            if (scriptMethodNeedsTarget(method) && scriptMethodHasAttribute(method.method, attribute)) {
                gObserver(binding.scriptClass, getScriptMethodName(method));
            }
        }
    });
}

// Undoes createScriptClassBinding by hand: the record was constructed in place in labelled memory,
// so the destructor is called explicitly and the memory goes back under the same label. The
// command lists are a raw pointer that the destructor would not free, so they go first.
void freeBinding(ScriptClassBinding* binding) {
    destroyScriptCommandListCache(binding->commandLists.exchange(nullptr));
    binding->~ScriptClassBinding();
    memFree(binding, kMemScriptClassBindings);
}

}  // namespace

const char* fixedMessageSlotName(int32_t index) {
    return index >= 0 && index < kFixedMessageSlotCount ? kFixedSlots[index].name : nullptr;
}

// Writes what messageMethodName returns, without allocating. On failure `out` is left untouched.
bool writeMessageMethodName(const char* messageName, char* out, size_t capacity) {
    const size_t length = messageName != nullptr ? std::strlen(messageName) : 0;
    // The three extra characters are "On" and the terminator. "collision" has 9 letters and
    // becomes "OnCollision", which needs 12; a null or empty name gives "On" and needs 3.
    if (capacity < length + 3) return false;
    out[0] = 'O';
    out[1] = 'n';
    if (length != 0) {
        // The cast matters because toupper is undefined for negative values, which a plain char
        // can hold.
        out[2] = char(std::toupper(static_cast<unsigned char>(messageName[0])));
        std::memcpy(out + 3, messageName + 1, length - 1);
    }
    out[2 + length] = 0;
    return true;
}

StdString messageMethodName(const char* messageName) {
    StdString name("On");
    if (messageName == nullptr || *messageName == 0) return name;
    name += char(std::toupper(static_cast<unsigned char>(messageName[0])));
    name += messageName + 1;
    return name;
}

void setMethodNameObserver(ScriptMethodNameObserver observer) { gObserver = observer; }

// Two forms are allowed: the stream alone, or the stream and the message info. Any count other
// than one is measured against the longer form, so a method with none or three parameters is told
// that it must take 2.
ScriptMethodRef checkStreamSlotSignature(ScriptMethodRef method, ScriptClass* scriptClass, ReflectedObject* host) {
    ScriptClass* stream = cachedClass(kScriptCacheMessageStreamClass);
    if (getScriptMethodParamCount(method) == 1) return checkParameters(method, scriptClass, host, {stream});
    return checkParameters(method, scriptClass, host, {stream, cachedClass(kScriptCacheMessageInfoClass)});
}

ScriptMethodRef checkInfoSlotSignature(ScriptMethodRef method, ScriptClass* scriptClass, ReflectedObject* host) {
    return checkParameters(method, scriptClass, host, {cachedClass(kScriptCacheMessageInfoClass)});
}

ScriptMethodRef checkImagePairSlotSignature(ScriptMethodRef method, ScriptClass* scriptClass, ReflectedObject* host) {
    ScriptClass* image = cachedClass(kScriptCacheRenderImageClass);
    return checkParameters(method, scriptClass, host, {image, image});
}

// Expects a one-dimensional array of the single class, then an int32. Without a script manager
// both expected classes are null, and only parameters of the root object class pass.
ScriptMethodRef checkBufferSlotSignature(ScriptMethodRef method, ScriptClass* scriptClass, ReflectedObject* host) {
    ScriptManager* manager = getScriptManager();
    ScriptClass* single = manager != nullptr ? manager->commonClasses().singleClass : nullptr;
    ScriptClass* int32 = manager != nullptr ? manager->commonClasses().int32Class : nullptr;
    ScriptClass* floats = single != nullptr ? getScriptArrayClass(single, 1) : nullptr;
    return checkParameters(method, scriptClass, host, {floats, int32});
}

void ScriptClassBinding::addRef() {
    // The creation reference goes to the script manager's map with the first
    // addRef; when the map cannot take the binding (no class, no manager, or
    // another binding of the class already entered) it becomes the caller's,
    // so a binding that never enters the map is still freed by its last user.
    // Two threads may take a new binding at once: one of them gives the
    // creation reference away, the other counts its own.
    if (!creationReferenceGiven_.load(std::memory_order_acquire)) {
        // The flag is tested again under the lock because another thread may have handed the
        // reference over between the first test and this point. The same lock covers the lookup
        // and the insertion, so two bindings of one class can not both enter the map.
        std::lock_guard<std::mutex> lock(scriptClassBindingMapLock());
        if (!creationReferenceGiven_.load(std::memory_order_relaxed)) {
            creationReferenceGiven_.store(true, std::memory_order_release);
            ScriptManager* manager = getScriptManager();
            if (manager == nullptr || mapKeyClass == nullptr) return;
            // Returning without counting is deliberate: the count of 1 from creation now belongs
            // to the caller. Only when the map takes that reference does the code go on to add one
            // for the caller, which makes 2.
            if (findScriptClassBinding(*manager, mapKeyClass) != nullptr) return;
            addScriptClassBinding(*manager, mapKeyClass, this);
        }
    }
    referenceCount.fetch_add(1, std::memory_order_relaxed);
}

void ScriptClassBinding::release() {
    // Once our reference is given up another thread may free the binding, so
    // what the map step needs is read first and the record is not touched
    // again; the map's entry is looked up afresh under its lock.
    ScriptClass* const keyClass = mapKeyClass;
    // Example for a binding in the map with two users: the count is 3. The first release makes it
    // 2 and nothing more happens; the second makes it 1, the map's own, so the entry is removed
    // and the nested release frees the record.
    if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        freeBinding(this);
        return;
    }
    ScriptManager* manager = getScriptManager();
    if (manager == nullptr || keyClass == nullptr) return;
    ScriptClassBinding* entry = nullptr;
    {
        std::lock_guard<std::mutex> lock(scriptClassBindingMapLock());
        entry = findScriptClassBinding(*manager, keyClass);
        // The entry may be a different binding of the same class, if this one never entered the
        // map. It is dropped only when the map is its sole holder.
        if (entry == nullptr || entry->referenceCount.load(std::memory_order_acquire) != 1) return;
        releaseScriptClassBindingEntry(*manager, keyClass);
    }
    // Gives up the map's reference after the lock has ended, so the record is not freed while the
    // map is locked.
    entry->release();
}

// Never returns null for a refused class: the binding then carries a negative kind and no slots,
// and keeps the order it was given. The new binding is not in the map until its first addRef.
ScriptClassBinding* createScriptClassBinding(ScriptClass* scriptClass, ReflectedObject* host, int32_t executionOrder) {
    void* memory = memAllocate(sizeof(ScriptClassBinding), alignof(ScriptClassBinding), kMemScriptClassBindings, 0,
                               ENGINE_MEM_SITE);
    auto* binding = new (memory) ScriptClassBinding();
    binding->scriptClass = scriptClass;
    binding->mapKeyClass = scriptClass;
    binding->executionOrder = executionOrder;
    if (scriptClass == nullptr) {
        binding->kind = kScriptKindNoClass;
        return binding;
    }
    if (scriptClassTestA(scriptClass)) {
        binding->kind = kScriptKindRejectedA;
        return binding;
    }
    if (scriptClassTestB(scriptClass) || scriptClassTestC(scriptClass)) {
        binding->kind = kScriptKindRejectedBC;
        return binding;
    }
    const EngineScriptBaseClasses& bases = engineScriptBaseClasses();
    // The first matching base decides the kind. A class that derives from neither gets no method
    // table, so no declaration errors are reported for it.
    if (isScriptSubclassOf(scriptClass, bases.behaviourBase)) {
        binding->kind = kScriptKindEntityBehaviour;
    } else if (isScriptSubclassOf(scriptClass, bases.standaloneBase)) {
        binding->kind = kScriptKindStandalone;
    } else {
        binding->kind = kScriptKindNoBehaviourBase;
        return binding;
    }
    buildMessageMethodTable(*binding, scriptClass, host);
    reportObservedMethods(*binding);
    // Zero means that the caller gave no order, so the runtime services are asked. A non-zero
    // order from the caller is kept.
    if (executionOrder == 0) {
        if (ScriptRuntimeServices* services = getScriptRuntimeServices()) {
            binding->executionOrder = int32_t(services->classInfoOf(scriptClass));
        }
    }
    binding->restricted = isScriptSubclassOf(scriptClass, cachedClass(kScriptCacheRestrictedBaseClass));
    ScriptClass* permitting = cachedClass(kScriptCachePermittedAttribute);
    binding->permitted = permitting != nullptr && scriptClassHasAttribute(scriptClass, permitting);
    return binding;
}

ScriptClassBinding* getOrCreateScriptClassBinding(ScriptClass* scriptClass, ReflectedObject* host,
                                                  int32_t executionOrder) {
    ScriptManager* manager = getScriptManager();
    if (manager != nullptr && scriptClass != nullptr) {
        std::lock_guard<std::mutex> lock(scriptClassBindingMapLock());
        if (ScriptClassBinding* existing = findScriptClassBinding(*manager, scriptClass)) {
            // Zero leaves the shared order alone; any other value changes it for all users of this
            // binding.
            if (executionOrder != 0) existing->executionOrder = executionOrder;
            return existing;
        }
    }
    // The lock is no longer held here. If two callers create a binding for one class, addRef lets
    // one into the map and the other stays private to its users.
    return createScriptClassBinding(scriptClass, host, executionOrder);
}

// Gives the text for a kind that can not be used. Usable kinds and unknown values give an empty
// string; a null or empty script name is shown as "Unnamed".
StdString describeScriptClassKind(int32_t kind, const char* scriptName) {
    const StdString name =
        scriptName != nullptr && *scriptName != 0 ? StdString(scriptName) : StdString(kUnnamedScript);
    switch (kind) {
        case kScriptKindNoClass:
            return "The associated script can not be loaded. Fix any compile errors and assign a valid script.";
        case kScriptKindRejectedBC:
            return "The class of script '" + name + "' is generic or an interface and can not be used as a script.";
        case kScriptKindReservedA:
            return "The script '" + name + "' has no class of the same name as its file.";
        case kScriptKindRejectedA:
            return "The class of script '" + name + "' is a delegate and can not be used as a script.";
        case kScriptKindReservedB:
            return "The class of script '" + name + "' is abstract and can not be used as a script.";
        case kScriptKindNoBehaviourBase:
            return "The class of script '" + name + "' derives from neither script base class.";
        case kScriptKindUnclassified:
            return "The script '" + name + "' has not been classified yet.";
        default:
            return StdString();
    }
}

}  // namespace engine
