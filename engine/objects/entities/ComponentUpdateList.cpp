/*
 * Keeps update members in circles of linked nodes, one pair of circles for each order key. A node
 * enters the pending circle of its key through add; a pass moves pending nodes to the active
 * circle, then takes the active ones one by one through a temporary circle and calls the owner's
 * update. The kinds of list differ only in the member function that runPass hands to runPassWith.
 * Blocks come from the engine allocator, so construction and destruction are spelled out by hand.
 */
#include "objects/entities/ComponentUpdateList.h"

#include <new>

#include "core/memory/Memory.h"
#include "objects/entities/ToggleableComponent.h"

namespace engine {

namespace {

void makeEmptyCircle(UpdateListNode& head) {
    head.prev = &head;
    head.next = &head;
}

// A head in use is never null-linked: it points at itself when empty, so linking and unlinking
// need no special case for the ends.
bool isEmptyCircle(const UpdateListNode& head) { return head.next == &head; }

void appendTo(UpdateListNode& head, UpdateListNode& node) {
    node.prev = head.prev;
    node.next = &head;
    head.prev->next = &node;
    head.prev = &node;
}

// Moves every node of `from` to the tail of `to`, in order; `from` ends empty.
void spliceAll(UpdateListNode& from, UpdateListNode& to) {
    // Without this return, first and last would both be the head of the empty circle, and that
    // head would be linked into the other one as if it were a member.
    if (isEmptyCircle(from)) return;
    UpdateListNode* first = from.next;
    UpdateListNode* last = from.prev;
    first->prev = to.prev;
    to.prev->next = first;
    last->next = &to;
    to.prev = last;
    makeEmptyCircle(from);
}

template <void (ToggleableComponent::*Update)()>
class UpdateListOfKind final : public ComponentUpdateList {
public:
    void runPass() override { runPassWith<Update>(); }
};

using FrameUpdateList = UpdateListOfKind<&ToggleableComponent::frameUpdate>;
using FixedStepUpdateList = UpdateListOfKind<&ToggleableComponent::fixedStepUpdate>;
using LateFrameUpdateList = UpdateListOfKind<&ToggleableComponent::lateFrameUpdate>;

ComponentUpdateList* gFrameList;
ComponentUpdateList* gFixedStepList;
ComponentUpdateList* gLateFrameList;
ComponentUpdateList* gFourthList;

template <typename List>
ComponentUpdateList* createList() {
    void* block = memAllocateSimple(sizeof(List), kMemNewDelete, 16, ENGINE_MEM_SITE);
    return block != nullptr ? new (block) List() : nullptr;
}

void destroyList(ComponentUpdateList*& list) {
    if (list == nullptr) return;
    list->~ComponentUpdateList();
    memFree(list, kMemNewDelete);
    list = nullptr;
}

}  // namespace

ComponentUpdateList::~ComponentUpdateList() {
    for (auto& [key, lists] : keys_) {
        // Members still linked are cut loose, so none points into the freed heads.
        for (UpdateListNode* head : {&lists->active, &lists->pending}) {
            while (!isEmptyCircle(*head)) head->next->unlink();
        }
        lists->~KeyLists();
        memFree(lists, kMemNewDelete);
    }
}

void ComponentUpdateList::add(UpdateListNode& node, int32_t orderKey) {
    KeyLists*& lists = keys_[orderKey];
    if (lists == nullptr) {
        lists = new (memAllocateSimple(sizeof(KeyLists), kMemNewDelete, 16, ENGINE_MEM_SITE)) KeyLists();
        makeEmptyCircle(lists->active);
        makeEmptyCircle(lists->pending);
    }
    // A node sits in at most one circle, so it leaves its old place first. Adding a member that is
    // already listed therefore moves it to the pending tail, and it is not called again before the
    // next pass.
    node.unlink();
    appendTo(lists->pending, node);
}

template <void (ToggleableComponent::*Update)()>
void ComponentUpdateList::runPassWith() {
    // All keys are joined before the first update runs. If a member of key 0 adds a node under key
    // 5 during the pass, that node stays in the pending circle of key 5, although key 5 has yet to
    // be visited.
    for (auto& [key, lists] : keys_) spliceAll(lists->pending, lists->active);
    for (auto& [key, lists] : keys_) {
        if (isEmptyCircle(lists->active)) continue;
        UpdateListNode waiting;
        makeEmptyCircle(waiting);
        // The circle on the stack holds those still to be called. A member that leaves early
        // unlinks itself from its neighbours there, so the loop simply never meets it.
        spliceAll(lists->active, waiting);
        while (!isEmptyCircle(waiting)) {
            UpdateListNode* node = waiting.next;
            node->unlink();
            // The node is back in the active circle before its update runs, so the update may
            // unlink it or add it elsewhere; nothing here reads the node after the call.
            appendTo(lists->active, *node);
            // Members lie apart in memory: the next one's object is fetched
            // while this one updates (a hint only; the next may still leave).
            if (!isEmptyCircle(waiting)) __builtin_prefetch(waiting.next->owner);
            (node->owner->*Update)();
        }
    }
}

ComponentUpdateList* getFrameUpdateList() { return gFrameList; }
ComponentUpdateList* getFixedStepUpdateList() { return gFixedStepList; }
ComponentUpdateList* getLateFrameUpdateList() { return gLateFrameList; }
ComponentUpdateList* getFourthUpdateList() { return gFourthList; }

void createComponentUpdateLists() {
    if (gFrameList == nullptr) gFrameList = createList<FrameUpdateList>();
    if (gFixedStepList == nullptr) gFixedStepList = createList<FixedStepUpdateList>();
    if (gLateFrameList == nullptr) gLateFrameList = createList<LateFrameUpdateList>();
    if (gFourthList == nullptr) gFourthList = createList<FrameUpdateList>();
}

void destroyComponentUpdateLists() {
    destroyList(gFrameList);
    destroyList(gFixedStepList);
    destroyList(gLateFrameList);
    destroyList(gFourthList);
}

}  // namespace engine
