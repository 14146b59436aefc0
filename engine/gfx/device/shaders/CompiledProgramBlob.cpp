/*
 * Reads a compiled program blob into a ProgramDescription in one forward pass. BlobReader holds
 * the cursor and refuses a read that would pass the end; readBlob walks the sections in their
 * stored order, and the first failed read abandons the parse. parseCompiledProgramBlob owns the
 * description meanwhile and destroys it on failure, so callers get a complete one or null.
 * readCompiledProgramType looks only at the first two words, to give a type without parsing.
 */
#include "gfx/device/shaders/CompiledProgramBlob.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"

namespace engine {

namespace {

// A cursor over [cursor, end): every read checks what remains first.
struct BlobReader {
    const uint8_t* cursor;
    const uint8_t* end;

    size_t remaining() const { return cursor < end ? static_cast<size_t>(end - cursor) : 0; }

    // Built byte by byte, so neither the alignment of cursor nor the host's byte order matters:
    // the bytes EA 4B 04 0C read as 0x0C044BEA. On failure neither out nor the cursor changes.
    bool word(uint32_t& out) {
        if (remaining() < 4) return false;
        out = uint32_t(cursor[0]) | uint32_t(cursor[1]) << 8 | uint32_t(cursor[2]) << 16 | uint32_t(cursor[3]) << 24;
        cursor += 4;
        return true;
    }
    bool value(int32_t& out) {
        uint32_t w = 0;
        if (!word(w)) return false;
        out = static_cast<int32_t>(w);
        return true;
    }
    bool text(EngineString& out) { return readCountedString(cursor, end, out); }
};

bool readMember(BlobReader& reader, ProgramDescription& d) {
    EngineString name(kMemShaderRuntime);
    int32_t w[6];
    if (!reader.text(name)) return false;
    for (int32_t& value : w) {
        if (!reader.value(value)) return false;
    }
    // The fourth word chooses the list: zero makes a vector, which takes the third word, and
    // anything else a matrix, which takes the second. With an empty name a member is 4 + 24 = 28
    // bytes, the minimum readBlob counts with.
    if (w[3] == 0) {
        addProgramVectorParam(d, name.c_str(), w[5], w[4], w[0], w[2]);
    } else {
        addProgramMatrixParam(d, name.c_str(), w[5], w[4], w[0], w[1]);
    }
    return true;
}

bool readBlob(BlobReader& reader, ProgramDescription& d) {
    uint32_t magic = 0;
    if (!reader.word(magic) || magic != kCompiledProgramBlobMagic) return false;
    if (!reader.value(d.programType)) return false;
    // These four words are not used, but they must be present and stepped over to reach the
    // keyword count.
    for (int i = 0; i < 4; ++i) {
        uint32_t ignored;
        if (!reader.word(ignored)) return false;
    }
    uint32_t keywordCount = 0;
    if (!reader.word(keywordCount)) return false;
    d.keywords.reset();
    EngineString text(kMemShaderRuntime);
    for (uint32_t i = 0; i < keywordCount; ++i) {
        if (!reader.text(text)) return false;
        d.keywords.enable(keywordIndexForName(text.c_str()));
    }

    uint32_t bytecodeLength = 0;
    // The length is checked before the array is sized, so a bad length cannot ask for more bytes
    // than the blob has left.
    if (!reader.word(bytecodeLength) || bytecodeLength > reader.remaining()) return false;
    d.bytecode.resizeZeroed(static_cast<int32_t>(bytecodeLength), kMemSmallArray);
    if (bytecodeLength) std::memcpy(d.bytecode.data(), reader.cursor, bytecodeLength);
    // Rounds up to a multiple of 4: 10 bytes of code move the cursor by 12.
    const size_t padded = (size_t(bytecodeLength) + 3) & ~size_t(3);
    // Padding past the end leaves nothing for the later reads.
    reader.cursor = padded > reader.remaining() ? reader.end : reader.cursor + padded;

    uint32_t extraMask = 0;
    uint32_t bindingCount = 0;
    if (!reader.word(extraMask) || !reader.word(bindingCount)) return false;
    // Counts are trusted for room only as far as the bytes could hold them.
    if (bindingCount <= reader.remaining() / 8) d.channelBindings.pairs.reserve(bindingCount);
    for (uint32_t i = 0; i < bindingCount; ++i) {
        int32_t channel = 0;
        int32_t slot = 0;
        if (!reader.value(channel) || !reader.value(slot)) return false;
        ChannelBindingList::add(d.channelBindings, channel, slot, false, nullptr);
    }
    d.channelBindings.mask |= extraMask;

    uint32_t bufferCount = 0;
    if (!reader.word(bufferCount)) return false;
    for (uint32_t k = 0; k < bufferCount; ++k) {
        int32_t size = 0;
        uint32_t memberCount = 0;
        if (!reader.text(text) || !reader.value(size)) return false;
        // The first record stands for parameters outside any buffer: its name and size are read
        // but no buffer is made, and room for its members is reserved in the description's own
        // list.
        if (k > 0) addProgramConstantBuffer(d, text.c_str(), size);
        if (!reader.word(memberCount)) return false;
        // Most members are vectors; each takes at least 28 bytes.
        auto& vectors = d.constantBuffers.empty() ? d.vectorParams : d.constantBuffers.back().vectorMembers;
        if (memberCount <= reader.remaining() / 28) vectors.reserve(static_cast<uint32_t>(vectors.size()) + memberCount);
        for (uint32_t m = 0; m < memberCount; ++m) {
            if (!readMember(reader, d)) return false;
        }
    }

    uint32_t resourceCount = 0;
    if (!reader.word(resourceCount)) return false;
    for (uint32_t r = 0; r < resourceCount; ++r) {
        uint32_t kind = 0;
        int32_t a = 0;
        uint32_t b = 0;
        if (!reader.text(text) || !reader.word(kind) || !reader.value(a) || !reader.word(b)) return false;
        switch (kind) {
            case kProgramResourceTexture: {
                // One word packs two values: the low 8 bits are passed on as they are, and the
                // upper 24 hold the sampler index, with all ones meaning none. 0x00000302 gives
                // sampler 3 and 2; 0xFFFFFF02 gives -1 and 2.
                const uint32_t sampler = b >> 8;
                addProgramTextureBinding(d, text.c_str(), a, sampler == 0xFFFFFFu ? -1 : static_cast<int32_t>(sampler),
                                         static_cast<int32_t>(b & 0xFF));
                break;
            }
            case kProgramResourceConstantBuffer:
                addConstantBufferBinding(d, text.c_str(), a);
                break;
            case kProgramResourceBuffer:
                addProgramBufferBinding(d, text.c_str(), a);
                break;
            case kProgramResourceRandomWrite:
                addProgramRandomWriteBinding(d, text.c_str(), a, static_cast<int32_t>(b));
                break;
            default:
                break;  // consumed and skipped
        }
    }
    return true;
}

}  // namespace

int32_t readCompiledProgramType(const uint8_t* begin, const uint8_t* end) {
    // With 8 bytes present the two reads below cannot fail, so their results are not tested.
    if (begin == nullptr || end < begin || end - begin < 8) return 0;
    BlobReader reader{begin, end};
    uint32_t magic = 0;
    int32_t type = 0;
    reader.word(magic);
    if (magic != kCompiledProgramBlobMagic) return 0;
    reader.value(type);
    return type;
}

bool readCountedString(const uint8_t*& cursor, const uint8_t* end, EngineString& out) {
    BlobReader reader{cursor, end};
    uint32_t length = 0;
    if (!reader.word(length)) return false;
    // In 64 bits the rounding cannot wrap; compared with what remains after the length word.
    const uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
    if (padded > reader.remaining()) return false;
    // length counts only the characters, so the padding is stepped over but not stored; a string
    // of 5 takes 4 + 8 bytes in the blob.
    out.assign(reinterpret_cast<const char*>(reader.cursor), length);
    cursor = reader.cursor + padded;
    return true;
}

ProgramDescription* parseCompiledProgramBlob(const uint8_t* begin, const uint8_t* end) {
    if (begin == nullptr || end < begin) return nullptr;
    void* memory = memAllocate(sizeof(ProgramDescription), 16, kMemShaderRuntime, 0, ENGINE_MEM_SITE);
    ProgramDescription* description = new (memory) ProgramDescription();
    BlobReader reader{begin, end};
    if (!readBlob(reader, *description)) {
        // A failed parse can leave the description partly filled, so it is destroyed here and not
        // handed out.
        ProgramDescription::destroy(description);
        return nullptr;
    }
    return description;
}

}  // namespace engine
