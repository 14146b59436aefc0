#pragma once
// The type registry: every class registers once at start-up, then finalize()
// numbers the classes depth first (children by name) so that a derivation test
// is one comparison, and fills the class table and the per-id range tables.
//
// Threads: registration, numbering and the class hooks run on the main thread
// before other threads use the registry; look-ups afterwards read frozen tables
// without a lock. Only the placeholders of unknown class ids change later, from
// any thread, under unknownClassLock.
//
// Failures: a duplicate class id is reported and the later registration wins;
// a registration after finalize() is reported and refused (it could not be
// numbered). Unknown ids and names give null, -1 or the empty text.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "files/ReaderWriterLock.h"
#include "objects/model/ClassDescriptor.h"
#include "platform/HashMap.h"

namespace engine {

// Element 0 of the class table holds the number of numbered classes; element
// i + 1 the descriptor of class index i.
union ClassTableSlot {
    uintptr_t count;
    const ClassDescriptor* descriptor;
};

class TypeRegistry {
public:
    TypeRegistry();
    ~TypeRegistry();
    TypeRegistry(const TypeRegistry&) = delete;
    TypeRegistry& operator=(const TypeRegistry&) = delete;

    // Returns the class's descriptor, or null when the registry is finalized already.
    ClassDescriptor* registerClass(const ClassRegistration& record);
    // A primitive: no base, factory or hooks, object size 0, not abstract.
    void registerPrimitive(ClassId id, ClassDescriptor* descriptor, const char* name, const char* secondName);
    void finalize();
    bool isFinalized() const { return finalized_; }
    void markClass(ClassId classId);

    uint32_t maxClassId() const { return maxClassId_; }
    // {kUnnumberedClassIndex, 0} for ids without a class (and before finalize).
    ClassRange rangeForClassId(ClassId classId) const;
    const ClassTableSlot* classTable() const { return classTable_; }
    // Null for class indices that are not numbered.
    const ClassDescriptor* descriptorForClassIndex(uint32_t classIndex) const;

    const ClassDescriptor* findById(ClassId classId) const;
    const ClassDescriptor* findByName(const char* name, bool ignoreCase) const;
    const ClassDescriptor* unknownClassDescriptor(ClassId classId);

    void runHooks(int32_t which);
    // What the class of the id registered with; zeros for ids without a class.
    ClassFlagWords registrationFlags(ClassId classId) const;

    // Walks the classes in the order the id map holds them (bucket order).
    template <typename Visit>
    void forEachClass(Visit&& visit) const {
        for (const auto& entry : idMap_) visit(*entry.second);
    }

private:
    struct ClassHooks {
        ClassHook startup;
        ClassHook second;
        ClassHook shutdown;
    };
    struct TableBackend {
        static void* allocate(size_t bytes, size_t alignment);
        static void free(void* block);
    };
    struct NameHash {
        size_t operator()(const char* name) const;
    };
    struct NameEqual {
        bool operator()(const char* a, const char* b) const;
    };
    struct IdHash {
        size_t operator()(ClassId id) const;
    };
    template <typename Key, typename Hash, typename Equal>
    using Map = platform::DenseHashMap<Key, ClassDescriptor*, Hash, Equal,
                                       platform::HashMapAllocator<std::pair<const Key, ClassDescriptor*>, TableBackend>>;

    void addHooks(ClassId classId, const ClassRegistration& record);

    uint32_t maxClassId_ = 0;
    DynamicArray<ClassRange> idRanges_;
    DynamicArray<ClassRange> primitiveRanges_;
    ClassTableSlot* classTable_ = nullptr;
    DynamicArray<ClassHooks> classHooks_;
    DynamicArray<ClassFlagWords> flagWords_;
    Map<const char*, NameHash, NameEqual> nameMap_;
    Map<ClassId, IdHash, std::equal_to<ClassId>> idMap_;
    ReaderWriterLock unknownClassLock_;
    Map<ClassId, IdHash, std::equal_to<ClassId>> unknownClasses_;
    bool finalized_ = false;
};

// The hook lists of runHooks.
constexpr int32_t kStartupHooks = 0;
constexpr int32_t kSecondHooks = 1;
constexpr int32_t kShutdownHooks = 2;

// The maps' hashes: FNV-1a 32-bit over a name's bytes, and over a class id's
// four bytes from the most significant to the least.
uint32_t hashClassName(const char* name);
uint32_t hashClassId(ClassId classId);

// The process's registry: created by the object registry's initialiser before
// any class registers, destroyed at shut-down. Null outside that span.
TypeRegistry* getTypeRegistry();
TypeRegistry* createTypeRegistry();
void destroyTypeRegistry();

// Look-ups on the process's registry (null, the empty text or -1 without one).
const ClassDescriptor* findClassById(ClassId classId);
const ClassDescriptor* findClassByName(const char* name, bool ignoreCase);
const char* getClassNameForId(ClassId classId);
ClassId getClassIdForName(const char* name);
// A placeholder for an id that data refers to but no class registered; one per
// id for the registry's life, never numbered. Callers ask after findClassById
// failed and for ids other than -1.
const ClassDescriptor* getUnknownClassDescriptor(ClassId classId);

// Every class in the subtree of `type` (itself included), in class-index order.
void collectDerivedClasses(const ClassDescriptor& type, DynamicArray<const ClassDescriptor*>& out,
                           bool concreteOnly);
// The same by class id; nothing for an id that is not registered.
void collectDerivedClassIds(ClassId classId, DynamicArray<ClassId>& out, bool concreteOnly);

// Each walks the class hooks from class id 0 upward.
void runStartupHooks();
void runSecondHooks();
void runShutdownHooks();

}  // namespace engine
