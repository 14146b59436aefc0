// The stored settings: hand-written bytes in both byte orders through the
// streamed read, write and swapped read, the schema's shape, converting reads
// of data with fields missing, and the asset's defaults and registration.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "objects/serialize/SerializeTestHelpers.h"
#include "wind/WindTestHelpers.h"

namespace engine::test {
namespace {

// Every float and flag different: float i = i + 0.25, offsets 1000 + i, flag i = i + 1.
WindResponderSettings distinctSettings() {
    WindResponderSettings s;
    // Indexing from one pointer relies on the 333 parameters being consecutive floats, so the
    // index here is also the position in the stored bytes. The quarter is exact in a float, which
    // lets the tests compare with ==.
    float* floats = s.parameters.floats();
    for (int32_t i = 0; i < WindParameterSet::kFloatCount; ++i) floats[i] = static_cast<float>(i) + 0.25f;
    for (int32_t i = 0; i < 3; ++i) s.offsetVector[i] = 1000.0f + static_cast<float>(i);
    // Continues the offsets 1000, 1001 and 1002, so the hand-written form can produce offsets and
    // scale in one loop of four.
    s.outputScale = 1003.0f;
    // Starting at 1 keeps a flag that was never transferred, and so left at zero, from passing as
    // a correct one.
    for (int32_t i = 0; i < WindResponderSettings::kFlagCount; ++i) s.flags[i] = static_cast<uint8_t>(i + 1);
    return s;
}

// The stored form written out by hand: 333 floats, the offset and scale, 28 bytes.
std::vector<uint8_t> handWrittenBytes(bool bigEndian) {
    ByteBuilder bytes(bigEndian);
    for (int32_t i = 0; i < WindParameterSet::kFloatCount; ++i) bytes.f32(static_cast<float>(i) + 0.25f);
    // The first three values are the offset vector and the fourth, 1003, is the output scale.
    for (int32_t i = 0; i < 4; ++i) bytes.f32(1000.0f + static_cast<float>(i));
    for (int32_t i = 0; i < WindResponderSettings::kFlagCount; ++i) bytes.u8(static_cast<uint8_t>(i + 1));
    return bytes.bytes;
}

// Runs the settings through their own transferFields with the writing kind, so the field order
// under test is the one production code declares.
std::vector<uint8_t> writeSettings(const WindResponderSettings& settings) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    StreamWriteKind kind{writer};
    // transferFields serves reading and writing alike and is therefore not const; with the writing
    // kind the settings act as the source.
    const_cast<WindResponderSettings&>(settings).transferFields(kind);
    // The write has to be finished before the sink's array is copied out below.
    writer.stream.finish();
    return toVector(bytes);
}

// Reads through the same transferFields as the writer. The byte order is a template argument of
// the kind, hence the two branches, and the reader's own flag has to agree with it.
WindResponderSettings readSettings(const std::vector<uint8_t>& bytes, bool swapped) {
    DynamicArray<uint8_t> array = toByteArray(bytes);
    ByteArrayPageSource source(&array);
    ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    WindResponderSettings settings;
    // A field the transfer passed over would keep its default here and show up as a difference in
    // the caller's comparison.
    settings.setDefaults();
    if (swapped) {
        StreamReadKind<true> kind{reader};
        settings.transferFields(kind);
    } else {
        StreamReadKind<false> kind{reader};
        settings.transferFields(kind);
    }
    EXPECT_FALSE(reader.stream.failed());
    // The position returned by detach must equal the input size: reading too little is as much an
    // error as reading past the end.
    EXPECT_EQ(reader.stream.detach(), bytes.size());
    return settings;
}

// Stricter than comparing floats, since 0.0 and -0.0 differ here. Padding would be compared too,
// so the record must stay free of it: 333 + 4 floats and 28 flag bytes fill 1376 bytes without a
// gap.
bool sameBytes(const WindResponderSettings& a, const WindResponderSettings& b) {
    return std::memcmp(&a, &b, sizeof(WindResponderSettings)) == 0;
}

TEST(WindSettingsBytes, StreamedFormsReproduceAllBytesInBothByteOrders) {
    const WindResponderSettings expected = distinctSettings();
    const std::vector<uint8_t> little = handWrittenBytes(false);
    // 333 x 4 bytes of parameters, 3 x 4 of offset, 4 of scale and 28 flags make 1376.
    ASSERT_EQ(little.size(), 1376u);
    EXPECT_EQ(writeSettings(expected), little);
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "byte-swapped read of big-endian bytes" : "streamed read");
        const WindResponderSettings read = readSettings(handWrittenBytes(swapped), swapped);
        EXPECT_TRUE(sameBytes(read, expected));
        // The last float, the last one of bandB and the last flag are checked by name, tying the
        // members to indices 332, 303 and 27. The byte comparison alone would not show which
        // member sits where.
        EXPECT_EQ(read.parameters.gustFallScale, 332.25f);
        EXPECT_EQ(read.parameters.bandB.scalar5, 303.25f);
        EXPECT_EQ(read.flags[27], 28);
        // Settings read from big-endian bytes are written little-endian again, so the swap leaves
        // no trace in the record.
        EXPECT_EQ(writeSettings(read), little);
    }
}

// Rate curve c, point p has index 4 + 10c + p, so rateCurve9_9 is 4 + 90 + 9 = 103. Between
// v6XCurve_9 at 125 and v14YCurve_0 at 304 lie 178 floats: two layers of 33 and two bands of 56.
TEST(WindSettingsBytes, NamedFieldsFollowTheRecordOrder) {
    const struct {
        int32_t index;
        const char* name;
    } cases[] = {{0, "strengthBlendTime"}, {4, "rateCurve0_0"}, {103, "rateCurve9_9"}, {105, "v1W"},
                 {115, "v1YCurve_9"},      {125, "v6XCurve_9"},  {304, "v14YCurve_0"}, {320, "scrollSpeed"},
                 {326, "gustRate"},        {332, "gustFallScale"}};
    for (const auto& row : cases) EXPECT_STREQ(windParameterFieldName(row.index), row.name) << row.index;
    EXPECT_STREQ(windCurveGroupFieldName(32), "scalar2");
    // A band holds five curves of ten points before its scalars, which puts the last curve point
    // at 49.
    EXPECT_STREQ(windBandGroupFieldName(49), "curve4_9");
    EXPECT_STREQ(windFlagFieldName(27), "flag27");
}

TEST(WindSettingsSchema, EveryPointIsAFieldAndGroupsSumTheirChildren) {
    WindResponderSettings settings;
    settings.setDefaults();
    StoredObject stored = storeRecord(settings, WindResponderSettings::kTypeName);
    int32_t floats = 0;
    int32_t flags = 0;
    // Node 0 is the record itself; its size is checked after the loop.
    for (int32_t i = 1; i < stored.tree.nodes.size(); ++i) {
        SchemaTreeIterator at{&stored.tree, i};
        const int32_t size = stored.tree.nodes[i].byteSize;
        const std::string field = at.fieldName();
        if (field == "parameters") {
            EXPECT_EQ(size, 1332);
        } else if (field == "layerA" || field == "layerB") {
            // 33 floats: three curves of ten points and three scalars.
            EXPECT_EQ(size, 132) << field;
        } else if (field == "bandA" || field == "bandB") {
            // 56 floats: five curves of ten points and six scalars.
            EXPECT_EQ(size, 224) << field;
        }
        // Curve points are stored as separate named fields, which is what lets converting reads
        // pick out a single point such as rateCurve2_3.
        if (stored.tree.nodes[i].isArray) ADD_FAILURE() << "no array fields: " << field;
        if (std::strcmp(at.typeName(), "float") == 0) {
            EXPECT_EQ(size, 4);
            ++floats;
        } else if (size == 1) {
            ++flags;
        }
    }
    // The four beyond the parameters are the three offset components and the output scale.
    EXPECT_EQ(floats, 333 + 4);
    EXPECT_EQ(flags, 28);
    EXPECT_EQ(stored.tree.nodes[0].byteSize, 1376);
    EXPECT_EQ(stored.bytes.size(), 1376);
}

// Data of an older layout: two parameters, the output scale and one flag.
struct PartialParameters {
    // Bears the current type's name, so its schema looks like an earlier shape of the same type
    // and not like a foreign one.
    static constexpr const char* kTypeName = "WindParameterSet";
    float blend = 9.0f;
    float ratePoint = 8.0f;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("strengthBlendTime", blend);
        kind.field("rateCurve2_3", ratePoint);
    }
};
struct PartialSettings {
    static constexpr const char* kTypeName = "WindResponderSettings";
    PartialParameters parameters;
    float outputScale = 4.0f;
    uint8_t flag = 1;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("parameters", parameters);
        kind.field("outputScale", outputScale);
        kind.field("flag5", flag);
        kind.align();
    }
};

// Stores the small record with its own schema and converts it into the full one, matching fields
// by name.
TEST(WindSettingsConverting, FieldsMissingFromTheDataKeepTheirDefaults) {
    PartialSettings partial;
    StoredObject stored = storeRecord(partial, PartialSettings::kTypeName);
    WindResponderSettings read;
    // Converting writes just the fields it finds, so the defaults must be in place beforehand.
    read.setDefaults();
    convertRecord(stored, WindResponderSettings::kTypeName, read);

    WindResponderSettings expected;
    expected.setDefaults();
    expected.parameters.strengthBlendTime = 9.0f;
    expected.parameters.rateCurves[2][3] = 8.0f;
    expected.outputScale = 4.0f;
    expected.flags[5] = 1;
    EXPECT_TRUE(sameBytes(read, expected));
    // The expected record also comes from setDefaults, so two defaults are compared with their
    // constants as well.
    EXPECT_EQ(read.parameters.directionBlendTime, kWindDefaultDirectionBlendTime);
    EXPECT_EQ(read.parameters.layerA.scalar1, kWindDefaultGroupScalar1);
}

// With nothing missing, the converting path must give the same record as the streamed one; the
// distinct values reveal a name bound to the wrong member.
TEST(WindSettingsConverting, AFullRecordConvertsByName) {
    WindResponderSettings written = distinctSettings();
    StoredObject stored = storeRecord(written, WindResponderSettings::kTypeName);
    WindResponderSettings read;
    read.setDefaults();
    convertRecord(stored, WindResponderSettings::kTypeName, read);
    EXPECT_TRUE(sameBytes(read, written));
}

class WindResponderAssetTest : public WindFixture {};

TEST_F(WindResponderAssetTest, TheAssetStoresItsNameThenTheSettings) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        // The name is padded by align before the floats begin.
        std::vector<uint8_t> bytes = ByteBuilder(swapped).text("leaves").align().bytes;
        const std::vector<uint8_t> settings = handWrittenBytes(swapped);
        bytes.insert(bytes.end(), settings.begin(), settings.end());
        auto* responder = make<WindResponder>(*WindResponder::staticDescriptor());
        responder->resetToDefaults();
        readStreamed(responder, bytes, 0, swapped);
        EXPECT_STREQ(responder->getName(), "leaves");
        EXPECT_TRUE(sameBytes(responder->state().settings, distinctSettings()));
        EXPECT_EQ(responder->state().lastTime, kWindNeverAdvanced) << "a load replaces the settings only";
        // Writing gives little-endian bytes, so the big-endian input could not match.
        if (!swapped) {
            EXPECT_EQ(writeStreamed(responder, 0), bytes);
        }
    }
}

TEST_F(WindResponderAssetTest, ANewAssetMakesNoGustsAndAZeroV5) {
    WindResponder* responder = makeResponder();
    WindResponderState& state = responder->state();
    EXPECT_EQ(state.settings.parameters.gustRate, 0.0f);
    EXPECT_EQ(state.settings.outputScale, 0.0f);
    // Gusts are switched on so that the zero gust rate is what prevents them.
    state.gustsEnabled = true;
    WindResponder::setWindInput(state, {{0, 0, 1}, 1.0f});
    for (int frame = 1; frame <= 50; ++frame) WindResponder::advance(state, true, 0.1 * frame);
    EXPECT_EQ(state.gustLevel, 0.0f);
    EXPECT_EQ(state.outputs().v[5], Vector4(0, 0, 0, 0));
    // A wind level above zero shows the active simulation ran, so the zero V5 comes from the
    // output scale and not from neutral outputs.
    EXPECT_GT(state.outputs().v[0].w, 0.0f);
}

TEST_F(WindResponderAssetTest, SetUpRegistersOnceAndDestructionUnregisters) {
    WindResponder* responder = makeResponder();
    ASSERT_EQ(manager().registrations().size(), 1);
    EXPECT_EQ(responder->state().lastTime, 0.0) << "the registration's inactive advance at manager time 0";
    EXPECT_EQ(responder->state().outputs().v[1], Vector4(0, 0, 1, 1));
    // Neither a second setup nor a direct registration may add an entry for a state already
    // registered.
    responder->finishSetup(0);
    manager().registerResponder(responder->state());
    EXPECT_EQ(manager().registrations().size(), 1);
    destroyObjectIgnoringFiles(responder);
    EXPECT_EQ(manager().registrations().size(), 0);
}

TEST_F(WindResponderAssetTest, AnAssetFreedWithoutItsDestructionStepLeavesNoRegistration) {
    {
        // Leaves scope through its destructor alone, without the destroy call of the previous
        // test, so the destructor has to unregister too.
        WindResponder local(kMemDefault, 0);
        local.finishSetup(0);
        ASSERT_EQ(manager().registrations().size(), 1);
    }
    EXPECT_EQ(manager().registrations().size(), 0);
    manager().update(1.0f);  // would step the freed state
}

}  // namespace
}  // namespace engine::test
