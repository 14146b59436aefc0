/*
 * Checks the translation between key codes and key names in both directions, for keyboard, mouse
 * and joystick codes. Lookup by name works with or without a prebuilt map, and the last test runs
 * the same comparison in both states.
 */
#include "app/input/KeyNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace engine::test {
namespace {

TEST(KeyNamesTest, NamesAndCodesOfTheFixedRanges) {
    struct Case {
        int32_t code;
        const char* name;
    };
    // Codes outside the range, such as kKeyCodeCount and -1, give an empty string and not null.
    const Case cases[] = {{0, ""},
                          {13, "return"},
                          {32, "space"},
                          {97, "a"},
                          {273, "up"},
                          {kFirstMouseButtonCode, "mouse 0"},
                          {kFirstMouseButtonCode + 6, "mouse 6"},
                          {kFirstJoystickButtonCode, "joystick button 0"},
                          {kFirstJoystickButtonCode + 19, "joystick button 19"},
                          {kFirstNumberedJoystickButtonCode, "joystick 1 button 0"},
                          {kKeyCodeCount - 1, "joystick 11 button 19"},
                          {kKeyCodeCount, ""},
                          {-1, ""},
                          {1 << 20, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(keyNameForCode(c.code), c.name);
        // Several codes share the empty name, which reads back as 0, so only real names make the
        // round trip.
        if (c.name[0] != '\0') {
            EXPECT_EQ(keyCodeForName(c.name), c.code);
        }
    }
    EXPECT_EQ(keyCodeForName(""), 0);
    EXPECT_EQ(keyCodeForName(nullptr), 0);
    EXPECT_EQ(keyCodeForName("Return"), 0) << "names match exactly";
    EXPECT_EQ(keyCodeForName("no such key"), 0);
}

TEST(KeyNamesTest, JoystickButtonNamesAndCodes) {
    EXPECT_STREQ(joystickButtonName(0, 4).c_str(), "joystick button 4");
    EXPECT_STREQ(joystickButtonName(7, 12).c_str(), "joystick 7 button 12");
    // The loop starts at joystick 0, the one whose button names carry no joystick number.
    for (int32_t joystick = 0; joystick < kJoystickNumberCount; ++joystick) {
        for (int32_t button = 0; button < kButtonsPerJoystick; ++button)
            EXPECT_EQ(keyCodeForJoystickButton(joystick, button), joystickButtonCode(joystick, button));
    }
    EXPECT_EQ(keyCodeForJoystickButton(0, kButtonsPerJoystick), 0) << "buttons past 19 have no code";
    EXPECT_EQ(keyCodeForJoystickButton(12, 0), 0);
    EXPECT_EQ(joystickButtonCode(-1, 0), 0);
}

// The map and the table search agree for every name, and a shared name gives
// the last code that bears it.
TEST(KeyNamesTest, TheMapGivesTheLastCodeOfEachName) {
    std::map<std::string, int32_t> lastCodeOf;
    // Codes are visited in ascending order and overwrite each other, so a shared name ends up with
    // its highest code.
    for (int32_t code = 0; code < kKeyCodeCount; ++code) lastCodeOf[keyNameForCode(code)] = code;
    // Taken before the build below, because afterwards it could not be told whether a map was
    // already there.
    const bool hadMap = hasKeyNameMap();
    auto check = [&] {
        for (const auto& [name, code] : lastCodeOf) {
            if (!name.empty()) {
                EXPECT_EQ(keyCodeForName(name.c_str()), code) << name;
            }
        }
    };
    check();  // with or without the map, whichever this process has
    buildKeyNameMap();
    check();
    destroyKeyNameMap();
    EXPECT_FALSE(hasKeyNameMap());
    check();
    // Only a map seen at the start proves that the single build was spent before the destroy.
    // Lookups then stay on the table search for the rest of the process.
    if (hadMap) {
        // The map is built once per process; later builds return at once.
        buildKeyNameMap();
        EXPECT_FALSE(hasKeyNameMap());
    }
}

}  // namespace
}  // namespace engine::test
