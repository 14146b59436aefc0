#include "gfx/meshes/ResourceUserLink.h"

namespace engine {

ResourceUserList::~ResourceUserList() {
    while (!empty()) ResourceUserLink::of(head_.next)->unlink();
}

void ResourceUserList::moveAllTo(Node& other) {
    if (empty()) return;
    other.next = head_.next;
    other.previous = head_.previous;
    other.next->previous = &other;
    other.previous->next = &other;
    head_.next = head_.previous = &head_;
}

int ResourceUserList::count() const {
    int n = 0;
    for (const Node* node = head_.next; node != &head_; node = node->next) ++n;
    return n;
}

void ResourceUserList::dropAll() {
    // Only links present now: one added by a handler stays.
    Node pending;
    moveAllTo(pending);
    while (pending.next != &pending) {
        ResourceUserLink* link = ResourceUserLink::of(pending.next);
        link->unlink();
        link->onResourceDropped();
    }
}

void ResourceUserList::tellChanged() {
    // The links wait in a list of their own and go back one at a time, so a
    // handler that unlinks or destroys a waiting link takes it out of the walk.
    Node pending;
    moveAllTo(pending);
    while (pending.next != &pending) {
        ResourceUserLink* link = ResourceUserLink::of(pending.next);
        link->unlink();
        insertBefore(head_, link->node());
        link->onResourceChanged();
    }
}

}  // namespace engine
