#pragma once
// The objects a back end hands out behind opaque handles (buffers, vertex
// declarations, geometry buffer sets, skinning stores) and keeps until the
// caller gives them back or the device goes: each is allocated with
// kMemDeviceObjects and remembers its place in the list, so that giving one
// back costs the same however many are alive.
//
// Threads: the device's thread.

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/containers/DynamicArray.h"
#include "core/memory/Memory.h"

namespace engine {

// One object of a back end that no list keeps (a program, say).
template <typename T>
T* newDeviceObject() {
    void* memory = memAllocate(sizeof(T), alignof(T), kMemDeviceObjects, 0, ENGINE_MEM_SITE);
    return new (memory) T();
}

template <typename T>
void deleteDeviceObject(T* object) {
    object->~T();
    memFree(object, kMemDeviceObjects);
}

template <typename T>
class OwnedDeviceObjects {
public:
    OwnedDeviceObjects() = default;
    OwnedDeviceObjects(const OwnedDeviceObjects&) = delete;
    OwnedDeviceObjects& operator=(const OwnedDeviceObjects&) = delete;
    ~OwnedDeviceObjects() { clear(); }

    // A value-initialised object, kept until destroy or clear.
    T* create() {
        void* block = memAllocate(objectOffset() + sizeof(T), alignment(), kMemDeviceObjects, 0, ENGINE_MEM_SITE);
        new (block) Slot{objects_.size()};
        T* object = new (static_cast<uint8_t*>(block) + objectOffset()) T();
        objects_.push_back(object);
        return object;
    }

    // Runs the object's destructor and frees it; false, with nothing done, for
    // null or an object this list does not hold.
    bool destroy(T* object) {
        if (object == nullptr) return false;
        const int32_t index = slotOf(object)->index;
        if (index < 0 || index >= objects_.size() || objects_[index] != object) return false;
        T* last = objects_.back();
        objects_[index] = last;
        slotOf(last)->index = index;
        objects_.pop_back();
        release(object);
        return true;
    }

    // Destroys every object.
    void clear() {
        for (T* object : objects_) release(object);
        objects_.clear();
    }

    int32_t size() const { return objects_.size(); }
    T* const* begin() const { return objects_.data(); }
    T* const* end() const { return objects_.data() + objects_.size(); }

private:
    struct Slot {
        int32_t index;
    };
    // Functions, so that a list of a type declared only may be a member.
    static constexpr size_t alignment() { return alignof(T) > alignof(Slot) ? alignof(T) : alignof(Slot); }
    static constexpr size_t objectOffset() { return (sizeof(Slot) + alignment() - 1) / alignment() * alignment(); }

    static Slot* slotOf(T* object) {
        return reinterpret_cast<Slot*>(reinterpret_cast<uint8_t*>(object) - objectOffset());
    }
    static void release(T* object) {
        Slot* slot = slotOf(object);
        object->~T();
        slot->~Slot();
        memFree(slot, kMemDeviceObjects);
    }

    DynamicArray<T*> objects_{kMemDeviceObjects};
};

}  // namespace engine
