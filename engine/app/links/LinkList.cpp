/*
 * Keeps both ends of a link in step while links are added, moved and removed. Removal fills the
 * gap with the last link, so removeAt and clear also correct or erase what the far end has
 * recorded. A handle stores its position too, which is why detach can remove its link without a
 * search.
 */
#include "app/links/LinkList.h"

#include <algorithm>

#include "core/log/Report.h"
#include "objects/entities/GameEntity.h"

namespace engine {

LinkList::LinkList(EntityComponent* owner, MemoryLabel label) : links_(label), owner_(owner) {}

int32_t LinkList::append(void* other, int32_t backIndex) {
    links_.push_back(Link{other, backIndex});
    return links_.size() - 1;
}

void LinkList::linkBoth(LinkList& a, LinkList& b) {
    // Both positions are taken before either append: with 2 links in a and 5 in b, the new link in
    // a records 5 and the one in b records 2.
    const int32_t inA = a.size();
    // A list linked to itself holds both links, the second one after the first.
    const int32_t inB = &a == &b ? inA + 1 : b.size();
    a.append(&b, inB);
    b.append(&a, inA);
}

void LinkList::removeAt(int32_t index) {
    if (index < 0 || index >= links_.size()) {
        reportError("Link list: a link outside the list was to be removed; nothing was removed", index, __FILE__,
                    __LINE__, kReportError, 0);
        return;
    }
    const int32_t last = links_.size() - 1;
    if (index != last) {
        const Link moved = links_[last];
        links_[index] = moved;
        // The far end of the moved link still names the old position; left so, a later removal
        // through it would hit another link.
        if (moved.backIndex == -1) {
            static_cast<LinkHandle*>(moved.other)->index_ = index;
        } else {
            static_cast<LinkList*>(moved.other)->links_[moved.backIndex].backIndex = index;
        }
    }
    links_.pop_back();
}

void LinkList::clear() {
    // From the end: each removal elsewhere may move a link of this list, but
    // never one that is already gone.
    while (!links_.empty()) {
        const Link link = links_.back();
        // Popped before the far end is touched, so a list linked to itself does not meet this link
        // again in removeAt.
        links_.pop_back();
        if (link.backIndex == -1) {
            LinkHandle* handle = static_cast<LinkHandle*>(link.other);
            handle->list_ = nullptr;
            handle->index_ = -1;
        } else {
            static_cast<LinkList*>(link.other)->removeAt(link.backIndex);
        }
    }
    DynamicArray<Link> freed(links_.label());
    links_.swap(freed);
}

void LinkList::dispatchMessage(const MessageDescriptor& message, MessageArgument& argument) {
    for (int32_t position = links_.size() - 1; position >= 0;) {
        const Link link = links_[position];
        if (link.backIndex != -1) {
            EntityComponent* target = static_cast<LinkList*>(link.other)->owner_;
            if (target != nullptr) dispatchMessageToComponent(*target, message, argument);
        }
        // A handler may have shortened the list: at position 4 with 2 links left, min(4, 2) - 1
        // goes on at 1.
        position = std::min(position, links_.size()) - 1;
    }
}

void LinkList::reserve(int32_t capacity) {
    if (capacity > 0) links_.reserve(static_cast<uint32_t>(capacity));
}

void LinkHandle::attach(LinkList& target) {
    detach();
    index_ = target.append(this, -1);
    list_ = &target;
}

void LinkHandle::detach() {
    if (list_ != nullptr) list_->removeAt(index_);
    list_ = nullptr;
    index_ = -1;
}

}  // namespace engine
