#pragma once
// Two-way links between objects, and handles that point into an object's links.
//
// Each linked object owns a LinkList. A two-way link is a pair: the link in one
// list names the other list and the position of its partner there, and the
// partner does the same, so either side finds the other in constant time and
// removal is a swap with the last link. A LinkHandle is a one-sided link: the
// list's link names the handle (back index -1) and the handle records where that
// link is.
//
// Lifetime: destroying a list removes its links from the lists and handles at
// their other ends; destroying a handle detaches it.
// Threads: main thread; nothing is locked.

#include <cstdint>

#include "core/containers/DynamicArray.h"

namespace engine {

class EntityComponent;
class LinkHandle;
struct MessageArgument;
struct MessageDescriptor;

class LinkList {
public:
    struct Link {
        void* other;        // the partner's LinkList, or the LinkHandle when backIndex is -1
        int32_t backIndex;  // the partner link's position in the other list; -1 for a handle
    };

    // `owner` is the component that messages sent over links to this list reach
    // (null: none); the links are allocated under `label`.
    explicit LinkList(EntityComponent* owner = nullptr, MemoryLabel label = kMemDefault);
    ~LinkList() { clear(); }
    LinkList(const LinkList&) = delete;
    LinkList& operator=(const LinkList&) = delete;

    // Appends a link to b at the end of a and its partner at the end of b.
    static void linkBoth(LinkList& a, LinkList& b);
    // Swap-removes the link at `index` and tells the moved link's other end where
    // it went. The removed link's partner is left to the caller. An index outside
    // the list is reported and nothing changes.
    void removeAt(int32_t index);
    // Detaches every handle and removes every partner link, then frees the links.
    void clear();
    // Sends the message to the owners of the lists at the other ends, from the
    // last link to the first. A handler may remove links: links gone are not
    // visited, none is visited twice. Handles and lists without owner are skipped.
    void dispatchMessage(const MessageDescriptor& message, MessageArgument& argument);
    void reserve(int32_t capacity);

    int32_t size() const { return links_.size(); }
    const Link& link(int32_t index) const { return links_[index]; }
    EntityComponent* owner() const { return owner_; }

private:
    friend class LinkHandle;

    int32_t append(void* other, int32_t backIndex);

    DynamicArray<Link> links_;
    EntityComponent* owner_;
};

class LinkHandle {
public:
    LinkHandle() = default;
    ~LinkHandle() { detach(); }
    LinkHandle(const LinkHandle&) = delete;
    LinkHandle& operator=(const LinkHandle&) = delete;

    // Detaches first, then adds a link to this handle at the end of `target`.
    void attach(LinkList& target);
    // Removes the handle's link; the handle is detached (no list, index -1) afterwards.
    void detach();

    LinkList* list() const { return list_; }
    int32_t index() const { return index_; }

private:
    friend class LinkList;

    LinkList* list_ = nullptr;
    int32_t index_ = -1;
};

}  // namespace engine
