/*
 * Reads and writes a shader's stored form as a plain stream, and unpacks the one program set that
 * suits the running graphics device. A read takes the parsed form, then the parallel program-set
 * lists, and hands these to decodeSelectedProgramSet, which picks a set by renderer kind,
 * decompresses it and checks its blob table. getBlob later gives out pointers into those decoded
 * bytes. The stream carries no field names, so each read and its matching write must keep the same
 * order and the same aligns. A write stores empty program-set lists.
 */
#include "gfx/device/shaders/StoredShaderForm.h"

#include <cstring>

#include "core/io/Compression.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/null/NullDevice.h"
#include "loading/RecordArrayTransfers.h"

namespace engine {

namespace {

// Program-set type by renderer kind; -1: the kind has none.
constexpr int32_t kProgramSetTypeByKind[] = {
    -1,  // 0
    1,   // 1
    4,   // 2: 8 below API 3
    -1,  // 3
    -1,  // 4: always set 0
    -1, -1, -1,
    2,   // 8
    -1, -1,
    2,   // 11
    -1, -1,
    9,   // 14
    -1, -1,
    2,   // 17
    9,   // 18
    -1, -1,
    10,  // 21
};

// With the 16 bytes of slack added where it is used, 10 compressed bytes may claim at most 10 *
// 255 + 16 = 2566 decoded bytes.
constexpr uint64_t kLz4LargestExpansion = 255;

// The file and line are those of this helper and not of the caller, so each message text has to
// identify its own cause.
void reportStoredShader(const char* text) { reportError(text, 0, __FILE__, __LINE__, kReportError, 0); }

template <bool Swapped>
void readText(ArchiveReader& reader, EngineString& text) {
    readField<Swapped>(reader, text);
    // A text of 5 characters takes 4 + 5 bytes and is padded to 12, which lets the next field
    // start on a multiple of four.
    reader.align4();
}

void writeText(ArchiveWriter& writer, const EngineString& text) {
    writeField(writer, text);
    writer.align4();
}

// The element size is the least that one element can take in the stream, so a count can be checked
// before a list is sized by it. A refused count becomes 0 and the list reads as empty.
template <bool Swapped>
uint32_t readCheckedCount(ArchiveReader& reader, uint32_t elementSize, const char* what) {
    const uint32_t count = readStoredCount<Swapped>(reader);
    return acceptStoredCount(reader, count, elementSize, what) ? count : 0;
}

template <bool Swapped>
void readProperty(ArchiveReader& reader, PropertyDescriptionRecord& p) {
    readText<Swapped>(reader, p.name);
    readText<Swapped>(reader, p.secondText);
    p.textList.clear();
    // Even an empty text stores its 4-byte count, hence a minimum of 4 for each.
    p.textList.resize(static_cast<int32_t>(readCheckedCount<Swapped>(reader, 4, "property text")));
    for (EngineString& text : p.textList) readText<Swapped>(reader, text);
    readField<Swapped>(reader, p.type);
    readField<Swapped>(reader, p.flags);
    for (float& v : p.defaultValue) readField<Swapped>(reader, v);
    readText<Swapped>(reader, p.defaultTextureName);
    readField<Swapped>(reader, p.defaultTextureDimension);
}

void writeProperty(ArchiveWriter& writer, const PropertyDescriptionRecord& p) {
    writeText(writer, p.name);
    writeText(writer, p.secondText);
    writer.writeValue(static_cast<uint32_t>(p.textList.size()));
    for (const EngineString& text : p.textList) writeText(writer, text);
    writer.writeValue(p.type);
    writer.writeValue(p.flags);
    for (float v : p.defaultValue) writer.writeValue(v);
    writeText(writer, p.defaultTextureName);
    writer.writeValue(p.defaultTextureDimension);
}

// Least stored sizes: property 2 texts, a count, type, flags, 4 floats, text, dimension.
constexpr uint32_t kMinimumPropertySize = 4 * 11;
// A subshader with no passes and no tags still stores two counts and its level, 4 bytes each.
constexpr uint32_t kMinimumSubShaderSize = 12;

template <bool Swapped>
void readUintList(ArchiveReader& reader, DynamicArray<uint32_t>& list, const char* what) {
    list.clear();
    list.resize(static_cast<int32_t>(readCheckedCount<Swapped>(reader, 4, what)));
    for (uint32_t& v : list) readField<Swapped>(reader, v);
}

}  // namespace

// The table starts with a count, followed by pairs of offset and length; offsets run from the
// start of the table. On failure the outputs are null and 0. The pointer refers to the table's own
// bytes, so it ends when they are cleared or replaced.
bool EmbeddedBlobTable::getBlob(int32_t index, const uint8_t** start, uint32_t* length) const {
    *start = nullptr;
    *length = 0;
    if (bytes.size() < 4 || index < 0) return false;
    uint32_t count = 0;
    std::memcpy(&count, bytes.data(), 4);
    if (static_cast<uint32_t>(index) >= count) return false;
    // Index 2 has its pair at 4 + 8 * 2 = 20, so the table must hold at least 28 bytes for it.
    const uint64_t entry = 4 + 8 * static_cast<uint64_t>(index);
    if (entry + 8 > static_cast<uint64_t>(bytes.size())) return false;
    uint32_t offset = 0;
    uint32_t size = 0;
    std::memcpy(&offset, bytes.data() + entry, 4);
    std::memcpy(&size, bytes.data() + entry + 4, 4);
    // The sum is made in 64 bits: an offset of 4294967295 with a length of 2 would wrap to 1 in 32
    // bits and pass the test.
    if (static_cast<uint64_t>(offset) + size > static_cast<uint64_t>(bytes.size())) return false;
    *start = bytes.data() + offset;
    *length = size;
    return true;
}

// Gives -1 when there is no device or the renderer kind has no set type; selectProgramSet then
// normally falls back to the first set.
int32_t wantedProgramSetType() {
    GraphicsDevice* device = getRealGraphicsDevice();
    const int32_t kind = device != nullptr ? device->rendererKind() : -1;
    // This kind is settled by the API version before the table is looked at, so its table entry is
    // not used.
    if (kind == 2) return getGpuCaps()->apiMajorVersion < 3 ? 8 : 4;
    if (kind < 0 || kind >= static_cast<int32_t>(sizeof(kProgramSetTypeByKind) / sizeof(kProgramSetTypeByKind[0]))) {
        return -1;
    }
    return kProgramSetTypeByKind[kind];
}

// The first match wins. The result is 0 even for an empty list, so the caller must make sure there
// is a set before using it as an index.
int32_t selectProgramSet(const uint32_t* types, int32_t count) {
    GraphicsDevice* device = getRealGraphicsDevice();
    // The null device takes the first set without a message, as no set type belongs to it.
    if (device != nullptr && device->rendererKind() == kNullRendererKind) return 0;
    const int32_t wanted = wantedProgramSetType();
    for (int32_t i = 0; i < count; ++i) {
        if (static_cast<int32_t>(types[i]) == wanted) return i;
    }
    reportStoredShader(formatString("The shader holds no programs of program-set type %d; its first set is used",
                                    wanted)
                           .c_str());
    return 0;
}

void decodeSelectedProgramSet(const ProgramSetLists& lists, EmbeddedBlobTable& table) {
    // Cleared first, so that every early return below leaves an empty table in which getBlob finds
    // nothing.
    table.bytes.clear();
    const int32_t sets = lists.types.size();
    if (sets == 0) return;
    // One index is used in all four lists, so they must agree in length before it is chosen.
    if (lists.offsets.size() != sets || lists.compressedSizes.size() != sets || lists.decodedSizes.size() != sets) {
        reportStoredShader(formatString("The shader's program-set lists differ in length (%d, %d, %d, %d); no "
                                        "program set is read",
                                        sets, lists.offsets.size(), lists.compressedSizes.size(),
                                        lists.decodedSizes.size())
                               .c_str());
        return;
    }
    const int32_t i = selectProgramSet(lists.types.data(), sets);
    const uint32_t offset = lists.offsets[i];
    const uint32_t compressed = lists.compressedSizes[i];
    const uint32_t size = lists.decodedSizes[i];
    const uint32_t available = static_cast<uint32_t>(lists.compressed.size());
    // An empty set, or one that starts at or past the end of the bytes, leaves the table empty
    // without a message.
    if (offset >= available || size == 0 || compressed == 0) return;
    if (static_cast<uint64_t>(offset) + compressed > available) {
        reportStoredShader(formatString("Program set %d of the shader claims %u bytes at %u past the %u stored", i,
                                        compressed, offset, available)
                               .c_str());
        return;
    }
    // An LZ4 block gives at most 255 bytes for each it holds: a larger claim
    // is refused before the room for it is taken.
    if (static_cast<uint64_t>(size) > static_cast<uint64_t>(compressed) * kLz4LargestExpansion + 16) {
        reportStoredShader(formatString("Program set %d of the shader claims %u decoded bytes from %u", i, size,
                                        compressed)
                               .c_str());
        return;
    }
    Decompressor* decompressor = createDecompressor(static_cast<CompressionMethod>(3), kMemScratch);
    if (decompressor == nullptr) return;
    table.bytes.resizeZeroed(static_cast<int32_t>(size), table.bytes.label());
    // The decompressor takes both sizes by pointer, so it gets copies; the claimed size stays
    // intact for the comparison and the messages.
    uint32_t sourceSize = compressed;
    uint32_t decoded = size;
    const bool ok = size < kLz4SizeLimit &&
                    decompressor->decompress(lists.compressed.data() + offset, &sourceSize, table.bytes.data(), &decoded);
    // Released before the result is looked at, so the failure path cannot leave it behind. The
    // label must be the one it was created with.
    destroyCodec(decompressor, kMemScratch);
    // A shorter result counts as a failure too, because the rest of the buffer would hold only the
    // zeros it was filled with.
    if (!ok || decoded != size) {
        reportStoredShader(formatString("Program set %d of the shader does not decode to its %u bytes", i, size).c_str());
        table.bytes.clear();
        return;
    }
    // The table must hold its count, its pairs and every blob.
    uint32_t count = 0;
    bool sound = size >= 4;
    if (sound) std::memcpy(&count, table.bytes.data(), 4);
    // A set of 20 bytes can hold two pairs, 4 + 8 * 2 = 20, but not three. Passing this test also
    // keeps the reads in the loop below inside the buffer.
    sound = sound && 4 + 8 * static_cast<uint64_t>(count) <= size;
    for (uint32_t b = 0; sound && b < count; ++b) {
        uint32_t blobOffset = 0;
        uint32_t blobLength = 0;
        std::memcpy(&blobOffset, table.bytes.data() + 4 + 8 * b, 4);
        std::memcpy(&blobLength, table.bytes.data() + 8 + 8 * b, 4);
        sound = static_cast<uint64_t>(blobOffset) + blobLength <= size;
    }
    if (!sound) {
        reportStoredShader(formatString("Program set %d of the shader has a blob table past its %u bytes", i, size).c_str());
        // One bad pair drops the whole table, not just its blob.
        table.bytes.clear();
    }
}

template <bool Swapped>
void readParsedShaderForm(ArchiveReader& reader, ParsedShaderForm& form) {
    form.properties.clear();
    form.properties.resize(static_cast<int32_t>(readCheckedCount<Swapped>(reader, kMinimumPropertySize, "property")));
    for (PropertyDescriptionRecord& p : form.properties) readProperty<Swapped>(reader, p);
    form.subShaders.clear();
    form.subShaders.resize(static_cast<int32_t>(readCheckedCount<Swapped>(reader, kMinimumSubShaderSize, "subshader")));
    for (SubShaderRecord& s : form.subShaders) {
        readField<Swapped>(reader, s.passes);
        readField<Swapped>(reader, s.tags);
        readField<Swapped>(reader, s.level);
    }
    readText<Swapped>(reader, form.name);
    readText<Swapped>(reader, form.extraName);
    readText<Swapped>(reader, form.fallbackName);
    form.dependencies.clear();
    // Each dependency is two texts, so it takes at least two 4-byte counts.
    form.dependencies.resize(static_cast<int32_t>(readCheckedCount<Swapped>(reader, 8, "dependency name")));
    for (ShaderDependencyName& d : form.dependencies) {
        readText<Swapped>(reader, d.key);
        readText<Swapped>(reader, d.shaderName);
    }
    readField<Swapped>(reader, form.suppressNoSubShaderMessage);
    reader.align4();
}

// The form is not const because writing the passes rebuilds their name tables.
void writeParsedShaderForm(ArchiveWriter& writer, ParsedShaderForm& form) {
    writer.writeValue(static_cast<uint32_t>(form.properties.size()));
    for (const PropertyDescriptionRecord& p : form.properties) writeProperty(writer, p);
    writer.writeValue(static_cast<uint32_t>(form.subShaders.size()));
    for (SubShaderRecord& s : form.subShaders) {
        writeField(writer, s.passes);
        writeField(writer, s.tags);
        writer.writeValue(s.level);
    }
    writeText(writer, form.name);
    writeText(writer, form.extraName);
    writeText(writer, form.fallbackName);
    writer.writeValue(static_cast<uint32_t>(form.dependencies.size()));
    for (const ShaderDependencyName& d : form.dependencies) {
        writeText(writer, d.key);
        writeText(writer, d.shaderName);
    }
    writer.writeValue(form.suppressNoSubShaderMessage);
    writer.align4();
}

template <bool Swapped>
void readStoredShaderForm(ArchiveReader& reader, const StoredShaderFields& form) {
    if (form.parsedForm != nullptr) {
        readParsedShaderForm<Swapped>(reader, *form.parsedForm);
    } else {
        // The stream has to move past the parsed form even if nobody wants it, or the lists after
        // it would be read from the wrong place.
        ParsedShaderForm dropped;
        readParsedShaderForm<Swapped>(reader, dropped);
    }
    ProgramSetLists lists;
    readUintList<Swapped>(reader, lists.types, "program-set type");
    readUintList<Swapped>(reader, lists.offsets, "program-set offset");
    readUintList<Swapped>(reader, lists.compressedSizes, "program-set size");
    readUintList<Swapped>(reader, lists.decodedSizes, "program-set size");
    readField<Swapped>(reader, lists.compressed);
    // The compressed bytes may end at any length, so the next field needs the padding skipped.
    reader.align4();
    // Only the chosen set is decoded; the compressed bytes of all sets go away with the local
    // lists.
    decodeSelectedProgramSet(lists, *form.embeddedBlobs);
    readField<Swapped>(reader, *form.dependencies);
    readField<Swapped>(reader, *form.dependenciesComplete);
    reader.align4();
}

void writeStoredShaderForm(ArchiveWriter& writer, const StoredShaderFields& form) {
    if (form.parsedForm != nullptr) {
        writeParsedShaderForm(writer, *form.parsedForm);
    } else {
        ParsedShaderForm empty;
        writeParsedShaderForm(writer, empty);
    }
    // Five zero counts, 20 bytes, stand for the four number lists and the compressed bytes that a
    // read expects here.
    for (int list = 0; list < 5; ++list) writer.writeValue(uint32_t(0));
    writer.align4();
    writeField(writer, *form.dependencies);
    // Written as 1 whatever dependenciesComplete holds.
    writer.writeValue(uint8_t(1));
    writer.align4();
}

// The template bodies are in this file, so other files can link only against the two forms
// instantiated here.
template void readParsedShaderForm<false>(ArchiveReader&, ParsedShaderForm&);
template void readParsedShaderForm<true>(ArchiveReader&, ParsedShaderForm&);
template void readStoredShaderForm<false>(ArchiveReader&, const StoredShaderFields&);
template void readStoredShaderForm<true>(ArchiveReader&, const StoredShaderFields&);

}  // namespace engine
