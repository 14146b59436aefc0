#include "loading/Identifier16.h"

#include <gtest/gtest.h>

namespace engine::test {
namespace {

Identifier16 withBytes(std::initializer_list<std::pair<int, uint8_t>> set) {
    Identifier16 id;
    for (auto [index, value] : set) id.bytes[index] = value;
    return id;
}

TEST(CompareIdentifier16, TwoLittleEndianHalvesLowHalfFirst) {
    struct Case {
        const char* what;
        Identifier16 a, b;
        int32_t sign;
    };
    const Case cases[] = {
        {"equal", withBytes({{3, 9}, {12, 1}}), withBytes({{3, 9}, {12, 1}}), 0},
        // Byte 7 is the high byte of the first half: it outweighs byte 0.
        {"high byte of the first half", withBytes({{0, 0xff}}), withBytes({{7, 0x01}}), -1},
        {"unsigned bytes", withBytes({{7, 0x80}}), withBytes({{7, 0x7f}}), 1},
        // The first half decides before any byte of the second.
        {"first half first", withBytes({{0, 1}}), withBytes({{15, 0xff}, {8, 0xff}}), 1},
        {"second half breaks ties", withBytes({{2, 5}, {8, 2}}), withBytes({{2, 5}, {9, 1}}), -1},
    };
    for (const Case& c : cases) {
        const int32_t forward = compareIdentifier16(c.a, c.b);
        const int32_t backward = compareIdentifier16(c.b, c.a);
        EXPECT_EQ((forward > 0) - (forward < 0), c.sign) << c.what;
        EXPECT_EQ((backward > 0) - (backward < 0), -c.sign) << c.what;
    }
}

}  // namespace
}  // namespace engine::test
