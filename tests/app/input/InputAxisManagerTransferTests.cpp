/*
 * Checks how the input manager is stored and read back, in two forms. The settings form holds the
 * axis list and goes through plain reads, byte-swapped reads and reads that convert from a given
 * stored version; the state snapshot adds joystick values, key sets, pointer values and two words.
 * Expected bytes are written by hand with ByteBuilder, compared with what the manager writes and
 * fed back to it. oneAxis describes one axis for both forms, and expectOneAxis checks the same
 * values after a read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input/InputAxisManager.h"
#include "app/input/InputTestHelpers.h"
#include "core/hash/Hash.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using InputTransferTest = InputFixture;

// One stored axis, every field its own value, spelled out.
void oneAxis(ByteBuilder& b, const char* name) {
    // A text is a four-byte length and its characters, padded to a multiple of four, so an empty
    // one is just four zero bytes.
    b.text(name).align();                // name
    b.text("Up").align();                // descriptiveName
    b.text("").align();                  // descriptiveNegativeName
    // Keys are stored by name rather than by code, and an empty name stands for no key.
    b.text("left").align();              // negativeButton
    b.text("right").align();             // positiveButton
    b.text("").align();                  // altNegativeButton
    b.text("mouse 0").align();           // altPositiveButton
    b.f32(2.5f).f32(0.25f).f32(1.5f);    // gravity, deadZone, sensitivity
    // The two flags take one byte each and share one padded word.
    b.u8(1).u8(0).align();               // snap, invert
    b.u32(kJoystickAxis).u32(3).u32(2);  // kind, axisIndex, joystickNumber
}

// The stored manager is a count of axes followed by the axes themselves; big selects the byte
// order of the numbers.
std::vector<uint8_t> oneAxisManager(bool big, const char* name) {
    ByteBuilder b(big);
    b.u32(1);
    oneAxis(b, name);
    return b.bytes;
}

// The expected values are those oneAxis writes, so a change there needs the same change here.
void expectOneAxis(const InputAxisManager& read, const char* name) {
    ASSERT_EQ(read.axes().size(), 1u);
    const AxisBinding& a = read.axes()[0];
    EXPECT_STREQ(a.name.c_str(), name);
    // No hash is in the bytes, so the read has to derive it from the name.
    EXPECT_EQ(a.nameHash, hashStringFnv1aMixed(name));
    EXPECT_STREQ(a.descriptiveName.c_str(), "Up");
    EXPECT_TRUE(a.descriptiveNegativeName.empty());
    EXPECT_EQ(a.negativeButton, keyCodeForName("left"));
    EXPECT_EQ(a.positiveButton, keyCodeForName("right"));
    EXPECT_EQ(a.altNegativeButton, 0);
    EXPECT_EQ(a.altPositiveButton, kFirstMouseButtonCode);
    EXPECT_EQ(a.gravity, 2.5f);
    EXPECT_EQ(a.deadZone, 0.25f);
    EXPECT_EQ(a.sensitivity, 1.5f);
    EXPECT_EQ(a.snap, 1);
    EXPECT_EQ(a.invert, 0);
    EXPECT_EQ(a.kind, kJoystickAxis);
    EXPECT_EQ(a.axisIndex, 3);
    EXPECT_EQ(a.joystickNumber, 2);
}

TEST_F(InputTransferTest, TheStoredLayoutIsByteExactInBothOrders) {
    // Names of 3, 8 and 14 characters need 1, 0 and 2 bytes of padding.
    for (const char* name : {"Fly", "Throttle", "Steering wheel"}) {
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(std::string(name) + (swapped ? " swapped" : ""));
            InputAxisManager read(kMemManagers, 0);
            readStreamed(&read, oneAxisManager(swapped, name), 0, swapped);
            expectOneAxis(read, name);
            // The write gives the unswapped order even for a manager that was read from swapped
            // bytes.
            EXPECT_EQ(writeStreamed(&read, 0), oneAxisManager(false, name));
        }
    }
    // "Fly" takes one pad byte; "mouse 0" is seven characters and one pad byte.
    const std::vector<uint8_t> bytes = oneAxisManager(false, "Fly");
    // Bytes 0 to 3 are the axis count, so the length of the name starts at byte 4.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 12),
              (std::vector<uint8_t>{3, 0, 0, 0, 'F', 'l', 'y', 0}));
    // In order: the count, the seven texts, the three floats, the padded flags and the three
    // integers, 88 bytes in all. The text "right", for example, takes 4 + 5 + 3 = 12.
    EXPECT_EQ(bytes.size(), 4u + 8 + 8 + 4 + 8 + 12 + 4 + 12 + 12 + 4 + 12);
}

TEST_F(InputTransferTest, UnknownAndEmptyKeyNamesReadAsNoKey) {
    ByteBuilder b;
    b.u32(1).text("Odd").align().text("").align().text("").align();
    // "Left" differs from a known name in its case and "left " in its trailing space; neither may
    // be matched loosely.
    b.text("no such key").align().text("").align().text("Left").align().text("left ").align();
    b.f32(0).f32(0).f32(0).u8(0).u8(0).align().u32(0).u32(0).u32(0);
    InputAxisManager read(kMemManagers, 0);
    readStreamed(&read, b.bytes, 0, false);
    ASSERT_EQ(read.axes().size(), 1u);
    const AxisBinding& a = read.axes()[0];
    EXPECT_EQ(a.negativeButton | a.positiveButton | a.altNegativeButton | a.altPositiveButton, 0);
}

TEST_F(InputTransferTest, ACountTheStreamCannotHoldReadsAnEmptyList) {
    InputAxisManager read(kMemManagers, 0);
    // An axis with seven empty texts still takes 28 + 12 + 4 + 12 = 56 bytes, so 200 bytes cannot
    // hold 1000 of them. The refused read must also leave none of the default axes the manager was
    // constructed with.
    EXPECT_EQ(readRefusingCount(&read, ByteBuilder().u32(1000).zeros(200).bytes), 1u);
    EXPECT_TRUE(read.axes().empty());
}

TEST_F(InputTransferTest, TheSchemaIsVersionTwoWithVersionThreeAxesAndKeysAsStrings) {
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(input, &tree, 0);
    EXPECT_EQ(tree.root().node().version, 2);
    SchemaTreeIterator axes = tree.root().firstChild();
    EXPECT_EQ(texts(axes), std::string("axes:") + kSchemaVectorType);
    // Below axes sits the array node, whose second child describes one element.
    SchemaTreeIterator record = axes.firstChild().firstChild().nextSibling();
    EXPECT_EQ(texts(record), std::string(kSchemaElementName) + ":AxisBinding");
    EXPECT_EQ(record.node().version, 3);
    std::vector<std::string> fields;
    for (SchemaTreeIterator field = record.firstChild();; field = field.nextSibling()) {
        fields.push_back(texts(field));
        // The walk ends at the index of the last sibling, after that field's own text has been
        // added.
        if (field.index == field.lastSibling().index) break;
    }
    const std::string text = std::string(":") + kSchemaStringType;
    // nameHash and value are absent because they are not stored, and the four keys appear as
    // strings although they are integers in memory.
    const std::vector<std::string> expected = {
        "name" + text, "descriptiveName" + text, "descriptiveNegativeName" + text, "negativeButton" + text,
        "positiveButton" + text, "altNegativeButton" + text, "altPositiveButton" + text,
        std::string("gravity:") + primitiveSchemaType<float>(), std::string("deadZone:") + primitiveSchemaType<float>(),
        std::string("sensitivity:") + primitiveSchemaType<float>(), std::string("snap:") + primitiveSchemaType<uint8_t>(),
        std::string("invert:") + primitiveSchemaType<uint8_t>(), std::string("kind:") + primitiveSchemaType<int32_t>(),
        std::string("axisIndex:") + primitiveSchemaType<int32_t>(),
        std::string("joystickNumber:") + primitiveSchemaType<int32_t>()};
    EXPECT_EQ(fields, expected);
}

// Settings through the converting read, stored as the given manager version.
void convertAsVersion(InputAxisManager& from, int32_t version, InputAxisManager* read) {
    StoredObject stored;
    generateSchemaForObject(&from, &stored.tree, 0);
    // Only the version number changes. The bytes and the rest of the schema stay as the manager
    // writes them, so a difference in the result comes from the version alone.
    stored.tree.root().node().version = version;
    stored.bytes = toByteArray(writeStreamed(&from, 0));
    // The defaults are dropped so that they cannot be mistaken for loaded axes.
    read->removeAllAxes();
    EXPECT_EQ(convertObject(stored, read), stored.bytes.size());
}

TEST_F(InputTransferTest, SettingsOfVersionOneGainTheUpgradeAxesAndVersionTwoDoNot) {
    // A version-1 list: the default set without its three upgrade axes, one key changed.
    InputAxisManager old(kMemManagers, 0);
    // Indices 0 to 14 are kept, which leaves out the upgrade axes 15 to 17.
    AxisList first(old.axes().begin(), old.axes().begin() + 15);
    old.removeAllAxes();
    for (const AxisBinding& axis : first) old.addAxis(axis);
    // A key that differs from the default shows whether the upgrade copies from the loaded axis 5
    // or from the built-in set.
    old.axisAt(5).positiveButton = keyCodeForName("j");

    for (int32_t version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        InputAxisManager read(kMemManagers, 0);
        convertAsVersion(old, version, &read);
        const AxisList& axes = read.axes();
        // Versions 0 and 1 gain three axes, 15 + 3 = 18, while a version-2 list without those axes
        // stays without them.
        ASSERT_EQ(axes.size(), version <= 1 ? 18u : 15u);
        EXPECT_EQ(axes[5].positiveButton, keyCodeForName("j"));
        for (const AxisBinding& axis : axes) EXPECT_EQ(axis.nameHash, hashStringFnv1aMixed(axis.name.c_str()));
        if (version <= 1) {
            EXPECT_EQ(axes[16].altPositiveButton, keyCodeForName("j")) << "the alternative of axis 5 as loaded";
            EXPECT_EQ(axes[15].name, axes[16].name);
            EXPECT_NE(axes[15].name, axes[17].name);
        }
    }
    // A short version-1 list: the upgrade axes find no axis 11 or 12 and take no alternative.
    InputAxisManager shortList(kMemManagers, 0);
    // Axes 0 to 5 are loaded, so the added ones land at 6, 7 and 8. The one at 7 still finds its
    // source, axis 5.
    AxisList six(shortList.axes().begin(), shortList.axes().begin() + 6);
    shortList.removeAllAxes();
    for (const AxisBinding& axis : six) shortList.addAxis(axis);
    InputAxisManager read(kMemManagers, 0);
    convertAsVersion(shortList, 1, &read);
    ASSERT_EQ(read.axes().size(), 9u);
    EXPECT_EQ(read.axes()[6].altPositiveButton, 0);
    EXPECT_EQ(read.axes()[7].altPositiveButton, six[5].positiveButton);
}

TEST_F(InputTransferTest, EveryReadAndTheRemapRecomputeTheNameHash) {
    InputAxisManager read(kMemManagers, 0);
    // Assigning the member directly bypasses setName, which would have updated the hash as well.
    read.axisAt(0).name = "Changed";
    read.axisAt(0).value = 0.5f;
    EXPECT_EQ(read.getAxis("Changed"), 0.0f) << "the hash still belongs to the old name";
    ReferenceRemapper remapper(0, false);
    read.transferRemap(remapper);
    EXPECT_EQ(read.axes()[0].nameHash, hashStringFnv1aMixed("Changed"));
    EXPECT_EQ(read.getAxis("Changed"), 0.5f);
}

// ---- The state snapshot ----

std::vector<uint8_t> writeSnapshot(const InputAxisManager& manager) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    manager.writeStateSnapshot(writer);
    // The writer fills the array through the sink, so the array is copied only after the stream is
    // finished.
    writer.stream.finish();
    return toVector(bytes);
}

// Reads the bytes; returns whether the stream is still good.
bool readSnapshot(InputAxisManager& manager, const std::vector<uint8_t>& bytes, uint32_t* reached = nullptr) {
    DynamicArray<uint8_t> array = toByteArray(bytes);
    ByteArrayPageSource source(&array);
    ArchiveReader reader(0, kMemManagers);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    manager.readStateSnapshot(reader);
    // The failure state is asked for before detach, which ends the reading and returns the
    // position reached.
    const bool good = !reader.stream.failed();
    const uint32_t end = reader.stream.detach();
    if (reached != nullptr) *reached = end;
    return good;
}

// Key sets of 40 bits: two words each; bit 33 set in the held set.
void keySets(ByteBuilder& b, uint32_t heldHighWord) {
    // 40 bits need two 32-bit words, hence the byte count of 8. The low word sets bits 0 and 31,
    // and a high word of 2 sets bit 32 + 1 = 33.
    b.u32(40).u32(8).u32(0x80000001u).u32(heldHighWord);  // keysHeld
    b.u32(40).u32(8).u32(0).u32(0);                        // keysDown
    b.u32(0).u32(0);                                       // keysUp: no bits
}

std::vector<uint8_t> handWrittenSnapshot(uint32_t heldHighWord) {
    ByteBuilder b;
    b.u32(1);
    oneAxis(b, "Fly");
    b.u32(2);                     // joystick records
    // Each record carries its own length, so the records of one table may differ in size.
    b.u32(1).f32(0.5f);           // record 0: one value
    b.u32(2).f32(-1).f32(0.25f);  // record 1: two values
    keySets(b, heldHighWord);
    b.f32(1).f32(2).f32(3).f32(4);  // pointerDelta
    b.f32(5).f32(6);                // pointerPosition
    b.u32(7).u32(0xFFFFFFFFu);      // snapshotWords
    return b.bytes;
}

TEST_F(InputTransferTest, TheSnapshotInItsOrderWithTheBitsAboveACountCleared) {
    InputAxisManager read(kMemManagers, 0);
    // Bits 40 to 63 of the held set's last word are above its count.
    ASSERT_TRUE(readSnapshot(read, handWrittenSnapshot(0xFFFFFF02u)));
    expectOneAxis(read, "Fly");
    const JoystickTable& joysticks = read.joystickAxes();
    ASSERT_EQ(joysticks.recordCount(), 2u);
    ASSERT_EQ(joysticks.recordSize(0), 1u);
    ASSERT_EQ(joysticks.recordSize(1), 2u);
    EXPECT_EQ(joysticks.record(0)[0], 0.5f);
    EXPECT_EQ(joysticks.record(1)[0], -1.0f);
    EXPECT_EQ(joysticks.record(1)[1], 0.25f);
    // Records of one and two values have no common length, which the table reports with this
    // marker.
    EXPECT_EQ(joysticks.uniformSize(), JoystickTable::kMixedSizes);
    EXPECT_EQ(read.keysHeld().size(), 40u);
    // Of 0xFFFFFF02 only the low eight bits, 32 to 39, are within the count of 40, which leaves
    // 0x02.
    EXPECT_EQ(read.keysHeld().words()[1], 0x02u);
    EXPECT_TRUE(read.keysHeld().test(31));
    EXPECT_TRUE(read.keysHeld().test(33));
    EXPECT_EQ(read.keysUp().size(), 0u);
    EXPECT_EQ(read.pointerDelta()[3], 4.0f);
    EXPECT_EQ(read.pointerPosition()[0], 5.0f);
    EXPECT_EQ(read.snapshotWords[0], 7);
    // 0xFFFFFFFF comes back as -1 because the words are signed.
    EXPECT_EQ(read.snapshotWords[1], -1);
    // Written again: the same bytes, the cleared bits now zero.
    EXPECT_EQ(writeSnapshot(read), handWrittenSnapshot(0x02u));
    // Key queries stay inside the smaller sets.
    read.setKeyState(300, true);
    EXPECT_FALSE(read.isKeyHeld(300));
    // Bit 0 of the held set is on and one key of the axis is 0, yet 0 means no key and must not
    // count as held.
    EXPECT_FALSE(read.getButton("Fly"));
    // Records of other lengths: record 0 combines as far as it reaches.
    read.setJoystickAxisValue(1, 1, 0.75f);
    // The 0.1 in record 0 gives way to the -1 of record 1, which is larger in magnitude. The 0.75
    // at index 1 has no place in record 0, whose length is 1.
    read.setJoystickAxisValue(0, 0, 0.1f);
    read.updateWithDelta(0);
    EXPECT_EQ(read.getJoystickAxisValue(0, 0), -1.0f) << "record 0 combines what both records hold";
    EXPECT_EQ(read.getJoystickAxisValue(0, 1), 0.0f) << "record 0 has one value";
    EXPECT_EQ(read.getJoystickAxisValue(1, 2), 0.0f);
}

TEST_F(InputTransferTest, TheSnapshotOfALiveManagerReadsBackTheSame) {
    input->setKeyState(code("a"), true);
    input->setKeyState(569, true);
    input->setJoystickAxisValue(11, 27, -0.5f);
    input->setPointerDelta(1, -2, 0, 3);
    input->setPointerPosition(10, 20);
    input->snapshotWords[1] = 9;
    // The update combines the value of joystick 11 into record 0, which is why index 27 of record
    // 0 holds -0.5 in the copy although no update runs there.
    input->updateWithDelta(0.1f);
    const std::vector<uint8_t> bytes = writeSnapshot(*input);
    InputAxisManager read(kMemManagers, 0);
    read.removeAllAxes();
    uint32_t reached = 0;
    ASSERT_TRUE(readSnapshot(read, bytes, &reached));
    // The read must end exactly at the last byte, with nothing left over.
    EXPECT_EQ(reached, bytes.size());
    EXPECT_EQ(writeSnapshot(read), bytes);
    EXPECT_TRUE(read.isKeyDown(569));
    ASSERT_EQ(read.axes().size(), input->axes().size());
    EXPECT_EQ(read.axes()[17].name, input->axes()[17].name);
    EXPECT_EQ(read.axes()[0].value, 0.0f) << "axis values are not part of the stored form";
    EXPECT_EQ(read.getJoystickAxisValue(0, 27), -0.5f);
}

TEST_F(InputTransferTest, AKeySetByteCountThatDoesNotMatchItsBitsFailsTheRead) {
    struct Case {
        uint32_t bits;
        uint32_t bytes;
    };
    // 40 bits need 8 bytes, so 4 is too few and 12 too many; 32 bits need 4, 0 bits need none, and
    // 0x80000000 bits would need 0x10000000.
    for (const Case& c : {Case{40, 4}, Case{40, 12}, Case{32, 8}, Case{0, 4}, Case{0x80000000u, 4}}) {
        SCOPED_TRACE(c.bits);
        ByteBuilder b;
        b.u32(0).u32(0);                 // no axes, no joystick records
        b.u32(c.bits).u32(c.bytes).zeros(16);
        ReportCapture capture;
        InputAxisManager read(kMemManagers, 0);
        EXPECT_FALSE(readSnapshot(read, b.bytes));
        EXPECT_TRUE(capture.contains("bits")) << "the report names the mismatch";
        EXPECT_EQ(read.keysHeld().size(), uint32_t(kKeyCodeCount)) << "the set is left as it was";
    }
    // A matching count the bytes cannot hold is refused before the set grows.
    ReportCapture capture;
    InputAxisManager read(kMemManagers, 0);
    // 0x7FFFFFE0 bits are 0x03FFFFFF words, or 0x0FFFFFFC bytes, so the two counts agree and only
    // the 8 bytes that follow give a reason to refuse.
    EXPECT_FALSE(readSnapshot(read, ByteBuilder().u32(0).u32(0).u32(0x7FFFFFE0u).u32(0x0FFFFFFCu).zeros(8).bytes));
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(read.keysHeld().size(), uint32_t(kKeyCodeCount));
}

}  // namespace
}  // namespace engine::test
