/*
 * Turns the shared name list into constant arrays and builds from them four tables sorted by name.
 * Lookups by name search those tables and fail while they are not built; index-to-name answers
 * come from the constant arrays and need no tables. Array counts lie in the tables too, but are
 * addressed by index, so sorting the names does not disturb them. Binding a program parameter
 * builds on the name lookup, and the value block only sets its own starting values.
 */
#include "gfx/device/BuiltinShaderProperties.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/containers/DynamicArray.h"
#include "core/memory/Memory.h"

namespace engine {

const char* const kUnknownBuiltinName = "<unknown built-in>";

namespace {

struct NameEntry {
    const char* name;
    int32_t index;
};

struct CountedName {
    const char* name;
    int32_t index;
    uint16_t count;
};

// A name's position here is its index, because the enum in the header is expanded from the same
// list in the same order.
constexpr const char* kProgramParameterNames[] = {
#define ENGINE_BUILTIN_PROGRAM_PARAMETER(constant, name) name,
#include "gfx/device/BuiltinShaderNames.inc"
};
constexpr const char* kVectorNames[] = {
#define ENGINE_BUILTIN_VECTOR(constant, name) name,
#include "gfx/device/BuiltinShaderNames.inc"
};
constexpr NameEntry kVectorAliases[] = {
#define ENGINE_BUILTIN_VECTOR_ALIAS(name, constant) {name, constant},
#include "gfx/device/BuiltinShaderNames.inc"
};
constexpr CountedName kVectorArrays[] = {
#define ENGINE_BUILTIN_VECTOR_ARRAY(name, constant, count) {name, constant, count},
#include "gfx/device/BuiltinShaderNames.inc"
};
constexpr const char* kMatrixNames[] = {
#define ENGINE_BUILTIN_MATRIX(constant, name) name,
#include "gfx/device/BuiltinShaderNames.inc"
};
constexpr NameEntry kMatrixAliases[] = {
#define ENGINE_BUILTIN_MATRIX_ALIAS(name, constant) {name, constant},
#include "gfx/device/BuiltinShaderNames.inc"
};
constexpr CountedName kMatrixArrays[] = {
#define ENGINE_BUILTIN_MATRIX_ARRAY(name, constant, count) {name, constant, count},
#include "gfx/device/BuiltinShaderNames.inc"
};
constexpr const char* kTextureNames[] = {
#define ENGINE_BUILTIN_TEXTURE(constant, name) name,
#include "gfx/device/BuiltinShaderNames.inc"
};

// Adding an alias or counted name to the list stops the build here until the number is changed as
// well.
static_assert(std::size(kVectorAliases) == 16 && std::size(kVectorArrays) == 8, "further vector names");
static_assert(std::size(kMatrixAliases) == 19 && std::size(kMatrixArrays) == 1, "further matrix names");

// Several entries may carry the same index, while arrayCounts has one element per index. The
// vectors have 123 + 16 + 8 = 147 entries but 123 counts.
struct NameTable {
    DynamicArray<NameEntry> entries = DynamicArray<NameEntry>(kMemSmallArray);
    DynamicArray<uint16_t> arrayCounts = DynamicArray<uint16_t>(kMemSmallArray);
};

struct BuiltinShaderProperties {
    NameTable programParameters;
    NameTable vectors;
    NameTable matrices;
    NameTable textures;
};

BuiltinShaderProperties* tables = nullptr;

// Sorting and searching must share this order, or the binary search would miss names that are
// present.
bool textLess(const NameEntry& a, const NameEntry& b) {
    return std::strcmp(a.name, b.name) < 0;  // strcmp compares as unsigned characters
}

template <size_t N>
void fillByIndex(NameTable& table, const char* const (&names)[N], bool withCounts) {
    for (size_t i = 0; i < N; ++i) table.entries.push_back({names[i], static_cast<int32_t>(i)});
    // Every index starts with a count of 1; the counted records replace it afterwards.
    if (withCounts) table.arrayCounts.resize(static_cast<int32_t>(N), 1);
}

template <size_t A, size_t C>
void appendFurther(NameTable& table, const NameEntry (&aliases)[A], const CountedName (&counted)[C]) {
    for (const NameEntry& alias : aliases) table.entries.push_back(alias);
    for (const CountedName& record : counted) {
        table.entries.push_back({record.name, record.index});
        // Written in place without growing the array, so the table must first have been filled
        // with counts, and the record's index must lie within them.
        table.arrayCounts[record.index] = record.count;
    }
}

void sortTable(NameTable& table) { std::sort(table.entries.begin(), table.entries.end(), textLess); }

bool findInTable(const NameTable* table, const char* name, int32_t* outIndex) {
    if (table == nullptr || name == nullptr) return false;
    const NameEntry key{name, 0};
    const NameEntry* found = std::lower_bound(table->entries.begin(), table->entries.end(), key, textLess);
    // The search gives the first entry not less than the key, so for an absent name it lands on a
    // neighbour or the end; only the comparison proves a match. On failure outIndex is left
    // untouched.
    if (found == table->entries.end() || std::strcmp(found->name, name) != 0) return false;
    if (outIndex != nullptr) *outIndex = found->index;
    return true;
}

template <size_t N>
const char* nameAt(const char* const (&names)[N], int32_t index) {
    // As unsigned, -1 becomes 4294967295, so one comparison rejects both negative and too large
    // indices.
    return static_cast<uint32_t>(index) < N ? names[index] : kUnknownBuiltinName;
}

uint16_t countAt(const NameTable* table, int32_t index) {
    if (table == nullptr || static_cast<uint32_t>(index) >= static_cast<uint32_t>(table->arrayCounts.size())) return 0;
    return table->arrayCounts[index];
}

}  // namespace

void buildBuiltinShaderPropertyTables() {
    if (tables != nullptr) return;
    void* memory = memAllocate(sizeof(BuiltinShaderProperties), alignof(BuiltinShaderProperties), kMemSmallArray, 0,
                               ENGINE_MEM_SITE);
    // Constructed in memory from the engine's allocator, so destruction has to call the destructor
    // and memFree by hand, with the same memory label.
    BuiltinShaderProperties* built = new (memory) BuiltinShaderProperties();

    fillByIndex(built->programParameters, kProgramParameterNames, false);
    sortTable(built->programParameters);

    fillByIndex(built->vectors, kVectorNames, true);
    appendFurther(built->vectors, kVectorAliases, kVectorArrays);
    // Sorting comes after the last append, since an entry added later would break the order the
    // search relies on.
    sortTable(built->vectors);

    // The matrix table is filled from its first entry before the further names
    // are appended, so every further name survives.
    fillByIndex(built->matrices, kMatrixNames, true);
    appendFurther(built->matrices, kMatrixAliases, kMatrixArrays);
    sortTable(built->matrices);

    fillByIndex(built->textures, kTextureNames, false);
    sortTable(built->textures);

    // Set only when all four tables are sorted, so a non-null pointer means they are ready to
    // search.
    tables = built;
}

void destroyBuiltinShaderProperties() {
    if (tables == nullptr) return;
    // The destructor runs first because the arrays belong to the block being freed. Clearing the
    // pointer afterwards makes a second call harmless and lets the tables be built again.
    tables->~BuiltinShaderProperties();
    memFree(tables, kMemSmallArray);
    tables = nullptr;
}

bool findProgramParameter(const char* name, int32_t* outIndex) {
    return findInTable(tables ? &tables->programParameters : nullptr, name, outIndex);
}
bool findBuiltinVector(const char* name, int32_t* outIndex) {
    return findInTable(tables ? &tables->vectors : nullptr, name, outIndex);
}
bool findBuiltinMatrix(const char* name, int32_t* outIndex) {
    return findInTable(tables ? &tables->matrices : nullptr, name, outIndex);
}
bool findBuiltinTexture(const char* name, int32_t* outIndex) {
    return findInTable(tables ? &tables->textures : nullptr, name, outIndex);
}

const char* programParameterName(int32_t index) { return nameAt(kProgramParameterNames, index); }
const char* builtinVectorName(int32_t index) { return nameAt(kVectorNames, index); }
const char* builtinMatrixName(int32_t index) { return nameAt(kMatrixNames, index); }
const char* builtinTextureName(int32_t index) { return nameAt(kTextureNames, index); }

uint16_t builtinVectorArrayCount(int32_t index) { return countAt(tables ? &tables->vectors : nullptr, index); }
uint16_t builtinMatrixArrayCount(int32_t index) { return countAt(tables ? &tables->matrices : nullptr, index); }

bool bindProgramParameter(ProgramParameterBinding* bindings, const ProgramParameterDescription& parameter) {
    int32_t index = -1;
    // False for an unknown name, and for every name while the tables are not built; the bindings
    // are then unchanged. A repeated name overwrites its earlier record.
    if (!findProgramParameter(parameter.name, &index)) return false;
    ProgramParameterBinding& binding = bindings[index];
    binding.location = parameter.location;
    binding.first = parameter.first;
    binding.second = parameter.second;
    binding.bufferValue = parameter.bufferValue;
    binding.flag = parameter.flag;
    return true;
}

BuiltinValueBlock::BuiltinValueBlock() {
    std::memset(vectors, 0, sizeof(vectors));
    std::memset(matrices, 0, sizeof(matrices));
    // Relies on the eight constants being consecutive in the list. Only the first component is
    // set; the other three stay 0.
    for (int32_t i = kBuiltinVectorLightAttenuation0; i <= kBuiltinVectorLightAttenuation7; ++i) {
        vectors[i][0] = kLightAttenuationDefault;
    }
    // Each slot is assigned whole, which is why the textures need no memset above. A fresh slot
    // has dimension kind 1 and property id -1, with the other words 0.
    for (BuiltinTextureSlot& slot : textures) slot = {0, 0, 1, 0, -1};
}

}  // namespace engine
