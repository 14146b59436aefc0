#pragma once
// What a shader asset knows about one compiled variant of one program stage
// before it becomes a GpuProgram: the bytecode and its type, the vertex-channel
// bindings, the keywords it was compiled for and the parameters and resources
// it reads. A description either holds its program or names, by index, a
// compiled program blob of its shader asset (CompiledProgramBlob.h reads those).
//
// Threads: a description is built and read by the thread that builds the
// shader. Memory: bytecode with kMemSmallArray, the lists with kMemShaderRuntime.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/memory/MemoryLabel.h"
#include "gfx/device/shaders/KeywordRegistry.h"

namespace engine {

constexpr int32_t kAnyProgramProfile = 3;
constexpr int32_t kNoEmbeddedBlob = -1;

// An ordered error set: by flag, third text, value, line, then message; no duplicates.
struct ProgramError {
    EngineString message;
    EngineString second;
    EngineString third;
    int32_t line = -1;
    int32_t value = 0;
    uint8_t flag = 0;
    uint8_t secondFlag = 0;
};

class ProgramErrorList {
public:
    // Inserts {message, "", "", -1, value, flag, 0} unless an equal record is there.
    void add(const char* message, int32_t value, uint8_t flag);
    int32_t size() const { return errors_.size(); }
    const ProgramError& operator[](int32_t i) const { return errors_[i]; }

private:
    DynamicArray<ProgramError> errors_ = DynamicArray<ProgramError>(kMemShaderRuntime);
};

struct ChannelBinding {
    int32_t channel;
    int32_t slot;
};

// Vertex channel -> shader input slot pairs and the mask of the channels used.
struct ChannelBindingList {
    // Slot -1 only sets the channel's bit; a slot already listed takes the new
    // channel; otherwise the pair is appended. Every add sets bit (channel mod 32),
    // the non-negative remainder. With validate, a pair isValidPair refuses adds
    // nothing.
    static bool add(ChannelBindingList& list, int32_t channel, int32_t slot, bool validate, ProgramErrorList* errors);
    // Slot -1 or 12..27 with any channel; channel 0 with slot 0, 1 with 2, 2 with
    // 1, 3..7 with 3..11. Anything else is added to the errors and refused.
    static bool isValidPair(int32_t channel, int32_t slot, ProgramErrorList* errors);

    DynamicArray<ChannelBinding> pairs = DynamicArray<ChannelBinding>(kMemShaderRuntime);
    uint32_t mask = 0;
};

struct ProgramParam {
    EngineString name;
    int32_t nameIndex = -1;
    int32_t location = 0;
    int32_t arraySize = 0;
    int32_t dataType = 0;
    uint8_t dimension = 0;  // columns of a vector, rows of a matrix
};

struct ProgramTextureBinding {
    EngineString name;
    int32_t nameIndex = -1;
    int32_t textureUnit = 0;
    int32_t samplerIndex = -1;
    int32_t dimension = 0;
};

struct ProgramRandomWriteBinding {
    EngineString name;
    int32_t nameIndex = -1;
    int32_t slot = 0;
    int32_t secondValue = 0;
};

struct ProgramBufferBinding {
    EngineString name;
    int32_t nameIndex = -1;
    int32_t slot = 0;
};

struct ConstantBufferBinding {
    EngineString name;
    int32_t nameIndex = -1;
    int32_t bindPoint = 0;
};

struct ProgramConstantBuffer {
    EngineString name;
    int32_t nameIndex = -1;
    DynamicArray<ProgramParam> matrixMembers = DynamicArray<ProgramParam>(kMemShaderRuntime);
    DynamicArray<ProgramParam> vectorMembers = DynamicArray<ProgramParam>(kMemShaderRuntime);
    int32_t byteSize = 0;
};

struct ProgramDescription {
    ProgramDescription();

    int32_t programProfile = kAnyProgramProfile;
    int32_t programType = 0;
    DynamicArray<uint8_t> bytecode = DynamicArray<uint8_t>(kMemSmallArray);
    int32_t embeddedBlobIndex = kNoEmbeddedBlob;
    ChannelBindingList channelBindings;
    DynamicArray<int16_t> keywordIndices = DynamicArray<int16_t>(kMemShaderRuntime);
    KeywordSet keywords;
    DynamicArray<ProgramParam> vectorParams = DynamicArray<ProgramParam>(kMemShaderRuntime);
    DynamicArray<ProgramParam> matrixParams = DynamicArray<ProgramParam>(kMemShaderRuntime);
    DynamicArray<ProgramTextureBinding> textureBindings = DynamicArray<ProgramTextureBinding>(kMemShaderRuntime);
    DynamicArray<ProgramRandomWriteBinding> randomWriteBindings = DynamicArray<ProgramRandomWriteBinding>(kMemShaderRuntime);
    DynamicArray<ProgramBufferBinding> bufferBindings = DynamicArray<ProgramBufferBinding>(kMemShaderRuntime);
    DynamicArray<ProgramConstantBuffer> constantBuffers = DynamicArray<ProgramConstantBuffer>(kMemShaderRuntime);
    DynamicArray<ConstantBufferBinding> constantBufferBindings = DynamicArray<ConstantBufferBinding>(kMemShaderRuntime);

    // Frees a description made by new (the blob reader's result).
    static void destroy(ProgramDescription* description);
};

// The builders: each appends a record with nameIndex -1. Vector and matrix
// parameters go to the last constant buffer when there is one, else to the
// default block.
void addProgramVectorParam(ProgramDescription& description, const char* name, int32_t location, int32_t arraySize,
                           int32_t dataType, int32_t dimension);
void addProgramMatrixParam(ProgramDescription& description, const char* name, int32_t location, int32_t arraySize,
                           int32_t dataType, int32_t dimension);
void addProgramTextureBinding(ProgramDescription& description, const char* name, int32_t textureUnit,
                              int32_t samplerIndex, int32_t dimension);
void addConstantBufferBinding(ProgramDescription& description, const char* name, int32_t bindPoint);
void addProgramRandomWriteBinding(ProgramDescription& description, const char* name, int32_t slot,
                                  int32_t secondValue);
void addProgramBufferBinding(ProgramDescription& description, const char* name, int32_t slot);
void addProgramConstantBuffer(ProgramDescription& description, const char* name, int32_t byteSize);

}  // namespace engine
