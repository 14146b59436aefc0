// Arrays and growable lists of primitives: a 32-bit count, then the raw
// elements (native order in a streamed write), then padding to 4 after 1- and
// 2-byte elements. A read that finds the field's current count fills the
// array it has (its identity kept); another count replaces it with a new one.

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteSwap.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "script/runtime/serialization/internal/ScriptFieldCallbacks.h"

namespace engine {

namespace {

// Moves whole arrays of primitives between script memory and each kind of archive.
// selectPrimitiveElementTransfer maps a type code to a stored C++ type, and elementTransfer then
// picks the read, write, converting or schema function for it. These functions work on a
// ScriptArrayValue, whose array and count they read or replace; nothing here stores the array back
// into the owning field. Reads must take the count, have it accepted, resize and only then fill,
// because the later steps rely on the earlier ones.
template <typename T>
T* elementsOf(ScriptArray* array) {
    return static_cast<T*>(getScriptArrayElementAddress(array, 0, int32_t(sizeof(T))));
}

}  // namespace

bool acceptScriptFieldCount(ArchiveReader& reader, uint32_t count, uint32_t elementSize,
                            const ScriptFieldParams* params) {
    // Widened to 64 bits so that a huge count cannot wrap: 1073741825 elements of 4 bytes need
    // 4294967300 bytes, which would come out as 4 in 32 bits.
    const uint64_t needed = uint64_t(count) * elementSize;
    const PagedStream& stream = reader.stream;
    // The quick test looks only at the current page. Data that runs past it is not yet wrong, so
    // the slower bytesLeft() comparison below decides.
    if (!stream.errorFlag && stream.cursor <= stream.pageEnd &&
        needed <= static_cast<uint64_t>(stream.pageEnd - stream.cursor)) [[likely]] {
        return true;
    }
    // On a stream that has already failed, only a zero count passes and nothing further is
    // reported, so one bad field does not cause a report for each field after it.
    if (stream.failed()) return count == 0;
    const uint32_t left = reader.bytesLeft();
    if (needed <= left) return true;
    ScriptClass* owner = params->field != nullptr ? getScriptFieldParent(params->field) : nullptr;
    const StdString text = formatString(
        "The stored count %u of script field '%s' of class '%s' needs %llu bytes but %u are left; the field keeps "
        "its value",
        count, params->fieldName != nullptr ? params->fieldName : "", owner != nullptr ? getScriptClassName(owner) : "",
        static_cast<unsigned long long>(needed), left);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    // Failing the stream makes the refusal stick: later calls take the failed() branch above
    // instead of reading on from the middle of this field's data.
    reader.stream.fail();
    return false;
}

void resizeScriptArrayValue(ScriptArrayValue* value, const ScriptFieldParams* params, uint32_t count,
                            int32_t elementSize) {
    // A matching count keeps the same array object, so script code that holds it sees the new
    // elements. With any other count the old contents are not copied over, since the callers here
    // fill the elements themselves.
    if (value->array != nullptr && value->count == int32_t(count)) return;
    value->array = newScriptArray(params->declaredClass, elementSize, int32_t(count));
    // A failed allocation leaves a null array with count -1, which readElements checks for and
    // writeElements stores as zero elements.
    value->count = value->array != nullptr ? int32_t(count) : -1;
}

template <bool Swapped>
uint32_t readScriptFieldCount(ArchiveReader& reader) {
    // Starts at zero so that a read that stores nothing yields 0, the one count
    // acceptScriptFieldCount lets through on a failed stream.
    uint32_t count = 0;
    if constexpr (Swapped) {
        reader.readValueSwapped(&count);
    } else {
        reader.readValue(&count);
    }
    return count;
}
// The template body is visible only in this source file, so both forms are instantiated here for
// other sources to link against.
template uint32_t readScriptFieldCount<false>(ArchiveReader&);
template uint32_t readScriptFieldCount<true>(ArchiveReader&);

namespace {

template <typename T>
void writeElements(const ScriptFieldParams*, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& writer = *static_cast<ArchiveWriter*>(frame->archive);
    // A null array and an empty one are both written as count 0, so the difference is lost:
    // reading 0 into a null value creates an array of no elements.
    const uint32_t count = value->array != nullptr && value->count > 0 ? uint32_t(value->count) : 0u;
    writer.writeValue(count);
    if (count) writer.writeBytes(count * uint32_t(sizeof(T)), elementsOf<T>(value->array));
    // Padding follows the whole run, not each element. From an aligned start, three 2-byte
    // elements take 4 + 6 = 10 bytes and are padded to 12.
    if constexpr (sizeof(T) < 4) writer.align4();
}

template <typename T, bool Swapped>
void readElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& reader = *static_cast<ArchiveReader*>(frame->archive);
    uint32_t count = 0;
    if constexpr (Swapped) {
        reader.readValueSwapped(&count);
    } else {
        reader.readValue(&count);
    }
    // Must come before the resize: the count sizes an allocation, and returning here leaves the
    // value's current array in place.
    if (!acceptScriptFieldCount(reader, count, uint32_t(sizeof(T)), params)) return;
    resizeScriptArrayValue(value, params, count, int32_t(sizeof(T)));
    if (value->array == nullptr) return;
    T* elements = elementsOf<T>(value->array);
    if (count) reader.readRaw(elements, count * uint32_t(sizeof(T)));
    // The elements are read raw in one block and then reversed in place. The bits pass through
    // unsigned integers, so a float or double is never loaded with its bytes in the wrong order.
    // Single bytes need no swap.
    if constexpr (Swapped && sizeof(T) > 1) {
        for (uint32_t i = 0; i < count; ++i) {
            if constexpr (sizeof(T) == 2) {
                uint16_t bits;
                std::memcpy(&bits, &elements[i], 2);
                bits = swapBytes16(bits);
                std::memcpy(&elements[i], &bits, 2);
            } else if constexpr (sizeof(T) == 4) {
                uint32_t bits;
                std::memcpy(&bits, &elements[i], 4);
                bits = swapBytes32(bits);
                std::memcpy(&elements[i], &bits, 4);
            } else {
                uint64_t bits;
                std::memcpy(&bits, &elements[i], 8);
                bits = swapBytes64(bits);
                std::memcpy(&elements[i], &bits, 8);
            }
        }
    }
    if constexpr (sizeof(T) < 4) reader.align4();
}

// An absent field empties the array: the temporary then holds no elements.
template <typename T>
void convertElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& reader = *static_cast<ConvertingReader*>(frame->archive);
    DynamicArray<T> temporary(kMemScratch);
    uint32_t count = 0;
    // The stored elements may have another type than T, so they are converted into a scratch array
    // first. The container is ended only when it was begun.
    if (convertBeginContainer(reader, params->fieldName, kSchemaVectorType, &count)) {
        temporary.resizeZeroed(static_cast<int32_t>(count), kMemScratch);
        convertPrimitiveElements(reader, count, temporary.data());
        convertEndContainer(reader);
    }
    resizeScriptArrayValue(value, params, uint32_t(temporary.size()), int32_t(sizeof(T)));
    // The empty check avoids copying from a scratch array that may have no storage.
    if (value->array != nullptr && !temporary.empty()) {
        std::memcpy(elementsOf<T>(value->array), temporary.data(), size_t(temporary.size()) * sizeof(T));
    }
}

template <typename T>
void describeElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue*) {
    auto& builder = *static_cast<SchemaTreeBuilder*>(frame->archive);
    // Only the type is described, so the array value is ignored and one element node stands for
    // all elements. The boolean or character mark in metaFlags goes on the container; the element
    // node gets 0.
    schemaBeginContainer(builder, params->fieldName, kSchemaVectorType,
                         scriptFieldAddress(frame->location, params->fieldOffset), params->metaFlags);
    builder.beginNode(kSchemaElementName, primitiveSchemaType<T>(), nullptr, 0);
    builder.setByteSize(static_cast<int32_t>(sizeof(T)));
    builder.endNode();
    schemaEndContainer(builder);
    // Matches the writer, which pads once after the last element.
    if constexpr (sizeof(T) < 4) builder.align();
}

// Primitive elements hold no references, so remapping has nothing to do. A real function is
// returned because null would mean that the type is not primitive.
void skipElements(const ScriptFieldParams*, ScriptTransferFrame*, ScriptArrayValue*) {}

template <typename T>
ScriptElementTransfer elementTransfer(ScriptTransferMode mode) {
    switch (scriptTransferKind(mode)) {
        case kScriptModeRead: return &readElements<T, false>;
        case kScriptModeReadSwapped: return &readElements<T, true>;
        case kScriptModeWrite: return &writeElements<T>;
        case kScriptModeConverting: return &convertElements<T>;
        case kScriptModeSchema: return &describeElements<T>;
        default: return &skipElements;
    }
}

}  // namespace

ScriptElementTransfer selectPrimitiveElementTransfer(ScriptTransferMode mode, int32_t typeCode,
                                                     ScriptFieldParams* params) {
    switch (typeCode) {
        case kScriptTypeBool:
            // Booleans share the uint8_t functions with kScriptTypeUInt8, and characters share
            // uint16_t with kScriptTypeUInt16. The flag alone tells them apart, and it is added
            // with |= to keep flags already set.
            params->metaFlags |= kScriptMetaBoolean;
            return elementTransfer<uint8_t>(mode);
        case kScriptTypeChar:
            params->metaFlags |= kScriptMetaCharacter;
            return elementTransfer<uint16_t>(mode);
        case kScriptTypeInt8: return elementTransfer<int8_t>(mode);
        case kScriptTypeUInt8: return elementTransfer<uint8_t>(mode);
        case kScriptTypeInt16: return elementTransfer<int16_t>(mode);
        case kScriptTypeUInt16: return elementTransfer<uint16_t>(mode);
        case kScriptTypeInt32: return elementTransfer<int32_t>(mode);
        case kScriptTypeUInt32: return elementTransfer<uint32_t>(mode);
        case kScriptTypeInt64: return elementTransfer<int64_t>(mode);
        case kScriptTypeUInt64: return elementTransfer<uint64_t>(mode);
        case kScriptTypeFloat: return elementTransfer<float>(mode);
        case kScriptTypeDouble: return elementTransfer<double>(mode);
        // Null sends selectScriptElementTransfer on to its string and class checks.
        default: return nullptr;
    }
}

}  // namespace engine
