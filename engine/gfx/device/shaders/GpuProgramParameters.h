#pragma once
// The parameters one GPU program reads, as the packer needs them: value
// parameters of the default block and of every constant buffer (each list
// sorted scalars, vectors, matrices), textures, random-write targets, buffers
// and the built-in matrix slots; and the two packers that write a
// PackedShaderParams stream for the back ends:
//
//   value list:  {u32 (count << 16) | index, count values of 4, 16 or 64 bytes}..., u32 0xFFFF
//   per constant buffer: its value list, or the single word 0xFFFF
//   textures:    u32 count, count x {unit, sampler, texture id}
//   buffers:     {entry index, handle}..., int32 -1
//
// Threads: built while a program is created; packing only reads the set.
// Memory: lists with kMemSmallArray.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/properties/PropertyNameRegistry.h"

namespace engine {

class GraphicsDevice;
class PropertyTable;
struct PassPropertyIdSet;

constexpr uint32_t kPackedListEnd = 0x0000FFFFu;
// A header holds a list position and a value count in 16 bits each.
constexpr uint32_t kMaxPackedListEntries = 0xFFFFu;
// The most bytes one parameter set may pack (a program past it is refused).
constexpr int32_t kMaxPackedParameterBytes = 1 << 20;
constexpr int32_t kPackedBuffersEnd = -1;

// How a constant buffer's values reach the device.
enum ConstantBufferKind : int32_t {
    kConstantBufferPacked = 0,      // packed from properties
    kConstantBufferEngineFilled = 1,
    kConstantBufferBuiltin = 2,     // a built-in buffer on renderer kinds 2 and 13
};

struct ValueParameter {
    PropertyNameId nameId;
    int32_t location;
    int32_t arraySize;  // 0 = not an array
    int32_t dataType;
    uint8_t rows;
    uint8_t columns;
    uint8_t isMatrix;
    uint8_t padding;
};
static_assert(sizeof(ValueParameter) == 20, "20-byte value parameters");

struct TextureParameter {
    PropertyNameId nameId;
    int32_t unit;
    int32_t samplerIndex;
    int32_t dimension;
};

struct RandomWriteParameter {
    PropertyNameId nameId;
    int32_t slot;
    int32_t value;
};

struct BufferParameter {
    PropertyNameId nameId;
    int32_t slot;
    int32_t a;
    int32_t b;
};

// Sorted counts of one value list.
struct ValueListCounts {
    int32_t scalars = 0;
    int32_t vectors = 0;
    int32_t matrices = 0;
};

struct ConstantBufferParameter {
    PropertyNameId nameId = kNoPropertyId;
    DynamicArray<ValueParameter> values = DynamicArray<ValueParameter>(kMemSmallArray);
    int32_t size = 0;  // rounded up to 16
    int32_t bindPoint = -1;
    int32_t kind = kConstantBufferPacked;
    ValueListCounts counts;
};

// What the pass packer records about where each value came from.
struct ParamDependency {
    int32_t source;  // the lookup's index, -1 for a default
    PropertyNameId nameId;
    int32_t streamOffset;
    int32_t extra;         // a texture's sampler index
    uint16_t valueCount;
    uint16_t secondExtra;  // a texture's dimension
};
static_assert(sizeof(ParamDependency) == 20, "20-byte dependency records");

enum ParamDependencyKind : int32_t {
    kDependencyScalar = 0,
    kDependencyVector = 1,
    kDependencyMatrix = 2,
    kDependencyTexture = 3,
    kDependencyBuffer = 4,
    kDependencyKindCount = 5,
};

struct ParamDependencyList {
    DynamicArray<ParamDependency> lists[kDependencyKindCount] = {
        DynamicArray<ParamDependency>(kMemSmallArray), DynamicArray<ParamDependency>(kMemSmallArray),
        DynamicArray<ParamDependency>(kMemSmallArray), DynamicArray<ParamDependency>(kMemSmallArray),
        DynamicArray<ParamDependency>(kMemSmallArray)};
    int32_t counters[kDependencyKindCount] = {};
};

class GpuProgramParameters {
public:
    GpuProgramParameters();

    // Each add names its property; a set given records the ids that are not built-in.
    void addValueParam(const char* name, int32_t location, int32_t arraySize, int32_t dataType, int32_t columns,
                       int32_t block, PassPropertyIdSet* passIds);
    // Built-in matrix names go to the built-in slots and are not added.
    void addMatrixParam(const char* name, int32_t location, int32_t arraySize, int32_t dataType, int32_t rows,
                        int32_t columns, int32_t block, PassPropertyIdSet* passIds);
    void addTexture(const char* name, int32_t unit, int32_t sampler, int32_t dimension, PassPropertyIdSet* passIds);
    void addRandomWriteTarget(const char* name, int32_t slot, int32_t value, PassPropertyIdSet* passIds);
    void addBuffer(const char* name, int32_t slot, PassPropertyIdSet* passIds, int32_t a, int32_t b);

    // Room for `count` more entries in the block's list (before the adds).
    void reserveValueParams(int32_t block, int32_t count);

    // Sorts and counts every list and stores the worst-case packed size.
    void finalize();
    // After finalize: whether every list, array size and the worst-case stream
    // fit the packed form (kMaxPackedListEntries, kMaxPackedParameterBytes).
    bool fitsPackedStream() const { return fitsPackedStream_; }

    // Appends the stream; values by the pass and context lookups, defaults at worst.
    void packForPass(const PropertyTable* passTable, const PropertyTable* contextTable, DynamicArray<uint8_t>& out,
                     int32_t baseOffset, ParamDependencyList* dependencies, bool* usedDefaultTexture) const;
    // Appends the stream with values from one table only (absent values are skipped).
    void packFromTable(const PropertyTable& table, DynamicArray<uint8_t>& out) const;
    // The running value offset of every value parameter (default list, then each
    // buffer's); defaults grows to the final sum with the process-wide default value.
    void buildValueOffsets(DynamicArray<int32_t>& offsets, DynamicArray<float>& defaults) const;

    void assign(const GpuProgramParameters& other);

    const ValueListCounts& counts() const { return counts_; }
    int32_t packedSize() const { return packedSize_; }
    DynamicArray<ValueParameter>& values() { return values_; }
    const DynamicArray<ValueParameter>& values() const { return values_; }
    DynamicArray<TextureParameter>& textures() { return textures_; }
    const DynamicArray<TextureParameter>& textures() const { return textures_; }
    const DynamicArray<RandomWriteParameter>& randomWrites() const { return randomWrites_; }
    const DynamicArray<BufferParameter>& buffers() const { return buffers_; }
    DynamicArray<ConstantBufferParameter>& constantBuffers() { return constantBuffers_; }
    const DynamicArray<ConstantBufferParameter>& constantBuffers() const { return constantBuffers_; }
    const ProgramParameterBinding* builtinMatrixSlots() const { return builtinMatrices_; }

private:
    DynamicArray<ValueParameter>& listFor(int32_t block);

    ValueListCounts counts_;
    int32_t packedSize_ = 0;
    bool fitsPackedStream_ = true;
    DynamicArray<ValueParameter> values_ = DynamicArray<ValueParameter>(kMemSmallArray);
    DynamicArray<TextureParameter> textures_ = DynamicArray<TextureParameter>(kMemSmallArray);
    DynamicArray<RandomWriteParameter> randomWrites_ = DynamicArray<RandomWriteParameter>(kMemSmallArray);
    DynamicArray<BufferParameter> buffers_ = DynamicArray<BufferParameter>(kMemSmallArray);
    DynamicArray<ConstantBufferParameter> constantBuffers_ = DynamicArray<ConstantBufferParameter>(kMemSmallArray);
    ProgramParameterBinding builtinMatrices_[kProgramParameterCount];
};

// The process-wide default of values that have none (buildValueOffsets).
constexpr float kDefaultParameterValue = 0.0f;

// Reads the texture part at `stream`: hands its bindings to the device when
// there are any; returns the position after it.
const uint8_t* readPackedTextures(const uint8_t* stream, GraphicsDevice* device, int32_t stage);

}  // namespace engine
