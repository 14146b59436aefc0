/*
 * Implements the engine-wide list of running components by linking a member of each component into
 * a ring around a static sentinel. Joining and leaving take constant time and allocate nothing.
 */
#include "app/splash/ListedComponent.h"

#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

ClassDescriptor gListedComponentDescriptor{};

// Points at itself while the list is empty, so linking and unlinking need no special case for the
// first or last entry.
ListedComponentLink gSentinel{&gSentinel, &gSentinel, nullptr};

}  // namespace

ListedComponentLink& listedComponentList() { return gSentinel; }

ListedComponent::ListedComponent(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {
    link_.owner = this;
}

// The ring holds plain pointers into the component, so a link left behind would dangle.
ListedComponent::~ListedComponent() { removeFromList(); }

ClassDescriptor* ListedComponent::staticDescriptor() { return &gListedComponentDescriptor; }
const ClassDescriptor* ListedComponent::classDescriptor() const { return &gListedComponentDescriptor; }

void ListedComponent::registerClass() {
    ClassRegistration record =
        makeClassRegistration(&gListedComponentDescriptor, ToggleableComponent::staticDescriptor(),
                              &createObjectFactory<ListedComponent>, kClassNameListedComponent,
                              kClassIdListedComponent, sizeof(ListedComponent), false);
    record.extraFlag = 1;
    registerClassRecord(record);
}

void registerListedComponentClass() { ListedComponent::registerClass(); }

void ListedComponent::addToList() {
    if (&link_ == &gSentinel) return;
    removeFromList();
    // The new link copies gSentinel.next before the lines below redirect it.
    link_.next = gSentinel.next;
    link_.previous = &gSentinel;
    gSentinel.next->previous = &link_;
    gSentinel.next = &link_;
}

void ListedComponent::removeFromList() {
    if (link_.next == nullptr) return;
    link_.next->previous = link_.previous;
    link_.previous->next = link_.next;
    // A null next is what marks a link as unlisted, which makes a second removal harmless.
    link_.next = nullptr;
    link_.previous = nullptr;
}

}  // namespace engine
