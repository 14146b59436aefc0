#include "shaders/CompiledProgramBlobWriter.h"

namespace engine {

namespace {

void putWord(std::vector<uint8_t>& out, uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(word >> shift));
}

void putText(std::vector<uint8_t>& out, const std::string& text) {
    putWord(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    while (out.size() % 4 != 0) out.push_back(0);
}

}  // namespace

void writeCompiledProgramBlob(const CompiledProgramBlobSpec& spec, std::vector<uint8_t>& out) {
    putWord(out, spec.magic);
    putWord(out, static_cast<uint32_t>(spec.programType));
    for (uint32_t word : spec.headerWords) putWord(out, word);
    putWord(out, static_cast<uint32_t>(spec.keywords.size()));
    for (const std::string& keyword : spec.keywords) putText(out, keyword);
    putWord(out, static_cast<uint32_t>(spec.bytecode.size()));
    out.insert(out.end(), spec.bytecode.begin(), spec.bytecode.end());
    while (out.size() % 4 != 0) out.push_back(0);
    putWord(out, spec.extraChannelMask);
    putWord(out, static_cast<uint32_t>(spec.channelBindings.size()));
    for (const auto& [channel, slot] : spec.channelBindings) {
        putWord(out, static_cast<uint32_t>(channel));
        putWord(out, static_cast<uint32_t>(slot));
    }
    putWord(out, static_cast<uint32_t>(spec.constantBuffers.size()));
    for (const BlobConstantBuffer& buffer : spec.constantBuffers) {
        putText(out, buffer.name);
        putWord(out, static_cast<uint32_t>(buffer.byteSize));
        putWord(out, static_cast<uint32_t>(buffer.members.size()));
        for (const BlobMember& m : buffer.members) {
            putText(out, m.name);
            for (int32_t w : {m.dataType, m.rows, m.columns, m.isMatrix, m.arraySize, m.location}) {
                putWord(out, static_cast<uint32_t>(w));
            }
        }
    }
    putWord(out, static_cast<uint32_t>(spec.resources.size()));
    for (const BlobResource& r : spec.resources) {
        putText(out, r.name);
        putWord(out, r.kind);
        putWord(out, static_cast<uint32_t>(r.a));
        putWord(out, r.b);
    }
}

std::vector<uint8_t> compiledProgramBlob(const CompiledProgramBlobSpec& spec) {
    std::vector<uint8_t> out;
    writeCompiledProgramBlob(spec, out);
    return out;
}

}  // namespace engine
