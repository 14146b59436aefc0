/*
 * Fills in the records from which a stored shader is put together: uniform members, program blobs,
 * passes and blend state. The pass builders name their programs by index into the blob list that
 * the caller stores with the shader, so list order and indices must agree. They return the new
 * pass by reference for the caller to adjust its state.
 */
#include "sampledata/SampleShaderParts.h"

#include <string>

#include "gfx/device/shaders/TagRegistry.h"

namespace engine::tools::sample_shaders {

// A mat4 uniform takes four consecutive locations, so a matrix at 4 leaves 8 as the next free one.
BlobMember matrix(const char* name, int32_t location) {
    BlobMember member;
    member.name = name;
    member.rows = 4;
    member.columns = 4;
    member.isMatrix = 1;
    member.location = location;
    return member;
}

BlobMember vector4(const char* name, int32_t location) {
    BlobMember member;
    member.name = name;
    member.rows = 1;
    member.columns = 4;
    member.location = location;
    return member;
}

// Only position can be bound here; a vertex program that reads colour or UVs fills in its own
// fields. The default block is added even when there are no members.
std::vector<uint8_t> blob(int32_t type, const char* source, std::vector<BlobMember> members) {
    CompiledProgramBlobFields fields;
    fields.programType = type;
    if (type == kGlslVertexProgramType) fields.channelBindings.push_back({0, 0});
    BlobConstantBuffer& defaults = fields.constantBuffers.emplace_back();
    defaults.members = std::move(members);
    return glslProgramBlob(fields, source);
}

PassRecord& addPass(SubShaderRecord& subShader, const char* name) {
    PassRecord& pass = subShader.passes.emplace_back();
    pass.stateBlock.name.assign(name, std::char_traits<char>::length(name));
    pass.stateBlock.tags.set(kTagMode, tagNameToId("Always"));
    addGlslStage(pass, 1, kGlslVertexProgramType, 0);
    addGlslStage(pass, 2, kGlslFragmentProgramType, 1);
    return pass;
}

// Unlike addPass, the caller picks the blobs, so passes of one shader can use different programs.
PassRecord& addModePass(SubShaderRecord& subShader, const char* name, const char* mode, int32_t vertexBlob,
                        int32_t fragmentBlob) {
    PassRecord& pass = subShader.passes.emplace_back();
    pass.stateBlock.name.assign(name, std::char_traits<char>::length(name));
    pass.stateBlock.tags.set(kTagMode, tagNameToId(mode));
    pass.stateBlock.depthCompare = {kCompareLessEqual, kNoPropertyId};
    pass.stateBlock.cullMode = {kCullOff, kNoPropertyId};
    addGlslStage(pass, 1, kGlslVertexProgramType, vertexBlob);
    addGlslStage(pass, 2, kGlslFragmentProgramType, fragmentBlob);
    return pass;
}

void setBlend(StateBlockRecord& state, float source, float destination) {
    state.blendTargets[0].srcColorFactor = {source, kNoPropertyId};
    state.blendTargets[0].dstColorFactor = {destination, kNoPropertyId};
    state.blendTargets[0].srcAlphaFactor = {source, kNoPropertyId};
    state.blendTargets[0].dstAlphaFactor = {destination, kNoPropertyId};
}

}  // namespace engine::tools::sample_shaders
