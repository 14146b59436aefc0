// A text asset's text as scripts will see it: kept as given when it is valid
// UTF-8, when it is stored raw and while no script manager exists; repaired
// sequence by sequence when the runtime refuses it.

#include <gtest/gtest.h>

#include <string>

#include "ScriptManagerTestSupport.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "script/runtime/PlainTextAsset.h"

namespace engine::test {
namespace {

constexpr char kFffd[] = "\xEF\xBF\xBD";

class PlainTextAssetTest : public ScriptManagerTest {};

TEST_F(PlainTextAssetTest, TheStoredTextIsWhatAScriptStringCanHold) {
    const std::string fffd = kFffd;
    struct Case {
        const char* name;
        std::string text;
        bool raw;
        bool withManager;
        std::string stored;
    } cases[] = {
        {"ascii", "plain text\n", false, true, "plain text\n"},
        {"multi-byte", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB2 \x7F", false, true, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB2 \x7F"},
        {"empty", "", false, true, ""},
        // Valid characters and 0x7F survive beside the bytes that are replaced.
        {"stray continuation", "a\x80\xC3\xA9\x7F", false, true, "a" + fffd + "\xC3\xA9\x7F"},
        {"bad lead", "\xFF\xFEok", false, true, fffd + fffd + "ok"},
        {"truncated at the end", "\xE2\x82\xAC\xE2\x82", false, true, "\xE2\x82\xAC" + fffd + fffd},
        {"cut by ascii", "\xE2\x82x", false, true, fffd + fffd + "x"},
        {"overlong", "\xC0\xAFz", false, true, fffd + fffd + "z"},
        {"surrogate", "\xED\xA0\x80", false, true, fffd + fffd + fffd},
        {"beyond the range", "\xF4\x90\x80\x80", false, true, fffd + fffd + fffd + fffd},
        {"raw", "a\x80\xFF", true, true, "a\x80\xFF"},
        {"no manager", "a\x80\xFF", false, false, "a\x80\xFF"},
    };
    auto* asset = static_cast<PlainTextAsset*>(
        createObjectOfClass(PlainTextAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.withManager) setGlobalManager(kScriptManagerSlot, nullptr);
        EXPECT_TRUE(asset->setText(EngineString(c.text.data(), c.text.size()), c.raw));
        if (!c.withManager) setGlobalManager(kScriptManagerSlot, manager);
        EXPECT_EQ(std::string(asset->text().data(), asset->text().size()), c.stored);
    }
    EXPECT_TRUE(asset->setTextVirtual(EngineString("\x80")));
    EXPECT_EQ(std::string(asset->text().c_str()), fffd) << "the virtual form is not raw";
    destroyObject(asset);
}

}  // namespace
}  // namespace engine::test
