/*
 * Checks the input manager through its public calls: its place in global slot 1, the default axis
 * list, name lookups, key marks and the clearing of per-frame state. The fixture puts a fresh
 * manager with its default axes into the slot for each test, and the lookup tests empty that list
 * and add axes of their own. Keys go in through setKeyState, are read back through the held, down
 * and up queries, and lose their marks of the frame in endFrame. Axis values are either set
 * directly on the binding or computed by updateWithDelta.
 */
#include "app/input/InputAxisManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input/InputTestHelpers.h"
#include "core/hash/Hash.h"
#include "objects/entities/EntityTransferTestHelpers.h"

namespace engine::test {
namespace {

using InputAxisManagerTest = InputFixture;

TEST_F(InputAxisManagerTest, RegistersAsTheGlobalManagerOfSlotOne) {
    const ClassDescriptor* type = findClassById(kClassIdInputAxisManager);
    ASSERT_EQ(type, InputAxisManager::staticDescriptor());
    EXPECT_STREQ(type->name, kClassNameInputAxisManager);
    EXPECT_TRUE(type->isDerivedFrom(*GlobalManagerBase::staticDescriptor()));
    EXPECT_EQ(getGlobalManagerExpectedClass(1), type);
    EXPECT_EQ(getInputAxisManager(), input);
    // An object of another class in slot 1 makes the typed getter answer null instead of handing
    // back a pointer of the wrong type.
    setGlobalManager(1, make<BuildConfiguration>(*BuildConfiguration::staticDescriptor()));
    EXPECT_EQ(getInputAxisManager(), nullptr);
    // The manager goes back into the slot first, since the last check is about one destroyed while
    // it still occupies it.
    setGlobalManager(1, input);
    destroyObjectIgnoringFiles(input);
    EXPECT_EQ(getGlobalManager(1), nullptr) << "a destroyed manager leaves its slot";
}

TEST_F(InputAxisManagerTest, TheDefaultSetInOrder) {
    struct Expected {
        int32_t kind;
        int32_t shareWith;  // the axis whose name this one shares, -1 for a name of its own
    };
    // Names are compared by index and not spelled out: the joystick axes 9 and 10 share the names
    // of 0 and 1, the button axes 11 to 14 those of 2 to 5, and 16 that of 15.
    const Expected expected[] = {{kButtonAxis, -1}, {kButtonAxis, -1}, {kButtonAxis, -1}, {kButtonAxis, -1},
                                 {kButtonAxis, -1}, {kButtonAxis, -1}, {kPointerAxis, -1}, {kPointerAxis, -1},
                                 {kPointerAxis, -1}, {kJoystickAxis, 0}, {kJoystickAxis, 1}, {kButtonAxis, 2},
                                 {kButtonAxis, 3}, {kButtonAxis, 4}, {kButtonAxis, 5}, {kButtonAxis, -1},
                                 {kButtonAxis, 15}, {kButtonAxis, -1}};
    const AxisList& axes = input->axes();
    ASSERT_EQ(axes.size(), std::size(expected));
    for (size_t i = 0; i < axes.size(); ++i) {
        SCOPED_TRACE(i);
        const AxisBinding& axis = axes[i];
        EXPECT_EQ(axis.kind, expected[i].kind);
        // Lookups by name depend on this hash, so it must belong to the exact name stored beside
        // it.
        EXPECT_EQ(axis.nameHash, hashStringFnv1aMixed(axis.name.c_str()));
        EXPECT_FALSE(axis.name.empty());
        if (expected[i].shareWith >= 0) {
            EXPECT_EQ(axis.name, axes[static_cast<size_t>(expected[i].shareWith)].name);
        } else {
            // An axis marked -1 is compared with each axis before it; axis 17, for example, must
            // differ from the name shared by 15 and 16.
            for (size_t j = 0; j < i; ++j) EXPECT_NE(axis.name, axes[j].name) << j;
        }
        if (axis.kind == kButtonAxis) {
            EXPECT_NE(axis.positiveButton, 0);
        }
        EXPECT_EQ(axis.invert, i == 10 ? 1 : 0);
    }
    // Four keys with snap on 0 and 1; one-direction axes after; pointer 0, 1, 2; joystick 0, 1.
    EXPECT_TRUE(axes[0].snap && axes[0].negativeButton && axes[0].altNegativeButton);
    EXPECT_EQ(axes[5].altPositiveButton, 0);
    EXPECT_EQ(axes[2].sensitivity, kSingleButtonAxisDefault);
    EXPECT_EQ(axes[8].axisIndex, 2);
    EXPECT_EQ(axes[10].axisIndex, 1);
    // The upgrade axes take the keys of axes 11, 5 and 12 as alternatives.
    EXPECT_EQ(axes[15].altPositiveButton, axes[11].positiveButton);
    EXPECT_EQ(axes[16].altPositiveButton, axes[5].positiveButton);
    EXPECT_EQ(axes[17].altPositiveButton, axes[12].positiveButton);
    EXPECT_EQ(axes[11].positiveButton, keyCodeForJoystickButton(0, 0));
}

TEST_F(InputAxisManagerTest, ResetToDefaultsRebuildsTheListAndClearsTheExtraTextOnly) {
    // The list is emptied first, so the 18 axes counted below can only come from the reset.
    input->removeAllAxes();
    input->setExtraText("typed");
    input->appendFrameText("abc");
    input->resetToDefaults();
    EXPECT_EQ(input->axes().size(), 18u);
    EXPECT_TRUE(input->extraText().empty());
    EXPECT_STREQ(input->frameText().c_str(), "abc");
}

// The first Aim axis gives 0.3, then -0.8 is larger in magnitude and takes over, and 0.8 only ties
// with it, so -0.8 stays. Aimed and Ai hold 1.0 and -1.0, which would win if a shared prefix were
// enough to match.
TEST_F(InputAxisManagerTest, QueriesMatchTheWholeNameAndKeepTheFirstLargestMagnitude) {
    input->removeAllAxes();
    const struct {
        const char* name;
        float value;
    } axes[] = {{"Aim", 0.3f}, {"Aim", -0.8f}, {"Aim", 0.8f}, {"Aimed", 1.0f}, {"Ai", -1.0f}, {"", 0.5f}};
    for (const auto& a : axes) {
        AxisBinding axis;
        axis.setName(a.name);
        axis.setPointerAxis(0);
        // The value is set by hand and no update follows, so the queries return what is stored
        // here.
        axis.value = a.value;
        input->addAxis(axis);
    }
    EXPECT_EQ(input->getAxis("Aim"), -0.8f) << "opposite signs do not cancel; a tie keeps the first";
    EXPECT_EQ(input->getAxisRaw("Aim"), -0.8f);
    EXPECT_EQ(input->getAxis("Aimed"), 1.0f);
    EXPECT_EQ(input->getAxis(""), 0.5f);
    EXPECT_EQ(input->getAxis("aim"), 0.0f);
    EXPECT_EQ(input->getAxis("Missing"), 0.0f);
    EXPECT_FALSE(input->getButton("Missing"));
    EXPECT_FALSE(input->getButtonDown(nullptr));
}

TEST_F(InputAxisManagerTest, ManyNamesOfOneShapeAreToldApartAndChangesAreSeen) {
    input->removeAllAxes();
    // Same length, first, middle and last bytes: the index can only tell them apart by their bytes.
    std::vector<std::string> names;
    // Sixty distinct names: 0 gives aA0a, 25 gives aZ0a, 26 gives aA1a and 59 gives aH2a.
    for (int i = 0; i < 60; ++i) names.push_back("a" + std::string(1, char('A' + i % 26)) + std::to_string(i / 26) + "a");
    for (size_t i = 0; i < names.size(); ++i) {
        AxisBinding axis;
        axis.setName(names[i].c_str());
        axis.setPointerAxis(0);
        // The values run from 0.01 to 0.60 without repeats, so an answer from the wrong axis
        // shows.
        axis.value = float(i + 1) / 100.0f;
        input->addAxis(axis);
    }
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(input->getAxis(names[i].c_str()), float(i + 1) / 100.0f) << names[i];
    // This name has the shape of the others but was not added, so it must find nothing.
    EXPECT_EQ(input->getAxis("aZ9a"), 0.0f);
    // A second axis of an existing name, added after queries ran, joins its group.
    AxisBinding again;
    again.setName(names[7].c_str());
    // names[7] already answers 0.08, so -0.9 wins by magnitude once the new axis is in the group.
    again.value = -0.9f;
    input->addAxis(again);
    EXPECT_EQ(input->getAxis(names[7].c_str()), -0.9f);
    // A renamed axis answers under its new name once its hash is its name's.
    input->axisAt(3).setName("renamed");
    // Axis 3 keeps its value of 4 / 100 through the rename.
    EXPECT_EQ(input->getAxis("renamed"), 0.04f);
    EXPECT_EQ(input->getAxis(names[3].c_str()), 0.0f);
}

TEST_F(InputAxisManagerTest, ButtonQueriesOfEveryKindAndDownUpOfButtonAxesOnly) {
    input->removeAllAxes();
    AxisBinding joystick;
    joystick.setName("Fire");
    joystick.setJoystickAxis(0);
    // The joystick axis also carries a key, which is what the held query finds.
    joystick.altNegativeButton = code("x");
    input->addAxis(joystick);
    input->setKeyState(code("x"), true);
    EXPECT_TRUE(input->getButton("Fire")) << "any kind answers the held query";
    EXPECT_FALSE(input->getButtonDown("Fire")) << "only button axes answer went-down";
    AxisBinding button;
    button.setName("Fire");
    button.setSingleButtonAxis(code("z"), 0);
    input->addAxis(button);
    input->setKeyState(code("z"), true);
    EXPECT_TRUE(input->getButtonDown("Fire"));
    // Ending the frame drops the went-down mark of z. Without this the release below would leave
    // both marks set, and getButtonDown would still answer true.
    input->endFrame();
    input->setKeyState(code("z"), false);
    EXPECT_TRUE(input->getButtonUp("Fire"));
    EXPECT_FALSE(input->getButtonDown("Fire"));
}

TEST_F(InputAxisManagerTest, KeyEdgesAreMarkedOnlyOnChanges) {
    const int32_t k = code("q");
    // held is the bit in the held set, down and up are the marks of this frame, and query is the
    // answer of isKeyHeld, which is true when the key is held or went down in this frame.
    struct Step {
        const char* action;  // "down", "up" or "end" (endFrame)
        bool held, down, up, query;
    };
    const Step steps[] = {
        {"down", true, true, false, true},   {"down", true, true, false, true},  // a repeat marks nothing new
        {"end", true, false, false, true},   {"down", true, false, false, true},
        {"up", false, false, true, false},   {"up", false, false, true, false},
        {"end", false, false, false, false}, {"down", true, true, false, true},
        {"up", false, true, true, true},  // down and up in one frame: the query still answers held
        {"end", false, false, false, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const std::string action = steps[i].action;
        if (action == "end") {
            input->endFrame();
        } else {
            input->setKeyState(k, action == "down");
        }
        EXPECT_EQ(input->keysHeld().test(k), steps[i].held);
        EXPECT_EQ(input->isKeyDown(k), steps[i].down);
        EXPECT_EQ(input->isKeyUp(k), steps[i].up);
        EXPECT_EQ(input->isKeyHeld(k), steps[i].query);
    }
}

TEST_F(InputAxisManagerTest, CodesOutsideTheKeySpaceAndCodeZeroAreIgnored) {
    // Code 0 stands for no key and kKeyCodeCount is one past the last code, so both edges of the
    // range are tried.
    for (int32_t bad : {0, -1, kKeyCodeCount, 100000}) {
        input->setKeyState(bad, true);
        EXPECT_FALSE(input->isKeyHeld(bad));
    }
    EXPECT_FALSE(input->anyKeyHeld());
    EXPECT_FALSE(input->anyKeyDown());
    int32_t first = -1;
    EXPECT_FALSE(input->firstKeyDownThisFrame(&first));
}

// Codes 330 to 349 are passed over, and among the others the lowest wins whatever the order of
// pressing: 400 then 12 gives 12, 349 with 350 gives 350, and 329, just below the skipped range,
// is reported.
TEST_F(InputAxisManagerTest, FirstKeyDownSkipsTheAnyJoystickButtons) {
    struct Case {
        std::vector<int32_t> down;
        int32_t first;  // -1: none
    };
    const Case cases[] = {{{335}, -1}, {{330, 349}, -1}, {{400, 12}, 12}, {{349, 350}, 350},
                          {{569}, 569}, {{329, 340}, 329}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.down[0]);
        for (int32_t k : c.down) input->setKeyState(k, true);
        int32_t first = -1;
        EXPECT_EQ(input->firstKeyDownThisFrame(&first), c.first >= 0);
        if (c.first >= 0) {
            EXPECT_EQ(first, c.first);
        }
        // The skipped codes still count here, so anyKeyDown can be true while no first key is
        // found.
        EXPECT_TRUE(input->anyKeyDown());
        // The reset keeps the keys of one case from reaching the next.
        input->resetInputState();
        EXPECT_FALSE(input->anyKeyHeld());
    }
}

TEST_F(InputAxisManagerTest, EndFrameAndResetClearWhatTheyOwn) {
    input->setKeyState(code("b"), true);
    input->setPointerDelta(1, 2, 3, 4);
    input->setPointerPosition(50, 60);
    input->appendFrameText("h");
    input->appendFrameText("i!");
    input->setExtraText("kept");
    input->setJoystickAxisValue(2, 1, 0.5f);
    EXPECT_STREQ(input->frameText().c_str(), "hi!");
    // The held key, the pointer position and the joystick value outlast the frame; the went-down
    // mark, the pointer delta and the frame text do not.
    input->endFrame();
    EXPECT_TRUE(input->keysHeld().test(code("b")));
    EXPECT_FALSE(input->anyKeyDown());
    EXPECT_EQ(input->pointerDelta()[3], 0.0f);
    EXPECT_EQ(input->pointerPosition()[1], 60.0f);
    EXPECT_TRUE(input->frameText().empty());
    EXPECT_EQ(input->getJoystickAxisValue(2, 1), 0.5f);

    input->setKeyState(code("right"), true);
    input->updateWithDelta(0.1f);
    // The axis must have moved by now, or the zero after the reset would prove nothing.
    ASSERT_NE(input->getAxis("MoveX"), 0.0f);
    input->setPointerDelta(1, 2, 3, 4);
    // Unlike endFrame, the reset also drops held keys, axis values and joystick values, but it
    // keeps the pointer position and the extra text.
    input->resetInputState();
    EXPECT_EQ(input->getAxis("MoveX"), 0.0f);
    EXPECT_EQ(input->getAxisRaw("MoveX"), 0.0f);
    EXPECT_FALSE(input->anyKeyHeld());
    EXPECT_EQ(input->getJoystickAxisValue(2, 1), 0.0f);
    EXPECT_EQ(input->pointerDelta()[0], 0.0f);
    EXPECT_EQ(input->pointerPosition()[0], 50.0f);
    EXPECT_STREQ(input->extraText().c_str(), "kept");
}

TEST_F(InputAxisManagerTest, ConstructionSetsTheFlagsAndSizes) {
    EXPECT_EQ(input->keysHeld().size(), uint32_t(kKeyCodeCount));
    EXPECT_EQ(input->keysDown().label(), kMemBookkeeping);
    EXPECT_TRUE(input->getOptionFlagA());
    EXPECT_TRUE(input->getOptionFlagB());
    EXPECT_FALSE(input->statusFlag());
    EXPECT_FALSE(input->isInputResetTriggered());
    EXPECT_EQ(input->optionValue(), 0);
    // The OR is zero only when both flags are zero.
    EXPECT_EQ(input->quitFlags[0] | input->quitFlags[1], 0);
}

}  // namespace
}  // namespace engine::test
