// The per-class cache: the modes it holds, the builders' room and what
// happens past nine entries (the install race is race/).

#include <gtest/gtest.h>

#include "FieldTestSupport.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/serialization/ScriptCommandListCache.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Checks which command lists a class's cache holds after its first use, where the swapped read's
// list is kept and what a full cache refuses. The first request on a binding builds five entries
// and runs the registered extra builders, so a builder must be registered before that request.
// Registration is global, so each test that adds builders also removes them. An OwnedBinding per
// test starts with an empty cache, which makes the exact counts hold.
TEST_F(FieldTest, CacheHoldsTheFivePrebuiltModes) {
    OwnedBinding owned("Primitives");
    bool flag = false;
    struct Row {
        ScriptTransferMode mode;
        bool present;
        int32_t commands;
    };
    // The remap row is present with 0 commands: an empty list means there is nothing to do for
    // this class, while a null list means the mode has no entry.
    const Row rows[] = {
        {kScriptModeRead, true, 12},  {kScriptModeWrite, true, 12},  {kScriptModeSchema, true, 12},
        {kScriptModeConverting, true, 12}, {kScriptModeRemap, true, 0},
        // the swapped read is kept beside the entries, the remap kind only references-only
        {kScriptModeReadSwapped, false, 0}, {kScriptModeRemapKind, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        const ScriptTransferCommandList* list = getScriptCommandList(&owned.binding, row.mode, &flag);
        EXPECT_EQ(list != nullptr, row.present);
        if (list != nullptr) {
            EXPECT_EQ(list->size(), row.commands);
        }
    }
    // Asking for the two absent modes added no entries.
    EXPECT_EQ(owned.binding.commandLists.load()->count, 5);
    EXPECT_EQ(getScriptCommandList(nullptr, kScriptModeRead, &flag), nullptr);
}

TEST_F(FieldTest, SwappedListIsBuiltOnceBesideTheEntries) {
    OwnedBinding owned("Primitives");
    const ScriptTransferCommandList* first = getSwappedScriptCommandList(&owned.binding);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), 12);
    // The same pointer on the second call shows that the list was kept, not rebuilt.
    EXPECT_EQ(getSwappedScriptCommandList(&owned.binding), first);
    ScriptCommandListCache* cache = owned.binding.commandLists.load();
    // The swapped list takes none of the nine places, and a search of the entries by its mode
    // finds nothing.
    EXPECT_EQ(cache->count, 5);
    EXPECT_EQ(findScriptCommandList(cache, kScriptModeReadSwapped), nullptr);
}

constexpr ScriptTransferMode kExtraModeA = 0x21;
constexpr ScriptTransferMode kExtraModeB = 0x22;

void addTwoEntries(ScriptClass* scriptClass, ScriptCommandListCache* cache, bool*) {
    for (ScriptTransferMode mode : {kExtraModeA, kExtraModeB}) {
        // A new list is made for each mode because the add call is given the previous one by move.
        ScriptTransferCommandList list;
        buildScriptFieldCommands(scriptClass, kScriptModeWrite, 0, &list);
        addScriptCommandListEntry(cache, mode, std::move(list));
    }
}

TEST_F(FieldTest, ExtraBuilderLeavesRoomForTwoMoreAndTheTenthIsRefused) {
    registerExtraCommandListBuilder(&addTwoEntries);
    OwnedBinding owned("Bools");
    bool flag = false;
    ASSERT_NE(getScriptCommandList(&owned.binding, kExtraModeA, &flag), nullptr);
    unregisterExtraCommandListBuilder(&addTwoEntries);
    ScriptCommandListCache* cache = owned.binding.commandLists.load();
    // Five prebuilt entries and the builder's two make 7. Two more fill the cache at 9, so 0x25
    // would be the tenth.
    EXPECT_EQ(cache->count, 7);
    EXPECT_TRUE(addScriptCommandListEntry(cache, 0x23, ScriptTransferCommandList()));
    EXPECT_TRUE(addScriptCommandListEntry(cache, 0x24, ScriptTransferCommandList()));
    ReportCapture capture;
    EXPECT_FALSE(addScriptCommandListEntry(cache, 0x25, ScriptTransferCommandList()));
    EXPECT_FALSE(addScriptCommandListEntry(cache, 0x26, ScriptTransferCommandList()));
    EXPECT_EQ(cache->count, kScriptCommandListCacheEntries);
    // Two additions were refused but only one report was made, so a full cache doesn't report
    // again on each refusal.
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("'Bools'"));
    EXPECT_EQ(findScriptCommandList(cache, 0x25), nullptr);
    // Transfers of a cached mode still use their entries.
    EXPECT_EQ(findScriptCommandList(cache, kScriptModeWrite)->size(), 2);
}

// A full cache: the list of a mode that did not fit is built for each transfer.
void fillToNine(ScriptClass*, ScriptCommandListCache* cache, bool*) {
    // Modes 0x30 to 0x33 are four entries, which with the five prebuilt ones make nine.
    for (ScriptTransferMode mode = 0x30; mode < 0x34; ++mode) addScriptCommandListEntry(cache, mode, ScriptTransferCommandList());
}

void crowdOut(ScriptClass* scriptClass, ScriptCommandListCache* cache, bool*) {
    ScriptTransferCommandList list;
    buildScriptFieldCommands(scriptClass, kScriptModeWrite, 0, &list);
    addScriptCommandListEntry(cache, 0x40, std::move(list));
}

TEST_F(FieldTest, TransfersStillWorkWhenTheCacheIsFull) {
    // Together the two builders offer five entries, so 5 + 5 = 10 is one more than fits and
    // exactly one is refused, whichever builder runs first.
    registerExtraCommandListBuilder(&fillToNine);
    registerExtraCommandListBuilder(&crowdOut);
    OwnedBinding owned("Bools");
    // Capturing starts before the write because that first use of the binding fills the cache and
    // raises the report.
    ReportCapture capture;
    ScriptObject* object = newFixture("Bools");
    setField<uint8_t>(object, "second", 1);
    // Each bool takes one byte and is padded to four, so the 1 set in the second field lands at
    // index 4.
    EXPECT_EQ(writeObjectFields(object, &owned.binding), (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0}));
    unregisterExtraCommandListBuilder(&fillToNine);
    unregisterExtraCommandListBuilder(&crowdOut);
    EXPECT_EQ(capture.count(), 1u);
}

}  // namespace
}  // namespace engine::test
