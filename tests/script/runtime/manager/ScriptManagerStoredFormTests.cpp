// The script manager's stored form: its script assets, then its assembly names.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ScriptManagerTestSupport.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ObjectStateCopy.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"

namespace engine::test {
namespace {

using Bytes = std::vector<uint8_t>;

// scripts: one reference to instance 0x2A; names "Other.dll", "x", "Game.dll".
const Bytes kStored = {
    0x01, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // scripts
    0x03, 0x00, 0x00, 0x00,                                                                          // 3 names
    0x09, 0x00, 0x00, 0x00, 'O',  't',  'h',  'e',  'r',  '.',  'd',  'l',  'l',  0x00, 0x00, 0x00,  // padded
    0x01, 0x00, 0x00, 0x00, 'x',  0x00, 0x00, 0x00,                                                  //
    0x08, 0x00, 0x00, 0x00, 'G',  'a',  'm',  'e',  '.',  'd',  'l',  'l',
};
// The same content as kStored with each four-byte number's bytes reversed. Text and padding stay
// as they are, because a string is single bytes and only its length has a byte order. "Game.dll"
// is eight characters, already a multiple of four, so no padding follows it.
const Bytes kStoredSwapped = {
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x03,
    0x00, 0x00, 0x00, 0x09, 'O',  't',  'h',  'e',  'r',  '.',  'd',  'l',  'l',  0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 'x',  0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x08, 'G',  'a',  'm',  'e',  '.',  'd',  'l',  'l',
};

// The slot is read before the object is created and written back afterwards, so the fixture's
// manager stays the registered one whatever creation does to the slot. The caller owns the result
// and ends it with destroyObject.
ScriptManager* freshManager() {
    // The slot holds the fixture's manager; these objects are only read and written.
    ReflectedObject* keep = getGlobalManager(kScriptManagerSlot);
    auto* made = static_cast<ScriptManager*>(
        createObjectOfClass(ScriptManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    setGlobalManager(kScriptManagerSlot, keep);
    return made;
}

DynamicArray<uint8_t> toArray(const Bytes& bytes) {
    DynamicArray<uint8_t> out(kMemDefault);
    out.resizeZeroed(int32_t(bytes.size()), kMemDefault);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// The flag given to the reader and the transfer method must agree on the byte order, so both
// follow from the one parameter. The stream is detached while the array and the page source it was
// attached to still exist.
void readStreamed(ScriptManager* target, const Bytes& bytes, bool swapped) {
    DynamicArray<uint8_t> array = toArray(bytes);
    ByteArrayPageSource source(&array);
    ArchiveReader reader(swapped ? kArchiveSwapped : 0, target->getMemoryLabel());
    reader.stream.attach(&source, 0, uint32_t(array.size()));
    if (swapped) {
        target->transferReadSwapped(reader);
    } else {
        target->transferRead(reader);
    }
    reader.stream.detach();
}

std::vector<std::string> names(ScriptManager* target) {
    std::vector<std::string> out;
    for (const StdString& name : target->assemblyNames()) out.emplace_back(name.c_str());
    return out;
}

using ScriptManagerStoredForm = ScriptManagerTest;

// Both inputs must end as kStored: the write passes no flags, so a manager read from swapped bytes
// is written in native order. Comparing all the bytes also checks the padding and the order of the
// names, which the list comparison alone would not cover.
TEST_F(ScriptManagerStoredForm, StreamedReadsNativeAndSwappedAndTheWriteGiveTheSameBytes) {
    for (bool swapped : {false, true}) {
        ScriptManager* read = freshManager();
        readStreamed(read, swapped ? kStoredSwapped : kStored, swapped);
        EXPECT_EQ(names(read), (std::vector<std::string>{"Other.dll", "x", "Game.dll"})) << swapped;
        ASSERT_EQ(read->scriptAssets().size(), 1);
        EXPECT_EQ(read->scriptAssets()[0].instanceId, 0x2A);
        DynamicArray<uint8_t> written(kMemDefault);
        writeObjectToBuffer(read, &written, 0);
        EXPECT_EQ(Bytes(written.begin(), written.end()), kStored) << swapped;
        destroyObject(read);
    }
}

// The bytes the streamed read takes as they stand come out differently here: "Other.dll", "x",
// "Game.dll" become "Engine.dll", "", "Game.dll". The first two entries are overwritten, not
// pushed back, so the third name keeps its index. A list of one name is left alone.
TEST_F(ScriptManagerStoredForm, AConvertingReadOfTwoOrMoreNamesMakesTheFirstTwoTheEngineSlots) {
    struct Row {
        Bytes bytes;
        std::vector<std::string> expected;
    };
    // No scripts, then one name of length 3, with one zero byte to fill its four-byte unit.
    const Bytes oneName = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'A', '.', 'b', 0x00};
    const Row rows[] = {
        {kStored, {"Engine.dll", "", "Game.dll"}},
        {oneName, {"A.b"}},
    };
    for (const Row& row : rows) {
        ScriptManager* read = freshManager();
        SchemaTree tree(kMemSchema);
        // The schema comes from the object itself, so it describes exactly the layout of the
        // bytes. Any change in the names is then due to the converting read and not to a
        // difference in layout.
        generateSchemaForObject(read, &tree, 0);
        DynamicArray<uint8_t> array = toArray(row.bytes);
        ByteArrayPageSource source(&array);
        ConvertingReader reader;
        reader.prepare(tree.root(), 0, uint32_t(array.size()), 0, read->getMemoryLabel())
            .attach(&source, 0, uint32_t(array.size()));
        transferSafeReadAsRoot(read, reader);
        reader.stream.detach();
        EXPECT_EQ(names(read), row.expected);
        destroyObject(read);
    }
}

}  // namespace
}  // namespace engine::test
