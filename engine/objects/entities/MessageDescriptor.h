#pragma once
// Engine messages: the static descriptor that names a message, the argument
// record that travels with it, and the built-in descriptors (BuiltinMessages.inc).
// Senders name a message by its descriptor; its id is valid once the message
// registry has been initialised (MessageDispatchTable::initialize).

#include <cstdint>
#include <list>

#include "core/memory/LabelAllocator.h"
#include "objects/model/ClassDescriptor.h"
#include "objects/model/ClassIds.h"
#include "objects/model/PrimitiveTypes.h"

namespace engine {

// Descriptor flags. kMessageToCatchAll: also delivered to a class's catch-all
// handler (script components). kMessageLeftOut: the registry numbers the
// message only when a descriptor of the same name is numbered.
constexpr uint32_t kMessageToCatchAll = 0x1;
constexpr uint32_t kMessageLeftOut = 0x2;
// kMessageOnlyWhileRunning: a toggleable receiver gets it only while it runs.
constexpr uint32_t kMessageOnlyWhileRunning = 0x4;

constexpr ClassId kNoArgumentClass = -1;

struct MessageDescriptor {
    const char* name;
    int32_t word;  // descriptors that share a name agree on it
    int32_t id;    // written by the registry: the position of the name in byte order
    const ClassDescriptor* argumentClass;  // null for none
    uint32_t flags;
    // The class id the built-in table names for the argument; the registry
    // resolves it into argumentClass when it is initialised (the class may
    // belong to a library above this one). kNoArgumentClass for none.
    ClassId argumentClassId;
};

// What travels with a message. `value` holds an object pointer or an integer,
// so it is pointer-sized; `extra` is 0 unless the sender uses it.
struct MessageArgument {
    const ClassDescriptor* argumentClass;
    uintptr_t value;
    int32_t extra;

    static MessageArgument none() { return MessageArgument{nullptr, 0, 0}; }
    static MessageArgument ofObject(const ClassDescriptor* type, const void* object) {
        return MessageArgument{type, reinterpret_cast<uintptr_t>(object), 0};
    }
    template <typename T>
    T* object() const {
        return reinterpret_cast<T*>(value);
    }
    int32_t integer() const { return static_cast<int32_t>(value); }
};
static_assert(sizeof(MessageArgument) == (sizeof(void*) == 4 ? 12 : 24),
              "MessageArgument is {argument class, pointer-sized value, extra}");

// The global message list: the built-in descriptors in their fixed order, then
// any a library appends before the registry is initialised. Nodes under label 6.
using MessageDescriptorList = std::list<MessageDescriptor*, LabelAllocator<MessageDescriptor*, kMemTags>>;

MessageDescriptorList& getBuiltinMessageList();
// Fills the list with the built-in descriptors when it is empty; runs before
// main and again harmlessly on later calls.
void registerBuiltinMessages();
// Empties the list (process exit).
void releaseBuiltinMessageList();

constexpr int32_t kBuiltinMessageCount = 71;

namespace messages {
#define ENGINE_MESSAGE(name, word, argumentClassId, flags) extern MessageDescriptor name;
#include "objects/entities/BuiltinMessages.inc"
#undef ENGINE_MESSAGE
}  // namespace messages

}  // namespace engine
