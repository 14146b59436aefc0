// The procedural-material calls through fixture scripts against recording
// procedural services: the enumeration range, the lock of a frozen material,
// freezing twice, the worker usage and the input descriptions.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "GameplayTestSupport.h"
#include "NetcallTestSupport.h"
#include "core/log/Report.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/RecordingProcedural.h"

namespace engine::test {
namespace {

class ProceduralBindingsTest : public GameplayTest {
protected:
    void SetUp() override {
        GameplayTest::SetUp();
        if (IsSkipped()) return;
        setProceduralMaterialServices(&procedural);
        // Three options make 0, 1 and 2 the valid indices of "e".
        procedural.inputs["e"].options = 3;
        // Indexing alone creates the entry, so "f" exists with default values.
        procedural.inputs["f"];
    }
    void TearDown() override {
        setProceduralMaterialServices(nullptr);
        GameplayTest::TearDown();
    }

    // A script wrapper of the class whose engine object is an entity of the test (the recording never looks at it).
    ScriptObject* wrapperAs(const char* className) {
        // The entity's name, Material, is what the frozen-material message quotes later.
        return engineWrapperOver("Engine.Rendering", className, entity("Material"));
    }

    RecordingProcedural procedural;
};

TEST_F(ProceduralBindingsTest, AnEnumerationIndexOutsideTheOptionsChangesNothing) {
    ScriptObject* material = wrapperAs("GeneratedMaterial");
    struct Case {
        int32_t index;
        const char* expected;
        size_t changes;
    };
    // The changes are running totals over the rows. Index 2 is accepted and makes 1. Then 3, equal
    // to the option count, and -1 leave both the value 2 and the total alone, and 0 is accepted
    // and makes 2.
    const Case cases[] = {{2, "2", 1}, {3, "2", 1}, {-1, "2", 1}, {0, "0", 2}};
    for (const Case& c : cases) {
        int32_t index = c.index;
        EXPECT_EQ(callFixture("Procedural", "SetInputEnum", {material, text("e"), &index}), c.expected) << c.index;
        EXPECT_EQ(procedural.changes.size(), c.changes) << c.index;
    }
}

// The open run comes first and proves that all 15 setters work, so the failures afterwards can
// only come from the frozen state.
TEST_F(ProceduralBindingsTest, EverySetterOnAFrozenMaterialRaisesInvalidOperationAndChangesNothing) {
    ScriptObject* material = wrapperAs("GeneratedMaterial");
    const std::string open = callFixture("Procedural", "Changes", {material});
    std::string everyOk;
    for (int32_t i = 0; i < 15; ++i)
        everyOk += "ok\n";
    EXPECT_EQ(open, everyOk);
    procedural.frozen = true;
    // Drops what the open run recorded, so that the final emptiness check speaks for the frozen
    // run alone.
    procedural.changes.clear();
    std::istringstream lines(callFixture("Procedural", "Changes", {material}));
    std::string line;
    int32_t count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_EQ(line.rfind("InvalidOperationException: The procedural material 'Material' is frozen", 0), 0u) << line;
    }
    // Without the count, an answer with too few lines would pass, since the loop checks only the
    // lines it gets.
    EXPECT_EQ(count, 15);
    EXPECT_TRUE(procedural.changes.empty());
}

// Both calls answer ok, but the services see a single freeze, so the second one ends before
// reaching them.
TEST_F(ProceduralBindingsTest, FreezingAFrozenMaterialDoesNothing) {
    ScriptObject* material = wrapperAs("GeneratedMaterial");
    EXPECT_EQ(callFixture("Procedural", "FreezeTwice", {material}), "ok ok True");
    EXPECT_EQ(procedural.changes, std::vector<std::string>({"freeze"}));
}

TEST_F(ProceduralBindingsTest, AWorkerUsageReadsBackAndPicksTheWorkersPriority) {
    struct Case {
        int32_t usage;
        int32_t priority;
    };
    // Usages 2 and 3 pick priority 2, while 1 and 0 pick 0. Ending with 0 after 3 shows that the
    // priority also comes back down.
    for (const Case& c : {Case{1, 0}, Case{2, 2}, Case{3, 2}, Case{0, 0}}) {
        int32_t usage = c.usage;
        EXPECT_EQ(callFixture("Procedural", "Worker", {&usage}), std::to_string(c.usage) + " True");
        EXPECT_EQ(procedural.workerPriority, c.priority) << c.usage;
    }
}

TEST_F(ProceduralBindingsTest, InputDescriptionsCarryEveryFieldInOrder) {
    ProceduralInputDescription input;
    input.name = "rough";
    input.label = "Roughness";
    input.group = "Surface";
    input.type = 1;
    input.hasRange = true;
    input.minimum = 0.0f;
    input.maximum = 2.0f;
    input.step = 0.5f;
    input.optionNames = {"a", "b"};
    input.componentLabels = {"x"};
    // The second description is left at its defaults to show how empty fields print. Fields are
    // parted by slashes, list entries by commas, and each description ends with a semicolon, so
    // empty texts and lists leave neighbouring slashes.
    procedural.descriptions = {input, ProceduralInputDescription()};
    EXPECT_EQ(callFixture("Procedural", "Descriptions", {wrapperAs("GeneratedMaterial")}),
              "rough/Roughness/Surface/1/True/0/2/0.5/a,b/x;///0/False/0/0/0//;");
}

TEST_F(ProceduralBindingsTest, ReadPixelsGivesAnArrayOfTheTexturesSizeEvenWhenNothingIsCopied) {
    EXPECT_EQ(callFixture("Procedural", "Pixels", {wrapperAs("GeneratedTexture")}), "4 True");
}

TEST_F(ProceduralBindingsTest, WithoutServicesEachCallReportsOnceAndAnswersItsNoneValue) {
    setProceduralMaterialServices(nullptr);
    clearReportOnce();
    LogRecorder log;
    ScriptObject* material = wrapperAs("GeneratedMaterial");
    int32_t index = 1;
    // The second round repeats the calls to show that they still give their none values but add no
    // report: the total stays at 4, not 8.
    for (int32_t round = 0; round < 2; ++round) {
        EXPECT_EQ(callFixture("Procedural", "SetInputEnum", {material, text("e"), &index}), "0");
        // The usage passed in is 1, yet 0 is read back, since there are no services to keep it.
        EXPECT_EQ(callFixture("Procedural", "Worker", {&index}), "0 True");
    }
    EXPECT_EQ(log.matching("Procedural materials are not available").size(), 4u)
        << "one each for setting and reading the enumeration, setting and reading the worker usage";
}

}  // namespace
}  // namespace engine::test
