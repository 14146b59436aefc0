#pragma once
// What the type registry knows of one class: its descriptor (one static record
// per class) and the registration record a class's registration function fills.
//
// After numbering, an object or class with class index i is of class C, or of a
// class derived from C, exactly when (i - C.classIndex) < C.descendantCount as
// unsigned numbers; unnumbered classes have the range {kUnnumberedClassIndex, 0},
// so every test against them fails.

#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

class ReflectedObject;

// Persistent class ids: 0 is ReflectedObject, object classes use 1 to
// kLastObjectClassId, primitive types kFirstPrimitiveClassId to kLastPrimitiveClassId.
using ClassId = int32_t;
constexpr ClassId kLastObjectClassId = 364;
constexpr int32_t kObjectClassIdCount = kLastObjectClassId + 1;
constexpr ClassId kFirstPrimitiveClassId = 100000;
constexpr ClassId kLastPrimitiveClassId = 100011;
constexpr int32_t kPrimitiveClassCount = kLastPrimitiveClassId - kFirstPrimitiveClassId + 1;

constexpr int32_t kUnnumberedClassIndex = static_cast<int32_t>(0x80000000u);
// Class indices live in 11 bits of an object's flags word; the last value marks
// an unregistered object, so at most this many classes can be numbered.
constexpr int32_t kMaxNumberedClasses = 0x7ff;

// Creation modes passed to factories and createObjectOfClass.
constexpr int32_t kCreateRegisterLocked = 0;    // register under the object registry's lock
constexpr int32_t kCreateWithoutRegistering = 1;  // the caller registers later (stored objects)
constexpr int32_t kCreateRegisterUnlocked = 2;  // the caller holds the lock

// A factory allocates (memAllocateSimple, alignment 16) and constructs one object;
// null when the allocation fails.
using ObjectFactory = ReflectedObject* (*)(MemoryLabel label, int32_t mode);
using ClassHook = void (*)();

struct ClassDescriptor {
    ClassDescriptor* base;  // null for roots (ReflectedObject, primitives)
    ObjectFactory factory;        // the abstract stub for abstract classes; null for primitives
    const char* name;             // unique among classes
    const char* secondName;       // stored, not interpreted by the registry
    ClassId classId;
    int32_t objectSize;       // 0 for primitives, -1 for placeholders of unknown ids
    int32_t classIndex;       // kUnnumberedClassIndex until numbered
    int32_t descendantCount;  // the class itself included; 0 until numbered
    uint8_t isAbstract;
    uint8_t extraFlag;  // kept for code above the object model; the registry does not read it
    uint8_t markFlag;   // set by TypeRegistry::markClass; the registry does not read it
    uint8_t hidden;     // stays out of the name map, the numbering and the tables

    bool isDerivedFrom(const ClassDescriptor& type) const {
        return static_cast<uint32_t>(classIndex) - static_cast<uint32_t>(type.classIndex) <
               static_cast<uint32_t>(type.descendantCount);
    }
};

// {first class index, descendant count} of the class with a given id.
struct ClassRange {
    int32_t firstClassIndex;
    int32_t descendantCount;
};

// What a class's registration function builds and hands to TypeRegistry::registerClass.
// The descriptor part is copied into `descriptor`, the class's static record.
struct ClassRegistration : ClassDescriptor {
    ClassDescriptor* descriptor;
    ClassHook startupHook;
    ClassHook secondHook;
    ClassHook shutdownHook;
    // The class's two registration flag words: kept by the registry for code
    // above the object model (TypeRegistry::registrationFlags), not read by it.
    uint32_t flags;
    uint32_t secondFlags;
};

// The flag words a class registered with; zero for ids without a class.
struct ClassFlagWords {
    uint32_t flags;
    uint32_t secondFlags;
};

// The one factory of every abstract class: objects of abstract classes are
// never created. Reports the attempt as an error and returns null.
ReflectedObject* abstractClassFactory(MemoryLabel label, int32_t mode);

}  // namespace engine
