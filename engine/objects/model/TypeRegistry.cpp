/*
 * Records class descriptors by id and by name, then numbers them so that each class's subtree is
 * one unbroken run of class indices. Registration fills the maps, the hooks and the flag words.
 * Finalizing builds a name-sorted forest from the id map, writes the numbers back into the
 * descriptors and copies them into the class table and the range tables. Walks over derived
 * classes read those numbers, so they find nothing before that step. The free functions forward to
 * a single process-wide registry.
 */
#include "objects/model/TypeRegistry.h"

#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "core/text/StringUtils.h"

namespace engine {

namespace {

// A duplicate class id is reported with the flags of the start-up errors that
// must stand out in the log.
constexpr uint32_t kDuplicateClassReportFlags = 0x8011;
// All placeholders share this text, so only the class id tells two of them apart.
constexpr const char* kPlaceholderClassName = "(unregistered class)";
// The maps keyed by class id mark free buckets with this value, so -1 can never be a class id;
// registerClass and findById turn it away before they touch a map.
constexpr ClassId kEmptyClassIdKey = -1;

TypeRegistry* gTypeRegistry = nullptr;

constexpr uint32_t kFnvOffsetBasis = 0x811c9dc5u;
constexpr uint32_t kFnvPrime = 16777619u;

// The xor comes before the multiply, which is what separates FNV-1a from FNV-1. The product wraps
// modulo 2^32.
uint32_t fnv1aStep(uint32_t hash, uint8_t byte) { return (hash ^ byte) * kFnvPrime; }

void reportRegistryError(const StdString& text) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
}

// Links are indices into the node array, not pointers, so they survive the array moving its
// storage as it grows; -1 ends a list.
struct TreeNode {
    ClassDescriptor* descriptor;
    int32_t firstChild;
    int32_t nextSibling;
};

// Builds the forest of finalize(): while it is built a descriptor's classIndex
// holds its node index, kUnnumberedClassIndex until it has one.
class ClassForest {
public:
    // The expected count is only a reservation: bases that the id map does not hold can add
    // further nodes.
    explicit ClassForest(uint32_t expected) : nodes_(kMemScratch) { nodes_.reserve(expected); }

    // Adds the base chain before the class itself, so a parent's node index is always below its
    // child's. A class already in the forest just returns its index, which lets finalize() call
    // this for classes that came in as somebody's base. A hidden base joins too when a visible
    // class derives from it.
    int32_t add(ClassDescriptor* descriptor) {
        if (descriptor->classIndex != kUnnumberedClassIndex) return descriptor->classIndex;
        int32_t parent = descriptor->base != nullptr ? add(descriptor->base) : -1;
        // Taken after the recursion, because adding the base appends nodes of its own.
        int32_t index = nodes_.size();
        nodes_.push_back(TreeNode{descriptor, -1, -1});
        descriptor->classIndex = index;
        if (parent >= 0) {
            // Children stay sorted by name: a new child goes before the first
            // sibling whose name is not smaller.
            int32_t* link = &nodes_[parent].firstChild;
            // With children A and C, adding B stops at the link that leads to C: B then points to
            // C, and A to B. No node may be appended while the link pointer is held, since growth
            // could move the array it points into.
            while (*link >= 0 && std::strcmp(nodes_[*link].descriptor->name, descriptor->name) < 0) {
                link = &nodes_[*link].nextSibling;
            }
            nodes_[index].nextSibling = *link;
            *link = index;
        }
        return index;
    }

    // Goes through the nodes and not the id map, so that bases found only through a derived class
    // are cleared as well.
    void resetIndices() {
        for (TreeNode& node : nodes_) node.descriptor->classIndex = kUnnumberedClassIndex;
    }

    // Pre-order, depth first, children in name order; returns the next free number.
    int32_t numberAll() {
        int32_t next = 0;
        for (TreeNode& node : nodes_) {
            // Parents come before their children in the array, so a node still unnumbered here is
            // a root. Trees of 3 and 2 classes take the numbers 0 to 2 and 3 to 4, and the result
            // is 5.
            if (node.descriptor->classIndex == kUnnumberedClassIndex) next += numberTree(node, next);
        }
        return next;
    }

    const DynamicArray<TreeNode>& nodes() const { return nodes_; }

private:
    // The count includes the node itself. Take a root at 0 with children A, which has one child,
    // and B: A gets 1 and returns 2, B gets 0 + 3 = 3 and returns 1, and the root's count is 4. A
    // class is thus in a subtree when its index lies in [first, first + count).
    int32_t numberTree(TreeNode& node, int32_t first) {
        node.descriptor->classIndex = first;
        int32_t count = 1;
        for (int32_t child = node.firstChild; child >= 0; child = nodes_[child].nextSibling) {
            count += numberTree(nodes_[child], first + count);
        }
        node.descriptor->descendantCount = count;
        return count;
    }

    DynamicArray<TreeNode> nodes_;
};

}  // namespace

void* TypeRegistry::TableBackend::allocate(size_t bytes, size_t alignment) {
    return memAllocate(bytes, alignment, kMemTags, 0, ENGINE_MEM_SITE);
}

void TypeRegistry::TableBackend::free(void* block) { memFree(block, kMemTags); }

// Null hashes like the empty text, to the offset basis; NameEqual still tells the two apart.
uint32_t hashClassName(const char* name) {
    uint32_t hash = kFnvOffsetBasis;
    if (name != nullptr) {
        for (const char* at = name; *at != 0; ++at) hash = fnv1aStep(hash, static_cast<uint8_t>(*at));
    }
    return hash;
}

uint32_t hashClassId(ClassId classId) {
    uint32_t value = static_cast<uint32_t>(classId);
    uint32_t hash = kFnvOffsetBasis;
    // Shifting the value, instead of reading its memory, gives the same hash on either byte order.
    // Id 1 feeds in the bytes 0, 0, 0, 1.
    for (int shift = 24; shift >= 0; shift -= 8) hash = fnv1aStep(hash, static_cast<uint8_t>(value >> shift));
    return hash;
}

size_t TypeRegistry::NameHash::operator()(const char* name) const { return hashClassName(name); }

bool TypeRegistry::NameEqual::operator()(const char* a, const char* b) const {
    // Makes null equal to null, the name map's empty key, and the next line keeps strcmp from ever
    // getting a null.
    if (a == b) return true;
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

size_t TypeRegistry::IdHash::operator()(ClassId id) const { return hashClassId(id); }

TypeRegistry::TypeRegistry()
    : idRanges_(kMemObjectCreation), primitiveRanges_(kMemObjectCreation), classHooks_(kMemTags), flagWords_(kMemTags) {
    nameMap_.set_empty_key(nullptr);
    idMap_.set_empty_key(kEmptyClassIdKey);
    unknownClasses_.set_empty_key(kEmptyClassIdKey);
}

// Frees what the registry allocated itself, the placeholders and the class table. Registered
// descriptors are storage supplied by whoever registered them and are left alone.
TypeRegistry::~TypeRegistry() {
    for (auto& entry : unknownClasses_) memFree(entry.second, kMemObjectCreation);
    if (classTable_ != nullptr) {
        classTable_[0].count = 0;
        memFree(classTable_, kMemObjectCreation);
    }
}

// Copies the descriptor part of the record into the storage that record.descriptor names and keeps
// that pointer. The storage and the name text, which becomes a map key, must therefore stay valid
// as long as the registry uses them.
ClassDescriptor* TypeRegistry::registerClass(const ClassRegistration& record) {
    const char* name = record.name != nullptr ? record.name : "";
    if (finalized_) {
        // It could never be numbered: its objects would carry class index 0 and
        // pass every test for ReflectedObject.
        reportRegistryError(formatString("Class '%s' (id %d) registers after the classes were numbered; it is ignored",
                                         name, record.classId));
        return nullptr;
    }
    if (record.descriptor == nullptr || record.name == nullptr || record.classId == kEmptyClassIdKey) {
        reportRegistryError(formatString("Class registration '%s' (id %d) lacks a descriptor, a name or a valid id; "
                                         "it is ignored",
                                         name, record.classId));
        return nullptr;
    }
    auto existing = idMap_.find(record.classId);
    // A duplicate is only reported; control goes on, and the id's map entry moves to the new
    // descriptor below.
    if (existing != idMap_.end()) {
        StdString text = formatString("Class id %d is registered twice: '%s' replaces '%s'", record.classId, name,
                                      existing->second->name);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kDuplicateClassReportFlags, 0);
    }

    ClassDescriptor* descriptor = record.descriptor;
    *descriptor = static_cast<const ClassDescriptor&>(record);
    // Replaces whatever numbers the record carried: only finalize() hands them out, and a
    // descendant count of 0 keeps walks over derived classes empty until then.
    descriptor->classIndex = kUnnumberedClassIndex;
    descriptor->descendantCount = 0;
    idMap_[record.classId] = descriptor;
    if (static_cast<uint32_t>(record.classId) > maxClassId_) maxClassId_ = static_cast<uint32_t>(record.classId);
    addHooks(record.classId, record);
    if (record.classId >= 0 && record.classId <= kLastObjectClassId) {
        // Ids skipped by the growth get zero words. With two entries present, id 5 grows the array
        // to six, and 2 to 4 stay zero until their classes register.
        if (flagWords_.size() <= record.classId) flagWords_.resize(record.classId + 1, ClassFlagWords{0, 0});
        flagWords_[record.classId] = ClassFlagWords{record.flags, record.secondFlags};
    }
    // A hidden class can be found by id but not by name.
    if (!descriptor->hidden) nameMap_[descriptor->name] = descriptor;
    return descriptor;
}

void TypeRegistry::addHooks(ClassId classId, const ClassRegistration& record) {
    // A record without hooks leaves the array alone, so it grows only as far as the highest id
    // that has one.
    if (record.startupHook == nullptr && record.secondHook == nullptr && record.shutdownHook == nullptr) return;
    if (classId < 0) {
        reportRegistryError(formatString("Class '%s' has hooks but the negative id %d; the hooks are ignored",
                                         record.name, classId));
        return;
    }
    // Gaps are filled with null hooks, which runHooks() skips.
    if (classHooks_.size() <= classId) classHooks_.resize(classId + 1, ClassHooks{nullptr, nullptr, nullptr});
    classHooks_[classId] = ClassHooks{record.startupHook, record.secondHook, record.shutdownHook};
}

ClassFlagWords TypeRegistry::registrationFlags(ClassId classId) const {
    if (classId < 0 || classId >= flagWords_.size()) return ClassFlagWords{0, 0};
    return flagWords_[classId];
}

// Takes the same path as any class, so a primitive is also refused after finalize() and reported
// when its id is taken.
void TypeRegistry::registerPrimitive(ClassId id, ClassDescriptor* descriptor, const char* name,
                                     const char* secondName) {
    ClassRegistration record{};
    record.name = name;
    record.secondName = secondName;
    record.classId = id;
    record.classIndex = kUnnumberedClassIndex;
    record.descriptor = descriptor;
    registerClass(record);
}

void TypeRegistry::finalize() {
    if (finalized_) return;
    // Set before the work starts, so registerClass() refuses additions from here on and a second
    // call does nothing.
    finalized_ = true;

    // A base that lost its id to a later registration is not in the id map but
    // still joins the forest through its derived classes: clear every chain first.
    for (auto& entry : idMap_) {
        for (ClassDescriptor* at = entry.second; at != nullptr; at = at->base) at->classIndex = kUnnumberedClassIndex;
    }

    ClassForest forest(static_cast<uint32_t>(idMap_.size()) + 1);
    auto root = idMap_.find(0);
    // Entering first makes class id 0 the first root, provided it has no base, so it takes class
    // index 0 whatever the bucket order of the map.
    if (root != idMap_.end() && !root->second->hidden) forest.add(root->second);
    for (auto& entry : idMap_) {
        if (!entry.second->hidden) forest.add(entry.second);
    }
    for (auto& entry : idMap_) entry.second->classIndex = kUnnumberedClassIndex;
    // The field still holds node indices at this point; numberAll() would take them for finished
    // class numbers and skip the nodes.
    forest.resetIndices();
    int32_t count = forest.numberAll();
    if (count > kMaxNumberedClasses) {
        reportRegistryError(formatString("%d classes are registered; class indices have room for %d", count,
                                         kMaxNumberedClasses));
    }

    // One slot more than there are classes: for 3 classes, slot 0 holds the count 3 and slots 1 to
    // 3 hold class indices 0 to 2.
    classTable_ = static_cast<ClassTableSlot*>(
        memAllocate(sizeof(ClassTableSlot) * (size_t(count) + 1), alignof(ClassTableSlot), kMemObjectCreation, 0,
                    ENGINE_MEM_SITE));
    classTable_[0].count = static_cast<uintptr_t>(count);
    // The nodes carry distinct numbers from 0 to count - 1, so this loop fills each slot after the
    // first.
    for (const TreeNode& node : forest.nodes()) classTable_[node.descriptor->classIndex + 1].descriptor = node.descriptor;

    const ClassRange unused{kUnnumberedClassIndex, 0};
    idRanges_.clear();
    idRanges_.resize(kObjectClassIdCount, unused);
    primitiveRanges_.clear();
    primitiveRanges_.resize(kPrimitiveClassCount, unused);
    for (auto& entry : idMap_) {
        const ClassDescriptor& descriptor = *entry.second;
        // A hidden class keeps the unused range, even if it was numbered as the base of a visible
        // one.
        if (descriptor.hidden) continue;
        ClassRange range{descriptor.classIndex, descriptor.descendantCount};
        // Ids outside both spans get no range entry, though their classes are numbered and stand
        // in the class table.
        if (descriptor.classId >= 0 && descriptor.classId <= kLastObjectClassId) {
            idRanges_[descriptor.classId] = range;
        } else if (descriptor.classId >= kFirstPrimitiveClassId && descriptor.classId <= kLastPrimitiveClassId) {
            primitiveRanges_[descriptor.classId - kFirstPrimitiveClassId] = range;
        }
    }
}

// The mark goes into the descriptor, which registerClass() overwrites whole, so a class has to be
// registered before it is marked. An unregistered id is ignored.
void TypeRegistry::markClass(ClassId classId) {
    auto found = idMap_.find(classId);
    if (found != idMap_.end()) found->second->markFlag = 1;
}

ClassRange TypeRegistry::rangeForClassId(ClassId classId) const {
    // Both arrays are empty until finalize(), so each size test fails and the unnumbered range is
    // returned.
    if (classId >= 0 && classId < idRanges_.size()) return idRanges_[classId];
    int32_t primitive = classId - kFirstPrimitiveClassId;
    if (primitive >= 0 && primitive < primitiveRanges_.size()) return primitiveRanges_[primitive];
    return ClassRange{kUnnumberedClassIndex, 0};
}

const ClassDescriptor* TypeRegistry::descriptorForClassIndex(uint32_t classIndex) const {
    // The index is unsigned, so a negative value converted by a caller lands far above the count
    // and gives null. With a count of 3, index 2 reads slot 3 and index 3 is refused.
    if (classTable_ == nullptr || classIndex >= classTable_[0].count) return nullptr;
    return classTable_[classIndex + 1].descriptor;
}

const ClassDescriptor* TypeRegistry::findById(ClassId classId) const {
    if (classId == kEmptyClassIdKey) return nullptr;
    auto found = idMap_.find(classId);
    return found != idMap_.end() ? found->second : nullptr;
}

const ClassDescriptor* TypeRegistry::findByName(const char* name, bool ignoreCase) const {
    if (name == nullptr) return nullptr;
    if (!ignoreCase) {
        auto found = nameMap_.find(name);
        return found != nameMap_.end() ? found->second : nullptr;
    }
    // The hash depends on case, so this search has to scan the whole map. Among names that differ
    // only in case, the first in bucket order wins.
    for (const auto& entry : nameMap_) {
        if (compareIgnoreCase(entry.first, name) == 0) return entry.second;
    }
    return nullptr;
}

// The map holds pointers to separately allocated descriptors, so a returned placeholder stays
// where it is when the map grows, until the registry is destroyed. The id map is not consulted
// here.
const ClassDescriptor* TypeRegistry::unknownClassDescriptor(ClassId classId) {
    if (classId == kEmptyClassIdKey) {
        reportRegistryError(formatString("No placeholder class can stand for class id %d", classId));
        return nullptr;
    }
    {
        // The inner scope ends the read hold before the write hold is requested; a thread that
        // asked to write while still reading would wait for itself.
        ReadLockScope read(unknownClassLock_);
        auto found = unknownClasses_.find(classId);
        if (found != unknownClasses_.end()) return found->second;
    }
    // Another thread may have added it between the two holds: look again under
    // the write hold before allocating.
    WriteLockScope write(unknownClassLock_);
    auto found = unknownClasses_.find(classId);
    if (found != unknownClasses_.end()) return found->second;
    void* block = memAllocate(sizeof(ClassDescriptor), alignof(ClassDescriptor), kMemObjectCreation, 0,
                              ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    ClassDescriptor* placeholder = new (block) ClassDescriptor{};
    placeholder->name = kPlaceholderClassName;
    placeholder->secondName = "";
    placeholder->classId = classId;
    placeholder->objectSize = -1;
    // Placeholders never enter the id map, so finalize() does not number them.
    placeholder->classIndex = kUnnumberedClassIndex;
    // Asks for room for one more element ahead of the insert; it adds no entry itself.
    unknownClasses_.resize(unknownClasses_.size() + 1);
    unknownClasses_.insert(std::make_pair(classId, placeholder));
    return placeholder;
}

// Hooks run in class id order, which need not put a base before its derived classes. A value other
// than the first two lists selects the shutdown hooks.
void TypeRegistry::runHooks(int32_t which) {
    // A hook may register hooks of its own: the size is read again before each step.
    for (int32_t classId = 0; classId < classHooks_.size(); ++classId) {
        const ClassHooks& hooks = classHooks_[classId];
        // Copied out before the call, because a hook that registers others may move the array and
        // leave the reference dangling. A hook at id 10 that adds one at id 12 sees it run in this
        // pass, but not one added at id 8.
        ClassHook hook = which == kStartupHooks ? hooks.startup : which == kSecondHooks ? hooks.second : hooks.shutdown;
        if (hook != nullptr) hook();
    }
}

TypeRegistry* getTypeRegistry() { return gTypeRegistry; }

// Repeated calls return the existing registry. Null means the allocation failed, and a later call
// may try again.
TypeRegistry* createTypeRegistry() {
    if (gTypeRegistry != nullptr) return gTypeRegistry;
    void* block = memAllocate(sizeof(TypeRegistry), alignof(TypeRegistry), kMemObjectCreation, 0, ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    gTypeRegistry = new (block) TypeRegistry();
    return gTypeRegistry;
}

void destroyTypeRegistry() {
    if (gTypeRegistry == nullptr) return;
    // The object was built by placement new in a raw block, so its destructor is run by hand
    // before the block is freed. Placeholders handed out earlier die with it.
    gTypeRegistry->~TypeRegistry();
    memFree(gTypeRegistry, kMemObjectCreation);
    gTypeRegistry = nullptr;
}

const ClassDescriptor* findClassById(ClassId classId) {
    return gTypeRegistry != nullptr ? gTypeRegistry->findById(classId) : nullptr;
}

const ClassDescriptor* findClassByName(const char* name, bool ignoreCase) {
    return gTypeRegistry != nullptr ? gTypeRegistry->findByName(name, ignoreCase) : nullptr;
}

// Placeholders are not searched, so an id that has only a placeholder gives the empty text.
const char* getClassNameForId(ClassId classId) {
    const ClassDescriptor* descriptor = findClassById(classId);
    return descriptor != nullptr ? descriptor->name : "";
}

// The match is exact in case. The result -1 is unambiguous, since registerClass() accepts no class
// with that id.
ClassId getClassIdForName(const char* name) {
    const ClassDescriptor* descriptor = findClassByName(name, false);
    return descriptor != nullptr ? descriptor->classId : -1;
}

const ClassDescriptor* getUnknownClassDescriptor(ClassId classId) {
    return gTypeRegistry != nullptr ? gTypeRegistry->unknownClassDescriptor(classId) : nullptr;
}

namespace {

// Visits the subtree of `type` in class-index order.
template <typename Visit>
void forEachDerivedClass(const ClassDescriptor& type, bool concreteOnly, Visit&& visit) {
    if (gTypeRegistry == nullptr || type.descendantCount <= 0) return;
    // The run starts at the type's own index, so the type is visited first: index 4 with a count
    // of 3 visits 4, 5 and 6.
    for (int32_t i = type.classIndex; i < type.classIndex + type.descendantCount; ++i) {
        const ClassDescriptor* descriptor = gTypeRegistry->descriptorForClassIndex(static_cast<uint32_t>(i));
        // An abstract class is left out on its own; the classes derived from it are still visited.
        if (descriptor != nullptr && !(concreteOnly && descriptor->isAbstract)) visit(*descriptor);
    }
}

}  // namespace

void collectDerivedClasses(const ClassDescriptor& type, DynamicArray<const ClassDescriptor*>& out,
                           bool concreteOnly) {
    // Results are appended to what the array already holds. The reservation is an upper limit, as
    // concreteOnly may drop some classes.
    if (type.descendantCount > 0) out.reserve(static_cast<uint32_t>(out.size() + type.descendantCount));
    forEachDerivedClass(type, concreteOnly, [&](const ClassDescriptor& derived) { out.push_back(&derived); });
}

void collectDerivedClassIds(ClassId classId, DynamicArray<ClassId>& out, bool concreteOnly) {
    const ClassDescriptor* type = findClassById(classId);
    if (type == nullptr) return;
    if (type->descendantCount > 0) out.reserve(static_cast<uint32_t>(out.size() + type->descendantCount));
    forEachDerivedClass(*type, concreteOnly, [&](const ClassDescriptor& derived) { out.push_back(derived.classId); });
}

void runStartupHooks() {
    if (gTypeRegistry != nullptr) gTypeRegistry->runHooks(kStartupHooks);
}

void runSecondHooks() {
    if (gTypeRegistry != nullptr) gTypeRegistry->runHooks(kSecondHooks);
}

// Runs in the same ascending order as start-up, not in reverse, and has to come before
// destroyTypeRegistry(), after which it does nothing.
void runShutdownHooks() {
    if (gTypeRegistry != nullptr) gTypeRegistry->runHooks(kShutdownHooks);
}

}  // namespace engine
