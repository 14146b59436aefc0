/*
 * Checks the table of field converters, which read a field stored as one type into a variable of
 * another type. The fixture empties and fills the process-wide table around each test. Its convert
 * helper builds a stored object with a single field, opens it through a ConvertingReader, runs the
 * converter it gets back and returns the raw destination bytes. The tests look at which pairs
 * exist, how numbers change and how class ids turn into descriptor pointers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/model/TypeRegistry.h"
#include "objects/serialize/FieldConverterRegistry.h"
#include "objects/serialize/FieldConverters.h"
#include "SchemaTestHelpers.h"
#include "SerializeTestHelpers.h"
#include "TransferTestClasses.h"

namespace engine {
namespace {

class FieldConvertersTest : public ::testing::Test {
protected:
    FieldConvertersTest() {
        // Clearing first drops entries that earlier code in the process may have added, since one
        // test expects an exact count.
        clearFieldConverters();
        registerFieldConverters();
    }
    ~FieldConvertersTest() override { clearFieldConverters(); }

    // Reads a field stored as `storedType` with the bytes of `stored` (the
    // file's byte order) through the converter to `wantedType`.
    std::vector<uint8_t> convert(const char* storedType, std::vector<uint8_t> stored, bool swapped,
                                 const char* wantedType, size_t wantedSize) {
        test::TreeBuilder b("R");
        b.add(1, "v", storedType, static_cast<int32_t>(stored.size()));
        test::StoredObject object;
        object.tree = b.tree;
        object.bytes = test::toByteArray(stored);
        // The 0xcc fill makes a destination byte that the converter leaves unwritten show up in
        // the caller's comparison.
        std::vector<uint8_t> out(wantedSize, 0xcc);
        test::readStored(object, "R", swapped ? kArchiveSwapped : 0, [&](ConvertingReader& reader) {
            FieldConverter converter = nullptr;
            // A failed ASSERT leaves just this lambda, not convert, so the caller still gets the
            // 0xcc bytes back.
            ASSERT_EQ(reader.beginField("v", wantedType, &converter, false), kFieldOtherType);
            ASSERT_NE(converter, nullptr) << storedType << " -> " << wantedType;
            EXPECT_TRUE(converter(out.data(), reader));
            reader.endField();
        });
        return out;
    }
};

// Copies the value's bytes in the host's order, which the unswapped cases below take to be
// little-endian.
template <typename T>
std::vector<uint8_t> bytesOf(T value) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// The 79 pairs are 8 stored types times 9 wanted types, which is 72 and includes equal pairs such
// as int32 to int32, then 3 pairs between number types and float or double, then 4 integer types
// that convert to a class reference.
TEST_F(FieldConvertersTest, SeventyNinePairsAreRegistered) {
    EXPECT_EQ(fieldConverterCount(), static_cast<size_t>(kFieldConverterRegistrations));
    const char* numbers[] = {"int64", "int32", "uint32", "uint16", "int16", "uint8", "int8", "bool"};
    const char* wanted[] = {"int64", "uint64", "int32", "uint32", "int16", "uint16", "uint8", "int8", "bool"};
    for (const char* from : numbers) {
        for (const char* to : wanted) EXPECT_NE(findFieldConverter(from, to), nullptr) << from << " -> " << to;
        EXPECT_EQ(findFieldConverter(from, "double"), nullptr) << from;
    }
    for (const char* to : wanted) EXPECT_EQ(findFieldConverter("uint64", to), nullptr) << to;
    EXPECT_NE(findFieldConverter("float", "double"), nullptr);
    EXPECT_NE(findFieldConverter("double", "float"), nullptr);
    EXPECT_NE(findFieldConverter("int32", "float"), nullptr);
    EXPECT_EQ(findFieldConverter("uint32", "float"), nullptr);
    EXPECT_EQ(findFieldConverter("float", "int32"), nullptr);
    for (const char* from : {"int16", "uint16", "int32", "uint32"}) {
        EXPECT_NE(findFieldConverter(from, kClassReferenceTypeName), nullptr) << from;
    }
    // Keys compare by their bytes, not their addresses.
    char storedCopy[8];
    // Equal literals may share one address, so a copy in its own buffer is needed to show that the
    // text is compared.
    std::strcpy(storedCopy, "int16");
    EXPECT_EQ(findFieldConverter(storedCopy, "uint32"), findFieldConverter("int16", "uint32"));
}

TEST_F(FieldConvertersTest, NumbersConvertByTheTableRules) {
    struct Case {
        const char* stored;
        std::vector<uint8_t> bytes;  // little-endian unless swapped
        bool swapped;
        const char* wanted;
        std::vector<uint8_t> expected;
    };
    // Widening follows the sign of the stored type, and narrowing keeps the low bytes. A bool
    // tests the whole stored value before any narrowing: int64 0x100000000 gives true, although
    // its low 32 bits give int32 0. Swapped bytes 12 34 are 0x1234, whose low byte is 0x34. The
    // int32 16777217 is 2^24 + 1, one bit too many for a float, and rounds to 16777216. A stored
    // bool of 2 stays 2 as a uint8.
    const Case cases[] = {
        {"int16", bytesOf<int16_t>(-2), false, "uint32", bytesOf<uint32_t>(0xfffffffeu)},
        {"uint16", bytesOf<uint16_t>(0xfffe), false, "uint32", bytesOf<uint32_t>(0x0000fffeu)},
        {"int64", bytesOf<int64_t>(0x100000000ll), false, "bool", bytesOf<uint8_t>(1)},
        {"int64", bytesOf<int64_t>(0x100000000ll), false, "int32", bytesOf<int32_t>(0)},
        {"int64", bytesOf<int64_t>(-3), false, "uint64", bytesOf<int64_t>(-3)},
        {"uint16", {0x12, 0x34}, true, "uint8", bytesOf<uint8_t>(0x34)},
        {"int32", {0x01, 0x02, 0x03, 0x04}, true, "int64", bytesOf<int64_t>(0x01020304)},
        {"int32", bytesOf<int32_t>(16777217), false, "float", bytesOf<float>(16777216.0f)},
        {"float", bytesOf<float>(1.5f), false, "double", bytesOf<double>(1.5)},
        {"double", bytesOf<double>(0.1), false, "float", bytesOf<float>(0.1f)},
        {"uint8", bytesOf<uint8_t>(0xff), false, "int64", bytesOf<int64_t>(255)},
        {"int8", bytesOf<int8_t>(-1), false, "uint64", bytesOf<uint64_t>(~0ull)},
        {"int8", bytesOf<int8_t>(-128), false, "uint16", bytesOf<uint16_t>(0xff80)},
        {"uint32", bytesOf<uint32_t>(0x80000001u), false, "int64", bytesOf<int64_t>(0x80000001ll)},
        {"int32", bytesOf<int32_t>(-5), false, "uint8", bytesOf<uint8_t>(0xfb)},
        {"uint16", bytesOf<uint16_t>(0x100), false, "bool", bytesOf<uint8_t>(1)},
        {"uint16", bytesOf<uint16_t>(0), false, "bool", bytesOf<uint8_t>(0)},
        {"bool", bytesOf<uint8_t>(1), false, "int32", bytesOf<int32_t>(1)},
        {"bool", bytesOf<uint8_t>(2), false, "uint8", bytesOf<uint8_t>(2)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convert(c.stored, c.bytes, c.swapped, c.wanted, c.expected.size()), c.expected)
            << c.stored << (c.swapped ? " swapped" : "") << " -> " << c.wanted;
    }
}

TEST_F(FieldConvertersTest, ClassIdsBecomeDescriptors) {
    test::SerializeRegistry registry;
    auto classFor = [&](const char* type, std::vector<uint8_t> bytes) {
        const std::vector<uint8_t> out = convert(type, bytes, false, kClassReferenceTypeName, sizeof(void*));
        const ClassDescriptor* descriptor;
        std::memcpy(&descriptor, out.data(), sizeof(descriptor));
        return descriptor;
    };
    const ClassDescriptor* probe = findClassById(test::kTransferProbeId);
    ASSERT_NE(probe, nullptr);
    // An id with all bits set in its stored width means no class: 0xffff in 16 bits and 0xffffffff
    // in 32 bits both give null.
    EXPECT_EQ(classFor("uint16", bytesOf<uint16_t>(0xffff)), nullptr);
    EXPECT_EQ(classFor("int16", bytesOf<uint16_t>(0xffff)), nullptr) << "-1 as a signed id";
    EXPECT_EQ(classFor("int32", bytesOf<int32_t>(-1)), nullptr);
    EXPECT_EQ(classFor("uint32", bytesOf<uint32_t>(0xffffffffu)), nullptr);
    EXPECT_EQ(classFor("int16", bytesOf<int16_t>(test::kTransferProbeId)), probe);
    EXPECT_EQ(classFor("uint32", bytesOf<uint32_t>(test::kTransferProbeId)), probe);
    const ClassDescriptor* unknown = classFor("uint16", bytesOf<uint16_t>(999));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown, getUnknownClassDescriptor(999)) << "an id no class registered gives its placeholder";
}

}  // namespace
}  // namespace engine
