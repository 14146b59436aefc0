/*
 * Exercises two ways of holding a place in a list: linkBoth() gives two lists a link to one
 * another, and a LinkHandle takes a one-sided place. Removal fills the hole with the last link, so
 * positions change, and the tests walk the lists with expectConsistent() to see that the far ends
 * were told. The second half gives the lists owning components, sends a message through one list
 * and lets the receiving handler change the links in the middle of the pass.
 */
#include "app/links/LinkList.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "objects/entities/EntityTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// Every two-way link's partner names it back; every handle link's handle names its place.
void expectConsistent(const std::vector<LinkList*>& lists) {
    for (LinkList* list : lists) {
        for (int32_t i = 0; i < list->size(); ++i) {
            const LinkList::Link& link = list->link(i);
            // A back index of -1 marks a handle's link, so other is cast to LinkHandle here; in a
            // two-way link it points at another LinkList.
            if (link.backIndex == -1) {
                const LinkHandle* handle = static_cast<const LinkHandle*>(link.other);
                EXPECT_EQ(handle->list(), list);
                EXPECT_EQ(handle->index(), i);
                continue;
            }
            const LinkList* other = static_cast<const LinkList*>(link.other);
            ASSERT_LT(link.backIndex, other->size());
            EXPECT_EQ(other->link(link.backIndex).other, list);
            EXPECT_EQ(other->link(link.backIndex).backIndex, i);
        }
    }
}

TEST(LinkListTest, LinkBothRecordsEachOthersPositions) {
    LinkList a, b, c;
    LinkList::linkBoth(a, b);
    LinkList::linkBoth(c, b);
    LinkList::linkBoth(a, c);
    // A self link takes two places in the same list: a's links 2 and 3 name each other, which
    // gives a its size of 4.
    LinkList::linkBoth(a, a);
    EXPECT_EQ(a.size(), 4);
    EXPECT_EQ(b.size(), 2);
    EXPECT_EQ(c.size(), 2);
    EXPECT_EQ(b.link(1).other, &c);
    EXPECT_EQ(b.link(1).backIndex, 0);
    expectConsistent({&a, &b, &c});
}

TEST(LinkListTest, RemovalMovesTheLastLinkAndTellsItsOtherEnd) {
    LinkList hub, b, c;
    LinkHandle handle;
    LinkList::linkBoth(hub, b);
    LinkList::linkBoth(hub, c);
    handle.attach(hub);
    LinkList::linkBoth(hub, c);
    // Removing the handle's link moves the last link (to c) into its place.
    handle.detach();
    EXPECT_EQ(handle.list(), nullptr);
    EXPECT_EQ(handle.index(), -1);
    ASSERT_EQ(hub.size(), 3);
    EXPECT_EQ(hub.link(2).other, &c);
    expectConsistent({&hub, &b, &c});

    // Unlinking the pair at hub's link 1, both halves: the handle, last, moves into its place.
    LinkHandle second;
    second.attach(hub);
    // c's half goes first because its index is read from hub's link 1, which the next line
    // removes. c's last link then moves from 1 to 0, and hub's link 2 must learn that.
    c.removeAt(hub.link(1).backIndex);
    hub.removeAt(1);
    EXPECT_EQ(second.index(), 1);
    expectConsistent({&hub, &b, &c});

    // Attaching again detaches first.
    second.attach(b);
    EXPECT_EQ(second.list(), &b);
    EXPECT_EQ(hub.size(), 2);
    expectConsistent({&hub, &b, &c});
}

TEST(LinkListTest, ClearDetachesHandlesAndRemovesPartnersEvenForSelfLinks) {
    LinkList hub, b, c;
    LinkHandle handle;
    LinkList::linkBoth(hub, b);
    handle.attach(hub);
    LinkList::linkBoth(c, hub);
    LinkList::linkBoth(hub, hub);
    LinkList::linkBoth(b, c);
    LinkList::linkBoth(hub, b);
    // hub holds six links here: b, the handle, c, the self pair at 3 and 4, and b again. Both
    // halves of the self pair sit in the list that is being cleared.
    hub.clear();
    EXPECT_EQ(hub.size(), 0);
    EXPECT_EQ(handle.list(), nullptr);
    EXPECT_EQ(handle.index(), -1);
    ASSERT_EQ(b.size(), 1);
    EXPECT_EQ(b.link(0).other, &c);
    expectConsistent({&hub, &b, &c});
}

TEST(LinkListTest, DestroyedEndsLeaveNoDanglingLinks) {
    LinkList survivor;
    LinkHandle handle;
    {
        LinkList gone;
        LinkList::linkBoth(survivor, gone);
        LinkList::linkBoth(gone, survivor);
        handle.attach(gone);
    }
    EXPECT_EQ(survivor.size(), 0);
    EXPECT_EQ(handle.list(), nullptr);
    {
        LinkHandle goneHandle;
        goneHandle.attach(survivor);
        // The handle holds place 0 and the self pair 1 and 2. When the handle is destroyed, link 2
        // moves to 0 and its partner at 1 must follow.
        LinkList::linkBoth(survivor, survivor);
    }
    EXPECT_EQ(survivor.size(), 2);
    expectConsistent({&survivor});
}

TEST(LinkListTest, RemovingOutsideTheListIsReported) {
    test::ReportCapture capture;
    LinkList list;
    LinkHandle handle;
    handle.attach(list);
    // The handle's link at 0 is the sole valid index, so 1 and -1 test both sides of the range;
    // each gives one report and leaves the list as it was.
    list.removeAt(1);
    list.removeAt(-1);
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(capture.count(), 2u);
    EXPECT_TRUE(capture.contains("outside the list"));
}

// Links between components, with messages.
std::function<void(test::TestHandler*)> gOnMessage;

// Logs before running the callback, so the event is recorded whatever the callback does to the
// links.
void onLinkedMessage(ReflectedObject* receiver, int32_t, MessageArgument&) {
    auto* handler = static_cast<test::TestHandler*>(receiver);
    test::logEvent("message " + handler->tag);
    if (gOnMessage) gOnMessage(handler);
}

class LinkListMessageTest : public test::EntityFixture {
protected:
    void SetUp() override {
        EntityFixture::SetUp();
        getMessageDispatchTable().addHandler(test::gTestHandlerDescriptor, messages::LayerTagChangedMessage,
                                             &onLinkedMessage, nullptr);
        buildMessageHandlerBits();
        gOnMessage = nullptr;
    }
    // The callbacks capture test locals by reference, so they are dropped first; the lists go
    // before the base teardown because they were built with pointers to components of that
    // fixture.
    void TearDown() override {
        gOnMessage = nullptr;
        lists_.clear();
        EntityFixture::TearDown();
    }

    LinkList& listFor(const char* tag) {
        auto* component = make<test::TestHandler>(test::gTestHandlerDescriptor);
        component->tag = tag;
        // Held by pointer so that the returned reference stays valid when the vector grows.
        lists_.push_back(std::make_unique<LinkList>(component, kMemDefault));
        return *lists_.back();
    }

    std::vector<std::unique_ptr<LinkList>> lists_;
};

TEST_F(LinkListMessageTest, MessagesGoToTheOtherEndsFromLastToFirst) {
    LinkList& hub = listFor("hub");
    LinkList& b = listFor("b");
    LinkList& c = listFor("c");
    LinkList ownerless;
    LinkHandle handle;
    LinkList::linkBoth(hub, b);
    handle.attach(hub);
    LinkList::linkBoth(hub, ownerless);
    LinkList::linkBoth(hub, c);
    MessageArgument argument = MessageArgument::none();
    hub.dispatchMessage(messages::LayerTagChangedMessage, argument);
    // hub's places are b, the handle, the ownerless list and c; the two in the middle have no
    // component to receive a message.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"message c", "message b"}));
}

TEST_F(LinkListMessageTest, LinksRemovedByAHandlerAreNotVisitedAndNoneTwice) {
    LinkList& hub = listFor("hub");
    LinkList& b = listFor("b");
    LinkList& c = listFor("c");
    LinkList& d = listFor("d");
    LinkList& e = listFor("e");
    for (LinkList* other : {&b, &c, &d, &e}) LinkList::linkBoth(hub, *other);
    // The handler of e drops its own link and c's (d's link moves into c's place).
    gOnMessage = [&](test::TestHandler* handler) {
        if (handler->tag == "e") {
            e.clear();
            c.clear();
        }
    };
    MessageArgument argument = MessageArgument::none();
    hub.dispatchMessage(messages::LayerTagChangedMessage, argument);
    // e at place 3 is served first, and its handler leaves hub with b at 0 and d at 1. The pass
    // goes on in the shortened list, where d has moved from 2 to 1 and still gets its message
    // once.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"message e", "message d", "message b"}));
    expectConsistent({&hub, &b, &c, &d, &e});

    // Clearing the whole sending list inside a handler ends the pass.
    LinkList::linkBoth(hub, c);
    LinkList::linkBoth(hub, d);
    // hub is b, d, c, d by now; d at 3 is served first, and the clear leaves nothing for the three
    // places below it.
    gOnMessage = [&](test::TestHandler*) { hub.clear(); };
    hub.dispatchMessage(messages::LayerTagChangedMessage, argument);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"message d"}));
    expectConsistent({&hub, &b, &c, &d, &e});
}

}  // namespace
}  // namespace engine
