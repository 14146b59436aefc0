#pragma once
// The built-in shader parameters: the values the engine computes itself and
// shaders address by name. Four sorted name tables (program parameters,
// vectors, matrices, textures) answer name-to-index lookups; the by-index lists
// answer index-to-name; vectors and matrices carry an array count per index.
// The names and indices are listed once, in BuiltinShaderNames.inc.
//
// Threads: the tables are built once on the main thread before the first
// property name is registered and are read without locks afterwards;
// destroyBuiltinShaderProperties runs at shut-down when nothing reads them.

#include <cstddef>
#include <cstdint>

namespace engine {

enum BuiltinProgramParameter : int32_t {
#define ENGINE_BUILTIN_PROGRAM_PARAMETER(constant, name) constant,
#include "gfx/device/BuiltinShaderNames.inc"
    kProgramParameterCount
};

enum BuiltinVector : int32_t {
#define ENGINE_BUILTIN_VECTOR(constant, name) constant,
#include "gfx/device/BuiltinShaderNames.inc"
    kBuiltinVectorCount
};

enum BuiltinMatrix : int32_t {
#define ENGINE_BUILTIN_MATRIX(constant, name) constant,
#include "gfx/device/BuiltinShaderNames.inc"
    kBuiltinMatrixCount
};

enum BuiltinTexture : int32_t {
#define ENGINE_BUILTIN_TEXTURE(constant, name) constant,
#include "gfx/device/BuiltinShaderNames.inc"
    kBuiltinTextureCount
};

static_assert(kProgramParameterCount == 6 && kBuiltinVectorCount == 123 && kBuiltinMatrixCount == 19 &&
                  kBuiltinTextureCount == 24,
              "the value block and the property ids rely on these counts");
static_assert(kBuiltinVectorTimeScaled == 70 && kBuiltinVectorTimeDelta == 74, "the time values keep their place");
static_assert(kBuiltinVectorMainLightDirection == 34 && kBuiltinVectorMainLightColor == 35,
              "the sun's vectors keep their place");

// The text an index beyond its table gives.
extern const char* const kUnknownBuiltinName;

// Builds the tables once; later calls do nothing.
void buildBuiltinShaderPropertyTables();
// Frees the tables; lookups afterwards find nothing until they are built again.
void destroyBuiltinShaderProperties();

// Exact, case-sensitive lookups. False when the name is not in the table (or
// the tables are not built); otherwise the index goes to outIndex when it is not null.
bool findProgramParameter(const char* name, int32_t* outIndex);
bool findBuiltinVector(const char* name, int32_t* outIndex);
bool findBuiltinMatrix(const char* name, int32_t* outIndex);
bool findBuiltinTexture(const char* name, int32_t* outIndex);

// The index's name, or kUnknownBuiltinName past the end (indices are taken as
// unsigned, so negative ones give it too).
const char* programParameterName(int32_t index);
const char* builtinVectorName(int32_t index);
const char* builtinMatrixName(int32_t index);
const char* builtinTextureName(int32_t index);

// The array count of the index: the count of a counted record naming it, else 1;
// 0 for an index beyond the table or while the tables are not built.
uint16_t builtinVectorArrayCount(int32_t index);
uint16_t builtinMatrixArrayCount(int32_t index);

// One per-program binding of a program parameter.
struct ProgramParameterBinding {
    int32_t location = -1;
    uint16_t first = 0;
    uint16_t second = 0;
    int32_t bufferValue = 0;
    uint8_t flag = 0;
};

struct ProgramParameterDescription {
    const char* name;
    int32_t location;
    uint16_t first;
    uint16_t second;
    int32_t bufferValue;
    uint8_t flag;
};

// When the name is a program-parameter name, fills that parameter's record of
// bindings[kProgramParameterCount] and answers true (the caller then does not
// add it as an ordinary parameter); otherwise false.
bool bindProgramParameter(ProgramParameterBinding* bindings, const ProgramParameterDescription& parameter);

// The values of the built-in parameters, one block per device, addressed by index.
struct BuiltinTextureSlot {
    int32_t textureId;
    int32_t auxiliary;
    int32_t dimensionKind;
    int32_t samplerWord;
    int32_t propertyId;
};
static_assert(sizeof(BuiltinTextureSlot) == 20, "five words per texture slot");

// The first component of vectors kBuiltinVectorLightAttenuation0..7 in a fresh block.
constexpr float kLightAttenuationDefault = 1.0f;

// 16-byte aligned, so the vector and matrix slots suit vector loads.
struct alignas(16) BuiltinValueBlock {
    BuiltinValueBlock();

    float vectors[kBuiltinVectorCount][4];
    float matrices[kBuiltinMatrixCount][16];
    BuiltinTextureSlot textures[kBuiltinTextureCount];
};
static_assert(offsetof(BuiltinValueBlock, matrices) == 123 * 16 && offsetof(BuiltinValueBlock, textures) == 123 * 16 + 19 * 64,
              "vectors, matrices and texture slots, in this order and packed");

}  // namespace engine
