#pragma once
// The users of a resource's data that are not components: one-frame draws
// and similar requests that hold a mesh or device buffers by pointer. A
// resource keeps a ResourceUserList; each user embeds a ResourceUserLink and
// is told when the resource drops its data (the link is unlinked first) or
// changes its shape.
//
// Threads: the main thread; a list and its links are not locked.
// Ownership: the list never frees a link; a link unlinks itself when it goes.

namespace engine {

class ResourceUserList;

// A place in a resource's list of users: the list's head, or a link (whose
// base it is, so that the list reaches the link from it).
struct ResourceUserNode {
    ResourceUserNode* previous = this;
    ResourceUserNode* next = this;
};

class ResourceUserLink : private ResourceUserNode {
public:
    ResourceUserLink() = default;
    ResourceUserLink(const ResourceUserLink&) = delete;
    ResourceUserLink& operator=(const ResourceUserLink&) = delete;

    // The resource dropped its data and no longer knows this link.
    virtual void onResourceDropped() = 0;
    // The resource's bounds or shape data changed; the link stays.
    virtual void onResourceChanged() = 0;

    bool isLinked() const { return next != this; }
    void unlink() {
        previous->next = next;
        next->previous = previous;
        previous = next = this;
    }

protected:
    ~ResourceUserLink() { unlink(); }

private:
    friend class ResourceUserList;
    ResourceUserNode& node() { return *this; }
    static ResourceUserLink* of(ResourceUserNode* node) { return static_cast<ResourceUserLink*>(node); }
};

class ResourceUserList {
public:
    ResourceUserList() = default;
    ResourceUserList(const ResourceUserList&) = delete;
    ResourceUserList& operator=(const ResourceUserList&) = delete;
    // Unlinks every link without telling it.
    ~ResourceUserList();

    // Appends the link, leaving the list it was in first.
    void add(ResourceUserLink& link) {
        link.unlink();
        insertBefore(head_, link.node());
    }
    bool empty() const { return head_.next == &head_; }
    int count() const;

    // Each link is unlinked, then told; handlers may unlink or destroy other
    // links and add new ones (those stay linked and are not told).
    void dropAll();
    // Each link present at the call is told once, unless a handler unlinks it first.
    void tellChanged();

private:
    using Node = ResourceUserNode;
    static void insertBefore(Node& position, Node& node) {
        node.previous = position.previous;
        node.next = &position;
        position.previous->next = &node;
        position.previous = &node;
    }
    // Every link into the empty list headed by other.
    void moveAllTo(Node& other);
    Node head_;
};

}  // namespace engine
