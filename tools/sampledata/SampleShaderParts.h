#pragma once
// The pieces the sample data's shader writers share: the devices' render-state
// numbers and the blob and pass builders. Private to the sample data.

#include <cstdint>
#include <vector>

#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "shaders/StoredShaderWriter.h"

namespace engine::tools::sample_shaders {

// Render-state numbers of the devices' tables.
constexpr float kCompareAlways = 8;
constexpr float kCompareLessEqual = 4;
constexpr float kStencilReplace = 2;
constexpr float kCullOff = 0;
constexpr float kCullFrontFaces = 1;
constexpr float kCullBackFaces = 2;
// The property-description types of a colour and a texture.
constexpr int32_t kColourProperty = 0;
constexpr int32_t kTextureProperty = 4;
constexpr float kBlendSourceAlpha = 5;
constexpr float kBlendOneMinusSourceAlpha = 10;

// A 4 x 4 matrix member of a default block at `location`.
BlobMember matrix(const char* name, int32_t location);
// A four-float member of a default block at `location`.
BlobMember vector4(const char* name, int32_t location);
// A blob whose default block holds the members; the position feeds slot 0.
std::vector<uint8_t> blob(int32_t type, const char* source, std::vector<BlobMember> members);
// A normal pass of the shader's two programs (blobs 0 and 1).
PassRecord& addPass(SubShaderRecord& subShader, const char* name);
// A pass of the given mode tag: depth test less-or-equal, no culling, its two
// programs the blobs given.
PassRecord& addModePass(SubShaderRecord& subShader, const char* name, const char* mode, int32_t vertexBlob,
                        int32_t fragmentBlob);
// The same blend factors for colour and alpha on the first target.
void setBlend(StateBlockRecord& state, float source, float destination);

}  // namespace engine::tools::sample_shaders
