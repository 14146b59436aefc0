/*
 * Gives keyframes, keyframe curves, gradients and arrays of float vectors their four serialized
 * forms: streamed read, streamed write, schema description and converting read. The first three
 * carry no names in the data or must describe it exactly, so they have to visit the fields in the
 * same order with the same padding. The converting read instead finds fields by the names the
 * schema recorded, and so tolerates a different stored order or number type. Arrays of float
 * records share one set of helpers, which treat an element as a run of 4-byte words. Curves and
 * gradients finish a read with a fix-up step, cache invalidation or key completion, once their
 * fields are in place.
 */
#include "objects/serialize/CurveTransfers.h"

#include <cstring>

#include "core/text/BuiltinStrings.h"
#include "objects/serialize/ByteSwap.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/ValueArrayTransfers.h"

namespace engine {

namespace {

// These names are part of the stored format: the schema functions record them and the converting
// reads search for them. Changing one makes data stored under the old name look absent, unless a
// former name is registered for it.
constexpr const char* kKeyTimeName = "time";
constexpr const char* kKeyValueName = "value";
constexpr const char* kKeyInSlopeName = "inSlope";
constexpr const char* kKeyOutSlopeName = "outSlope";
constexpr const char* kCurveKeysName = "keys";
constexpr const char* kCurvePreWrapName = "preWrapMode";
constexpr const char* kCurvePostWrapName = "postWrapMode";
constexpr const char* kCurveExtraName = "extraMode";
constexpr const char* kBlendModeName = "blendMode";
constexpr const char* kColorKeyCountName = "colorKeyCount";
constexpr const char* kAlphaKeyCountName = "alphaKeyCount";

// Gradient arrays are stored as separately named fields, not as containers. Slot i of an array
// uses entry i of its table, so the order of entries must not change.
constexpr const char* kGradientKeyNames[kGradientMaxKeys] = {"key0", "key1", "key2", "key3",
                                                             "key4", "key5", "key6", "key7"};
constexpr const char* kGradientColorTimeNames[kGradientMaxKeys] = {"colorTime0", "colorTime1", "colorTime2",
                                                                   "colorTime3", "colorTime4", "colorTime5",
                                                                   "colorTime6", "colorTime7"};
constexpr const char* kGradientAlphaTimeNames[kGradientMaxKeys] = {"alphaTime0", "alphaTime1", "alphaTime2",
                                                                   "alphaTime3", "alphaTime4", "alphaTime5",
                                                                   "alphaTime6", "alphaTime7"};

// Both read paths call this last, since the keys, times and counts must all be in place before the
// lists are completed.
void completeKeyLists(Gradient& gradient) {
    gradient.completeColorKeys();
    gradient.completeAlphaKeys();
}

// ---- Streamed arrays of float records ----

// The native read takes the elements as one block; the swapped read swaps each float.
template <bool Swapped, typename T>
void readFloatRecords(ArchiveReader& reader, DynamicArray<T>& array, const char* what) {
    // The helpers fill elements as raw words, which is valid only for types that are whole
    // multiples of 4 bytes and can be copied bytewise.
    static_assert(sizeof(T) % 4 == 0 && std::is_trivially_copyable_v<T>);
    const uint32_t count = readStoredCount<Swapped>(reader);
    // The count is checked before the resize, so a corrupt value cannot drive the allocation. A
    // refused count leaves an empty array, not the previous contents.
    if (!acceptStoredCount(reader, count, sizeof(T), what)) {
        array.clear();
        return;
    }
    array.resizeZeroed(static_cast<int32_t>(count), reader.memoryLabel);
    if (count == 0) return;
    if constexpr (Swapped) {
        float* words = reinterpret_cast<float*>(array.data());
        // Counts words, not elements: five three-float vectors give 5 * (12 / 4) = 15 swaps. The
        // widening to size_t comes before the multiplication, so the product is not cut to 32
        // bits.
        const size_t total = size_t(count) * (sizeof(T) / 4);
        for (size_t i = 0; i < total; ++i) reader.readValueSwapped(&words[i]);
    } else {
        reader.readRaw(array.data(), count * static_cast<uint32_t>(sizeof(T)));
    }
}

// Writes the count and then the words in memory order, the layout readFloatRecords takes back. An
// empty array writes just the zero count, and its data pointer is not read.
template <typename T>
void writeFloatRecords(ArchiveWriter& writer, const DynamicArray<T>& array) {
    writer.writeValue(static_cast<uint32_t>(array.size()));
    const float* words = reinterpret_cast<const float*>(array.data());
    const size_t total = size_t(array.size()) * (sizeof(T) / 4);
    for (size_t i = 0; i < total; ++i) writer.writeValue(words[i]);
}

template <typename T>
void schemaFloatRecords(SchemaTreeBuilder& builder, const char* name, const DynamicArray<T>& array, uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &array, metaFlags);
    // One default element describes the layout for the whole array, so the schema is the same for
    // an empty array as for a full one.
    const T element{};
    schemaField(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}

// ---- Converting reads ----

void convertKeyframeParts(ConvertingReader& reader, Keyframe& key) {
    // Applies to the field open now, so the keyframe's node must be open before this is called; it
    // tells the reader which version this code expects there.
    reader.setVersion(kKeyframeVersion);
    const char* floatType = primitiveSchemaType<float>();
    reader.readNamedField(kKeyTimeName, floatType, &key.time);
    reader.readNamedField(kKeyValueName, floatType, &key.value);
    reader.readNamedField(kKeyInSlopeName, floatType, &key.inSlope);
    reader.readNamedField(kKeyOutSlopeName, floatType, &key.outSlope);
}

// Overloads selected by pointer type alone. The pointer is not dereferenced, so passing an array's
// data pointer or an element's address works equally.
const char* recordTypeName(const Keyframe*) { return kKeyframeTypeName; }
const char* recordTypeName(const Vector2*) { return builtinStringText(BuiltinString::Vector2); }
const char* recordTypeName(const Vector3*) { return builtinStringText(BuiltinString::Vector3); }
const char* recordTypeName(const Vector4*) { return builtinStringText(BuiltinString::Vector4); }

// The parts of the element field open now, looked up by name.
template <typename T>
void convertOpenElement(ConvertingReader& reader, T& element) {
    if constexpr (std::is_same_v<T, Keyframe>) {
        convertKeyframeParts(reader, element);
    } else {
        const char* floatType = primitiveSchemaType<float>();
        static constexpr BuiltinString kParts[4] = {BuiltinString::X, BuiltinString::Y, BuiltinString::Z,
                                                    BuiltinString::W};
        // The element size decides how many names are used: a two-float vector takes X and Y, a
        // three-float one adds Z.
        for (int i = 0; i < static_cast<int>(sizeof(T) / 4); ++i) {
            reader.readNamedField(builtinStringText(kParts[i]), floatType, &element[i]);
        }
    }
}

// Opens, reads and closes one record. A record of another type is still closed but not read, so
// its element keeps what it held.
template <typename T>
void convertElement(ConvertingReader& reader, const char* name, T& element) {
    const int32_t result = reader.beginField(name, recordTypeName(&element), nullptr, false);
    if (result == kFieldAbsent) return;
    if (result != kFieldOtherType) convertOpenElement(reader, element);
    reader.endField();
}

template <typename T>
void convertFloatRecords(ConvertingReader& reader, const char* name, DynamicArray<T>& array) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return;
    array.resizeZeroed(static_cast<int32_t>(count), reader.memoryLabel);
    // With a count of 0 there is no element to open, and the resize has already emptied the array.
    if (count > 0) {
        // The first element is opened once and its result picks the route for the whole array,
        // which holds because all elements share one stored element node.
        const int32_t first = reader.beginField(kSchemaElementName, recordTypeName(array.data()), nullptr, false);
        // A matching type name is not enough; the size must match as well. A two-float vector
        // whose parts were stored as doubles takes 16 bytes against our 8, so it goes by name and
        // each part is converted.
        const bool exactBlock = first == kFieldPresentAsBlock &&
                                reader.currentNode().node().byteSize == static_cast<int32_t>(sizeof(T));
        if (exactBlock) {
            // Each element in place from its index: the stored layout is ours, word for word.
            const uint32_t start = reader.currentField->dataPos;
            // The start was saved before the loop because moving the cursor changes the open
            // field's position. With a start of 100 and 12-byte elements, element 4 is read at 100
            // + 4 * 12 = 148.
            for (uint32_t i = 0; i < count; ++i) {
                reader.moveToElement(start, sizeof(T), i);
                uint32_t words[sizeof(T) / 4];
                reader.readBytesAtField(words, sizeof(T));
                // readBytesAtField delivers the bytes unswapped, so swapping is done here. It
                // works on integers, so no half-swapped pattern is ever handled as a float:
                // 0x0000803F becomes 0x3F800000, which is 1.0.
                if (reader.flags & kArchiveSwapped) {
                    for (uint32_t& word : words) word = swapBytes32(word);
                }
                std::memcpy(static_cast<void*>(&array[i]), words, sizeof(T));
            }
            // The loop only moved the cursor of the single element field opened above, so one
            // endField closes it however many elements were read.
            reader.endField();
        } else if (first != kFieldAbsent) {
            // Element 0 is already open and has to be read through that opening; asking for the
            // name again would move on to element 1. The loop therefore starts at 1.
            if (first != kFieldOtherType) convertOpenElement(reader, array[0]);
            reader.endField();
            for (uint32_t i = 1; i < count; ++i) convertElement(reader, kSchemaElementName, array[i]);
        }
    }
    // Reached on every path after the container was opened, including an empty array and an absent
    // element node.
    convertEndContainer(reader);
}

// Takes the value by reference so that the node is given the address of the real member, not of a
// temporary copy. No alignment is requested, so consecutive times stay packed at 2 bytes each.
void schemaUInt16(SchemaTreeBuilder& builder, const char* name, const uint16_t& value) {
    builder.beginNode(name, primitiveSchemaType<uint16_t>(), &value, 0);
    builder.setByteSize(2);
    builder.endNode();
}

}  // namespace

// ---- Streamed ----

template <bool Swapped>
void readField(ArchiveReader& reader, Keyframe& key) {
    // The order time, value, inSlope, outSlope must match writeField and schemaField for a
    // keyframe, since the stream holds no names to tell a mix-up.
    readField<Swapped>(reader, key.time);
    readField<Swapped>(reader, key.value);
    readField<Swapped>(reader, key.inSlope);
    readField<Swapped>(reader, key.outSlope);
}

// Keys are filled as raw words instead of through the per-key read, so the members of Keyframe
// must lie in memory in the order in which writeField writes them.
template <bool Swapped>
void readField(ArchiveReader& reader, DynamicArray<Keyframe>& keys) {
    readFloatRecords<Swapped>(reader, keys, "keyframe array");
}

template <bool Swapped>
void readField(ArchiveReader& reader, KeyframeCurve& curve) {
    readField<Swapped>(reader, curve.editKeys());
    int32_t preCode = 0, postCode = 0, extra = 0;
    readField<Swapped>(reader, preCode);
    readField<Swapped>(reader, postCode);
    readField<Swapped>(reader, extra);
    // The wrap codes are handed over together after all three integers have been read in stream
    // order. The cache is dropped last, because anything it holds was derived from the previous
    // keys and modes.
    curve.setWrapCodes(preCode, postCode);
    curve.setExtra(extra);
    curve.invalidateCache();
}

template <bool Swapped>
void readField(ArchiveReader& reader, Gradient& gradient) {
    // The key slots are four colour bytes each: read as they lie, in either byte order.
    reader.readRaw(gradient.keys, sizeof(gradient.keys));
    // All eight colour times come before all eight alpha times; they are not interleaved. Each is
    // swapped as a 2-byte unit.
    for (uint16_t& time : gradient.colorTimes) {
        if constexpr (Swapped) {
            reader.readValueSwapped(&time);
        } else {
            reader.readValue(&time);
        }
    }
    for (uint16_t& time : gradient.alphaTimes) {
        if constexpr (Swapped) {
            reader.readValueSwapped(&time);
        } else {
            reader.readValue(&time);
        }
    }
    readField<Swapped>(reader, gradient.blendMode);
    readField<Swapped>(reader, gradient.colorKeyCount);
    readField<Swapped>(reader, gradient.alphaKeyCount);
    // The fields add up to 32 bytes of keys, 32 of times, 4 of blend mode and 2 of counts, 70 in
    // all, so from an aligned start this skips 2 bytes to reach 72. Without it the next field
    // would be read from the padding.
    reader.align4();
    completeKeyLists(gradient);
}

template <bool Swapped>
void readField(ArchiveReader& reader, DynamicArray<Vector2>& points) {
    readFloatRecords<Swapped>(reader, points, "two-float array");
}
template <bool Swapped>
void readField(ArchiveReader& reader, DynamicArray<Vector3>& points) {
    readFloatRecords<Swapped>(reader, points, "three-float array");
}
template <bool Swapped>
void readField(ArchiveReader& reader, DynamicArray<Vector4>& points) {
    readFloatRecords<Swapped>(reader, points, "four-float array");
}

// The read templates are defined in this file, so other files can link only to the instances
// produced here, one per byte order. A new streamed type needs its own line in the list below.
#define ENGINE_CURVE_READ_INSTANCES(Type)                         \
    template void readField<false>(ArchiveReader&, Type&); \
    template void readField<true>(ArchiveReader&, Type&);
ENGINE_CURVE_READ_INSTANCES(Keyframe)
ENGINE_CURVE_READ_INSTANCES(DynamicArray<Keyframe>)
ENGINE_CURVE_READ_INSTANCES(KeyframeCurve)
ENGINE_CURVE_READ_INSTANCES(Gradient)
ENGINE_CURVE_READ_INSTANCES(DynamicArray<Vector2>)
ENGINE_CURVE_READ_INSTANCES(DynamicArray<Vector3>)
ENGINE_CURVE_READ_INSTANCES(DynamicArray<Vector4>)
#undef ENGINE_CURVE_READ_INSTANCES

void writeField(ArchiveWriter& writer, const Keyframe& key) {
    writer.writeValue(key.time);
    writer.writeValue(key.value);
    writer.writeValue(key.inSlope);
    writer.writeValue(key.outSlope);
}

void writeField(ArchiveWriter& writer, const DynamicArray<Keyframe>& keys) {
    // The count is written as 32 bits and each key adds four floats, so two keys take 4 + 2 * 16 =
    // 36 bytes. The array read depends on there being no padding between keys.
    writer.writeValue(static_cast<uint32_t>(keys.size()));
    for (const Keyframe& key : keys) writeField(writer, key);
}

void writeField(ArchiveWriter& writer, const KeyframeCurve& curve) {
    // Keys first, then the pre-wrap, post-wrap and extra codes, as the streamed read expects them.
    // The codes go out as stored integers, which setWrapCodes accepts again on reading.
    writeField(writer, curve.keys());
    writer.writeValue(curve.preWrapCode());
    writer.writeValue(curve.postWrapCode());
    writer.writeValue(curve.extra());
}

void writeField(ArchiveWriter& writer, const Gradient& gradient) {
    // Written as plain bytes to pair with the raw read of the key slots; writing the slots as
    // 32-bit numbers would tie them to the byte order.
    writer.writeBytes(sizeof(gradient.keys), gradient.keys);
    for (uint16_t time : gradient.colorTimes) writer.writeValue(time);
    for (uint16_t time : gradient.alphaTimes) writer.writeValue(time);
    writer.writeValue(gradient.blendMode);
    writer.writeValue(gradient.colorKeyCount);
    writer.writeValue(gradient.alphaKeyCount);
    // Pads after the two single-byte counts, matching align4 in the read and align in the schema.
    // All three must change together.
    writer.align4();
}

void writeField(ArchiveWriter& writer, const DynamicArray<Vector2>& points) { writeFloatRecords(writer, points); }
void writeField(ArchiveWriter& writer, const DynamicArray<Vector3>& points) { writeFloatRecords(writer, points); }
void writeField(ArchiveWriter& writer, const DynamicArray<Vector4>& points) { writeFloatRecords(writer, points); }

// ---- Schema ----

void schemaField(SchemaTreeBuilder& builder, const char* name, const Keyframe& key, uint32_t metaFlags) {
    builder.beginNode(name, kKeyframeTypeName, &key, metaFlags);
    // Recorded on the node while it is open, so that a later converting read can compare it with
    // the version it expects.
    builder.setVersion(kKeyframeVersion);
    schemaField(builder, kKeyTimeName, key.time, 0);
    schemaField(builder, kKeyValueName, key.value, 0);
    schemaField(builder, kKeyInSlopeName, key.inSlope, 0);
    schemaField(builder, kKeyOutSlopeName, key.outSlope, 0);
    builder.endNode();
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<Keyframe>& keys, uint32_t metaFlags) {
    schemaFloatRecords(builder, name, keys, metaFlags);
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const KeyframeCurve& curve, uint32_t metaFlags) {
    builder.beginNode(name, kKeyframeCurveTypeName, &curve, metaFlags);
    builder.setVersion(kKeyframeCurveVersion);
    // The children must be added in streamed order, because a reader works out where each field's
    // data lies from the nodes that precede it.
    schemaField(builder, kCurveKeysName, curve.keys(), 0);
    const int32_t preCode = curve.preWrapCode(), postCode = curve.postWrapCode(), extra = curve.extra();
    schemaField(builder, kCurvePreWrapName, preCode, 0);
    schemaField(builder, kCurvePostWrapName, postCode, 0);
    schemaField(builder, kCurveExtraName, extra, 0);
    builder.endNode();
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const Gradient& gradient, uint32_t metaFlags) {
    builder.beginNode(name, kGradientTypeName, &gradient, metaFlags);
    // Three separate loops keep the nodes in stream order: all keys, then all colour times, then
    // all alpha times. Merging them into one loop would describe an interleaved layout that the
    // writer does not produce.
    for (int i = 0; i < kGradientMaxKeys; ++i) schemaTreePackedColour(builder, kGradientKeyNames[i], gradient.keys[i], 0);
    for (int i = 0; i < kGradientMaxKeys; ++i) schemaUInt16(builder, kGradientColorTimeNames[i], gradient.colorTimes[i]);
    for (int i = 0; i < kGradientMaxKeys; ++i) schemaUInt16(builder, kGradientAlphaTimeNames[i], gradient.alphaTimes[i]);
    schemaField(builder, kBlendModeName, gradient.blendMode, 0);
    schemaField(builder, kColorKeyCountName, gradient.colorKeyCount, 0);
    schemaField(builder, kAlphaKeyCountName, gradient.alphaKeyCount, 0);
    // Marks the padding that writeField adds after the counts; without it a converting read would
    // place whatever follows the gradient 2 bytes too early.
    builder.align();
    builder.endNode();
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<Vector2>& points, uint32_t metaFlags) {
    schemaFloatRecords(builder, name, points, metaFlags);
}
void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<Vector3>& points, uint32_t metaFlags) {
    schemaFloatRecords(builder, name, points, metaFlags);
}
void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<Vector4>& points, uint32_t metaFlags) {
    schemaFloatRecords(builder, name, points, metaFlags);
}

// ---- Converting ----

void convertField(ConvertingReader& reader, const char* name, Keyframe& key) { convertElement(reader, name, key); }

void convertField(ConvertingReader& reader, const char* name, DynamicArray<Keyframe>& keys) {
    convertFloatRecords(reader, name, keys);
}

void convertField(ConvertingReader& reader, const char* name, KeyframeCurve& curve) {
    const int32_t result = reader.beginField(name, kKeyframeCurveTypeName, nullptr, false);
    if (result == kFieldAbsent) return;
    if (result != kFieldOtherType) {
        reader.setVersion(kKeyframeCurveVersion);
        convertFloatRecords(reader, kCurveKeysName, curve.editKeys());
        // The locals start from the curve's present codes, so a field missing from the stored data
        // is written back unchanged. If only extraMode is absent, the wrap codes are updated and
        // extra keeps its value. The streamed read can start from 0 because it reads all three.
        int32_t preCode = curve.preWrapCode(), postCode = curve.postWrapCode(), extra = curve.extra();
        const char* intType = primitiveSchemaType<int32_t>();
        reader.readNamedField(kCurvePreWrapName, intType, &preCode);
        reader.readNamedField(kCurvePostWrapName, intType, &postCode);
        reader.readNamedField(kCurveExtraName, intType, &extra);
        curve.setWrapCodes(preCode, postCode);
        curve.setExtra(extra);
    }
    reader.endField();
    // Runs even when the stored type did not match and nothing was read, which costs only a
    // rebuild. An absent field returned earlier and keeps its cache.
    curve.invalidateCache();
}

void convertField(ConvertingReader& reader, const char* name, Gradient& gradient) {
    const int32_t result = reader.beginField(name, kGradientTypeName, nullptr, false);
    if (result == kFieldAbsent) return;
    if (result != kFieldOtherType) {
        // Each slot is looked up under its own name, so stored data with fewer slots fills those
        // it has and leaves the rest of the gradient as it was.
        for (int i = 0; i < kGradientMaxKeys; ++i) transferBitMask(reader, kGradientKeyNames[i], gradient.keys[i]);
        const char* timeType = primitiveSchemaType<uint16_t>();
        for (int i = 0; i < kGradientMaxKeys; ++i) reader.readNamedField(kGradientColorTimeNames[i], timeType, &gradient.colorTimes[i]);
        for (int i = 0; i < kGradientMaxKeys; ++i) reader.readNamedField(kGradientAlphaTimeNames[i], timeType, &gradient.alphaTimes[i]);
        reader.readNamedField(kBlendModeName, primitiveSchemaType<int32_t>(), &gradient.blendMode);
        reader.readNamedField(kColorKeyCountName, primitiveSchemaType<uint8_t>(), &gradient.colorKeyCount);
        reader.readNamedField(kAlphaKeyCountName, primitiveSchemaType<uint8_t>(), &gradient.alphaKeyCount);
    }
    reader.endField();
    // Done after the counts have had their chance to be read. It also runs when the stored type
    // differed, on the gradient's existing keys.
    completeKeyLists(gradient);
}

// The vector arrays differ only in element type, which selects the record name, the number of
// parts and the block size inside convertFloatRecords.
void convertField(ConvertingReader& reader, const char* name, DynamicArray<Vector2>& points) {
    convertFloatRecords(reader, name, points);
}
void convertField(ConvertingReader& reader, const char* name, DynamicArray<Vector3>& points) {
    convertFloatRecords(reader, name, points);
}
void convertField(ConvertingReader& reader, const char* name, DynamicArray<Vector4>& points) {
    convertFloatRecords(reader, name, points);
}

}  // namespace engine
