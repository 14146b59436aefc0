#pragma once
// Writes stored shaders as the engine reads them: the name, the parsed form
// (through the engine's own record writers) and, unlike the engine's write,
// filled program-set lists: each set an embedded-blob table of compiled
// program blobs (CompiledProgramBlobWriter.h), LZ4-compressed, packed one
// after the other.
//
// Plain data; any thread, one form at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/device/shaders/StoredShaderForm.h"
#include "shaders/CompiledProgramBlobWriter.h"

namespace engine {

struct ProgramSetBlobs {
    uint32_t type = 0;
    std::vector<std::vector<uint8_t>> blobs;
};

// count, (offset, length) pairs from the table start, the blobs; native order.
std::vector<uint8_t> embeddedBlobTableBytes(const std::vector<std::vector<uint8_t>>& blobs);

// The asset's bytes after its object header: name, align, then the stored form.
std::vector<uint8_t> storedShaderBytes(const std::string& name, StoredShaderForm& form,
                                       const std::vector<ProgramSetBlobs>& sets);

// The raw lists, for writers of broken data: sets as given, sizes as claimed.
struct RawProgramSets {
    std::vector<uint32_t> types, offsets, compressedSizes, decodedSizes;
    std::vector<uint8_t> bytes;
};
RawProgramSets packProgramSets(const std::vector<ProgramSetBlobs>& sets);
std::vector<uint8_t> storedShaderBytes(const std::string& name, StoredShaderForm& form, const RawProgramSets& sets);

// A pass record's stored bytes alone.
std::vector<uint8_t> storedPassBytes(PassRecord& pass);

// ---- Shaders for the OpenGL back end ----

// The program-set type of GLSL programs, and the program types of its stages.
constexpr uint32_t kGlslProgramSetType = 4;
constexpr int32_t kGlslVertexProgramType = 15;
constexpr int32_t kGlslFragmentProgramType = 16;

// A compiled-program blob of the fields (their type, bindings and parameters)
// holding GLSL text with its terminating zero.
std::vector<uint8_t> glslProgramBlob(CompiledProgramBlobFields fields, const std::string& source);
// A description of blob `blobIndex` of the program type, for a pass's stage.
ProgramDescription& addGlslStage(PassRecord& pass, int32_t stage, int32_t programType, int32_t blobIndex);

namespace tools {
class ObjectFileWriter;
}
// The shader as an object of the shader class at the local id.
void addShaderObject(tools::ObjectFileWriter& writer, int64_t localId, const std::string& name,
                     StoredShaderForm& form, const std::vector<ProgramSetBlobs>& sets);

}  // namespace engine
