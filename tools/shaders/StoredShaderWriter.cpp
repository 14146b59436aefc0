/*
 * Serializes a shader form and its compiled programs into the byte layout of a stored shader.
 * Program blobs are first gathered into one table per set, then each table is compressed and
 * appended to a shared byte run, with parallel lists recording where each set lies and how large
 * it is. The form and these lists are then written in a fixed field order through an archive
 * writer backed by memory. Small helpers fill in GLSL blobs and stage descriptions, which callers
 * prepare before serializing.
 */
#include "shaders/StoredShaderWriter.h"

#include <cstring>

#include "core/io/Compression.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objects/model/ClassIds.h"
#include "shaders/CompiledProgramBlobWriter.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ContainerTransfers.h"

namespace engine {

namespace {

// Runs the body against a writer backed by a memory array. The stream is attached before the body
// writes and finished before the array is copied out, so the result is taken from a completed
// stream.
template <typename F>
std::vector<uint8_t> writeWith(F&& body) {
    DynamicArray<uint8_t> array(kMemDefault);
    ByteArrayPageSink sink(&array);
    ArchiveWriter writer;
    writer.stream.attach(&sink);
    body(writer);
    writer.stream.finish();
    return std::vector<uint8_t>(array.begin(), array.end());
}

// Stores the element count ahead of the words, so an empty list still takes one zero word.
void writeWords(ArchiveWriter& writer, const std::vector<uint32_t>& words) {
    writer.writeValue(static_cast<uint32_t>(words.size()));
    for (uint32_t w : words) writer.writeValue(w);
}

}  // namespace

std::vector<uint8_t> embeddedBlobTableBytes(const std::vector<std::vector<uint8_t>>& blobs) {
    std::vector<uint8_t> table(4 + 8 * blobs.size());
    const uint32_t count = static_cast<uint32_t>(blobs.size());
    std::memcpy(table.data(), &count, 4);
    for (size_t i = 0; i < blobs.size(); ++i) {
        // The offset is the table's size before this blob is appended. With two blobs of 10 and 6
        // bytes the header takes 4 + 16 = 20 bytes, so the pairs are (20, 10) and (30, 6) and the
        // table ends at 36. Blobs follow each other without padding.
        const uint32_t offset = static_cast<uint32_t>(table.size());
        const uint32_t length = static_cast<uint32_t>(blobs[i].size());
        std::memcpy(table.data() + 4 + 8 * i, &offset, 4);
        std::memcpy(table.data() + 8 + 8 * i, &length, 4);
        // Growing the table may move its storage, which is why the writes above ask for data()
        // anew in each round.
        table.insert(table.end(), blobs[i].begin(), blobs[i].end());
    }
    return table;
}

RawProgramSets packProgramSets(const std::vector<ProgramSetBlobs>& sets) {
    RawProgramSets raw;
    Compressor* lz4 = createCompressor(kCompressionLz4, kMemDefault);
    for (const ProgramSetBlobs& set : sets) {
        const std::vector<uint8_t> table = embeddedBlobTableBytes(set.blobs);
        std::vector<uint8_t> packed(lz4->getBound(static_cast<uint32_t>(table.size())));
        // Goes in as the buffer's capacity and is read back as the compressed size; only that many
        // bytes are kept below.
        uint32_t packedSize = static_cast<uint32_t>(packed.size());
        lz4->compress(table.data(), static_cast<uint32_t>(table.size()), packed.data(), &packedSize, 1);
        raw.types.push_back(set.type);
        // Taken before this set's bytes are appended. Sets that compress to 50 and 70 bytes get
        // offsets 0 and 50, and index i in all four lists describes the same set.
        raw.offsets.push_back(static_cast<uint32_t>(raw.bytes.size()));
        raw.compressedSizes.push_back(packedSize);
        raw.decodedSizes.push_back(static_cast<uint32_t>(table.size()));
        raw.bytes.insert(raw.bytes.end(), packed.begin(), packed.begin() + packedSize);
    }
    destroyCodec(lz4, kMemDefault);
    return raw;
}

// Writes the lists as they are, without checking them against each other or the bytes. The name
// and the packed bytes can have any length, so each is followed by alignment to 4 before the next
// field.
std::vector<uint8_t> storedShaderBytes(const std::string& name, StoredShaderForm& form, const RawProgramSets& sets) {
    return writeWith([&](ArchiveWriter& writer) {
        writeStringBytes(writer, name.data(), static_cast<uint32_t>(name.size()));
        writer.align4();
        writeParsedShaderForm(writer, form.parsedForm);
        writeWords(writer, sets.types);
        writeWords(writer, sets.offsets);
        writeWords(writer, sets.compressedSizes);
        writeWords(writer, sets.decodedSizes);
        writer.writeValue(static_cast<uint32_t>(sets.bytes.size()));
        writer.writeBytes(static_cast<uint32_t>(sets.bytes.size()), sets.bytes.data());
        writer.align4();
        writeField(writer, form.dependencies);
        writer.writeValue(form.dependenciesComplete);
        writer.align4();
    });
}

std::vector<uint8_t> storedShaderBytes(const std::string& name, StoredShaderForm& form,
                                       const std::vector<ProgramSetBlobs>& sets) {
    return storedShaderBytes(name, form, packProgramSets(sets));
}

std::vector<uint8_t> storedPassBytes(PassRecord& pass) {
    return writeWith([&](ArchiveWriter& writer) { writeField(writer, pass); });
}

// The fields come by value, so the caller's copy keeps its bytecode. The terminating zero counts
// towards the bytecode size: a source of 3 characters gives 4 bytes.
std::vector<uint8_t> glslProgramBlob(CompiledProgramBlobFields fields, const std::string& source) {
    fields.bytecode.assign(source.begin(), source.end());
    fields.bytecode.push_back(0);
    return compiledProgramBlob(fields);
}

// Sets the stage's bit and appends a variant, so stages 1 and 2 together add 2 | 4 = 6 to the
// mask, and a second call for one stage adds another variant. The returned reference points into
// that list and may not survive further additions to it.
ProgramDescription& addGlslStage(PassRecord& pass, int32_t stage, int32_t programType, int32_t blobIndex) {
    pass.stageMask |= 1u << stage;
    ProgramDescription& description = pass.programs[stage].variants.emplace_back();
    description.programType = programType;
    description.embeddedBlobIndex = blobIndex;
    return description;
}

void addShaderObject(tools::ObjectFileWriter& writer, int64_t localId, const std::string& name,
                     StoredShaderForm& form, const std::vector<ProgramSetBlobs>& sets) {
    writer.addObject(localId, writer.addType(kClassIdShaderAsset), storedShaderBytes(name, form, sets));
}

}  // namespace engine
