#pragma once
// The session manager's side of a network view: what it reads of a view (its
// id, owner, group and sync mode) and the operations it calls on one (send the
// state, apply a received state, the per-slot scope and initial-state bits,
// the reset at disconnection). The sync component of the layer above derives
// from it and fills the operations in.
//
// A view sits in the manager's list of all views and in one of its
// synchronised or unsynchronised lists; the lists are intrusive, so linking
// and unlinking allocate nothing. A linked view tells its manager when its id
// changes, so the manager's index by id stays right.
//
// Threads: the main thread only.

#include <cstdint>

#include "net/peer/Peer.h"
#include "net/state/NetworkViewId.h"

namespace engine::net {

class BitStream;
class NetSessionManager;
class NetView;

// What a received state message tells its receiver besides the state.
struct StateMessageInfo {
    double timestamp = 0.0;
    int32_t senderPlayerId = -1;
    NetworkViewId viewId;
};

// A node of one of the manager's view lists (circular, with the list's head
// as the sentinel).
struct ViewListNode {
    ViewListNode* next = nullptr;
    ViewListNode* prev = nullptr;
    NetView* view = nullptr;
    bool linked() const { return next != nullptr; }
    void unlink() {
        if (next == nullptr) return;
        prev->next = next;
        next->prev = prev;
        next = prev = nullptr;
    }
};

class ViewList {
public:
    ViewList() { head_.next = head_.prev = &head_; }
    ViewList(const ViewList&) = delete;
    ViewList& operator=(const ViewList&) = delete;
    ~ViewList() { clear(); }
    // Moves the node to the tail (unlinking it first).
    void pushBack(ViewListNode& node) {
        node.unlink();
        node.prev = head_.prev;
        node.next = &head_;
        head_.prev->next = &node;
        head_.prev = &node;
    }
    void clear() {
        while (head_.next != &head_) head_.next->unlink();
    }
    bool empty() const { return head_.next == &head_; }
    ViewListNode* first() { return head_.next == &head_ ? nullptr : head_.next; }
    ViewListNode* after(ViewListNode* node) { return node->next == &head_ ? nullptr : node->next; }
    bool contains(const ViewListNode& node) const {
        for (const ViewListNode* at = head_.next; at != &head_; at = at->next)
            if (at == &node) return true;
        return false;
    }

private:
    ViewListNode head_;
};

class NetView {
public:
    NetView() {
        syncNode_.view = this;
        viewNode_.view = this;
    }
    NetView(const NetView&) = delete;
    NetView& operator=(const NetView&) = delete;
    virtual ~NetView() { leaveManager(); }

    const NetworkViewId& getViewId() const { return viewId_; }
    const SystemAddress& getOwner() const { return owner_; }
    // A set owner: its IPv4 address is not 0.
    bool hasOwner() const { return owner_.binaryAddress != 0; }
    int32_t getGroup() const { return group_; }
    int32_t getSyncMode() const { return syncMode_; }

    // Sends the state to the players the target selects: every player whose
    // address differs from it (exceptTarget), or the player at it.
    virtual void sendState(const SystemAddress& target, bool exceptTarget) = 0;
    void sendStateExceptOwner() { sendState(owner_, true); }
    // A hint that sendState follows soon: the view may start loading what a
    // send reads. Changes nothing; the default does nothing.
    virtual void prefetchSendState() const {}
    // `stream` stands past the view id of a message with id 127 or 128.
    virtual void applyStateMessage(BitStream& stream, const StateMessageInfo& info, uint8_t messageId) = 0;
    virtual void setScope(uint32_t slot, bool inScope) = 0;
    virtual void setInitialStateSent(uint32_t slot, bool value) = 0;
    virtual void resetNetworkState() = 0;
    // The instance id that reports name (0 for none).
    virtual int32_t viewInstanceId() const { return 0; }
    // The instance id of the game entity a network destroy removes (0 for none).
    virtual int32_t viewEntityInstanceId() const { return 0; }

    // The manager whose lists hold the view, or null.
    NetSessionManager* viewManager() const { return manager_; }
    ViewListNode& syncNode() { return syncNode_; }
    ViewListNode& viewNode() { return viewNode_; }

protected:
    // Stores the id and tells the manager holding the view.
    void storeViewId(const NetworkViewId& id);
    // Leaves every list of the manager.
    void leaveManager();

    NetworkViewId viewId_;
    SystemAddress owner_{0, 0, 0xFFFF};
    int32_t group_ = 0;
    int32_t syncMode_ = 1;

private:
    friend class NetSessionManager;
    ViewListNode syncNode_;
    ViewListNode viewNode_;
    NetSessionManager* manager_ = nullptr;
};

}  // namespace engine::net
