#pragma once
// The message channel: messages from any thread to handlers on one owner thread.
//
// A message is a 16-byte id and up to kMaxMessagePayload bytes. Senders write
// into a lock-free ring without locks; the owner thread (the thread that built
// the channel, the main thread for the global one) dispatches everything
// pending once per frame with poll(). Messages arrive in the order their space
// was reserved. The global channel is also offered to native plug-ins, which
// are outside code: a message that cannot fit the receive buffer is refused
// with a report instead of being written.
//
// Threads: send from any thread. poll, addHandler, removeHandler and
// setSoleHandler on the owner thread only (the handler map takes no lock);
// from another thread they are reported and refused. Handlers run on the owner
// thread inside poll and must outlive their registration.
// Memory: the channel block under the label given at creation, the ring under label 10.

#include <cstdint>
#include <map>

#include "core/memory/LabelAllocator.h"
#include "core/threads/LockFreeRing.h"

namespace engine {

// 16 bytes, ordered by the first eight (little-endian), then the last eight.
struct MessageId {
    uint64_t first = 0;
    uint64_t second = 0;

    static MessageId fromBytes(const uint8_t* bytes);
    static MessageId fromWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
    void toBytes(uint8_t* out) const;
    bool operator<(const MessageId& other) const {
        return first != other.first ? first < other.first : second < other.second;
    }
    bool operator==(const MessageId& other) const { return first == other.first && second == other.second; }
};

// The ids the channel itself answers to; the interface id names the channel for plug-ins.
extern const MessageId kMessageChannelInterfaceId;
extern const MessageId kAddHandlerMessageId;
extern const MessageId kRemoveHandlerMessageId;

class MessageChannel;

// A message handler, possibly implemented by a plug-in: the order of the
// virtual operations is part of the plug-in interface.
class MessageHandler {
public:
    // Not called by the channel; owners may use it to release the handler.
    virtual void release() {}
    // The 16-byte id of the message being dispatched and its payload.
    virtual void handle(const uint8_t* id, const uint8_t* payload) = 0;
    // Writes the 16-byte id this handler serves.
    virtual void getId(uint8_t* id) const = 0;
    // Handed to MessageChannel::acceptFollowUp when the handler is added; null = nothing.
    virtual void* followUp() { return nullptr; }

    MessageHandler* nextHandler = nullptr;  // the channel's list link

protected:
    ~MessageHandler() = default;
};

class MessageChannel {
public:
    static constexpr uint32_t kReceiveBufferSize = 8212;
    static constexpr uint32_t kMaxMessagePayload = kReceiveBufferSize - 16;
    static constexpr uint32_t kDefaultRingSize = 0x400000;

    explicit MessageChannel(uint32_t ringSize = kDefaultRingSize);
    virtual ~MessageChannel();
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;

    // Queues one message. The owner thread drains its own messages while the
    // ring is full; other threads back off until the owner has polled. False,
    // with a report, for a payload above kMaxMessagePayload (it would overflow
    // the receive buffer) or one the ring can never hold.
    virtual bool send(const uint8_t* id, const void* data, uint32_t size);
    // Dispatches every pending message: the handler list newest first, then
    // the sole handler. Messages without a handler are dropped.
    virtual void poll();
    // Registration by the handler's own id. A handler is in at most one list.
    virtual void addHandler(MessageHandler* handler);
    virtual void removeHandler(MessageHandler* handler);
    virtual void setSoleHandler(MessageHandler* handler);
    // Receives a handler's follow-up value. The channel keeps nothing of it.
    virtual void acceptFollowUp(void* value);

    uint32_t ownerThread() const { return ownerThread_; }
    MemoryLabel memoryLabel() const { return memoryLabel_; }
    // How long a sender waits for an earlier, unfinished sender before that is reported.
    void setStallReportTime(double seconds) { ring_.setStallReportTime(seconds); }

private:
    struct Entry {
        MessageHandler* list = nullptr;
        MessageHandler* sole = nullptr;
    };
    // Payload of the built-in messages: one pointer-sized word, the handler to
    // add or remove. Any other payload size is reported and ignored.
    class BuiltinHandler final : public MessageHandler {
    public:
        BuiltinHandler(MessageChannel* channel, const MessageId& id, bool adds)
            : channel_(channel), id_(id), adds_(adds) {}
        void handle(const uint8_t* id, const uint8_t* payload) override;
        void getId(uint8_t* id) const override { id_.toBytes(id); }

    private:
        MessageChannel* channel_;
        MessageId id_;
        bool adds_;
    };
    using HandlerMap = std::map<MessageId, Entry, std::less<MessageId>,
                                LabelAllocator<std::pair<const MessageId, Entry>, kMemDefault>>;

    bool onOwnerThread(const char* operation) const;
    void dispatchPending();
    void dispatchInto(uint8_t* buffer);

    friend MessageChannel* createMessageChannel(MemoryLabel label);

    void* interfaceWord_;
    alignas(16) uint8_t receiveBuffer_[kReceiveBufferSize];
    LockFreeRing ring_;
    HandlerMap handlers_;
    BuiltinHandler addHandlerHandler_;
    BuiltinHandler removeHandlerHandler_;
    uint32_t ownerThread_;
    MemoryLabel memoryLabel_ = kMemDefault;
    int32_t dispatchDepth_ = 0;
    uint32_t dispatchPayloadSize_ = 0;  // of the message whose handler is being called
};

// The plug-in interface table lives above the core: the layer that owns it
// installs this so the global channel can register itself under its interface id.
using PluginInterfaceRegistrar = void (*)(const uint8_t* interfaceId, void* interface);
void setPluginInterfaceRegistrar(PluginInterfaceRegistrar registrar);

// Creates the global channel on the calling thread (its owner); null, with the
// global left empty, when the allocation fails.
MessageChannel* createMessageChannel(MemoryLabel label);
// Creates the global channel with label 6 when there is none.
MessageChannel* ensureMessageChannel();
MessageChannel* getMessageChannel();
// Final release: destroys the global channel and clears the global.
void destroyMessageChannel();

}  // namespace engine
