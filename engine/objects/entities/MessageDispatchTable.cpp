/*
 * Turns a list of message descriptors and per-class handler registrations into a bitset that tells
 * whether a class receives a message. Initializing copies the first descriptor of each name into
 * the table, numbers the copies and writes the ids back into the listed descriptors, where
 * addHandler reads them. Building then copies handlers down the base chains and sets one bit for
 * each pair that can be dispatched. Handlers added after a build do not show in the bits until the
 * next one. The built-in list and the table itself are globals of this file.
 */
#include "objects/entities/MessageDispatchTable.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace messages {
// Defines one descriptor per entry of the .inc, which registerBuiltinMessages expands again to
// list them. The id starts at -1 and the argument class at null; both are filled in by initialize.
#define ENGINE_MESSAGE(name, word, argumentClassId, flags) \
    MessageDescriptor name{#name, word, -1, nullptr, flags, argumentClassId};
#include "objects/entities/BuiltinMessages.inc"
#undef ENGINE_MESSAGE
}  // namespace messages

namespace {

// A plain pointer is null before any constructor runs, so static constructors in other files can
// already call getBuiltinMessageList.
MessageDescriptorList* gBuiltinMessageList;
MessageDispatchTable gMessageDispatchTable;

using CollectedMap = std::map<StdString, MessageDescriptor, std::less<StdString>,
                              LabelAllocator<std::pair<const StdString, MessageDescriptor>, kMemTags>>;

const char* argumentClassName(const ClassDescriptor* type) { return type != nullptr ? type->name : "(none)"; }

// The descriptors whose left-out bit equals `leftOut`, first of each name;
// each disagreement of a later one with the first is one error.
void collectMessagesByName(const MessageDescriptorList& list, bool leftOut, CollectedMap& out) {
    for (const MessageDescriptor* descriptor : list) {
        if (((descriptor->flags & kMessageLeftOut) != 0) != leftOut) continue;
        // Copies the descriptor only when the name is new. The map's sorted order later becomes
        // the numbering.
        auto [found, inserted] = out.try_emplace(StdString(descriptor->name), *descriptor);
        if (inserted) continue;
        // The three checks are independent: a duplicate that differs in word and flags gives two
        // errors, and the first descriptor stays in the map unchanged.
        const MessageDescriptor& first = found->second;
        if (first.argumentClass != descriptor->argumentClass) {
            StdString text = formatString("Message '%s' is declared twice with different argument classes (%s, %s)",
                                          descriptor->name, argumentClassName(first.argumentClass),
                                          argumentClassName(descriptor->argumentClass));
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        }
        if (first.word != descriptor->word) {
            StdString text = formatString("Message '%s' is declared twice with different words (%d, %d)",
                                          descriptor->name, first.word, descriptor->word);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        }
        if (first.flags != descriptor->flags) {
            StdString text = formatString("Message '%s' is declared twice with different flags", descriptor->name);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        }
    }
}

// Fills the argument classes that the built-in table names by id.
void resolveArgumentClasses(MessageDescriptorList& list, TypeRegistry* registry) {
    for (MessageDescriptor* descriptor : list) {
        // A class that is already set is kept, so a repeated initialize looks up only the
        // descriptors still without one.
        if (descriptor->argumentClass != nullptr || descriptor->argumentClassId == kNoArgumentClass) continue;
        descriptor->argumentClass = registry != nullptr ? registry->findById(descriptor->argumentClassId) : nullptr;
    }
}

// The built-in list fills itself before main, so senders may name messages from static constructors.
struct BuiltinMessageRegistrar {
    // The descriptors are defined higher up in this file, so they are initialized before their
    // addresses go into the list.
    BuiltinMessageRegistrar() { registerBuiltinMessages(); }
} gBuiltinMessageRegistrar;

}  // namespace

MessageDescriptorList& getBuiltinMessageList() {
    if (gBuiltinMessageList == nullptr) {
        void* block = memAllocateSimple(sizeof(MessageDescriptorList), kMemTags, 16, ENGINE_MEM_SITE);
        gBuiltinMessageList = new (block) MessageDescriptorList();
    }
    return *gBuiltinMessageList;
}

void registerBuiltinMessages() {
    MessageDescriptorList& list = getBuiltinMessageList();
    // A list that already holds anything is left alone; a repeated call would otherwise enter the
    // built-ins twice.
    if (!list.empty()) return;
#define ENGINE_MESSAGE(name, word, argumentClassId, flags) list.push_back(&messages::name);
#include "objects/entities/BuiltinMessages.inc"
#undef ENGINE_MESSAGE
}

void releaseBuiltinMessageList() {
    if (gBuiltinMessageList == nullptr) return;
    // The list was built by placement new in engine memory, so it needs an explicit destructor
    // call and memFree with the label it was allocated under.
    gBuiltinMessageList->~MessageDescriptorList();
    memFree(gBuiltinMessageList, kMemTags);
    // With the pointer null, the next getBuiltinMessageList makes a new list, empty until
    // registerBuiltinMessages fills it.
    gBuiltinMessageList = nullptr;
}

MessageDispatchTable::MessageDispatchTable() = default;
MessageDispatchTable::~MessageDispatchTable() = default;

void MessageDispatchTable::initialize(TypeRegistry* registry, const ClassDescriptor* rootClass) {
    initialize(registry, rootClass, getBuiltinMessageList());
}

void MessageDispatchTable::initialize(TypeRegistry* registry, const ClassDescriptor* rootClass,
                                      MessageDescriptorList& list) {
    registry_ = registry;
    rootClass_ = rootClass;
    // Must come before collecting, which compares the argument classes and copies the descriptors
    // into the map; a class resolved later would be missing from messages_.
    resolveArgumentClasses(list, registry);
    CollectedMap byName;
    // Left-out descriptors get no number of their own and take no slot in messages_.
    collectMessagesByName(list, false, byName);

    messages_.clear();
    messageIdsByName_.clear();
    messages_.resize(byName.size());
    int32_t counter = 0;
    // Ids are dense and follow the map's order: a list naming B, A, A gives A id 0 and B id 1, so
    // an id is also the index into messages_.
    for (auto& [name, descriptor] : byName) {
        messageIdsByName_.emplace(name, counter);
        messages_[counter] = descriptor;
        messages_[counter].id = counter;
        ++counter;
    }
    // Every descriptor of a numbered name takes its id, left-out ones included.
    for (MessageDescriptor* descriptor : list) {
        auto found = messageIdsByName_.find(StdString(descriptor->name));
        // A left-out descriptor whose name was not numbered keeps the id it had, -1 at first, and
        // addHandler refuses it.
        if (found != messageIdsByName_.end()) descriptor->id = found->second;
    }
}

int32_t MessageDispatchTable::messageIdForName(const char* name) const {
    auto found = messageIdsByName_.find(StdString(name));
    return found != messageIdsByName_.end() ? found->second : -1;
}

ClassMessageHandlers& MessageDispatchTable::recordFor(const ClassDescriptor& type) {
    // Callers check that the class index is not negative; -1 would become a huge index here.
    const uint32_t index = static_cast<uint32_t>(type.classIndex);
    uint32_t highest = 0;
    if (rootClass_ != nullptr && rootClass_->descendantCount > 0) {
        // The last index of the root's subtree: a root at index 0 with a count of 50 gives 49, so
        // 50 records are made at once. Classes that register nothing thus have a record too, which
        // build needs to inherit into. The returned reference holds only until the vector next
        // grows.
        highest = static_cast<uint32_t>(rootClass_->classIndex + rootClass_->descendantCount - 1);
    }
    const size_t wanted = static_cast<size_t>(index > highest ? index : highest) + 1;
    if (classHandlers_.size() < wanted) classHandlers_.resize(wanted);
    return classHandlers_[index];
}

void MessageDispatchTable::addHandler(const ClassDescriptor& type, const MessageDescriptor& message,
                                      MessageHandler handler, const ClassDescriptor* argumentClass) {
    if (type.classIndex < 0 || message.id < 0) {
        StdString text = formatString("A handler of message '%s' for class '%s' cannot be added: %s", message.name,
                                      type.name, type.classIndex < 0 ? "the class is not numbered"
                                                                     : "the message has no id");
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    ClassMessageHandlers& record = recordFor(type);
    const int32_t id = message.id;
    // Both arrays grow to reach the id, with null in the gaps: id 5 in an empty record gives six
    // slots, 0 to 4 without a handler.
    if (record.handlers.size() <= id) record.handlers.resize(id + 1, nullptr);
    if (record.argumentClasses.size() <= id) record.argumentClasses.resize(id + 1, nullptr);
    record.handlers[id] = handler;
    // Null here means that build does not compare argument classes for this handler.
    record.argumentClasses[id] = argumentClass;
}

void MessageDispatchTable::setCatchAllHandler(const ClassDescriptor& type, MessageHandler handler,
                                              MessageFilter filter) {
    if (type.classIndex < 0) {
        StdString text = formatString("A catch-all handler for class '%s' cannot be set: the class is not numbered",
                                      type.name);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    ClassMessageHandlers& record = recordFor(type);
    // Handler and filter are replaced together, so a filter from an earlier call does not outlast
    // its handler.
    record.catchAllHandler = handler;
    record.catchAllFilter = filter;
}

void MessageDispatchTable::build() {
    // Inheritance: each class takes, for what it lacks, the nearest ancestor's entry.
    const size_t recordCount = classHandlers_.size();
    // The result does not depend on the order of the records: an ancestor that has already
    // inherited offers the same entries a longer walk would find. Inherited entries look like own
    // ones afterwards, so a second build does not replace them.
    for (size_t i = 0; i < recordCount; ++i) {
        const ClassDescriptor* type = registry_ != nullptr ? registry_->descriptorForClassIndex(uint32_t(i)) : nullptr;
        if (type == nullptr) continue;
        ClassMessageHandlers& own = classHandlers_[i];
        bool catchAllInherited = own.catchAllHandler != nullptr;
        for (const ClassDescriptor* ancestor = type->base; ancestor != nullptr; ancestor = ancestor->base) {
            const uint32_t a = static_cast<uint32_t>(ancestor->classIndex);
            // An unnumbered ancestor's index of -1 turns into the largest unsigned value and is
            // skipped here, while the walk goes on to its base.
            if (a >= recordCount) continue;
            const ClassMessageHandlers& from = classHandlers_[a];
            const int32_t count = from.handlers.size();
            if (own.handlers.size() < count) own.handlers.resize(count, nullptr);
            if (own.argumentClasses.size() < count) own.argumentClasses.resize(count, nullptr);
            for (int32_t m = 0; m < count; ++m) {
                // The walk starts at the direct base and fills only empty slots, so if both parent
                // and grandparent handle a message, the parent's handler is taken.
                if (own.handlers[m] != nullptr || from.handlers[m] == nullptr) continue;
                own.handlers[m] = from.handlers[m];
                own.argumentClasses[m] = m < from.argumentClasses.size() ? from.argumentClasses[m] : nullptr;
            }
            // Handler and filter travel as a pair: a class with its own catch-all and no filter
            // must not pick up an ancestor's filter.
            if (!catchAllInherited && from.catchAllHandler != nullptr) {
                own.catchAllHandler = from.catchAllHandler;
                own.catchAllFilter = from.catchAllFilter;
                catchAllInherited = true;
            }
        }
    }

    messageCount_ = static_cast<uint32_t>(messages_.size());
    classCount_ = static_cast<uint32_t>(recordCount);
    // Shrinking to nothing first makes every bit a newly added false one, with none carried over
    // from an earlier build.
    handlerBits_.resize(0, false);
    handlerBits_.resize(messageCount_ * classCount_, false);
    for (uint32_t c = 0; c < classCount_; ++c) {
        const ClassMessageHandlers& record = classHandlers_[c];
        for (uint32_t m = 0; m < messageCount_; ++m) {
            const MessageDescriptor& message = messages_[m];
            const bool own = record.handlerFor(int32_t(m)) != nullptr;
            // The catch-all counts only for messages flagged for it. Its filter is not asked here,
            // since it needs a receiver object.
            bool handled = own || (record.catchAllHandler != nullptr && (message.flags & kMessageToCatchAll) != 0);
            if (!handled) continue;
            const ClassDescriptor* expected =
                own && int32_t(m) < record.argumentClasses.size() ? record.argumentClasses[m] : nullptr;
            // The classes must be identical; a base or derived class does not match. On a mismatch
            // the bit stays clear even if the class has a catch-all, though the handler remains in
            // the record.
            if (expected != nullptr && expected != message.argumentClass) {
                const ClassDescriptor* type = registry_ != nullptr ? registry_->descriptorForClassIndex(c) : nullptr;
                StdString text = formatString(
                    "The handler of message '%s' for class index %u (%s) expects argument class '%s', the message "
                    "carries '%s'; the class will not receive it",
                    message.name, c, type != nullptr ? type->name : "?", expected->name,
                    argumentClassName(message.argumentClass));
                reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
                continue;
            }
            // Bits are grouped by message, as classHandles reads them: with 10 classes, message 2
            // for class 3 is bit 23.
            handlerBits_.set(m * classCount_ + c);
        }
    }
}

void MessageDispatchTable::clear() {
    registry_ = nullptr;
    rootClass_ = nullptr;
    handlerBits_.resize(0, false);
    classHandlers_.clear();
    classHandlers_.shrink_to_fit();
    // Zero counts make classHandles answer false for every pair. The ids written into the
    // descriptors are not reset.
    classCount_ = 0;
    messageCount_ = 0;
    messages_.clear();
    messages_.shrink_to_fit();
    messageIdsByName_.clear();
}

MessageDispatchTable& getMessageDispatchTable() { return gMessageDispatchTable; }

void buildMessageHandlerBits() { gMessageDispatchTable.build(); }

}  // namespace engine
