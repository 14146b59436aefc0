/*
 * Checks the reader that matches stored fields to wanted ones by name and type, so that data
 * written in one layout can be read into another. Small structs serve as the layouts: their
 * transferFields lists the fields, storeRecord turns a record into bytes and a type tree, and
 * convertRecord or readStored reads them back. In a read, beginField finds a field, a typed read
 * or converter takes its value, and endField closes it; nodesSkipped tells how much passing over
 * that took. Converters and renames are global, so the fixture clears both after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/FieldConverters.h"
#include "objects/serialize/FieldRenameRegistry.h"
#include "SchemaTestHelpers.h"
#include "SerializeTestHelpers.h"
#include "TransferTestClasses.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

using test::ByteBuilder;
using test::convertRecord;
using test::readStored;
using test::storeRecord;
using test::StoredObject;

class ConvertingReaderTest : public ::testing::Test {
protected:
    ConvertingReaderTest() { registerFieldConverters(); }
    ~ConvertingReaderTest() override {
        // A rename left behind could let a later test find a field that it expects to be missing.
        clearFieldConverters();
        clearRenamedFields();
    }
};

// The layout the reading code asks for today.
struct Current {
    static constexpr const char* kTypeName = "Current";
    // The defaults differ from the values in the older layouts below, so a field that still has
    // its default afterwards was not read.
    int32_t count = -1;
    float weight = -1;
    StdString label{"default"};
    uint32_t flags = 0xdead;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("count", count);
        kind.field("weight", weight);
        kind.field("label", label);
        // The text can end off a 4-byte boundary: "default" takes 4 + 7 = 11 bytes, and one byte
        // of padding puts flags at a multiple of four.
        kind.align();
        kind.field("flags", flags);
    }
};

// Layouts older builds wrote.
struct Reordered {
    // The fields of Current in exactly the reverse order, so each one asked for lies before the
    // one just read.
    uint32_t flags = 7;
    StdString label{"moved"};
    float weight = 2.5f;
    int32_t count = 3;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("flags", flags);
        kind.field("label", label);
        kind.align();
        kind.field("weight", weight);
        kind.field("count", count);
    }
};
// Count and label are stored under former names and are found only through the renames that the
// test registers. The other two match directly.
struct Renamed {
    int32_t oldCount = 11;
    float weight = 0.5f;
    StdString caption{"renamed"};
    uint32_t flags = 1;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("oldCount", oldCount);
        kind.field("weight", weight);
        kind.field("caption", caption);
        kind.align();
        kind.field("flags", flags);
    }
};
// Two stored fields that Current does not ask for surround count. gone takes one byte and three of
// padding; blob takes a count, three bytes and one of padding. weight, label and flags are not
// stored at all.
struct Dropped {
    uint8_t gone = 9;
    int32_t count = 4;
    DynamicArray<uint8_t> blob{DynamicArray<uint8_t>({1, 2, 3})};
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("gone", gone);
        kind.align();
        kind.field("count", count);
        kind.field("blob", blob);
        kind.align();
    }
};
// The same names with other types, and values that show the conversion. 0x100000005 keeps its low
// 32 bits and gives 5. 16777217 is 2^24 + 1, which a float cannot hold, and gives 16777216. The
// unsigned byte 0xfe widens to 254 and does not turn negative.
struct Retyped {
    int64_t count = 0x100000005ll;
    int32_t weight = 16777217;
    StdString label{"typed"};
    uint8_t flags = 0xfe;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("count", count);
        kind.field("weight", weight);
        kind.field("label", label);
        kind.align();
        kind.field("flags", flags);
        kind.align();
    }
};

// One field of fixed size, one whose size depends on its text, and one whose type has no converter
// to int32.
struct Mixed {
    int32_t number = 7;
    StdString text{"t"};
    uint64_t wide = 9;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("number", number);
        kind.field("text", text);
        kind.align();
        kind.field("wide", wide);
    }
};

struct Inner {
    static constexpr const char* kTypeName = "Inner";
    // A count, one byte and three of padding put the next field at offset 8. Without the align
    // call it would start at 5.
    DynamicArray<uint8_t> bytes{DynamicArray<uint8_t>({1})};
    int32_t after = 5;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("bytes", bytes);
        kind.align();
        kind.field("after", after);
    }
};

struct Outer {
    Inner inner;
    IntBoolRecord intBool;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("inner", inner);
        kind.field("intBool", intBool);
    }
};

struct Strings {
    InternedStringVector names;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("names", names);
    }
};

struct Words {
    DynamicArray<uint32_t> words = DynamicArray<uint32_t>(kMemDefault);
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("words", words);
    }
};

// A stored form of the probe with two fields under former names: oldCount for count and formerWord
// for word.
struct OldProbe {
    StdString name{"old"};
    int32_t oldCount = 12;
    int32_t formerWord = 13;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("name", name);
        kind.align();
        kind.field("oldCount", oldCount);
        kind.field("formerWord", formerWord);
    }
};

// Stores a record's default values under the type name "Current", whatever struct they come from.
// The reader thus takes it for an older form of that class, and the renames registered for Current
// apply to it.
template <typename Stored>
StoredObject store() {
    Stored record;
    return storeRecord(record, "Current");
}

TEST_F(ConvertingReaderTest, OlderLayoutsReadIntoTheCurrentOne) {
    // Both renames stay registered for all the cases. They have no effect where the stored layout
    // lacks the former names.
    registerRenamedField("Current", "oldCount", "count");
    registerRenamedField("Current", "caption", "label");
    struct Case {
        const char* what;
        StoredObject (*stored)();
        int32_t count;
        float weight;
        const char* label;
        uint32_t flags;
    };
    const Case cases[] = {
        {"reordered", &store<Reordered>, 3, 2.5f, "moved", 7},
        {"renamed", &store<Renamed>, 11, 0.5f, "renamed", 1},
        {"dropped: missing fields keep their values", &store<Dropped>, 4, -1, "default", 0xdead},
        {"retyped through the converters", &store<Retyped>, 5, 16777216.0f, "typed", 0xfe},
        {"in the current layout", &store<Current>, -1, -1, "default", 0xdead},
    };
    for (const Case& c : cases) {
        StoredObject stored = c.stored();
        Current current;
        test::ReportCapture capture;
        const uint32_t reached = convertRecord(stored, "Current", current);
        EXPECT_EQ(current.count, c.count) << c.what;
        EXPECT_EQ(current.weight, c.weight) << c.what;
        EXPECT_EQ(current.label, c.label) << c.what;
        EXPECT_EQ(current.flags, c.flags) << c.what;
        // Missing, renamed and retyped fields are normal when old data is read, so none of them
        // may cause a report.
        EXPECT_EQ(capture.count(), 0u) << c.what;
        // The reader may stop short of the end, because fields stored last need not be wanted, but
        // it must not go past it.
        EXPECT_LE(reached, static_cast<uint32_t>(stored.bytes.size())) << c.what;
    }
}

struct ABC {
    int32_t a = 1;
    int32_t b = 2;
    int32_t c = 3;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("a", a);
        kind.field("b", b);
        kind.field("c", c);
    }
};

TEST_F(ConvertingReaderTest, ForwardSearchFirstThenTheFullSearch) {
    ABC record;
    StoredObject stored = storeRecord(record, "ABC");
    int32_t a = 0;
    int32_t c = 0;
    // A search goes forward from the field found last, and only if that fails is the record
    // searched from its start. Reading in stored order is therefore cheap, and any other order
    // still works.
    readStored(stored, "ABC", 0, [&](ConvertingReader& reader) {
        reader.readNamedField("c", "int32", &c);
        EXPECT_EQ(reader.nodesSkipped, 2u) << "a and b skipped on the way to c";
        reader.readNamedField("a", "int32", &a);
        EXPECT_EQ(reader.nodesSkipped, 3u) << "the forward search passed c; the full search found a first";
        reader.readNamedField("b", "int32", &record.b);
    });
    EXPECT_EQ(c, 3);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(record.b, 2);
}

TEST_F(ConvertingReaderTest, ResultsConvertersAndLastFieldFound) {
    Mixed record;
    StoredObject stored = storeRecord(record, "Mixed");
    readStored(stored, "Mixed", 0, [&](ConvertingReader& reader) {
        FieldConverter converter = nullptr;
        // An absent field opens nothing and gets no endField. The fields found below, even those
        // of another type, are each closed before the next is begun.
        EXPECT_EQ(reader.beginField("missing", "int32", &converter, false), kFieldAbsent);
        EXPECT_EQ(reader.lastFieldFound, 0);

        EXPECT_EQ(reader.beginField("number", "int32", &converter, false), kFieldPresentAsBlock);
        // Still 0 while the field is open: the flag turns to 1 at endField, so it has to be asked
        // after closing.
        EXPECT_EQ(reader.lastFieldFound, 0);
        reader.endField();
        EXPECT_EQ(reader.lastFieldFound, 1);

        EXPECT_EQ(reader.beginField("number", "float", &converter, false), kFieldOtherType);
        EXPECT_EQ(converter, findFieldConverter("int32", "float"));
        ASSERT_NE(converter, nullptr);
        float asFloat = 0;
        // The converter takes its input from the open field, so it has to run before endField.
        converter(&asFloat, reader);
        EXPECT_EQ(asFloat, 7.0f);
        reader.endField();

        EXPECT_EQ(reader.beginField("wide", "int32", &converter, false), kFieldOtherType);
        EXPECT_EQ(converter, nullptr) << "nothing converts from an unsigned 64-bit value";
        reader.endField();

        EXPECT_EQ(reader.beginField("text", "string", &converter, false), kFieldPresent);
        reader.endField();
        // With the last argument true the wanted type does not matter. The result then depends on
        // the stored field alone: present for the text, a block for the number.
        EXPECT_EQ(reader.beginField("text", "int32", &converter, true), kFieldPresent) << "mismatch waived";
        reader.endField();
        EXPECT_EQ(reader.beginField("number", "float", &converter, true), kFieldPresentAsBlock);
        reader.endField();
    });
}

TEST_F(ConvertingReaderTest, ARecordWithAlignmentInsideIsNotOneBlock) {
    Outer record;
    StoredObject stored = storeRecord(record, "Outer");
    readStored(stored, "Outer", 0, [&](ConvertingReader& reader) {
        // Inner has an array of varying size besides its padding. IntBool has a fixed size and
        // only padding after its bool, and that alone keeps it from being a block.
        EXPECT_EQ(reader.beginField("inner", "Inner", nullptr, false), kFieldPresent);
        reader.endField();
        EXPECT_EQ(reader.beginField("intBool", "IntBool", nullptr, false), kFieldPresent)
            << "aligned after its bool, so its bytes are not one block";
        reader.endField();
    });
    Outer read;
    // Cleared first, because the default 5 equals the stored value and would hide a field that was
    // never read.
    read.inner.after = 0;
    convertRecord(stored, "Outer", read);
    EXPECT_EQ(read.inner.after, 5);
}

TEST_F(ConvertingReaderTest, StringsOfAnArrayAreLocatedFromTheCache) {
    Strings record;
    record.names.resize(3);
    record.names[0].assignText("first", kMemString);
    record.names[1].assignText("second", kMemString);
    record.names[2].assignText("third", kMemString);
    StoredObject stored = storeRecord(record, "Strings");

    std::vector<uint32_t> skipsPerElement;
    std::vector<std::string> read;
    readStored(stored, "Strings", 0, [&](ConvertingReader& reader) {
        uint32_t count = 0;
        // An array is opened in layers: the vector field, its Array node, then each element as a
        // "data" field. They are closed in reverse order. Asking for "data" again after endField
        // moves on by one element.
        ASSERT_EQ(reader.beginField("names", "vector", nullptr, true), kFieldPresent);
        ASSERT_TRUE(reader.beginArray("Array", "Array", &count));
        ASSERT_EQ(count, 3u);
        for (uint32_t i = 0; i < count; ++i) {
            // Strings vary in length, so an element can be located only by passing those before
            // it. Starting at the first string each time would cost 1, 3 and 5 skips here and keep
            // growing; going on from the last position holds it at two.
            const uint32_t before = reader.nodesSkipped;
            ASSERT_NE(reader.beginField("data", "string", nullptr, false), kFieldAbsent);
            skipsPerElement.push_back(reader.nodesSkipped - before);
            EngineString text(kMemDefault);
            convertCharacters(reader, &text);
            read.push_back(text.c_str());
            reader.endField();
        }
        reader.endArray();
        reader.endField();
    });
    EXPECT_EQ(read, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(skipsPerElement, (std::vector<uint32_t>{1, 2, 2}))
        << "the count once, then one string (its node and its array) from the element before, not from the first";

    InternedStringVector names;
    Strings again;
    convertRecord(stored, "Strings", again);
    ASSERT_EQ(again.names.size(), 3u);
    EXPECT_STREQ(again.names[2].text(), "third");
}

TEST_F(ConvertingReaderTest, BlockElementsAreReadWithoutSearches) {
    // Returns how many nodes were skipped while reading count words. count must be at least 1,
    // because the last word is checked by its index.
    auto skipsFor = [](uint32_t count) {
        Words record;
        for (uint32_t i = 0; i < count; ++i) record.words.push_back(i * 3);
        StoredObject stored = storeRecord(record, "Words");
        Words read;
        uint32_t skips = 0;
        readStored(stored, "Words", 0, [&](ConvertingReader& reader) {
            // The read kind is made by hand here so that the skip count can be taken from the
            // reader while it still exists.
            ConvertingReadKind kind{reader};
            read.transferFields(kind);
            skips = reader.nodesSkipped;
        });
        EXPECT_EQ(read.words.size(), static_cast<int32_t>(count));
        EXPECT_EQ(read.words[count - 1], (count - 1) * 3);
        return skips;
    };
    // Words have a fixed size, so element i lies i * 4 bytes after the first and can be reached by
    // arithmetic. A thousand then cost no more skips than one.
    EXPECT_EQ(skipsFor(1), skipsFor(1000));
}

TEST_F(ConvertingReaderTest, RootOfAnotherNameIsReportedAndRead) {
    ABC record;
    StoredObject stored = storeRecord(record, "ABC");
    // Changes only the root's name. Its type and fields still match, so the reader reports an
    // error but reads on.
    stored.tree.setFieldName(stored.tree.root(), "top");
    // Starts from zeros, since the defaults of ABC are the very values that are stored.
    ABC read{0, 0, 0};
    test::ReportCapture capture;
    convertRecord(stored, "ABC", read);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("'top'"));
    EXPECT_EQ(read.c, 3);
}

TEST_F(ConvertingReaderTest, VersionQueries) {
    test::TreeBuilder b("R");
    b.tree.nodes[0].version = 2;
    StoredObject stored;
    // No bytes are stored, because both queries look only at the version in the tree.
    stored.tree = b.tree;
    readStored(stored, "R", 0, [&](ConvertingReader& reader) {
        EXPECT_TRUE(reader.versionEquals(2));
        EXPECT_FALSE(reader.versionEquals(1));
        // True when the value is at least the stored version.
        EXPECT_TRUE(reader.versionAtLeast(2));
        EXPECT_TRUE(reader.versionAtLeast(3));
        EXPECT_FALSE(reader.versionAtLeast(1));
    });
}

TEST_F(ConvertingReaderTest, TypedReadsInBothByteOrders) {
    test::TreeBuilder b("R");
    // Nothing is padded, so w starts at offset 2, f at 6, q at 10 and c at 18. The typed reads
    // cannot count on aligned data.
    b.add(1, "h", "uint16", 2).add(1, "w", "uint32", 4).add(1, "f", "float", 4).add(1, "q", "uint64", 8);
    b.add(1, "c", "uint8", 1);
    for (bool bigEndian : {false, true}) {
        ByteBuilder bytes(bigEndian);
        // 0x1234 is laid down byte by byte, high byte first in the big-endian form.
        bigEndian ? bytes.u8(0x12).u8(0x34) : bytes.u8(0x34).u8(0x12);
        bytes.u32(0x01020304).f32(1.25f).u64(0x0102030405060708ull).u8(0xab);
        StoredObject stored;
        stored.tree = b.tree;
        stored.bytes = test::toByteArray(bytes.bytes);
        readStored(stored, "R", bigEndian ? kArchiveSwapped : 0, [&](ConvertingReader& reader) {
            ASSERT_NE(reader.beginField("h", "uint16", nullptr, false), kFieldAbsent);
            EXPECT_EQ(reader.readUInt16(), 0x1234);
            reader.endField();
            ASSERT_NE(reader.beginField("w", "uint32", nullptr, false), kFieldAbsent);
            EXPECT_EQ(reader.readUInt32(), 0x01020304u);
            reader.endField();
            ASSERT_NE(reader.beginField("f", "float", nullptr, false), kFieldAbsent);
            EXPECT_EQ(reader.readFloat(), 1.25f);
            reader.endField();
            ASSERT_NE(reader.beginField("q", "uint64", nullptr, false), kFieldAbsent);
            EXPECT_EQ(reader.readUInt64(), 0x0102030405060708ull) << "all eight bytes reversed when swapped";
            reader.endField();
            ASSERT_NE(reader.beginField("c", "uint8", nullptr, false), kFieldAbsent);
            EXPECT_EQ(reader.readByte(), 0xab);
            reader.endField();
        });
    }
}

TEST_F(ConvertingReaderTest, RenamesOfTheReaderAndOfBaseClasses) {
    test::SerializeRegistry registry;
    OldProbe old;
    // Stored under the probe's own type name, so that the old names are looked up as former fields
    // of TransferProbe.
    StoredObject stored = storeRecord(old, "TransferProbe");
    // Each call reads into a new probe, so a value from an earlier step cannot pass for one read
    // now.
    auto readProbe = [&](FieldRenameRegistry* own) {
        test::TransferProbe* probe = registry.create<test::TransferProbe>(test::gTransferProbeDescriptor);
        ConvertingReader reader;
        // Null leaves just the global registry; a registry given here is asked in addition to it.
        reader.renames = own;
        ByteArrayPageSource source(&stored.bytes);
        const uint32_t size = static_cast<uint32_t>(stored.bytes.size());
        reader.prepare(stored.tree.root(), 0, size, 0, kMemDefault).attach(&source, 0, size);
        transferSafeReadAsRoot(probe, reader);
        reader.stream.detach();
        return probe;
    };

    // The order of these steps matters. Global renames add up, so the check that count stays 0 has
    // to come before the wider registration below.
    registerRenamedField("NamedAsset", "oldCount", "count");
    test::TransferProbe* probe = readProbe(nullptr);
    EXPECT_STREQ(probe->getName(), "old");
    EXPECT_EQ(probe->count, 0) << "a base class's former name does not reach the derived class";

    registerRenamedFieldForClassAndDerived("NamedAsset", "oldCount", "count");
    probe = readProbe(nullptr);
    EXPECT_EQ(probe->count, 12);
    EXPECT_EQ(probe->word, 0u);

    FieldRenameRegistry own(true);
    {
        // The buffer is overwritten and leaves scope before the read, so a registry that kept only
        // the pointer would no longer find "formerWord".
        char former[16];
        std::strcpy(former, "formerWord");
        own.add("TransferProbe", former, "word");
        std::strcpy(former, "overwritten");  // the registry kept its own copy
    }
    probe = readProbe(&own);
    EXPECT_EQ(probe->word, 13u);
    EXPECT_EQ(probe->count, 12) << "the global registry is still consulted";
}

TEST_F(ConvertingReaderTest, SkippingStopsAtCountsTheObjectCannotHold) {
    // root { strings: Array [size, data: string { Array [size, data: char] }], after: int32 }
    test::TreeBuilder b("R");
    // A size of -1 marks a node whose size depends on the data, and the last argument marks the
    // array nodes.
    b.add(1, "strings", "vector", -1).add(2, "Array", "Array", -1, 0, true).add(3, "size", "int32", 4);
    b.add(3, "data", "string", -1).add(4, "Array", "Array", -1, 0, true).add(5, "size", "int32", 4);
    b.add(5, "data", "char", 1);
    b.add(1, "words", "vector", -1).add(2, "Array", "Array", -1, 0, true).add(3, "size", "int32", 4);
    b.add(3, "data", "uint32", 4);
    b.add(1, "after", "int32", 4);
    struct Case {
        const char* what;
        uint32_t strings;
        uint32_t words;
    };
    const Case cases[] = {
        {"four billion strings", 0xffffffffu, 0},
        {"words whose size wraps in 32 bits", 0, 0x40000001u},
    };
    for (const Case& c : cases) {
        ByteBuilder bytes;
        // To reach "after" the reader has to pass both arrays. A string takes at least its 4-byte
        // count, so 0xffffffff of them cannot fit in the 8 bytes left. 0x40000001 words take
        // 0x100000004 bytes; cut to 32 bits that is 4, which would seem to fit the last 4 bytes.
        bytes.u32(c.strings).u32(c.words).u32(77);
        StoredObject stored;
        stored.tree = b.tree;
        stored.bytes = test::toByteArray(bytes.bytes);
        // Neither the stored 77 nor zero, so it shows that a failed search leaves the target
        // untouched.
        int32_t after = -5;
        test::ReportCapture capture;
        readStored(stored, "R", 0, [&](ConvertingReader& reader) {
            reader.readNamedField("after", "int32", &after);
            EXPECT_TRUE(reader.stream.failed()) << c.what;
        });
        EXPECT_EQ(after, -5) << c.what;
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << c.what;
    }
}

}  // namespace
}  // namespace engine
