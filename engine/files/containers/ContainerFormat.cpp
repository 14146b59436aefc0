/*
 * Parses the signature, header, block table and directory of a container, and builds the current
 * layout's bytes for writing. readContainerSignature runs first and sets the header's kind; the
 * other header parsers refuse a header of a kind they do not handle. Each parser reads on from the
 * input's position, so calls must follow the stored order unless the caller seeks between them.
 * Legacy and indexed layouts are converted into the same header, block table and directory
 * structures as the current one. The size and offset functions work from those structures alone,
 * without touching the input.
 */
#include "files/containers/ContainerFormat.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "core/text/PathUtils.h"
#include "files/containers/ContainerInput.h"
#include "files/vfs/VfsFile.h"

namespace engine::containers {

const char kCurrentSignature[] = "BlockContainer";
const char kLegacyCompressedSignature[] = "PackLzma";
const char kLegacyStoredSignature[] = "PackStored";
const char kIndexedSignature[] = "PackIndex";
const char kGapSignature[] = "PackLzma";
const char kContainerVersionText[] = "6.x.x";
const char kEngineVersionText[] = "1.0.0f1";
const char kLegacyObjectExtension[] = "object";
const char kLegacyObjectStreamExtension[] = "objectstream";

// sizeof counts the closing NUL, so each number here is the text's length plus one.
static_assert(sizeof(kGapSignature) == 9, "the gap text has 8 characters");
static_assert(sizeof(kContainerVersionText) == 6 && sizeof(kEngineVersionText) == 8, "default header texts");
static_assert(sizeof(kLegacyObjectExtension) == 7 && sizeof(kLegacyObjectStreamExtension) == 13,
              "legacy object-file extensions");
// Two u32 and one u16 take 10 bytes, which alignment rounds up to 12. The stored table therefore
// cannot be copied over the array in one piece; readBlockTable and appendBlockTable go field by
// field.
static_assert(sizeof(BlockEntry) == 12, "in memory a block entry is padded; on disk it is kBlockEntrySize");

namespace {

// These texts set the length limit for signature reads. A new signature needs an entry here as
// well as a branch in classifySignature, or a longer one would be cut off by the limit before it
// is compared.
const char* const kSignatures[] = {kCurrentSignature, kLegacyCompressedSignature, kLegacyStoredSignature,
                                   kIndexedSignature};

// With the present texts the answer is 14, the length of "BlockContainer".
uint64_t longestSignatureLength() {
    uint64_t longest = 0;
    for (const char* text : kSignatures) {
        const uint64_t length = std::strlen(text);
        if (length > longest) longest = length;
    }
    return longest;
}

// The length is checked before moving because seek accepts any position; without the check a skip
// past the end would succeed here and only show up at a later read.
bool readBytesIgnored(ContainerInput& in, uint64_t count) {
    if (in.bytesLeft() < count) return false;
    in.seek(in.tell() + count);
    return true;
}

// Whether a legacy entry's name marks an object file: no extension in its last
// component, or one of the two fixed ones.
bool isLegacyObjectFileName(const char* name) {
    // The folder part is cut off first so that a dot in it does not count: "a.b/file" has no
    // extension. A name ending in a dot is treated the same way. The extension comparison is
    // case-sensitive.
    const char* slash = std::strrchr(name, '/');
    const char* component = slash ? slash + 1 : name;
    const char* dot = std::strrchr(component, '.');
    if (!dot || dot[1] == 0) return true;
    return std::strcmp(dot + 1, kLegacyObjectExtension) == 0 || std::strcmp(dot + 1, kLegacyObjectStreamExtension) == 0;
}

// Both legacy kinds share one header layout and one directory layout; they differ in the
// compression method given to their block.
bool isLegacyKind(ContainerKind kind) {
    return kind == ContainerKind::legacyCompressed || kind == ContainerKind::legacyStored;
}

// An entry is published under the container's folder, and copying the
// container writes each entry below a destination: a name with "." or ".."
// components, or one from the root, would reach outside both.
int refuseEntriesOutsideTheContainer(Directory* directory) {
    // One bad name refuses the whole directory, not just that entry.
    for (const DirectoryEntry& entry : *directory) {
        if (isContainedEntryName(std::string_view(entry.name.c_str(), entry.name.size()))) continue;
        const StdString text =
            formatString("The container entry '%s' names a place outside the container; the directory is refused",
                         entry.name.c_str());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        // The clear comes after the report because entry refers into the directory and its name is
        // used in the text. Emptying it leaves no entry behind for a caller to use.
        directory->clear();
        return kParseUnsupported;
    }
    return kParseOk;
}

// Reads a count, then per entry the offset, size, flags and name. The indexed layout embeds a
// directory of the same form, so readIndexedLayout uses this too.
int readCurrentDirectory(ContainerInput& in, Directory* directory) {
    uint32_t count = 0;
    if (!readU32BE(in, &count)) return kParseShort;
    // An entry takes at least 21 bytes: 8 + 8 + 4 and the name's NUL. A count of 1000 thus needs
    // 21000 bytes left. The product is formed in 64 bits so that a huge count cannot wrap to a
    // small one.
    if (uint64_t{count} * kDirectoryEntryFixedSize > in.bytesLeft()) return kParseShort;
    directory->clear();
    directory->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        DirectoryEntry& entry = directory->emplace_back();
        // The chain reads the fields in stored order and stops at the first failure. bytesLeft is
        // evaluated after the three numbers are consumed, so the name's limit is what really
        // remains.
        if (!readU64BE(in, &entry.offset) || !readU64BE(in, &entry.size) || !readU32BE(in, &entry.flags) ||
            !readCString(in, &entry.name, in.bytesLeft())) {
            directory->clear();
            return kParseShort;
        }
    }
    return refuseEntriesOutsideTheContainer(directory);
}

}  // namespace

// Compares whole texts, case-sensitively. "PackLzma" answers legacyCompressed here even when a
// current layout follows; readContainerSignature settles that by looking at the version.
ContainerKind classifySignature(const char* text) {
    if (std::strcmp(text, kCurrentSignature) == 0) return ContainerKind::current;
    if (std::strcmp(text, kLegacyCompressedSignature) == 0) return ContainerKind::legacyCompressed;
    if (std::strcmp(text, kLegacyStoredSignature) == 0) return ContainerKind::legacyStored;
    if (std::strcmp(text, kIndexedSignature) == 0) return ContainerKind::indexed;
    return ContainerKind::unknown;
}

// Assembles the value by shifts, so the result does not depend on the host's byte order: 00 00 01
// 02 gives 258. On failure *out is left as it was, though the input may have moved.
bool readU32BE(ContainerInput& in, uint32_t* out) {
    uint8_t bytes[4];
    if (in.read(bytes, 4) != 4) return false;
    *out = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    return true;
}

// Stores the result only when both halves arrived; 00 00 00 01 00 00 00 02 gives 4294967298.
bool readU64BE(ContainerInput& in, uint64_t* out) {
    uint32_t high = 0;
    uint32_t low = 0;
    if (!readU32BE(in, &high) || !readU32BE(in, &low)) return false;
    *out = (uint64_t{high} << 32) | low;
    return true;
}

// Turns a short read into false; the destination may then be partly filled.
bool readExact(ContainerInput& in, void* out, uint64_t count) { return in.read(out, count) == count; }

bool readCString(ContainerInput& in, EngineString* out, uint64_t limit) {
    // Find the NUL first, then read the characters in one piece.
    const uint64_t start = in.tell();
    uint64_t length = 0;
    uint8_t byte = 0;
    for (;;) {
        if (!in.readByte(&byte)) return false;
        if (byte == 0) break;
        // With a limit of 3, "abc" passes and a fourth character before the NUL fails. The output
        // is not resized until the NUL has been found, so a missing NUL never sizes the string.
        if (++length > limit) return false;
    }
    in.seek(start);
    out->resize(static_cast<uint32_t>(length));
    if (length > 0 && in.read(out->mutableData(), length) != length) return false;
    // The block read stops before the NUL, and an empty text reads nothing at all; this puts the
    // position just behind the NUL in both cases.
    in.seek(start + length + 1);
    return true;
}

void appendBytes(DynamicArray<uint8_t>* out, const void* data, size_t count) {
    // With nothing to add, data is not looked at and the array is not grown.
    if (count == 0) return;
    const uint32_t at = static_cast<uint32_t>(out->size());
    const uint32_t needed = at + static_cast<uint32_t>(count);
    if (out->capacity() < needed || !out->ownsStorage()) {
        const uint32_t doubled = out->capacity() * 2;
        // Doubling keeps many small appends cheap, and the needed size wins when doubling is not
        // enough. At capacity 100 and size 90, adding 20 bytes reserves 200, while adding 500
        // reserves 590. The reserve may move the storage, so data must not point into the array
        // itself.
        out->reserve(doubled > needed ? doubled : needed);
    }
    out->resize(static_cast<int32_t>(needed));
    std::memcpy(out->data() + at, data, count);
}

// Mirror of readU32BE: 0x01020304 is appended as 01 02 03 04.
void appendU32BE(DynamicArray<uint8_t>* out, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    appendBytes(out, bytes, 4);
}

// The high word goes first, as readU64BE expects.
void appendU64BE(DynamicArray<uint8_t>* out, uint64_t value) {
    appendU32BE(out, static_cast<uint32_t>(value >> 32));
    appendU32BE(out, static_cast<uint32_t>(value));
}

// length leaves out the NUL, which is added here. A NUL inside the text would end it early when
// read back.
void appendCString(DynamicArray<uint8_t>* out, const char* text, uint32_t length) {
    appendBytes(out, text, length);
    out->push_back(0);
}

// On success the input stands just behind the signature's NUL, where readCurrentHeader,
// readLegacyHeader and readIndexedLayout expect to start.
int readContainerSignature(ContainerInput& in, ContainerHeader* header) {
    const uint64_t start = in.tell();
    // A signature is no longer than the longest of the four; anything longer is not one.
    const uint64_t limit = longestSignatureLength() + 1;
    uint64_t length = 0;
    uint8_t byte = 0;
    // The text is scanned here before readCString because that function's plain false cannot tell
    // a text that is too long from data that ended early. The limit is 15, so 14 characters pass
    // and a 15th before the NUL means this is no container.
    for (;;) {
        if (!in.readByte(&byte)) return length >= limit ? kParseUnsupported : kParseShort;
        if (byte == 0) break;
        if (++length >= limit) return kParseUnsupported;
    }
    in.seek(start);
    if (!readCString(in, &header->signature, limit)) return kParseShort;
    header->kind = classifySignature(header->signature.c_str());
    switch (header->kind) {
        case ContainerKind::unknown: return kParseUnsupported;
        case ContainerKind::legacyCompressed: {
            // This signature is followed by either a legacy or a current layout, and the version
            // decides. With version 6 the header is relabelled as current. The position then goes
            // back, since the header parser reads the version itself; a version cut short is
            // likewise left for that parser to notice.
            const uint64_t noted = in.tell();
            uint32_t version = 0;
            if (readU32BE(in, &version) && version == kCurrentVersion) {
                header->signature = kCurrentSignature;
                header->kind = ContainerKind::current;
            }
            in.seek(noted);
            return kParseOk;
        }
        default: return kParseOk;
    }
}

int readCurrentHeader(ContainerInput& in, ContainerHeader* header) {
    if (header->kind != ContainerKind::current) return kParseUnsupported;
    if (!readU32BE(in, &header->version)) return kParseShort;
    // Lower versions are accepted and read with the same field order; only newer ones are refused.
    if (header->version > kCurrentVersion) return kParseUnsupported;
    if (!readCString(in, &header->versionText, in.bytesLeft()) ||
        !readCString(in, &header->producerText, in.bytesLeft()) || !readU64BE(in, &header->totalSize) ||
        !readU32BE(in, &header->metadataStoredSize) || !readU32BE(in, &header->metadataSize) ||
        !readU32BE(in, &header->flags)) {
        return kParseShort;
    }
    // Stored metadata may equal its unpacked size but not exceed it: 500 stored for 500 passes,
    // 501 for 500 does not.
    if (header->metadataStoredSize > header->metadataSize) return kParseUnsupported;
    return kParseOk;
}

// Reduces a legacy header to the common structures: the data offset goes into both metadata sizes,
// and the whole content becomes one block.
int readLegacyHeader(ContainerInput& in, ContainerHeader* header, BlockTable* blockTable) {
    if (!isLegacyKind(header->kind)) return kParseUnsupported;
    if (!readU32BE(in, &header->version) || !readCString(in, &header->versionText, in.bytesLeft()) ||
        !readCString(in, &header->producerText, in.bytesLeft())) {
        return kParseShort;
    }
    // Versions above 3 carry 20 more bytes here, a 16-byte hash and a u32. They must be stepped
    // over or every later field would be read from the wrong place.
    if (header->version > 3 && !readBytesIgnored(in, kContentHashSize + 4)) return kParseShort;
    uint32_t ignored = 0;
    uint32_t dataStart = 0;
    uint32_t levels = 0;
    uint32_t pairs = 0;
    if (!readU32BE(in, &ignored) || !readU32BE(in, &dataStart) || !readU32BE(in, &levels) ||
        !readU32BE(in, &pairs)) {
        return kParseShort;
    }
    if (levels > pairs) return kParseShort;
    // Each pair is two u32, hence 8 bytes.
    if (uint64_t{pairs} * 8 > in.bytesLeft()) return kParseShort;
    uint32_t storedEnd = 0;
    uint32_t uncompressedEnd = 0;
    // Each pass overwrites the last, so only the final pair survives and gives the size of the
    // whole content. Pairs (100, 300) and (250, 900) yield one block with 250 stored and 900
    // uncompressed bytes; with no pairs both sizes are 0.
    for (uint32_t i = 0; i < pairs; ++i) {
        if (!readU32BE(in, &storedEnd) || !readU32BE(in, &uncompressedEnd)) return kParseShort;
    }
    uint32_t totalSize = 0;
    // Version 1 has no total size, which then stays 0. Version 3 adds one more u32, read only to
    // move past it.
    if (header->version >= 2 && !readU32BE(in, &totalSize)) return kParseShort;
    if (header->version >= 3 && !readU32BE(in, &ignored)) return kParseShort;
    // dataOffset and metadataEnd return metadataSize for every kind but current, so the data
    // offset must be placed here.
    header->metadataStoredSize = dataStart;
    header->metadataSize = dataStart;
    header->totalSize = totalSize;
    header->flags = 0;
    const uint16_t method = header->kind == ContainerKind::legacyCompressed ? kCompressionLzma : kCompressionNone;
    std::memset(blockTable->contentHash, 0, kContentHashSize);
    blockTable->blocks.clear();
    // There is exactly one block after success, and readLegacyOrIndexedLayout relies on that when
    // it takes blocks[0].
    blockTable->blocks.push_back(BlockEntry{uncompressedEnd, storedEnd, static_cast<uint16_t>(method | kBlockStreamed)});
    return kParseOk;
}

// The signature is followed by the position of the index, counted from the container's first byte,
// so the index may lie anywhere. The input is moved there and then to the table, whose order is
// data offset, directory, block count and block rows.
int readIndexedLayout(ContainerInput& in, ContainerHeader* header, BlockTable* blockTable, Directory* directory) {
    if (header->kind != ContainerKind::indexed) return kParseUnsupported;
    uint64_t indexPosition = 0;
    if (!readU64BE(in, &indexPosition)) return kParseShort;
    in.seek(indexPosition);
    if (!readU32BE(in, &header->version)) return kParseShort;
    if (header->version != kIndexedVersion) return kParseUnsupported;
    uint32_t ignored = 0;
    uint32_t tableOffset = 0;
    if (!readCString(in, &header->versionText, in.bytesLeft()) ||
        !readCString(in, &header->producerText, in.bytesLeft()) || !readBytesIgnored(in, kContentHashSize) ||
        !readU32BE(in, &ignored) || !readU32BE(in, &ignored) || !readU32BE(in, &tableOffset)) {
        return kParseShort;
    }
    // A sum that wraps past 64 bits comes out smaller than indexPosition; without this test the
    // seek would land on an unrelated early position.
    if (indexPosition + tableOffset < indexPosition) return kParseUnsupported;
    in.seek(indexPosition + tableOffset);
    uint32_t dataStart = 0;
    if (!readU32BE(in, &dataStart)) return kParseShort;
    const int directoryResult = readCurrentDirectory(in, directory);
    if (directoryResult != kParseOk) return directoryResult;
    uint32_t count = 0;
    if (!readU32BE(in, &count)) return kParseShort;
    std::memset(blockTable->contentHash, 0, kContentHashSize);
    blockTable->blocks.clear();
    // A count of zero is followed by no positions and no rows.
    if (count != 0) {
        // n blocks are described by n + 1 boundaries, each an 8-byte position and a 16-byte row; 3
        // blocks need 4 * 24 = 96 bytes. Widening before the + 1 keeps the largest u32 count from
        // wrapping to 0.
        const uint64_t entries = uint64_t{count} + 1;
        if (entries * (8 + 16) > in.bytesLeft()) return kParseShort;
        // All uncompressed positions are stored ahead of the rows, so they are held here until the
        // matching stored positions are read.
        DynamicArray<uint64_t> positions(kMemFiles);
        positions.resize(static_cast<int32_t>(entries));
        for (uint64_t& position : positions) {
            if (!readU64BE(in, &position)) return kParseShort;
        }
        blockTable->blocks.resize(static_cast<int32_t>(count));
        uint64_t previousStored = 0;
        for (uint64_t j = 0; j < entries; ++j) {
            uint64_t stored = 0;
            uint32_t method = 0;
            uint32_t flagWord = 0;
            if (!readU64BE(in, &stored) || !readU32BE(in, &method) || !readU32BE(in, &flagWord)) return kParseShort;
            // Row j closes block j - 1, so the first row only opens. Uncompressed positions 0,
            // 100, 250 with stored positions 0, 60, 160 give blocks of 100 and 150 bytes, stored
            // in 60 and 100.
            if (j > 0) {
                // Positions run forward and each block stays within 32 bits.
                const uint64_t storedSize = stored - previousStored;
                const uint64_t uncompressedSize = positions[j] - positions[j - 1];
                // The differences above are unsigned and wrap when a position runs backwards, so
                // the order is tested on the positions themselves before either size is used.
                if (stored < previousStored || positions[j] < positions[j - 1] || storedSize > 0xFFFFFFFFu ||
                    uncompressedSize > 0xFFFFFFFFu) {
                    blockTable->blocks.clear();
                    return kParseUnsupported;
                }
                blockTable->blocks[j - 1].uncompressedSize = static_cast<uint32_t>(uncompressedSize);
                blockTable->blocks[j - 1].storedSize = static_cast<uint32_t>(storedSize);
            }
            // The last row only marks the end and opens no block, so its method and flag word are
            // not used. For the others, method 2 with bit 0 of the flag word set becomes 0x42.
            if (j < count) {
                blockTable->blocks[j].flags =
                    static_cast<uint16_t>((method & kBlockMethodMask) | ((flagWord & 1) ? kBlockStreamed : 0));
            }
            previousStored = stored;
        }
    }
    // As in the legacy header, both sizes carry the data offset that dataOffset returns.
    header->metadataStoredSize = dataStart;
    header->metadataSize = dataStart;
    header->flags = kHeaderHasDirectory;
    return kParseOk;
}

// Covers the kinds whose directory can be read directly from the input. legacyCompressed is
// refused because its directory is inside compressed content.
int readLegacyOrIndexedLayout(ContainerInput& in, ContainerHeader* header, BlockTable* blockTable,
                              Directory* directory) {
    if (header->kind == ContainerKind::indexed) return readIndexedLayout(in, header, blockTable, directory);
    if (header->kind != ContainerKind::legacyStored) return kParseUnsupported;
    const int result = readLegacyHeader(in, header, blockTable);
    if (result != kParseOk) return result;
    // The directory lies at the start of the stored content.
    in.seek(dataOffset(*header));
    // The limit holds the directory's count and names to the stored block: a data offset of 64 and
    // 1000 stored bytes end the input at 1064. limitTo can only bring the end nearer, so this
    // input cannot read past that point afterwards.
    in.limitTo(dataOffset(*header) + blockTable->blocks[0].storedSize);
    return readLegacyDirectory(in, directory);
}

int readBlockTable(ContainerInput& in, BlockTable* blockTable) {
    uint32_t count = 0;
    if (!readExact(in, blockTable->contentHash, kContentHashSize) || !readU32BE(in, &count)) return kParseShort;
    // Checked before the resize so that a false count allocates nothing; 3 blocks need 30 bytes.
    if (uint64_t{count} * kBlockEntrySize > in.bytesLeft()) return kParseShort;
    blockTable->blocks.clear();
    blockTable->blocks.resize(static_cast<int32_t>(count));
    for (BlockEntry& block : blockTable->blocks) {
        uint8_t flags[2];
        if (!readU32BE(in, &block.uncompressedSize) || !readU32BE(in, &block.storedSize) || !readExact(in, flags, 2)) {
            blockTable->blocks.clear();
            return kParseShort;
        }
        // The high byte comes first: 00 42 gives 0x0042, a streamed block with method 2.
        block.flags = static_cast<uint16_t>((flags[0] << 8) | flags[1]);
    }
    return kParseOk;
}

// The indexed kind is refused because readIndexedLayout has already read its directory along with
// the block table.
int readDirectory(ContainerInput& in, const ContainerHeader& header, Directory* directory) {
    if (isLegacyKind(header.kind)) return readLegacyDirectory(in, directory);
    if (header.kind != ContainerKind::current) return kParseUnsupported;
    return readCurrentDirectory(in, directory);
}

// Legacy entries put the name first, use 32-bit offsets and sizes, and store no flags. The flags
// are derived from the name: "level1" is marked as an object file, "level1.res" gets 0.
int readLegacyDirectory(ContainerInput& in, Directory* directory) {
    uint32_t count = 0;
    if (!readU32BE(in, &count)) return kParseShort;
    // Each entry holds at least its name's NUL and two u32.
    if (uint64_t{count} * 9 > in.bytesLeft()) return kParseShort;
    directory->clear();
    directory->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        DirectoryEntry& entry = directory->emplace_back();
        uint32_t offset = 0;
        uint32_t size = 0;
        if (!readCString(in, &entry.name, in.bytesLeft()) || !readU32BE(in, &offset) || !readU32BE(in, &size)) {
            directory->clear();
            return kParseShort;
        }
        entry.offset = offset;
        entry.size = size;
        entry.flags = isLegacyObjectFileName(entry.name.c_str()) ? kEntryObjectFile : 0;
    }
    return refuseEntriesOutsideTheContainer(directory);
}

// Reads plain bytes, so metadata that is stored compressed has to be unpacked before it is passed
// in.
int readMetadataTables(ContainerInput& in, const ContainerHeader& header, BlockTable* blockTable,
                       Directory* directory) {
    const int result = readBlockTable(in, blockTable);
    if (result != kParseOk) return result;
    if (!(header.flags & kHeaderHasDirectory)) {
        // Drops entries left from an earlier use, so the directory matches a container that has
        // none.
        directory->clear();
        return kParseOk;
    }
    return readDirectory(in, header, directory);
}

bool isContainerSignature(vfs::VfsFile& file) {
    // The file's current position serves as the base, so a container inside a larger file can be
    // tested. A failed or short read also answers false.
    ContainerInput in(file, file.tell());
    EngineString text(kMemFiles);
    if (!readCString(in, &text, longestSignatureLength() + 1)) return false;
    return classifySignature(text.c_str()) != ContainerKind::unknown;
}

// The field order must stay in step with readContainerSignature and readCurrentHeader, which read
// these bytes back.
void appendContainerHeader(DynamicArray<uint8_t>* out, const ContainerHeader& header) {
    appendCString(out, header.signature.c_str(), header.signature.size());
    appendU32BE(out, header.version);
    appendCString(out, header.versionText.c_str(), header.versionText.size());
    appendCString(out, header.producerText.c_str(), header.producerText.size());
    appendU64BE(out, header.totalSize);
    appendU32BE(out, header.metadataStoredSize);
    appendU32BE(out, header.metadataSize);
    appendU32BE(out, header.flags);
}

void appendBlockTable(DynamicArray<uint8_t>* out, const BlockTable& blockTable) {
    appendBytes(out, blockTable.contentHash, kContentHashSize);
    appendU32BE(out, static_cast<uint32_t>(blockTable.blocks.size()));
    for (const BlockEntry& block : blockTable.blocks) {
        appendU32BE(out, block.uncompressedSize);
        appendU32BE(out, block.storedSize);
        // The two flag bytes are pushed one by one, high byte first, to match readBlockTable.
        out->push_back(static_cast<uint8_t>(block.flags >> 8));
        out->push_back(static_cast<uint8_t>(block.flags));
    }
}

// The name comes last in each entry, after the fixed 20 bytes, as readCurrentDirectory expects.
void appendDirectory(DynamicArray<uint8_t>* out, const Directory& directory) {
    appendU32BE(out, static_cast<uint32_t>(directory.size()));
    for (const DirectoryEntry& entry : directory) {
        appendU64BE(out, entry.offset);
        appendU64BE(out, entry.size);
        appendU32BE(out, entry.flags);
        appendCString(out, entry.name.c_str(), entry.name.size());
    }
}

namespace {

// Builds all the bytes in a temporary array first, so the file gets a single write instead of one
// for each field.
template <typename Append, typename Value>
bool writeWith(vfs::VfsFile& file, Append append, const Value& value) {
    DynamicArray<uint8_t> bytes(kMemSmallArray);
    append(&bytes, value);
    return file.writeAll(static_cast<uint64_t>(bytes.size()), bytes.data());
}

}  // namespace

bool writeContainerHeader(vfs::VfsFile& file, const ContainerHeader& header) {
    return writeWith(file, appendContainerHeader, header);
}

bool writeBlockTable(vfs::VfsFile& file, const BlockTable& blockTable) {
    return writeWith(file, appendBlockTable, blockTable);
}

bool writeDirectory(vfs::VfsFile& file, const Directory& directory) {
    return writeWith(file, appendDirectory, directory);
}

// The fixed 26 bytes are five numbers (4 + 8 + 4 + 4 + 4) and the NULs of the two texts. With
// "BlockContainer", "6.x.x" and "1.0.0f1" the size is 26 + 5 + 7 + 15 = 53. Under
// kHeaderLongSignatureField the signature counts as 10 bytes whatever its text.
uint64_t containerHeaderSize(const ContainerHeader& header) {
    const uint64_t signatureField =
        (header.flags & kHeaderLongSignatureField) ? kLongSignatureFieldSize : header.signature.size() + 1;
    return kHeaderFixedSize + header.versionText.size() + header.producerText.size() + signatureField;
}

// 16 hash bytes and the u32 count, then 10 per block: 3 blocks take 50 bytes.
uint64_t blockTableSize(const BlockTable& blockTable) {
    return kBlockTableFixedSize + uint64_t{kBlockEntrySize} * static_cast<uint64_t>(blockTable.blocks.size());
}

// The name's NUL is already within the 21 fixed bytes, so one entry named "a.bin" gives 4 + 21 + 5
// = 30.
uint64_t directorySize(const Directory& directory) {
    uint64_t size = kDirectoryFixedSize;
    for (const DirectoryEntry& entry : directory) size += kDirectoryEntryFixedSize + entry.name.size();
    return size;
}

uint64_t metadataOffset(const ContainerHeader& header) {
    if (header.flags & kHeaderMetadataAtEnd) {
        // Without a usable total size the subtraction would wrap. Otherwise a total of 1000 with
        // 120 stored metadata bytes puts the metadata at 880.
        if (header.totalSize == 0 || header.totalSize < header.metadataStoredSize) return kInvalidPosition;
        return header.totalSize - header.metadataStoredSize;
    }
    return containerHeaderSize(header);
}

// Data follows the header directly when the metadata is at the end, and follows the metadata
// otherwise: a header of 53 and metadata of 120 give 53 or 173.
uint64_t dataOffset(const ContainerHeader& header) {
    if (header.kind != ContainerKind::current) return header.metadataSize;
    const uint64_t headerSize = containerHeaderSize(header);
    return (header.flags & kHeaderMetadataAtEnd) ? headerSize : headerSize + header.metadataStoredSize;
}

// An end that cannot be computed is answered with 0, not with kInvalidPosition as in
// metadataOffset, so callers must test for a different value.
uint64_t metadataEnd(const ContainerHeader& header) {
    if (header.kind != ContainerKind::current) return header.metadataSize;
    if ((header.flags & kHeaderMetadataAtEnd) && header.totalSize == 0) return 0;
    const uint64_t offset = metadataOffset(header);
    if (offset == kInvalidPosition) return 0;
    return offset + header.metadataStoredSize;
}

}  // namespace engine::containers
