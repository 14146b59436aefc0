/*
 * Builds class registration records and gives the root object class its default behaviour. A
 * record goes from makeClassRegistration through registerClassRecord to the type registry, while
 * an object starts with an unregistered class index that setClassIndexFromDescriptor replaces.
 * Listeners form a singly linked list of reference-counted nodes: adding pushes to the front,
 * removing unlinks one node, and raising an event walks a snapshot, so callbacks may change the
 * list. The script counterpart is a pointer plus a handle taken from the runtime services when
 * these are installed.
 */
#include "objects/model/ReflectedObject.h"

#include "core/log/Report.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectEventListener.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

ClassDescriptor gReflectedObjectDescriptor;

// Snapshots of a listener list smaller than this stay on the stack.
constexpr int32_t kInlineListenerSnapshot = 32;

}  // namespace

ReflectedObject* abstractClassFactory(MemoryLabel, int32_t) {
    reportError("An object of an abstract class cannot be created", 0, __FILE__, __LINE__, kReportError, 0);
    return nullptr;
}

ClassRegistration makeClassRegistration(ClassDescriptor* descriptor, ClassDescriptor* base, ObjectFactory factory,
                                        const char* name, ClassId classId, int32_t objectSize, bool isAbstract) {
    // Zeroed first, so the hooks and flags a caller does not add afterwards stay empty.
    ClassRegistration record{};
    record.base = base;
    record.factory = isAbstract ? &abstractClassFactory : factory;
    record.name = name;
    record.secondName = "";
    record.classId = classId;
    record.objectSize = objectSize;
    record.classIndex = kUnnumberedClassIndex;
    record.isAbstract = isAbstract ? 1 : 0;
    record.descriptor = descriptor;
    return record;
}

ClassDescriptor* registerClassRecord(const ClassRegistration& record) {
    TypeRegistry* registry = getTypeRegistry();
    if (registry == nullptr) {
        reportError("A class registers before the type registry exists; it is ignored", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return nullptr;
    }
    return registry->registerClass(record);
}

// Passing true for isAbstract makes makeClassRegistration store the stub, so the factory has to be
// cleared after that call and before the record is handed over.
void registerReflectedObjectClass() {
    ClassRegistration record = makeClassRegistration(&gReflectedObjectDescriptor, nullptr, nullptr,
                                                     kClassNameReflectedObject, kClassIdReflectedObject,
                                                     sizeof(ReflectedObject), true);
    // The root has no factory at all, not the abstract classes' stub: asking
    // for one gives null without a report.
    record.factory = nullptr;
    registerClassRecord(record);
}

ClassDescriptor* ReflectedObject::staticDescriptor() { return &gReflectedObjectDescriptor; }

// Every class index bit is set, which marks the object as unregistered. The real index cannot be
// taken here, because classDescriptor() is pure virtual until a derived constructor runs.
ReflectedObject::ReflectedObject(MemoryLabel label, int32_t)
    : instanceId_(0),
      flags_((static_cast<uint32_t>(label) & kObjectLabelMask) | kObjectClassIndexMask),
      eventListeners_(nullptr),
      scriptHandle_(0),
      scriptObject_(nullptr) {}

ReflectedObject::~ReflectedObject() = default;

void ReflectedObject::prepareForDestruction() {}
void ReflectedObject::finishSetup(int32_t) {}
void ReflectedObject::afterRead() {}
void ReflectedObject::preparePass() {}
void ReflectedObject::resetToDefaults() {}
void ReflectedObject::resetAfterDefaults() {}
const char* ReflectedObject::getName() const { return ""; }
void ReflectedObject::setName(const char*) {}
void ReflectedObject::setAuxFlags(uint32_t value) { setAuxFlagsField(value); }
bool ReflectedObject::hasInstanceLayout() const { return false; }
void ReflectedObject::transferSafeRead(ConvertingReader& transfer) { transferParent(transfer); }
void ReflectedObject::transferReadSwapped(ArchiveReader& transfer) { transferParent(transfer); }
void ReflectedObject::transferSchema(SchemaTreeBuilder& transfer) { transferParent(transfer); }
void ReflectedObject::transferRemap(ReferenceRemapper& transfer) { transferParent(transfer); }
void ReflectedObject::transferRead(ArchiveReader& transfer) { transferParent(transfer); }
void ReflectedObject::transferWrite(ArchiveWriter& transfer) { transferParent(transfer); }

// Clears the old index before merging the new one; the label, aux flags and persistent bit keep
// their values. The mask drops index bits that do not fit the field.
void ReflectedObject::setClassIndexFromDescriptor() {
    uint32_t classIndex = static_cast<uint32_t>(classDescriptor()->classIndex);
    flags_ = (flags_ & ~kObjectClassIndexMask) | ((classIndex << kObjectClassIndexShift) & kObjectClassIndexMask);
}

// Goes from index to descriptor to class id and back to a descriptor by id. A miss at either
// lookup gives the empty text, so callers never get null from a failed lookup.
const char* ReflectedObject::getClassName() const {
    TypeRegistry* registry = getTypeRegistry();
    if (registry == nullptr) return "";
    const ClassDescriptor* byIndex = registry->descriptorForClassIndex(getClassIndex());
    if (byIndex == nullptr) return "";
    const ClassDescriptor* byId = registry->findById(byIndex->classId);
    return byId != nullptr ? byId->name : "";
}

// Without a runtime the pointer is still stored but the handle is left as it was. Detaching an
// object that has no counterpart does nothing, so repeating it is harmless.
void ReflectedObject::setScriptObject(ScriptObject* scriptObject) {
    ScriptRuntimeServices* runtime = getScriptRuntimeServices();
    if (scriptObject != nullptr) {
        if (runtime != nullptr) scriptHandle_ = runtime->newScriptHandle(scriptObject);
        scriptObject_ = scriptObject;
        return;
    }
    if (scriptObject_ == nullptr) return;
    if (runtime != nullptr) {
        // Detached before the handle is freed: the strong handle keeps the script object alive
        // during the call.
        runtime->detachScriptObject(scriptObject_, 0);
        runtime->freeScriptHandle(scriptHandle_);
    }
    scriptHandle_ = 0;
    scriptObject_ = nullptr;
}

void ReflectedObject::addEventListener(ObjectEventCallback callback, void* userValue) {
    ObjectEventListener* node = allocateObjectEventListener();
    if (node == nullptr) {
        reportError("No listener node could be allocated; the listener is not added", 0, __FILE__, __LINE__,
                    kReportError, instanceId_);
        return;
    }
    node->userValue = userValue;
    node->callback = callback;
    node->next = eventListeners_;
    eventListeners_ = node;
}

// Walks the links rather than the nodes, so removing the head needs no special case. Of equal
// pairs the most recently added goes first, and one call removes just one: after two adds and one
// remove, hasEventListener still answers true.
void ReflectedObject::removeEventListener(ObjectEventCallback callback, void* userValue) {
    for (ObjectEventListener** link = &eventListeners_; *link != nullptr; link = &(*link)->next) {
        ObjectEventListener* node = *link;
        if (node->callback == callback && node->userValue == userValue) {
            *link = node->next;
            releaseObjectEventListener(node);
            return;
        }
    }
}

bool ReflectedObject::hasEventListener(ObjectEventCallback callback, void* userValue) const {
    for (const ObjectEventListener* node = eventListeners_; node != nullptr; node = node->next) {
        if (node->callback == callback && node->userValue == userValue) return true;
    }
    return false;
}

void ReflectedObject::raiseObjectEvent(int32_t eventCode) {
    // The nodes present now are held and visited from a snapshot: a callback
    // may unlink any of them, and an unlinked node's successor link no longer
    // leads through the rest of the list.
    int32_t count = 0;
    for (ObjectEventListener* node = eventListeners_; node != nullptr; node = node->next) ++count;
    if (count == 0) return;
    ObjectEventListener* inlineNodes[kInlineListenerSnapshot];
    ObjectEventListener** nodes = inlineNodes;
    if (count > kInlineListenerSnapshot) {
        nodes = static_cast<ObjectEventListener**>(
            memAllocate(sizeof(ObjectEventListener*) * size_t(count), alignof(ObjectEventListener*), kMemScratch, 0,
                        ENGINE_MEM_SITE));
        // No reference has been taken yet, so there is nothing to undo; no listener hears this
        // event.
        if (nodes == nullptr) return;
    }
    int32_t held = 0;
    for (ObjectEventListener* node = eventListeners_; node != nullptr; node = node->next) {
        // Relaxed is enough, as the list's own reference keeps the node alive while ours is added.
        node->referenceCount.fetch_add(1, std::memory_order_relaxed);
        nodes[held++] = node;
    }
    // With listeners A, B and C, if A's callback removes C, C's count drops from 2 to 1; its turn
    // skips the callback and only gives up our reference. A listener added by a callback is not in
    // the snapshot and first hears the next event.
    for (int32_t i = 0; i < held; ++i) {
        ObjectEventListener* node = nodes[i];
        // Above 1: still in the list (the list's reference and ours).
        if (node->referenceCount.load(std::memory_order_acquire) > 1) node->callback(node->userValue, this, eventCode);
        releaseObjectEventListener(node);
    }
    if (nodes != inlineNodes) memFree(nodes, kMemScratch);
}

void ReflectedObject::releaseEventListeners() {
    ObjectEventListener* node = eventListeners_;
    // The list is emptied before any node is released, so it never leads to a released node.
    eventListeners_ = nullptr;
    while (node != nullptr) {
        // Read before the release, after which the node may no longer be touched.
        ObjectEventListener* next = node->next;
        releaseObjectEventListener(node);
        node = next;
    }
}

}  // namespace engine
