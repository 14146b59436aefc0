#pragma once
// Writes compiled program blobs in the form parseCompiledProgramBlob reads:
// magic, program type, four header words, keywords, bytecode, channel
// bindings, constant buffers (the first is the default block) and resource
// bindings, all little-endian, counted strings padded to 4.
//
// A blobFields is plain data; any thread, one blobFields and one array at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "core/containers/DynamicArray.h"

namespace engine {

struct BlobMember {
    std::string name;
    int32_t dataType = 0;  // w0
    int32_t rows = 0;      // w1, read for matrices
    int32_t columns = 0;   // w2, read for vectors
    int32_t isMatrix = 0;  // w3
    int32_t arraySize = 0; // w4
    int32_t location = 0;  // w5
};

struct BlobConstantBuffer {
    std::string name;
    int32_t byteSize = 0;
    std::vector<BlobMember> members;
};

struct BlobResource {
    std::string name;
    uint32_t kind = 0;
    int32_t a = 0;
    uint32_t b = 0;
};

struct CompiledProgramBlobFields {
    uint32_t magic = 0x0C044BEAu;
    int32_t programType = 0;
    uint32_t headerWords[4] = {0, 0, 0, 0};
    std::vector<std::string> keywords;
    std::vector<uint8_t> bytecode;
    uint32_t extraChannelMask = 0;
    std::vector<std::pair<int32_t, int32_t>> channelBindings;
    // The first is the default block (its name and size are dropped by the reader).
    std::vector<BlobConstantBuffer> constantBuffers;
    std::vector<BlobResource> resources;
};

// The texture resource's b word: sampler (0xFFFFFF = none) << 8 | dimension.
inline uint32_t blobTextureWord(int32_t sampler, int32_t dimension) {
    return (sampler < 0 ? 0xFFFFFFu : static_cast<uint32_t>(sampler)) << 8 | (static_cast<uint32_t>(dimension) & 0xFF);
}

void writeCompiledProgramBlob(const CompiledProgramBlobFields& blobFields, std::vector<uint8_t>& out);
std::vector<uint8_t> compiledProgramBlob(const CompiledProgramBlobFields& blobFields);

}  // namespace engine
