/*
 * Exercises a table that maps hashed property names to getter and setter functions, against a
 * plain struct whose fields show what was read or written. A request passes through two steps:
 * binding stores the name id, then asking for the value type looks that id up and stores the
 * entry's index. Reads and writes go through that index, so they need the lookup first. The
 * fixture registers two entries before each test, which puts alpha at index 0 and width at index
 * 1.
 */
#include "objects/model/PropertyBindingTable.h"

#include <gtest/gtest.h>

#include "objects/model/PrimitiveTypes.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// A target with two float-like properties and a record of which setter ran.
struct Target {
    float alpha = 0.25f;
    float width = 8.0f;
    int32_t secondAlphaReads = 0;
};

float getAlpha(void* t) { return static_cast<Target*>(t)->alpha; }
void setAlpha(void* t, float v) { static_cast<Target*>(t)->alpha = v; }
float getWidth(void* t) { return static_cast<Target*>(t)->width; }
void setWidth(void* t, float v) { static_cast<Target*>(t)->width = v; }
float getSecondAlpha(void* t) {
    ++static_cast<Target*>(t)->secondAlphaReads;
    return -1.0f;
}

class PropertyBindingTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registration order fixes the indexes the tests expect. Width is registered as bool
        // although its accessors pass floats, so a lookup that lands on the wrong entry also shows
        // in the type.
        ASSERT_TRUE(table.addProperty("m_Alpha", kPrimitiveFloat, &getAlpha, &setAlpha));
        ASSERT_TRUE(table.addProperty("m_Width", kPrimitiveBool, &getWidth, &setWidth));
        binding.target = &target;
    }

    PropertyBindingTable table;
    Target target;
    PropertyBinding binding;
};

// The name id is the engine's CRC-32 name hash; stored animation data depends on it.
TEST_F(PropertyBindingTableTest, NameIdIsTheCrc32NameHash) {
    // The hash has its top bit set, so the signed id is negative: 0xCBF43926 becomes -873187034.
    EXPECT_EQ(PropertyBindingTable::propertyNameId("123456789"), static_cast<int32_t>(0xCBF43926u));
    EXPECT_EQ(PropertyBindingTable::propertyNameId(""), 0);
}

TEST_F(PropertyBindingTableTest, BindResolveReadAndWriteThroughTheBinderInterface) {
    PropertyBinder& binder = table;
    ASSERT_TRUE(binder.bind("m_Width", false, &binding));
    EXPECT_EQ(binding.nameId, PropertyBindingTable::propertyNameId("m_Width"));
    EXPECT_EQ(binding.index, -1);  // binding stores the id only; resolving finds the entry
    // This call does the lookup, moving the index from -1 to 1; the read and write below depend on
    // it.
    EXPECT_EQ(binder.valueType(&binding), kPrimitiveBool);
    EXPECT_EQ(binding.index, 1);
    EXPECT_EQ(binder.getFloat(&binding), 8.0f);
    binder.setFloat(&binding, 3.5f);
    EXPECT_EQ(target.width, 3.5f);
    EXPECT_EQ(target.alpha, 0.25f);
}

TEST_F(PropertyBindingTableTest, RefusedAndAbsentRequestsLeaveTheRequestAlone) {
    struct Case {
        const char* name;
        bool skip;
    };
    for (Case c : {Case{"m_Alpha", true}, Case{"m_Missing", false}, Case{"m_alpha", false}}) {
        SCOPED_TRACE(c.name);
        PropertyBinding request;
        EXPECT_FALSE(table.bindProperty(c.name, c.skip, &request));
        EXPECT_EQ(request.nameId, 0);
    }
    binding.nameId = PropertyBindingTable::propertyNameId("m_Missing");
    // With two entries registered, 7 can't be a real result, so any write to the output on failure
    // would show.
    int32_t index = 7;
    EXPECT_EQ(table.findProperty(&binding, &index), -1);
    EXPECT_EQ(index, 7);
}

TEST_F(PropertyBindingTableTest, UnusableRequestFindsNothingEvenForARegisteredName) {
    ASSERT_TRUE(table.bindProperty("m_Alpha", false, &binding));
    binding.unusable = 1;
    int32_t index = 7;
    EXPECT_EQ(table.findProperty(&binding, &index), -1);
    EXPECT_EQ(index, 7);
    binding.unusable = 0;
    EXPECT_EQ(table.findProperty(&binding, &index), kPrimitiveFloat);
    EXPECT_EQ(index, 0);
}

TEST_F(PropertyBindingTableTest, ADuplicateNameResolvesToTheFirstEntry) {
    // The duplicate is accepted, but with another type and a getter that returns -1 and counts its
    // calls, so reaching it would show in three ways.
    ASSERT_TRUE(table.addProperty("m_Alpha", kPrimitiveInt, &getSecondAlpha, &setWidth));
    ASSERT_TRUE(table.bind("m_Alpha", false, &binding));
    EXPECT_EQ(table.valueType(&binding), kPrimitiveFloat);
    EXPECT_EQ(binding.index, 0);
    EXPECT_EQ(table.getFloat(&binding), 0.25f);
    EXPECT_EQ(target.secondAlphaReads, 0);
}

TEST_F(PropertyBindingTableTest, ASeventeenthPropertyIsRefusedWithAReport) {
    // Starts at the fixture's 2 entries and adds 14 fillers; repeated names still take a slot
    // each.
    for (int32_t i = table.size(); i < PropertyBindingTable::kCapacity; ++i) {
        ASSERT_TRUE(table.addProperty("m_Filler", kPrimitiveFloat, &getWidth, &setWidth));
    }
    ReportCapture capture;
    EXPECT_FALSE(table.addProperty("m_Extra", kPrimitiveFloat, &getWidth, &setWidth));
    EXPECT_TRUE(capture.contains("at most 16 properties"));
    EXPECT_TRUE(capture.contains("m_Extra"));
    EXPECT_EQ(table.size(), PropertyBindingTable::kCapacity);
    EXPECT_FALSE(table.bind("m_Extra", false, &binding));
    // The entries before it are intact.
    ASSERT_TRUE(table.bind("m_Alpha", false, &binding));
    EXPECT_EQ(table.valueType(&binding), kPrimitiveFloat);
    EXPECT_EQ(table.getFloat(&binding), 0.25f);
}

TEST_F(PropertyBindingTableTest, AnUnresolvedRequestIsReportedNotCalled) {
    // Covers a request never looked up, the first index past the two registered entries, and the
    // first past the capacity. Index 2 shows that the limit is the current size.
    for (int32_t index : {-1, 2, PropertyBindingTable::kCapacity}) {
        SCOPED_TRACE(index);
        ReportCapture capture;
        binding.index = index;
        EXPECT_EQ(table.getValue(&binding), 0.0f);
        table.setValue(&binding, 9.0f);
        EXPECT_EQ(capture.count(), 2u);
        EXPECT_TRUE(capture.contains("not resolved"));
        EXPECT_EQ(target.alpha, 0.25f);
        EXPECT_EQ(target.width, 8.0f);
    }
}

}  // namespace
}  // namespace engine::test
