#include "objects/serialize/FieldConverters.h"

#include <cstring>
#include <type_traits>

#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/FieldConverterRegistry.h"
#include "objects/serialize/SchemaNames.h"

namespace engine {

namespace {

// The stored value of the reader's current field, read at its stored width; a
// stored bool as its byte, so that the rules see the byte as it is.
template <typename Stored>
auto readStored(ConvertingReader& reader) {
    if constexpr (std::is_same_v<Stored, bool>) {
        return reader.readByte();
    } else {
        Stored value{};
        reader.readCurrentValue(&value);
        return value;
    }
}

// Every rule of the table is the language's conversion between the two types:
// integer conversions sign- or zero-extend by the source's signedness and keep
// the low bytes when narrowing, conversion to bool tests for non-zero, and
// int32 to float rounds to the nearest float.
template <typename Stored, typename Wanted>
bool convertNumber(void* field, ConvertingReader& reader) {
    const Wanted value = static_cast<Wanted>(readStored<Stored>(reader));
    std::memcpy(field, &value, sizeof(Wanted));
    return true;
}

template <typename Stored, typename Wanted>
void add() {
    registerFieldConverter(primitiveSchemaType<Stored>(), primitiveSchemaType<Wanted>(),
                           &convertNumber<Stored, Wanted>);
}

// One stored integer type into the nine integer and bool types of the table.
template <typename Stored>
void addIntegerRow() {
    add<Stored, int64_t>();
    add<Stored, uint64_t>();
    add<Stored, int32_t>();
    add<Stored, uint32_t>();
    add<Stored, int16_t>();
    add<Stored, uint16_t>();
    add<Stored, uint8_t>();
    add<Stored, int8_t>();
    add<Stored, bool>();
}

// A class id: the none value gives no class; an id no class registered gives its placeholder.
template <typename Stored>
bool convertClassId(void* field, ConvertingReader& reader) {
    const Stored stored = readStored<Stored>(reader);
    const ClassDescriptor* descriptor = nullptr;
    if (stored != static_cast<Stored>(-1)) {
        const ClassId id = static_cast<ClassId>(stored);
        descriptor = findClassById(id);
        if (descriptor == nullptr) descriptor = getUnknownClassDescriptor(id);
    }
    std::memcpy(field, &descriptor, sizeof(descriptor));
    return true;
}

template <typename Stored>
void addClassId() {
    registerFieldConverter(primitiveSchemaType<Stored>(), kClassReferenceTypeName, &convertClassId<Stored>);
}

}  // namespace

void registerFieldConverters() {
    add<float, double>();
    add<double, float>();
    add<int32_t, float>();
    addIntegerRow<int64_t>();
    addIntegerRow<int32_t>();
    addIntegerRow<uint32_t>();
    addIntegerRow<uint16_t>();
    addIntegerRow<int16_t>();
    addIntegerRow<uint8_t>();
    addIntegerRow<int8_t>();
    addIntegerRow<bool>();
    addClassId<int16_t>();
    addClassId<uint16_t>();
    addClassId<int32_t>();
    addClassId<uint32_t>();
}

}  // namespace engine
