#pragma once
// The message registry and the dispatch tables: message ids by name, the
// handlers each class registered, and the bitset of (message, class) pairs that
// have a handler, built once all handlers are in.
//
// Life: initialize (start-up phase 1, after the classes are numbered) numbers
// the messages; class hooks add handlers; build (phase 2) inherits handlers down
// the class tree and fills the bitset; clear at shut-down. Main thread only.
//
// Failures: inconsistent descriptors of one name and handlers whose argument
// class differs from the message's are reported as errors; the first
// descriptor wins, the mismatching pair is not dispatched.

#include <cstdint>
#include <map>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "core/containers/DynamicBitset.h"
#include "core/memory/LabelAllocator.h"
#include "objects/entities/MessageDescriptor.h"

namespace engine {

class ReflectedObject;
class TypeRegistry;

using MessageHandler = void (*)(ReflectedObject* receiver, int32_t messageId, MessageArgument& argument);
// Whether an object of the class wants the message through its catch-all handler.
using MessageFilter = bool (*)(ReflectedObject* receiver, int32_t messageId, const MessageArgument& argument);

struct ClassMessageHandlers {
    DynamicArray<MessageHandler> handlers{kMemTags};  // by message id, null = none
    DynamicArray<const ClassDescriptor*> argumentClasses{kMemTags};
    MessageHandler catchAllHandler = nullptr;
    MessageFilter catchAllFilter = nullptr;  // null: every catch-all message is wanted

    MessageHandler handlerFor(int32_t messageId) const {
        return static_cast<uint32_t>(messageId) < static_cast<uint32_t>(handlers.size()) ? handlers[messageId]
                                                                                         : nullptr;
    }
};

class MessageDispatchTable {
public:
    MessageDispatchTable();
    ~MessageDispatchTable();
    MessageDispatchTable(const MessageDispatchTable&) = delete;
    MessageDispatchTable& operator=(const MessageDispatchTable&) = delete;

    // Numbers the messages of the global list (or of `list`) by the byte order of
    // their names and writes each id into the static descriptors.
    void initialize(TypeRegistry* registry, const ClassDescriptor* rootClass);
    void initialize(TypeRegistry* registry, const ClassDescriptor* rootClass, MessageDescriptorList& list);
    // A later call for the same (class, message) replaces the handler.
    void addHandler(const ClassDescriptor& type, const MessageDescriptor& message, MessageHandler handler,
                    const ClassDescriptor* argumentClass);
    void setCatchAllHandler(const ClassDescriptor& type, MessageHandler handler, MessageFilter filter);
    // Inherits handlers from the nearest ancestor that has one and fills the bitset.
    void build();
    void clear();

    // Bits outside the table (no handlers registered, or an id the registry did
    // not give) count as clear.
    bool classHandles(int32_t messageId, uint32_t classIndex) const {
        if (static_cast<uint32_t>(messageId) >= messageCount_ || classIndex >= classCount_) return false;
        return handlerBits_.test(static_cast<uint32_t>(messageId) * classCount_ + classIndex);
    }
    // The handler a component of the class gets for the message (own, else catch-all).
    MessageHandler handlerFor(int32_t messageId, uint32_t classIndex) const {
        const ClassMessageHandlers& record = classHandlers_[classIndex];
        MessageHandler own = record.handlerFor(messageId);
        return own != nullptr ? own : record.catchAllHandler;
    }
    const ClassMessageHandlers* handlersOfClass(uint32_t classIndex) const {
        return classIndex < classHandlers_.size() ? &classHandlers_[classIndex] : nullptr;
    }

    uint32_t messageCount() const { return messageCount_; }
    uint32_t classCount() const { return classCount_; }
    int32_t numberedMessageCount() const { return static_cast<int32_t>(messages_.size()); }
    // -1 when the name has no id.
    int32_t messageIdForName(const char* name) const;
    // The id must be a numbered one (below numberedMessageCount()).
    const char* messageName(int32_t id) const { return messages_[id].name; }
    const ClassDescriptor* messageArgumentClass(int32_t id) const { return messages_[id].argumentClass; }
    MessageDescriptor copyMessageDescriptor(int32_t id) const { return messages_[id]; }
    const DynamicBitset& handlerBits() const { return handlerBits_; }

private:
    using NameMap = std::map<StdString, int32_t, std::less<StdString>,
                             LabelAllocator<std::pair<const StdString, int32_t>, kMemTags>>;

    ClassMessageHandlers& recordFor(const ClassDescriptor& type);

    TypeRegistry* registry_ = nullptr;
    const ClassDescriptor* rootClass_ = nullptr;
    DynamicBitset handlerBits_{kMemTags};
    std::vector<ClassMessageHandlers, LabelAllocator<ClassMessageHandlers, kMemTags>> classHandlers_;
    uint32_t classCount_ = 0;
    uint32_t messageCount_ = 0;
    std::vector<MessageDescriptor, LabelAllocator<MessageDescriptor, kMemTags>> messages_;
    NameMap messageIdsByName_;
};

MessageDispatchTable& getMessageDispatchTable();
// Start-up phase 2: getMessageDispatchTable().build().
void buildMessageHandlerBits();

}  // namespace engine
