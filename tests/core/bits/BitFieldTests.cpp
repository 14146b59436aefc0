/*
 * Checks over a table of words that setBitField13 writes the low seven bits of a value into bits
 * 13 to 19.
 */
#include <gtest/gtest.h>

#include "core/bits/BitField.h"

namespace {

TEST(SetBitField13, StoresSevenBitsAndKeepsTheRest) {
    struct Case {
        uint32_t word;
        uint32_t value;
        uint32_t expected;
    };
    // For 0x12345678 and 0x55, clearing the field leaves 0x12301678, and 0x55 shifted left by 13
    // adds 0xAA000, giving 0x123AB678.
    const Case cases[] = {
        {0x00000000u, 0x7F, 0x000FE000u},
        {0xFFFFFFFFu, 0x00, 0xFFF01FFFu},
        {0xFFFFFFFFu, 0xFF, 0xFFFFFFFFu},          // the eighth bit is dropped
        {0x12345678u, 0x55, 0x123AB678u},
        {0x00001FFFu, 0x80, 0x00001FFFu},          // only bits above the field: nothing stored
        {0xFFF00000u, 0x01, 0xFFF02000u},
    };
    for (const Case& c : cases) {
        uint32_t word = c.word;
        engine::setBitField13(word, c.value);
        EXPECT_EQ(word, c.expected) << std::hex << c.word << " " << c.value;
    }
}

}  // namespace
