/*
 * Carries messages from sending threads to handlers that run on the thread that built the channel.
 * send() puts a 16-byte id and the payload into the ring; the owner's poll() reads them back in
 * ring order and calls the handlers registered under that id. The handler table has no lock,
 * because adding, removing and polling are refused on other threads; a message to one of the two
 * built-in handlers has the owner do the adding or removing instead. The create, ensure and
 * destroy functions share one channel through an atomic pointer.
 */
#include "core/threads/MessageChannel.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/sync/LockFreeStack.h"
#include "core/threads/Thread.h"
#include "core/sync/ThreadIdentity.h"

namespace engine {
namespace {

std::atomic<MessageChannel*> gChannel{nullptr};
std::atomic<PluginInterfaceRegistrar> gRegistrar{nullptr};

// Starts at the highest byte and shifts upward, so the result does not depend on the machine's
// byte order: 01 02 followed by six zero bytes gives 0x0201.
uint64_t readLittleEndian64(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void writeLittleEndian64(uint64_t value, uint8_t* out) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr uint32_t roundUp4(uint32_t value) { return (value + 3u) & ~3u; }

}  // namespace

MessageId MessageId::fromBytes(const uint8_t* bytes) {
    return MessageId{readLittleEndian64(bytes), readLittleEndian64(bytes + 8)};
}

// The first word of each pair is the low half, so toBytes() writes w0 to w3 in order, low byte
// first: a w0 of 0x0584B24B begins the id with 4B B2 84 05.
MessageId MessageId::fromWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    return MessageId{uint64_t(w0) | (uint64_t(w1) << 32), uint64_t(w2) | (uint64_t(w3) << 32)};
}

void MessageId::toBytes(uint8_t* out) const {
    writeLittleEndian64(first, out);
    writeLittleEndian64(second, out + 8);
}

const MessageId kMessageChannelInterfaceId = MessageId::fromWords(0xF5AE374D, 0x9959C347, 0x8EF49E7F, 0x9BADE6FC);
const MessageId kAddHandlerMessageId = MessageId::fromWords(0x0584B24B, 0x19D73640, 0x26D3F3C9, 0x98B9EFBE);
const MessageId kRemoveHandlerMessageId = MessageId::fromWords(0x4F577F4A, 0x8D4A317C, 0x7566A905, 0x851D6E45);

// Runs inside dispatchInto(), hence on the owner thread, which is what lets the add or remove pass
// its thread check. handle() receives no length, so the size comes from the field dispatchInto()
// sets just before the call.
void MessageChannel::BuiltinHandler::handle(const uint8_t*, const uint8_t* payload) {
    // Plug-ins send these: a payload that is not exactly one handler pointer
    // would be read past its end, or name something that is not a handler.
    const uint32_t size = channel_->dispatchPayloadSize_;
    if (size != sizeof(uintptr_t)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "A message to the channel's %s handler carries %u payload bytes instead of one %u-byte "
                      "handler pointer; it is ignored",
                      adds_ ? "add-handler" : "remove-handler", size, static_cast<uint32_t>(sizeof(uintptr_t)));
        reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    uintptr_t word;
    std::memcpy(&word, payload, sizeof word);
    auto* handler = reinterpret_cast<MessageHandler*>(word);
    if (!handler) return;
    if (adds_) {
        channel_->addHandler(handler);
    } else {
        channel_->removeHandler(handler);
    }
}

MessageChannel::MessageChannel(uint32_t ringSize)
    : interfaceWord_(this),
      ring_(ringSize),
      addHandlerHandler_(this, kAddHandlerMessageId, true),
      removeHandlerHandler_(this, kRemoveHandlerMessageId, false),
      ownerThread_(currentThreadId()) {
    // The constructing thread has just become the owner, so both calls pass the owner check.
    addHandler(&addHandlerHandler_);
    addHandler(&removeHandlerHandler_);
}

MessageChannel::~MessageChannel() {
    removeHandler(&addHandlerHandler_);
    removeHandler(&removeHandlerHandler_);
    handlers_.clear();
    ring_.release();
}

bool MessageChannel::onOwnerThread(const char* operation) const {
    if (currentThreadId() == ownerThread_) return true;
    StdString text = "The message channel's ";
    text += operation;
    text += " was called from a thread other than its owner; it is refused";
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    return false;
}

bool MessageChannel::send(const uint8_t* id, const void* data, uint32_t size) {
    // The extra 16 bytes hold the id. A length that reserve() can never grant must be refused
    // here, because the loop below retries until it succeeds; a ring without a buffer has a
    // maximum of 0 and so refuses everything at this point.
    if (size > kMaxMessagePayload || size + 16 > ring_.maxMessageLength()) {
        StdString text = "A message of ";
        text += std::to_string(size).c_str();
        text += " bytes is larger than the message channel can deliver (at most ";
        text += std::to_string(kMaxMessagePayload).c_str();
        text += "); it is refused";
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // On the owner thread a full ring is emptied from within send(), so handlers may run before
    // this call returns.
    const bool owner = currentThreadId() == ownerThread_;
    uint32_t attempts = 0;
    void* message;
    while ((message = ring_.reserve(size + 16)) == nullptr) {
        if (owner) {
            // The owner is the only reader: waiting would block itself.
            dispatchPending();
            continue;
        }
        // Only the owner's next poll makes room; do not hammer the ring meanwhile.
        ++attempts;
        // Attempts 1 to 31 spin, 32 to 63 yield, and from 64 on each one sleeps a millisecond.
        if (attempts < 32) {
            spinPause();
        } else if (attempts < 64) {
            platform::yieldThread();
        } else {
            sleepFor(0.001);
        }
    }
    // The id has to be in place before commit(), which copies the payload behind it and then lets
    // the reader see the message. With 8 payload bytes the length is 24: the id at offsets 0 to
    // 15, the payload at 16 to 23.
    ring_.writeAt(message, id, 0, 16);
    ring_.commit(message, data, 16, size);
    return true;
}

void MessageChannel::poll() {
    if (!onOwnerThread("poll")) return;
    dispatchPending();
}

void MessageChannel::dispatchPending() {
    if (dispatchDepth_ == 0) {
        // Raised while handlers run, so that a poll() or a send() into a full ring from inside one
        // takes the branch below and leaves receiveBuffer_ alone.
        ++dispatchDepth_;
        dispatchInto(receiveBuffer_);
        --dispatchDepth_;
        return;
    }
    // A handler is sending into a full ring: the outer handler still reads the
    // receive buffer, so nested dispatch uses a buffer of its own.
    auto* buffer = static_cast<uint8_t*>(memAllocate(kReceiveBufferSize, 16, memoryLabel_, 0, ENGINE_MEM_SITE));
    ++dispatchDepth_;
    dispatchInto(buffer);
    --dispatchDepth_;
    memFree(buffer, memoryLabel_);
}

// Delivers until the ring has nothing published, which includes messages the handlers send
// meanwhile.
void MessageChannel::dispatchInto(uint8_t* buffer) {
    for (;;) {
        int64_t length = ring_.peekLength();
        if (length < 0) return;
        // Every message passed send's size check; anything else would be a broken ring.
        if (roundUp4(static_cast<uint32_t>(length)) > kReceiveBufferSize || length < 16) {
            reportError("The message channel's ring holds a message it cannot deliver; dispatch stops", 0,
                        __FILE__, __LINE__, kReportError, 0);
            return;
        }
        ring_.read(buffer);
        auto found = handlers_.find(MessageId::fromBytes(buffer));
        // The message is already consumed, so one whose id has no entry is dropped silently.
        if (found == handlers_.end()) continue;
        uint8_t id[16];
        std::memcpy(id, buffer, 16);
        const auto payloadSize = static_cast<uint32_t>(length - 16);
        // A handler may remove itself while it runs: take the link first. The
        // size is set before every call, as a handler may dispatch nested messages.
        for (MessageHandler* handler = found->second.list; handler;) {
            MessageHandler* next = handler->nextHandler;
            dispatchPayloadSize_ = payloadSize;
            handler->handle(id, buffer + 16);
            handler = next;
        }
        // Called in addition to the listed handlers, after them, not in their place.
        if (MessageHandler* sole = found->second.sole) {
            dispatchPayloadSize_ = payloadSize;
            sole->handle(id, buffer + 16);
        }
    }
}

void MessageChannel::addHandler(MessageHandler* handler) {
    if (!handler || !onOwnerThread("addHandler")) return;
    uint8_t bytes[16];
    handler->getId(bytes);
    Entry& entry = handlers_[MessageId::fromBytes(bytes)];
    for (MessageHandler* existing = entry.list; existing; existing = existing->nextHandler) {
        // Adding it twice would link the list into a loop.
        if (existing == handler) return;
    }
    // New handlers go to the front, so the one added last is called first. The link lives in the
    // handler itself, so a handler can be in only one list at a time and must outlive its
    // registration.
    handler->nextHandler = entry.list;
    entry.list = handler;
    if (void* value = handler->followUp()) acceptFollowUp(value);
}

void MessageChannel::removeHandler(MessageHandler* handler) {
    if (!handler || !onOwnerThread("removeHandler")) return;
    uint8_t bytes[16];
    handler->getId(bytes);
    auto found = handlers_.find(MessageId::fromBytes(bytes));
    if (found == handlers_.end()) return;
    // Points at the link leading to the current handler, at first the list head, so that removing
    // the first handler needs no case of its own.
    MessageHandler** link = &found->second.list;
    while (*link && *link != handler) link = &(*link)->nextHandler;
    if (!*link) return;
    *link = handler->nextHandler;
    // The entry stays in the table even when its list is empty: dispatchInto() may be holding it
    // while a handler removes itself, and still reads its sole handler afterwards.
    handler->nextHandler = nullptr;
}

// Replaces the id's previous sole handler. Null changes nothing, and removeHandler() searches only
// the list, so neither clears this one.
void MessageChannel::setSoleHandler(MessageHandler* handler) {
    if (!handler || !onOwnerThread("setSoleHandler")) return;
    uint8_t bytes[16];
    handler->getId(bytes);
    handlers_[MessageId::fromBytes(bytes)].sole = handler;
}

void MessageChannel::acceptFollowUp(void*) {}

// Read once during createMessageChannel(), so a registrar set later does not hear of a channel
// that already exists.
void setPluginInterfaceRegistrar(PluginInterfaceRegistrar registrar) {
    gRegistrar.store(registrar, std::memory_order_release);
}

MessageChannel* createMessageChannel(MemoryLabel label) {
    void* block = memAllocate(sizeof(MessageChannel), 16, label, kAllocQuiet, ENGINE_MEM_SITE);
    if (!block) return nullptr;
    auto* channel = new (block) MessageChannel(MessageChannel::kDefaultRingSize);
    channel->memoryLabel_ = label;
    if (PluginInterfaceRegistrar registrar = gRegistrar.load(std::memory_order_acquire)) {
        uint8_t id[16];
        kMessageChannelInterfaceId.toBytes(id);
        registrar(id, channel->interfaceWord_);
    }
    // Stored last, with release: a thread that loads the pointer with acquire sees a fully built
    // channel whose label is set and whose interface has been registered.
    gChannel.store(channel, std::memory_order_release);
    return channel;
}

// When there is no channel yet, the calling thread creates it and thereby becomes its owner, the
// thread that must poll. The result is null when memory is exhausted.
MessageChannel* ensureMessageChannel() {
    if (MessageChannel* channel = gChannel.load(std::memory_order_acquire)) return channel;
    return createMessageChannel(kMemTags);
}

MessageChannel* getMessageChannel() { return gChannel.load(std::memory_order_acquire); }

void destroyMessageChannel() {
    // Taking the pointer out first means a second call finds null and returns, and later lookups
    // no longer get this channel.
    MessageChannel* channel = gChannel.exchange(nullptr, std::memory_order_acq_rel);
    if (!channel) return;
    // The label is stored in the channel, so it must be read before the destructor ends the
    // object's life.
    MemoryLabel label = channel->memoryLabel();
    channel->~MessageChannel();
    memFree(channel, label);
}

}  // namespace engine
