/*
 * Flattens the fields of a compiled shader program into a byte array, section by section in a
 * fixed order. Lists are preceded by their element count, and nested lists, such as the members of
 * a constant buffer, follow their owner directly. Two helpers do the encoding, one for words and
 * one for padded texts.
 */
#include "shaders/CompiledProgramBlobWriter.h"

namespace engine {

namespace {

// Shifting makes the output little-endian on any host: 0x11223344 becomes 44 33 22 11.
void putWord(std::vector<uint8_t>& out, uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(word >> shift));
}

// The count excludes the padding: "abc" gives the word 3, three characters and one zero, 8 bytes
// in all. Padding is measured from the start of the array, so appending to a filled one keeps this
// layout only if its length is a multiple of 4.
void putText(std::vector<uint8_t>& out, const std::string& text) {
    putWord(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    while (out.size() % 4 != 0) out.push_back(0);
}

}  // namespace

void writeCompiledProgramBlob(const CompiledProgramBlobFields& blobFields, std::vector<uint8_t>& out) {
    putWord(out, blobFields.magic);
    putWord(out, static_cast<uint32_t>(blobFields.programType));
    for (uint32_t word : blobFields.headerWords) putWord(out, word);
    putWord(out, static_cast<uint32_t>(blobFields.keywords.size()));
    for (const std::string& keyword : blobFields.keywords) putText(out, keyword);
    // Holds the unpadded length; the zeros after the bytecode realign the words that follow.
    putWord(out, static_cast<uint32_t>(blobFields.bytecode.size()));
    out.insert(out.end(), blobFields.bytecode.begin(), blobFields.bytecode.end());
    while (out.size() % 4 != 0) out.push_back(0);
    putWord(out, blobFields.extraChannelMask);
    putWord(out, static_cast<uint32_t>(blobFields.channelBindings.size()));
    for (const auto& [channel, slot] : blobFields.channelBindings) {
        putWord(out, static_cast<uint32_t>(channel));
        putWord(out, static_cast<uint32_t>(slot));
    }
    putWord(out, static_cast<uint32_t>(blobFields.constantBuffers.size()));
    // Order is kept because the first buffer is the default block.
    for (const BlobConstantBuffer& buffer : blobFields.constantBuffers) {
        putText(out, buffer.name);
        putWord(out, static_cast<uint32_t>(buffer.byteSize));
        putWord(out, static_cast<uint32_t>(buffer.members.size()));
        for (const BlobMember& m : buffer.members) {
            putText(out, m.name);
            // Written in the order w0 to w5 of BlobMember; negative values keep their bits, so -1
            // becomes 0xFFFFFFFF.
            for (int32_t w : {m.dataType, m.rows, m.columns, m.isMatrix, m.arraySize, m.location}) {
                putWord(out, static_cast<uint32_t>(w));
            }
        }
    }
    putWord(out, static_cast<uint32_t>(blobFields.resources.size()));
    for (const BlobResource& r : blobFields.resources) {
        putText(out, r.name);
        putWord(out, r.kind);
        putWord(out, static_cast<uint32_t>(r.a));
        putWord(out, r.b);
    }
}

// Starts from an empty array, so the padding is always relative to the blob's own start.
std::vector<uint8_t> compiledProgramBlob(const CompiledProgramBlobFields& blobFields) {
    std::vector<uint8_t> out;
    writeCompiledProgramBlob(blobFields, out);
    return out;
}

}  // namespace engine
