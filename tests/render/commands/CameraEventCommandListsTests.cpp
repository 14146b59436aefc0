/*
 * Checks the holder that keeps an ordered set of command lists for each event. An entry owns one
 * reference to its list, so the tests follow reference counts through adding, removing, clearing,
 * copying and destruction. Further tests replay an event on the recording device and check that
 * temporary textures return to the pool. The fixture's own list starts with one reference, which
 * is part of the counts expected here.
 */
#include "render/commands/CameraEventCommandLists.h"

#include <gtest/gtest.h>

#include "drawing/nodes/RenderItemQueue.h"
#include "render/commands/CommandListFixture.h"

namespace engine::test {
namespace {

using CameraEventCommandListsTest = CommandListFixture;

TEST_F(CameraEventCommandListsTest, RemoveDropsEveryOccurrenceAndItsReferences) {
    RenderCommandList* other = RenderCommandList::create(kMemScriptCommandLists);
    {
        // The inner scope destroys the holder before the last checks, which shows that its
        // destructor drops the references it still has.
        CameraEventCommandLists events(kCameraCommandEventCount);
        EXPECT_EQ(events.eventCount(), 23);
        events.add(4, list);
        events.add(4, other);
        events.add(4, list);
        events.add(9, list);
        // Valid events run from 0 to 22, so 23 and -1 are both ignored. The list ends with 4
        // references, one from the fixture and three from entries, while the total of 4 is those
        // three entries plus the one for the other list.
        events.add(23, list);  // no such event
        events.add(-1, list);
        EXPECT_EQ(list->referenceCount(), 4);
        EXPECT_EQ(events.totalCount(), 4);

        // Both occurrences under event 4 go at once, taking the count from 4 to 2: the fixture's
        // reference and the entry under event 9.
        events.remove(4, list);
        ASSERT_EQ(events.listAt(4)->size(), 1);
        EXPECT_EQ((*events.listAt(4))[0], other);
        EXPECT_EQ(list->referenceCount(), 2);
        EXPECT_EQ(events.listAt(23), nullptr);

        events.clearEvent(9);
        EXPECT_EQ(list->referenceCount(), 1);
        EXPECT_EQ(events.totalCount(), 1);
        EXPECT_EQ(other->referenceCount(), 2);
    }
    EXPECT_EQ(other->referenceCount(), 1);
    other->releaseReference();
}

TEST_F(CameraEventCommandListsTest, ACopyTakesTheListsAndTheSourceGetsCopiesOfThem) {
    CameraEventCommandLists source(kLightCommandEventCount);
    // Gives the list a recorded command, so that comparing stream sizes and asking for value
    // commands means something for the copies.
    list->setGlobalFloat(1, 2.0f);
    source.add(0, list);
    source.add(3, list);
    EXPECT_EQ(list->referenceCount(), 3);

    // Copying changes the source: the new holder takes over the original pointers with their
    // references, and the source is refilled with duplicates. Code that kept a pointer to a list
    // must look for it in the copy afterwards.
    CameraEventCommandLists copy(source);
    EXPECT_EQ(copy.eventCount(), 4);
    ASSERT_EQ(copy.listAt(0)->size(), 1);
    EXPECT_EQ((*copy.listAt(0))[0], list);
    EXPECT_EQ((*copy.listAt(3))[0], list);
    EXPECT_EQ(list->referenceCount(), 3);  // moved, not added
    ASSERT_EQ(source.listAt(0)->size(), 1);
    RenderCommandList* fresh = (*source.listAt(0))[0];
    EXPECT_NE(fresh, list);
    EXPECT_NE((*source.listAt(3))[0], fresh);  // one copy per entry
    EXPECT_EQ(fresh->stream().usedSize(), list->stream().usedSize());
    EXPECT_TRUE(fresh->hasValueCommands());
    EXPECT_EQ(fresh->referenceCount(), 1);

    // Releasing drops the events as well as their entries, so the event count falls to 0 and the
    // fixture's reference is the one left.
    copy.releaseAll();
    EXPECT_EQ(copy.eventCount(), 0);
    EXPECT_EQ(list->referenceCount(), 1);
}

TEST_F(CameraEventCommandListsTest, EventReplayRunsTheListsInOrderAndGivesTemporariesBack) {
    RenderCommandList* second = RenderCommandList::create(kMemScriptCommandLists);
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    // The flags 1 and 2 tell the two lists apart in the device log, which is how the replay order
    // is checked.
    list->clearRenderTarget(1, red, 1.0f, 0);
    list->getTemporaryRenderTexture(propertyIdOf("_T"), 8, 8, 0, 0, 0, 0, 1);
    second->clearRenderTarget(2, blue, 1.0f, 0);
    CameraEventCommandLists events(kCameraCommandEventCount);
    events.add(6, list);
    events.add(6, second);
    // The holder has its own reference by now, so the second list stays alive for the replay.
    second->releaseReference();

    RenderItemQueue queue(kMemRenderRecords);
    ShaderPassContext& context = *getShaderPassContext();
    const int32_t inUse = pool->inUseCount();
    events.prepareEvent(6, context, queue);
    events.executeEvent(6, context, queue);
    // Event 5 has no lists, so it must add nothing to the two log lines expected next.
    events.executeEvent(5, context, queue);
    ASSERT_EQ(device->log.size(), 2u);
    EXPECT_EQ(device->log[0].substr(0, 7), "clear 1");
    EXPECT_EQ(device->log[1].substr(0, 7), "clear 2");
    EXPECT_EQ(pool->inUseCount(), inUse + 1);
    events.releaseAllTemporaries();
    EXPECT_EQ(pool->inUseCount(), inUse);
}

// Whatever edits came before, a holder that still holds a list gives its
// temporaries back, and one whose lists were all taken away has none to give.
TEST_F(CameraEventCommandListsTest, TemporariesAreGivenBackAfterAnyEditsThatLeaveAListHeld) {
    list->getTemporaryRenderTexture(propertyIdOf("_T"), 8, 8, 0, 0, 0, 0, 1);
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so the table needs no
        // stored state.
        void (*edit)(CameraEventCommandLists& events, RenderCommandList* list);
        // Whether the holder still has the list after the edit, and so whether it must give the
        // temporaries back.
        bool held;
    };
    const Case cases[] = {
        {"added", [](CameraEventCommandLists& e, RenderCommandList* l) { e.add(6, l); }, true},
        {"removed then added again",
         [](CameraEventCommandLists& e, RenderCommandList* l) {
             e.add(6, l);
             e.remove(6, l);
             e.add(6, l);
         },
         true},
        {"event cleared then added again",
         [](CameraEventCommandLists& e, RenderCommandList* l) {
             e.add(6, l);
             e.add(6, l);
             e.clearEvent(6);
             e.add(6, l);
         },
         true},
        {"one of two occurrences' events cleared",
         [](CameraEventCommandLists& e, RenderCommandList* l) {
             e.add(6, l);
             e.add(9, l);
             e.clearEvent(9);
         },
         true},
        {"all released then made again",
         [](CameraEventCommandLists& e, RenderCommandList* l) {
             e.add(6, l);
             // Allocating again on a holder in use drops the entry added before, so the next add
             // starts from empty events.
             e.allocate(kCameraCommandEventCount);
             e.add(6, l);
         },
         true},
        {"removed", [](CameraEventCommandLists& e, RenderCommandList* l) {
             e.add(6, l);
             e.remove(6, l);
         },
         false},
    };
    RenderItemQueue queue(kMemRenderRecords);
    ShaderPassContext& context = *getShaderPassContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraEventCommandLists events(kCameraCommandEventCount);
        c.edit(events, list);
        const int32_t inUse = pool->inUseCount();
        // The list is replayed directly and not through the holder, so that a temporary is
        // outstanding even in the case where the holder has lost the list.
        list->prepare(context, queue);
        list->execute(context, queue);
        ASSERT_EQ(pool->inUseCount(), inUse + 1);
        events.releaseAllTemporaries();
        EXPECT_EQ(pool->inUseCount(), c.held ? inUse : inUse + 1);
        // In the removed case the texture is still out, and the list returns it here so that the
        // next case starts from a settled count.
        list->releaseTemporaries();
    }

    // A copy holds the source's lists; the source holds copies of them.
    CameraEventCommandLists source(kCameraCommandEventCount);
    source.add(6, list);
    CameraEventCommandLists copy(source);
    const int32_t inUse = pool->inUseCount();
    list->prepare(context, queue);
    list->execute(context, queue);
    copy.releaseAllTemporaries();
    EXPECT_EQ(pool->inUseCount(), inUse);
    // The source's duplicate carries the recorded texture request too, so replaying it takes one
    // texture, which the source must be able to return.
    RenderCommandList* fresh = (*source.listAt(6))[0];
    fresh->prepare(context, queue);
    fresh->execute(context, queue);
    ASSERT_EQ(pool->inUseCount(), inUse + 1);
    source.releaseAllTemporaries();
    EXPECT_EQ(pool->inUseCount(), inUse);
}

}  // namespace
}  // namespace engine::test
