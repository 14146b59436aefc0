// The instantiate message: its bits, read back whole, refused when cut
// anywhere, and a view-id count the rest of the message cannot hold refused
// before any array is sized for it.

#include <gtest/gtest.h>

#include <vector>

#include "net/calls/NetInstantiate.h"
#include "net/peer/BitStream.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using namespace engine::net;

InstantiateMessage sample() {
    InstantiateMessage message;
    message.group = 3;
    message.asset.words[0] = 0x01020304u;
    message.asset.words[3] = 0xA0B0C0D0u;
    message.componentIndex = 2;
    message.position[0] = 1.5f;
    message.rotation[3] = 1.0f;
    message.ids = {NetworkViewId::makeAllocated(7), NetworkViewId::makeAllocated(70000), NetworkViewId::makeScene(9)};
    return message;
}

TEST(InstantiateMessageTest, TheFieldsTravelInOrderAndReadBackWhole) {
    BitStream stream;
    ASSERT_TRUE(writeInstantiateMessage(stream, sample()));
    const uint8_t* bytes = stream.GetData();
    // The group, then word 0 of the asset identifier, in network order.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{0, 0, 0, 3, 1, 2, 3, 4}));
    EXPECT_EQ(bytes[4 + 16], 2) << "the component index after the four words";
    InstantiateMessage read;
    ASSERT_TRUE(readInstantiateMessage(stream, &read));
    EXPECT_EQ(read.group, 3);
    EXPECT_EQ(read.asset, sample().asset);
    EXPECT_EQ(read.componentIndex, 2);
    EXPECT_EQ(read.position[0], 1.5f);
    EXPECT_EQ(read.rotation[3], 1.0f);
    EXPECT_EQ(read.ids, sample().ids);
    EXPECT_EQ(stream.GetNumberOfUnreadBits(), 0u);
}

TEST(InstantiateMessageTest, AMessageCutAnywhereIsRefused) {
    BitStream whole;
    ASSERT_TRUE(writeInstantiateMessage(whole, sample()));
    ReportCapture quiet;
    for (uint32_t bits = 0; bits < whole.GetNumberOfBitsUsed(); bits += 1) {
        SCOPED_TRACE(bits);
        BitStream cut;
        cut.WriteBits(whole.GetData(), bits, false);
        InstantiateMessage read;
        EXPECT_FALSE(readInstantiateMessage(cut, &read));
    }
}

TEST(InstantiateMessageTest, ACountTheRestCannotHoldIsRefusedBeforeTheIdsAreSized) {
    struct Row {
        const char* name;
        int32_t count;
        int32_t idsWritten;
    };
    const Row rows[] = {
        {"negative", -1, 0},
        {"huge", 0x7FFFFFFF, 1},
        {"one more than the bits hold", 3, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InstantiateMessage message = sample();
        message.ids.clear();
        BitStream stream;
        ASSERT_TRUE(writeInstantiateMessage(stream, message));
        // Rewrite the count (the last 32 bits) and append the ids by hand.
        BitStream forged;
        forged.WriteBits(stream.GetData(), stream.GetNumberOfBitsUsed() - 32, false);
        forged.Write(row.count);
        for (int32_t i = 0; i < row.idsWritten; ++i) NetworkViewId::makeAllocated(5).write(forged);
        ReportCapture capture;
        InstantiateMessage read;
        EXPECT_FALSE(readInstantiateMessage(forged, &read));
        EXPECT_TRUE(read.ids.empty()) << "nothing sized";
        EXPECT_FALSE(capture.messages().empty());
    }
}

}  // namespace
}  // namespace engine::test
