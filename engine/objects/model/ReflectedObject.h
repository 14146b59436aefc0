#pragma once
// The root of every persistent engine object: its instance id, its flags word
// (memory label, aux flags, persistent bit, class index), its event listeners
// and its script counterpart, and the virtual operations every class may
// override. Objects are made by their class's factory (createObjectOfClass)
// and end in one of the destruction functions of ObjectRegistry.h, which free
// them with the label kept in the flags word; never with delete.
//
// Threads: an object belongs to the thread that owns it (the main thread for
// live objects, the loading thread while it is read). Registration changes go
// through the object registry's lock; listener reference counts are atomic.

#include <atomic>
#include <cstdint>
#include <new>

#include "core/memory/Memory.h"
#include "objects/model/ClassDescriptor.h"
#include "objects/model/InstanceId.h"

namespace engine {

class ScriptObject;
// The six archive kinds (serialize/); a class's transfer of each kind visits
// its fields in one fixed order.
class ConvertingReader;
class ArchiveReader;
class SchemaTreeBuilder;
class ReferenceRemapper;
class ArchiveWriter;

// Called as callback(user value, object, event code).
using ObjectEventCallback = void (*)(void* userValue, ReflectedObject* object, int32_t eventCode);

// Codes of raiseObjectEvent: 0 and 1 from renderers when their visibility
// changes, 2 when the object is being destroyed.
constexpr int32_t kObjectEventBecameVisible = 0;
constexpr int32_t kObjectEventBecameInvisible = 1;
constexpr int32_t kObjectEventDestroying = 2;

// finishSetup modes.
constexpr int32_t kSetupAfterCreation = 0;
constexpr int32_t kSetupAfterLoad = 3;
constexpr int32_t kSetupEntityByCode = 4;
constexpr int32_t kSetupActivated = 8;

struct ObjectEventListener;

class ReflectedObject {
public:
    // The mode is ignored; flags get the label and an unregistered class index.
    ReflectedObject(MemoryLabel label, int32_t mode);
    ReflectedObject(const ReflectedObject&) = delete;
    ReflectedObject& operator=(const ReflectedObject&) = delete;

    static ClassDescriptor* staticDescriptor();

    // Virtual operations. The destructor frees nothing; the registry frees the
    // memory with the object's label after it.
    virtual ~ReflectedObject();
    // Once, after the object left the instance-id map and before it is destroyed.
    virtual void prepareForDestruction();
    // Completes the object after creation, loading or copying (kSetup... modes).
    virtual void finishSetup(int32_t mode);
    // Right after the object's stored bytes were read from an object file.
    virtual void afterRead();
    // Checks and repairs state after loading, before any finishSetup.
    virtual void preparePass();
    virtual void resetToDefaults();
    virtual void resetAfterDefaults();
    virtual const ClassDescriptor* classDescriptor() const = 0;
    // The root has no name: the empty text.
    virtual const char* getName() const;
    virtual void setName(const char* text);
    // Keeps the low 7 bits of value in the aux flags.
    virtual void setAuxFlags(uint32_t value);
    // Attaches (non-null) or detaches (null) the script counterpart.
    virtual void setScriptObject(ScriptObject* scriptObject);
    virtual bool hasInstanceLayout() const;
    virtual void transferSafeRead(ConvertingReader& transfer);
    virtual void transferReadSwapped(ArchiveReader& transfer);
    virtual void transferSchema(SchemaTreeBuilder& transfer);
    virtual void transferRemap(ReferenceRemapper& transfer);
    virtual void transferRead(ArchiveReader& transfer);
    virtual void transferWrite(ArchiveWriter& transfer);

    // Where every class's transfer chain ends: the root stores nothing, so an
    // object's stored bytes begin with the first field of its topmost class.
    template <typename Transfer>
    static void transferParent(Transfer&) {}

    // Registration (ObjectRegistry.cpp). The locked forms take the object
    // registry's lock; the Unlocked forms expect the caller to hold it.
    void registerInstance();
    void registerInstanceUnlocked();
    // Keeps the id the caller stored; the caller has set the class index.
    void registerWithInstanceId();
    // Sets the class index from the descriptor, keeps the stored id.
    void registerWithInstanceIdUnlocked();
    // The caller holds the lock.
    void unregisterInstance();
    // For objects that already left the map: destroys and frees them.
    void deleteUnregisteredObject();

    InstanceId getInstanceId() const { return instanceId_; }
    void setInstanceId(InstanceId id) { instanceId_ = id; }
    static InstanceId readInstanceId(const ReflectedObject* object) {
        return object != nullptr ? object->instanceId_ : 0;
    }
    uint32_t getFlags() const { return flags_; }
    MemoryLabel getMemoryLabel() const { return static_cast<MemoryLabel>(flags_ & kObjectLabelMask); }
    uint32_t getAuxFlags() const { return (flags_ & kObjectAuxFlagsMask) >> kObjectAuxFlagsShift; }
    bool isPersistent() const { return (flags_ & kObjectPersistentBit) != 0; }
    void setPersistent(bool persistent) {
        flags_ = persistent ? (flags_ | kObjectPersistentBit) : (flags_ & ~kObjectPersistentBit);
    }
    uint32_t getClassIndex() const { return flags_ >> kObjectClassIndexShift; }
    void setClassIndexFromDescriptor();
    bool isDerivedFrom(const ClassDescriptor& type) const {
        return getClassIndex() - static_cast<uint32_t>(type.classIndex) < static_cast<uint32_t>(type.descendantCount);
    }
    // The empty text when the class is not registered or numbered.
    const char* getClassName() const;

    int32_t getScriptHandle() const { return scriptHandle_; }
    ScriptObject* getScriptObject() const { return scriptObject_; }

    // Listeners: the same pair may be added more than once; each add needs its
    // own remove. A callback may remove itself or others while an event is raised.
    void addEventListener(ObjectEventCallback callback, void* userValue);
    void removeEventListener(ObjectEventCallback callback, void* userValue);
    bool hasEventListener(ObjectEventCallback callback, void* userValue) const;
    void raiseObjectEvent(int32_t eventCode);

protected:
    void setAuxFlagsField(uint32_t value) {
        flags_ = (flags_ & ~kObjectAuxFlagsMask) | ((value << kObjectAuxFlagsShift) & kObjectAuxFlagsMask);
    }

private:
    void releaseEventListeners();

    InstanceId instanceId_;
    uint32_t flags_;
    ObjectEventListener* eventListeners_;
    int32_t scriptHandle_;
    ScriptObject* scriptObject_;
};

// The factory of a concrete class T constructed as T(label, mode).
template <typename T>
ReflectedObject* createObjectFactory(MemoryLabel label, int32_t mode) {
    void* block = memAllocateSimple(sizeof(T), label, 16, ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    return new (block) T(label, mode);
}

// The registration record of a class; the caller adds hooks and flags. Abstract
// classes get abstractClassFactory whatever factory is passed.
ClassRegistration makeClassRegistration(ClassDescriptor* descriptor, ClassDescriptor* base, ObjectFactory factory,
                                        const char* name, ClassId classId, int32_t objectSize, bool isAbstract);
// Hands the record to the process's type registry; reported and null without one.
ClassDescriptor* registerClassRecord(const ClassRegistration& record);

// Registers ReflectedObject itself (class id 0); the object registry's initialiser calls it.
void registerReflectedObjectClass();

}  // namespace engine
