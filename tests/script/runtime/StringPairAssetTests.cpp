/*
 * Checks how a StringPairAsset is read from and written to a byte stream: the texts of its base
 * class come first, then its own two values. The expected bytes are built by hand with words(),
 * read in both byte orders, and compared with what the asset writes back. The fixture sets up the
 * object system for each test and destroys what is left afterwards.
 */
#include "script/runtime/StringPairAsset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace engine::test {
namespace {

class StringPairAssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before registerAllClasses so that the script classes are part of that
        // registration.
        addScriptRuntimeClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
    }
    void TearDown() override {
        DynamicArray<ReflectedObject*> live(kMemDefault);
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        shutdownObjectRegistry();
    }
};

std::vector<uint8_t> words(bool swapped, std::initializer_list<std::string> texts) {
    std::vector<uint8_t> bytes;
    for (const std::string& text : texts) {
        const uint32_t n = static_cast<uint32_t>(text.size());
        // Writes the length lowest byte first, or highest first when swapped: 3 becomes 03 00 00
        // 00 or 00 00 00 03.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(n >> (8 * (swapped ? 3 - i : i))));
        // Zeros then fill up to a multiple of four, so the next length starts aligned: "one" takes
        // 4 + 3 + 1 = 8 bytes, "body text" 4 + 9 + 3 = 16.
        bytes.insert(bytes.end(), text.begin(), text.end());
        while (bytes.size() % 4 != 0) bytes.push_back(0);
    }
    return bytes;
}

TEST_F(StringPairAssetTest, StoresTheBaseTextsThenBothValues) {
    const ClassDescriptor* descriptor = StringPairAsset::staticDescriptor();
    EXPECT_EQ(descriptor->classId, kClassIdStringPairAsset);
    EXPECT_EQ(descriptor->base, PlainTextAsset::staticDescriptor());
    const std::string longText(40, 'x');
    for (bool swapped : {false, true}) {
        // Neither pass destroys its asset; TearDown does.
        auto* asset = static_cast<StringPairAsset*>(
            createObjectOfClass(descriptor, 0, kMemObjectCreation, kCreateRegisterLocked));
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->firstValue().size(), 0u);
        EXPECT_EQ(asset->getSecondValue().size(), 0u);
        const std::vector<uint8_t> bytes = words(swapped, {"Pair", "body text", "Assets/p.txt", "one", longText});
        readStreamed(asset, bytes, 0, swapped);
        EXPECT_STREQ(asset->getName(), "Pair");
        EXPECT_STREQ(asset->text().c_str(), "body text");
        EXPECT_STREQ(asset->path().c_str(), "Assets/p.txt");
        EXPECT_STREQ(asset->firstValue().c_str(), "one");
        EXPECT_EQ(std::string(asset->getSecondValue().c_str()), longText);
        // Writing does not follow the byte order of the input: the expected bytes are the
        // unswapped ones in both passes.
        EXPECT_EQ(writeStreamed(asset, 0), words(false, {"Pair", "body text", "Assets/p.txt", "one", longText}));
    }
}

}  // namespace
}  // namespace engine::test
