// Script assets: the stored form (version 4 from hand-written bytes, the
// version 1 upgrade), the manager's sorted asset list, the class binding.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ScriptManagerTestSupport.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ObjectStateCopy.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "script/runtime/ScriptAsset.h"
#include "script/runtime/ScriptClassBinding.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using Bytes = std::vector<uint8_t>;
using ScriptAssetTest = ScriptManagerTest;

// name "Mover", order -3, identifier 1..16, class "Mover", namespace "Fix",
// assembly "Game.dll", flag 1 (not padded).
const Bytes kStored = {
    0x05, 0x00, 0x00, 0x00, 'M', 'o', 'v', 'e',  'r', 0x00, 0x00, 0x00,                  // name
    0xFD, 0xFF, 0xFF, 0xFF,                                                              // order
    1,    2,    3,    4,    5,   6,   7,   8,    9,   10,   11,   12,   13, 14, 15, 16,  // identifier
    0x05, 0x00, 0x00, 0x00, 'M', 'o', 'v', 'e',  'r', 0x00, 0x00, 0x00,                  // class
    0x03, 0x00, 0x00, 0x00, 'F', 'i', 'x', 0x00,                                         // namespace
    0x08, 0x00, 0x00, 0x00, 'G', 'a', 'm', 'e',  '.', 'd',  'l',  'l',                   // assembly
    0x01,                                                                                // flag
};
// The same 65 bytes of content with the byte order of the integers reversed: order -3 is FD FF FF
// FF above and FF FF FF FD here, and the string lengths turn likewise. Characters, identifier
// bytes and the flag are single bytes and keep their places.
const Bytes kStoredSwapped = {
    0x00, 0x00, 0x00, 0x05, 'M',  'o', 'v', 'e',  'r',  0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFD, 1,
    2,    3,    4,    5,    6,    7,   8,   9,    10,   11,   12,   13,   14,   15,   16,   0x00, 0x00,
    0x00, 0x05, 'M',  'o',  'v',  'e', 'r', 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 'F',  'i',  'x',
    0x00, 0x00, 0x00, 0x00, 0x08, 'G', 'a', 'm',  'e',  '.',  'd',  'l',  'l',  0x01,
};

ScriptAsset* makeAsset() {
    return static_cast<ScriptAsset*>(
        createObjectOfClass(ScriptAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

// Reads the asset through the streamed path, straight from the bytes and without a schema. The
// position that detach returns must equal the number of bytes, so a field read too short or too
// long, or padding expected after the last flag, shows up even when the values look right.
void readStreamed(ScriptAsset* target, const Bytes& bytes, bool swapped) {
    DynamicArray<uint8_t> array(kMemDefault);
    array.resizeZeroed(int32_t(bytes.size()), kMemDefault);
    std::memcpy(array.data(), bytes.data(), bytes.size());
    ByteArrayPageSource source(&array);
    ArchiveReader reader(swapped ? kArchiveSwapped : 0, target->getMemoryLabel());
    reader.stream.attach(&source, 0, uint32_t(array.size()));
    if (swapped) {
        target->transferReadSwapped(reader);
    } else {
        target->transferRead(reader);
    }
    EXPECT_EQ(reader.stream.detach(), bytes.size());
}

// Both byte orders must give the same fields, and writing the asset must give the native bytes
// back.
TEST_F(ScriptAssetTest, StoredFormFromHandWrittenBytes) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        ScriptAsset* asset = makeAsset();
        // Text is set first so that the comparison at the end can catch it: if it were written,
        // the output would be longer than kStored.
        asset->setText(EngineString("not stored"), true);
        readStreamed(asset, swapped ? kStoredSwapped : kStored, swapped);
        EXPECT_STREQ(asset->getName(), "Mover");
        EXPECT_EQ(asset->executionOrder(), -3);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(asset->identifier().bytes[i], i + 1);
        EXPECT_EQ(asset->className(), "Mover");
        EXPECT_EQ(asset->namespaceName(), "Fix");
        EXPECT_EQ(asset->assemblyName(), "Game.dll");
        EXPECT_EQ(asset->flag(), 1);
        EXPECT_EQ(asset->fullClassName(), "Fix.Mover");
        DynamicArray<uint8_t> written(kMemDefault);
        writeObjectToBuffer(asset, &written, 0);
        // The expected bytes are the native ones in both rounds, because the write is asked for
        // without the swap flag whatever order was read.
        EXPECT_EQ(Bytes(written.begin(), written.end()), kStored);
        destroyObject(asset);
    }
}

// The asset as version 1 stored it: the assembly under its older field.
struct OldScriptAsset {
    // The preset order 2 and namespace "Old" let a test tell a value carried over from the record
    // from one that the upgrade put in its place.
    StdString name{"Mover"};
    int32_t order = 2;
    StdString className{"Mover"};
    StdString nameSpace{"Old"};
    StdString assembly;

    template <typename Kind>
    void transferFields(Kind& kind) {
        // The version number is what sends the reading asset down its upgrade path, so it is
        // declared before the fields.
        kind.setVersion(1);
        kind.field(kSchemaNameField, name);
        kind.align();
        kind.field("executionOrder", order);
        kind.field("className", className);
        kind.align();
        kind.field("namespace", nameSpace);
        kind.align();
        kind.field("assemblyIdentifier", assembly);
        kind.align();
    }
};

// An identifier ending in Assembly1 or Assembly2 loses that ending, and the rest names both the
// library and the namespace: "GameScriptsAssembly1" gives "GameScripts.dll" and "GameScripts",
// replacing "Old". Other identifiers are wrapped whole, as "Assembly-" + identifier + ".dll", and
// the stored namespace stays. The empty identifier follows the same rule and gives
// "Assembly-.dll".
TEST_F(ScriptAssetTest, VersionOneAssemblyIdentifiersAreRewritten) {
    struct Case {
        const char* stored;
        const char* assembly;
        const char* nameSpace;
    } cases[] = {
        {"GameScriptsAssembly1", "GameScripts.dll", "GameScripts"},
        {"EditorToolsAssembly2", "EditorTools.dll", "EditorTools"},
        {"GameScriptsAssembly3", "Assembly-GameScriptsAssembly3.dll", "Old"},
        {"GameScriptsAssembly", "Assembly-GameScriptsAssembly.dll", "Old"},
        {"", "Assembly-.dll", "Old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        OldScriptAsset old;
        old.assembly = c.stored;
        // The old record is stored under the asset's class name along with its own layout, so the
        // converting read can match the old fields by name.
        StoredObject stored = storeRecord(old, kClassNameScriptAsset);
        ScriptAsset* asset = makeAsset();
        convertObject(stored, asset);
        EXPECT_EQ(asset->assemblyName(), c.assembly);
        EXPECT_EQ(asset->namespaceName(), c.nameSpace);
        EXPECT_EQ(asset->executionOrder(), 2);
        EXPECT_EQ(asset->className(), "Mover");
        destroyObject(asset);
    }
}

// The upgrade must depend on the stored version and not on the reading path. Were it applied here,
// "Game.dll" would fit neither ending and come out as "Assembly-Game.dll.dll".
TEST_F(ScriptAssetTest, CurrentVersionKeepsItsAssemblyInAConvertingRead) {
    ScriptAsset* written = makeAsset();
    written->setup("text", "Mover", "Fix", "Game.dll", 1);
    StoredObject stored;
    generateSchemaForObject(written, &stored.tree, 0);
    writeObjectToBuffer(written, &stored.bytes, 0);
    ScriptAsset* read = makeAsset();
    convertObject(stored, read);
    EXPECT_EQ(read->assemblyName(), "Game.dll");
    EXPECT_EQ(read->namespaceName(), "Fix");
    EXPECT_EQ(read->flag(), 1);
    // The writer had the text "text"; it comes back empty because the text is no part of the
    // stored form.
    EXPECT_TRUE(read->text().empty());
    destroyObject(read);
    destroyObject(written);
}

// Each asset is registered twice, in alternating order. The strict comparison needs two different
// ids in ascending order, and it does not rely on which of the two assets was given the lower id.
TEST_F(ScriptAssetTest, RegisteringTwiceKeepsOneEntryInAscendingOrder) {
    ScriptAsset* first = makeAsset();
    ScriptAsset* second = makeAsset();
    DynamicArray<ObjectReference> list(kMemSmallArray);
    registerScriptAsset(list, *second);
    registerScriptAsset(list, *first);
    registerScriptAsset(list, *second);
    registerScriptAsset(list, *first);
    ASSERT_EQ(list.size(), 2);
    EXPECT_LT(list[0].instanceId, list[1].instanceId);
    destroyObject(first);
    destroyObject(second);
}

// Follows one asset from its class to its binding and back through the lookups by name and by
// class, then the two ways an asset can lack a usable class: the class does not exist, or it
// exists but is of a kind that can not be used.
TEST_F(ScriptAssetTest, AssetsBindTheirClassesAndAreFoundByNameAndClass) {
    ScriptClass* frame = findScriptClassByName("Game.dll", "Fixtures", "FrameBase");
    ASSERT_NE(frame, nullptr);
    ScriptAsset* asset = createScriptAssetForClass(frame);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->scriptClass(), frame);
    EXPECT_EQ(asset->scriptKind(), kScriptKindEntityBehaviour);
    EXPECT_EQ(asset->assemblyName(), "Game.dll");
    EXPECT_EQ(asset->fullClassName(), "Fixtures.FrameBase");
    EXPECT_EQ(findScriptAssetByName(manager->scriptAssets(), "FrameBase"), asset);
    // A name must match as a whole; a leading part such as "FrameBas" finds nothing.
    EXPECT_EQ(findScriptAssetByName(manager->scriptAssets(), "FrameBas"), nullptr);
    EXPECT_EQ(findScriptAssetByClass(manager->scriptAssets(), frame), asset);
    EXPECT_EQ(findScriptAssetForClass(frame), asset);
    EXPECT_EQ(findScriptClassBinding(*manager, frame), asset->binding());

    // An asset may name a class that is not there. Finishing its set-up then leaves it with the
    // no-class kind and a null class, and it stays a valid object that must still be destroyed.
    ScriptAsset* missing = makeAsset();
    missing->setup("", "NoSuchClass", "Fixtures", "Game.dll", 0);
    missing->finishSetup(0);
    EXPECT_EQ(missing->scriptKind(), kScriptKindNoClass);
    EXPECT_EQ(missing->scriptClass(), nullptr);

    // This asset does exist for the class, so the null from the lookup below comes from the
    // refusal of the class and not from an empty list.
    ScriptClass* plain = findScriptClassByName("Game.dll", "Fixtures", "Plain");
    ScriptAsset* unusable = createScriptAssetForClass(plain);
    {
        ReportCapture capture;
        EXPECT_EQ(findScriptAssetForClass(plain), nullptr);
        EXPECT_TRUE(capture.contains("'Plain' can not be used"));
        EXPECT_EQ(findScriptAssetForClass(nullptr), nullptr);
        EXPECT_TRUE(capture.contains("without a script class"));
    }
    destroyObject(unusable);
    destroyObject(missing);
    destroyObject(asset);
    // The asset held the last counted reference to the binding, so destroying it also takes the
    // entry out of the manager's map.
    EXPECT_EQ(findScriptClassBinding(*manager, frame), nullptr);
}

}  // namespace
}  // namespace engine::test
