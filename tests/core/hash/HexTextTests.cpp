/*
 * Checks that bytes turn into lower-case hex and back, and that bad or short text is refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/hash/HexText.h"

namespace engine {
namespace {

TEST(HexText, RoundTripAndRefusal) {
    const unsigned char bytes[] = {0x00, 0x7f, 0xa5, 0xff, 0x10};
    char out[11] = {};
    // Fills the ten digit places and leaves the eleventh zero, so the text ends properly even if
    // bytesToHex writes no terminator.
    std::memset(out, '#', 10);
    bytesToHex(bytes, sizeof(bytes), out);
    EXPECT_STREQ(out, "007fa5ff10");
    EXPECT_EQ(std::string(bytesToHexString(bytes, sizeof(bytes)).c_str()), "007fa5ff10");
    EXPECT_EQ(std::string(bytesToHexString(bytes, 0).c_str()), "");

    unsigned char decoded[5] = {};
    // The count is in bytes, not characters: 5 bytes read 10 digits, in either case.
    EXPECT_TRUE(hexToBytes("007FA5ff10", 5, decoded));
    EXPECT_EQ(std::memcmp(decoded, bytes, 5), 0);

    const char* refused[] = {"0g", "g0", "-1", " 1", "1", ""};  // bad digits, or the text ends early
    for (const char* text : refused) {
        unsigned char one = 0;
        EXPECT_FALSE(hexToBytes(text, 1, &one)) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace engine
