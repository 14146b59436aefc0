#pragma once
// A component with no settings of its own that keeps itself in one
// engine-wide list while it runs, so that a service finds every running
// instance without searching the scenes (class 220). The list is circular and
// doubly linked around a sentinel; a component joins at the front when it
// starts running and leaves when it stops.
//
// Main thread only; the list has no lock.

#include "objects/entities/ToggleableComponent.h"

namespace engine {

class ListedComponent;

struct ListedComponentLink {
    ListedComponentLink* next = nullptr;
    ListedComponentLink* previous = nullptr;
    // The component the link belongs to; null for the sentinel.
    ListedComponent* owner = nullptr;
};

class ListedComponent final : public ToggleableComponent {
public:
    ListedComponent(MemoryLabel label, int32_t mode);
    ~ListedComponent() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    void startRunning() override { addToList(); }
    void stopRunning() override { removeFromList(); }
    // At the front; a linked component moves there.
    void addToList();
    // Nothing when it is not linked.
    void removeFromList();
    bool isListed() const { return link_.next != nullptr; }

    // The stored form is the toggleable component's alone.

private:
    ListedComponentLink link_;
};

// The sentinel of the running components: next is the newest.
ListedComponentLink& listedComponentList();

void registerListedComponentClass();

}  // namespace engine
