// Script fields of the engine's value types (vectors, quaternions, rectangles,
// colours, packed colours, bit masks, matrices, bounds) and arrays of them.
// The script structs have the engine types' memory layout, so a field is
// moved with the engine's own transfer of the type and shares its schema and
// bytes: no padding follows any of them. A packed colour keeps its four bytes
// in stored order in a byte-swapped stream (it is four bytes, not a number);
// a bit mask is a word and is reversed. The remap visits none of them.

#include <cstring>

#include "math/Bounds.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "objects/serialize/ValueArrayTransfers.h"
#include "objects/serialize/ValueRecords.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/serialization/internal/ScriptFieldCallbacks.h"

namespace engine {

namespace {

// The schema meta flags of a bit mask's word.
constexpr uint32_t kBitMaskWordMeta = 0x400001;

// Per type: the streamed form (raw: the native stream holds the memory bytes
// as they are), the swapped read, and the converting and schema transfers.
template <typename T>
struct ValueKind {
    // Lets the array transfers move all elements as one block. That holds only while the stream
    // form equals the memory form and consecutive elements have no gap between them.
    static constexpr bool kRaw = true;
    template <bool Swapped>
    static void read(ArchiveReader& reader, T& value) {
        // Each 4-byte word is reversed by itself, so the components keep their order: a 12-byte
        // Vector3 is read as three words. T must therefore consist of 4-byte members only;
        // reversing the value as a whole would exchange the components.
        if constexpr (Swapped) {
            uint32_t words[sizeof(T) / 4];
            reader.readRaw(words, sizeof words);
            for (uint32_t& word : words)
                word = swapBytes32(word);
            std::memcpy(static_cast<void*>(&value), words, sizeof words);
        } else {
            reader.readRaw(&value, sizeof(T));
        }
    }
    static void write(ArchiveWriter& writer, const T& value) { writer.writeBytes(sizeof(T), &value); }
    static void convert(ConvertingReader& reader, const char* name, T& value) { convertField(reader, name, value); }
    static void schema(SchemaTreeBuilder& builder, const char* name, const T& value, uint32_t meta) {
        schemaField(builder, name, value, meta);
    }
};

// Sixteen floats in the stream's row order.
template <>
struct ValueKind<Matrix4x4> {
    // Sends matrix arrays through writeField and readField element by element, so the floats get
    // the stream's order instead of being copied as a block.
    static constexpr bool kRaw = false;
    template <bool Swapped>
    static void read(ArchiveReader& reader, Matrix4x4& value) {
        readField<Swapped>(reader, value);
    }
    static void write(ArchiveWriter& writer, const Matrix4x4& value) { writeField(writer, value); }
    static void convert(ConvertingReader& reader, const char* name, Matrix4x4& value) {
        safeReadMatrix4x4(reader, name, value);
    }
    static void schema(SchemaTreeBuilder& builder, const char* name, const Matrix4x4& value, uint32_t meta) {
        schemaField(builder, name, value, meta);
    }
};

// The base is there for its kRaw value of true, which lets arrays of bounds move as blocks. The
// functions below hide those of the base, so nothing is handled as a Vector4.
template <>
struct ValueKind<AABB> : ValueKind<Vector4> {
    template <bool Swapped>
    static void read(ArchiveReader& reader, AABB& value) {
        // The byte order is an ordinary argument here, unlike the template parameter the matrix
        // read takes.
        readAABB(reader, value, Swapped);
    }
    static void write(ArchiveWriter& writer, const AABB& value) { writer.writeBytes(sizeof(AABB), &value); }
    static void convert(ConvertingReader& reader, const char* name, AABB& value) { safeReadAABB(reader, name, value); }
    static void schema(SchemaTreeBuilder& builder, const char* name, const AABB& value, uint32_t meta) {
        schemaTreeAABB(builder, name, value, meta);
    }
};

// Four bytes in memory order, whatever the stream's byte order.
template <>
struct ValueKind<ColorRGBA32> {
    static constexpr bool kRaw = true;
    // The parameter is unnamed because both byte orders read the same way. It must still exist,
    // since the callers name read<Swapped> for every type.
    template <bool>
    static void read(ArchiveReader& reader, ColorRGBA32& value) {
        reader.readRaw(&value, 4);
    }
    static void write(ArchiveWriter& writer, const ColorRGBA32& value) { writer.writeBytes(4, &value); }
    static void convert(ConvertingReader& reader, const char* name, ColorRGBA32& value) {
        transferBitMask(reader, name, value);
    }
    static void schema(SchemaTreeBuilder& builder, const char* name, const ColorRGBA32& value, uint32_t meta) {
        // The record is built from a non-const colour, hence the cast on a value that is only
        // being described.
        PackedColorField record{const_cast<ColorRGBA32&>(value)};
        schemaField(builder, name, record, meta);
    }
};

// Takes kRaw from the base, as the bounds do. The word is read as a number, so a swapped stream
// reverses it, while native arrays can still be moved as blocks.
template <>
struct ValueKind<BitMask32> : ValueKind<Vector4> {
    template <bool Swapped>
    static void read(ArchiveReader& reader, BitMask32& value) {
        if constexpr (Swapped) {
            reader.readValueSwapped(&value.bits);
        } else {
            reader.readValue(&value.bits);
        }
    }
    static void write(ArchiveWriter& writer, const BitMask32& value) { writer.writeValue(value.bits); }
    static void convert(ConvertingReader& reader, const char* name, BitMask32& value) {
        convertField(reader, name, value);
    }
    static void schema(SchemaTreeBuilder& builder, const char* name, const BitMask32& value, uint32_t meta) {
        // Two nested nodes: the mask itself, with the caller's flags and version 2, and below it
        // the word, with its own fixed flags and a size of 4. Each setter is called while its node
        // is the innermost open one, so the order of these calls matters.
        builder.beginNode(name, BitMask32::kTypeName, &value, meta);
        builder.setVersion(2);
        builder.beginNode("bits", primitiveSchemaType<uint32_t>(), &value.bits, kBitMaskWordMeta);
        builder.setByteSize(4);
        builder.endNode();
        builder.endNode();
    }
};

// Copies bytes instead of dereferencing a T pointer, because the address is plain script memory
// whose alignment for T is not established here.
template <typename T>
T loadValue(const uint8_t* address) {
    T value;
    std::memcpy(static_cast<void*>(&value), address, sizeof(T));
    return value;
}

// A byte copy is enough because these types hold numbers and no script references; a field holding
// a reference is stored through scriptStoreRef instead.
template <typename T>
void storeValue(uint8_t* address, const T& value) {
    std::memcpy(address, static_cast<const void*>(&value), sizeof(T));
}

// ---- Single fields ----

template <typename T>
void writeValueField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    ValueKind<T>::write(*static_cast<ArchiveWriter*>(frame->archive),
                        loadValue<T>(scriptFieldAddress(frame->location, params->fieldOffset)));
}

template <typename T, bool Swapped>
void readValueField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    // The value is read completely into a local first, so the field is written once, by the store
    // at the end.
    T value{};
    ValueKind<T>::template read<Swapped>(*static_cast<ArchiveReader*>(frame->archive), value);
    storeValue(scriptFieldAddress(frame->location, params->fieldOffset), value);
}

// An absent stored field leaves the value as it was.
template <typename T>
void convertValueField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    uint8_t* address = scriptFieldAddress(frame->location, params->fieldOffset);
    // Loading first is what keeps the old value: a conversion that finds nothing leaves the copy
    // alone, and the store then puts the same bytes back.
    T value = loadValue<T>(address);
    ValueKind<T>::convert(*static_cast<ConvertingReader*>(frame->archive), params->fieldName, value);
    storeValue(address, value);
}

// Loads the field itself, so the frame's location must lead to readable memory. The array version
// below describes a default element and has no such need.
template <typename T>
void describeValueField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    const T value = loadValue<T>(scriptFieldAddress(frame->location, params->fieldOffset));
    ValueKind<T>::schema(*static_cast<SchemaTreeBuilder*>(frame->archive), params->fieldName, value, params->metaFlags);
}

// Used for the remap, which has nothing to visit in plain numbers. It is a function and not null
// because a null result from the selection means the class is not a value type.
void skipValueField(const ScriptFieldParams*, ScriptTransferFrame*) {}

// The order is native read, swapped read, write, converting, schema, remap. All six have the same
// pointer type, so exchanging two of them would still compile.
template <typename T>
ScriptTransferCallback valueFieldTransfer(ScriptTransferMode mode) {
    return transferOfKind<ScriptTransferCallback>(mode, &readValueField<T, false>, &readValueField<T, true>,
                                                  &writeValueField<T>, &convertValueField<T>, &describeValueField<T>,
                                                  &skipValueField);
}

// ---- Arrays ----

template <typename T>
T* valueElements(ScriptArray* array) {
    // Callers come here only with an array that is not null and has at least one element, as
    // element 0 must exist. The stride is the engine type's size, so it has to equal the script
    // struct's.
    return static_cast<T*>(getScriptArrayElementAddress(array, 0, int32_t(sizeof(T))));
}

template <typename T>
void writeValueElements(const ScriptFieldParams*, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& writer = *static_cast<ArchiveWriter*>(frame->archive);
    // A missing array comes with a count of -1 and is written as 0. The stream then looks the same
    // as for an empty array, so a read cannot tell the two apart.
    const uint32_t count = value->array != nullptr && value->count > 0 ? uint32_t(value->count) : 0u;
    writer.writeValue(count);
    if (count == 0) return;
    const uint8_t* elements = reinterpret_cast<const uint8_t*>(valueElements<T>(value->array));
    // Ten Vector3 values go out as the count followed by one block of 120 bytes; matrices are
    // converted one after the other.
    if constexpr (ValueKind<T>::kRaw) {
        writer.writeBytes(count * uint32_t(sizeof(T)), elements);
    } else {
        for (uint32_t i = 0; i < count; ++i)
            ValueKind<T>::write(writer, loadValue<T>(elements + i * sizeof(T)));
    }
}

// A count the bytes left cannot hold leaves the field as it was.
template <typename T, bool Swapped>
void readValueElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& reader = *static_cast<ArchiveReader*>(frame->archive);
    const uint32_t count = readScriptFieldCount<Swapped>(reader);
    // Comes before the resize, so a rejected count never determines the size of an array. The
    // count itself has already been taken from the stream at this point.
    if (!acceptScriptFieldCount(reader, count, uint32_t(sizeof(T)), params)) return;
    resizeScriptArrayValue(value, params, count, int32_t(sizeof(T)));
    // The resize receives the whole value and can change its array, so the pointer is tested and
    // the element address taken only afterwards. A count of 0 has been applied by then and needs
    // no element address.
    if (value->array == nullptr || count == 0) return;
    uint8_t* elements = reinterpret_cast<uint8_t*>(valueElements<T>(value->array));
    // Block reads need both conditions: a swapped stream needs its words reversed, and a matrix
    // its floats put in order. Colours in a swapped stream also take the loop, although their
    // bytes stay as they are.
    if constexpr (ValueKind<T>::kRaw && !Swapped) {
        reader.readRaw(elements, count * uint32_t(sizeof(T)));
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            T element{};
            ValueKind<T>::template read<Swapped>(reader, element);
            storeValue(elements + i * sizeof(T), element);
        }
    }
}

// As for the primitive arrays, an absent stored field empties the array.
template <typename T>
void convertValueElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& reader = *static_cast<ConvertingReader*>(frame->archive);
    // Elements are converted into scratch memory first, and the script array is resized once,
    // after the container has been closed.
    DynamicArray<T> temporary(kMemScratch);
    uint32_t count = 0;
    if (convertBeginContainer(reader, params->fieldName, kSchemaVectorType, &count)) {
        // Zeroed elements are the starting values, so whatever the conversion does not fill in
        // stays zero. A single field differs in that it starts from its current value.
        temporary.resizeZeroed(static_cast<int32_t>(count), kMemScratch);
        for (T& element : temporary)
            ValueKind<T>::convert(reader, kSchemaElementName, element);
        convertEndContainer(reader);
    }
    resizeScriptArrayValue(value, params, uint32_t(temporary.size()), int32_t(sizeof(T)));
    // An empty result has no element 0 whose address could be asked for, and nothing to copy.
    if (value->array != nullptr && !temporary.empty()) {
        std::memcpy(static_cast<void*>(valueElements<T>(value->array)), temporary.data(),
                    size_t(temporary.size()) * sizeof(T));
    }
}

// One default element stands for the contents, so the schema is the same for a null, empty or
// filled array. The field's flags go to the container, and the element gets none.
template <typename T>
void describeValueElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue*) {
    auto& builder = *static_cast<SchemaTreeBuilder*>(frame->archive);
    schemaBeginContainer(builder, params->fieldName, kSchemaVectorType,
                         scriptFieldAddress(frame->location, params->fieldOffset), params->metaFlags);
    const T element{};
    ValueKind<T>::schema(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}

void skipValueElements(const ScriptFieldParams*, ScriptTransferFrame*, ScriptArrayValue*) {}

// Follows the same argument order as valueFieldTransfer, with the same risk of an unnoticed
// exchange.
template <typename T>
ScriptElementTransfer valueElementTransfer(ScriptTransferMode mode) {
    return transferOfKind<ScriptElementTransfer>(mode, &readValueElements<T, false>, &readValueElements<T, true>,
                                                 &writeValueElements<T>, &convertValueElements<T>,
                                                 &describeValueElements<T>, &skipValueElements);
}

// The block moves and the array stride rest on these sizes. If Vector3 were padded to 16 bytes,
// ten of them would be copied as 160 bytes instead of 120, and every element after the first would
// be misplaced.
static_assert(sizeof(Vector2) == 8 && sizeof(Vector3) == 12 && sizeof(Vector4) == 16 && sizeof(Quaternion) == 16);
static_assert(sizeof(FloatRect) == 16 && sizeof(ColorRGBAf) == 16 && sizeof(Matrix4x4) == 64);
static_assert(sizeof(ColorRGBA32) == 4 && sizeof(BitMask32) == 4 && sizeof(AABB) == 24);

// One class table serves fields and elements alike: Pick decides which of the two function sets is
// returned, so a new value type needs one line here and its own ValueKind where the general one
// does not fit.
template <template <typename> class Pick, typename Result>
Result pickValueTransfer(ScriptTransferMode mode, ScriptClass* valueClass) {
    ScriptClassCache* cache = getScriptClassCache();
    // Must precede the comparisons, since they use the cache. A null class would also match any
    // slot for which classAt returns null.
    if (valueClass == nullptr || cache == nullptr) return nullptr;
    // Compares class pointers, so a script struct with the same name or layout as an engine type
    // is not taken for it.
    const auto is = [&](int32_t index) { return valueClass == cache->classAt(index); };
    if (is(kScriptCacheVector3Class)) return Pick<Vector3>::get(mode);
    if (is(kScriptCacheVector2Class)) return Pick<Vector2>::get(mode);
    if (is(kScriptCacheVector4Class)) return Pick<Vector4>::get(mode);
    if (is(kScriptCacheQuaternionClass)) return Pick<Quaternion>::get(mode);
    if (is(kScriptCacheFloatRectClass)) return Pick<FloatRect>::get(mode);
    if (is(kScriptCacheColorClass)) return Pick<ColorRGBAf>::get(mode);
    if (is(kScriptCachePackedColorClass)) return Pick<ColorRGBA32>::get(mode);
    if (is(kScriptCacheBitMaskClass)) return Pick<BitMask32>::get(mode);
    if (is(kScriptCacheMatrixClass)) return Pick<Matrix4x4>::get(mode);
    if (is(kScriptCacheBoundsClass)) return Pick<AABB>::get(mode);
    // Null tells the caller that the class is none of these value types. It is not a callback that
    // may be put into a command.
    return nullptr;
}

// A struct around a static function, because a function template cannot be passed as a template
// template argument.
template <typename T>
struct FieldPick {
    static ScriptTransferCallback get(ScriptTransferMode mode) { return valueFieldTransfer<T>(mode); }
};
template <typename T>
struct ElementPick {
    static ScriptElementTransfer get(ScriptTransferMode mode) { return valueElementTransfer<T>(mode); }
};

}  // namespace

// For kScriptModeReadSwapped and the Vector3 class this gives readValueField<Vector3, true>.
ScriptTransferCallback selectValueClassFieldTransfer(ScriptTransferMode mode, ScriptClass* fieldClass) {
    return pickValueTransfer<FieldPick, ScriptTransferCallback>(mode, fieldClass);
}

// Expects the class of the elements, not that of the array or list, because the table compares
// against the value classes themselves.
ScriptElementTransfer selectValueClassElementTransfer(ScriptTransferMode mode, ScriptClass* elementClass) {
    return pickValueTransfer<ElementPick, ScriptElementTransfer>(mode, elementClass);
}

}  // namespace engine
