#pragma once
// The per-phase update lists: the frame loop walks each once per pass
// (fixed-step list once per fixed step, frame list once per frame, late list
// after it) and calls the phase's update on every member, in ascending order
// key and, within a key, in the order members joined. A member that leaves
// before its turn is not called; one that joins during a pass waits for the
// next pass. Joining and leaving are constant-time link operations on nodes
// embedded in the components; a pass allocates nothing.
//
// Main thread only.

#include <cstdint>
#include <map>

#include "core/memory/LabelAllocator.h"

namespace engine {

class ToggleableComponent;

// A component's membership of one list; prev and next are null while it is in none.
struct UpdateListNode {
    UpdateListNode* prev = nullptr;
    UpdateListNode* next = nullptr;
    ToggleableComponent* owner = nullptr;

    bool isLinked() const { return next != nullptr; }
    // Nothing for a node in no list.
    void unlink() {
        if (next == nullptr) return;
        prev->next = next;
        next->prev = prev;
        prev = nullptr;
        next = nullptr;
    }
};

class ComponentUpdateList {
public:
    ComponentUpdateList() = default;
    virtual ~ComponentUpdateList();
    ComponentUpdateList(const ComponentUpdateList&) = delete;
    ComponentUpdateList& operator=(const ComponentUpdateList&) = delete;

    // Moves the node from whatever list holds it to the tail of its key's pending list.
    void add(UpdateListNode& node, int32_t orderKey);
    // One pass: pending members join, then every active member is called once.
    virtual void runPass() = 0;

protected:
    // Two circular lists per key; the heads have no owner.
    struct KeyLists {
        UpdateListNode active;
        UpdateListNode pending;
    };
    using KeyMap = std::map<int32_t, KeyLists*, std::less<int32_t>,
                            LabelAllocator<std::pair<const int32_t, KeyLists*>, kMemNewDelete>>;

    template <void (ToggleableComponent::*Update)()>
    void runPassWith();

    KeyMap keys_;
};

// The lists exist from ToggleableComponent's start-up hook to its shutdown hook; null outside.
ComponentUpdateList* getFrameUpdateList();
ComponentUpdateList* getFixedStepUpdateList();
ComponentUpdateList* getLateFrameUpdateList();
// A fourth list of the frame kind that nothing joins yet.
ComponentUpdateList* getFourthUpdateList();

// In the order frame, fixed-step, late frame, fourth; each with no members.
void createComponentUpdateLists();
// In the same order; members must have left.
void destroyComponentUpdateLists();

}  // namespace engine
