/*
 * Opens a stored object file, checks its header and metadata, and reads single objects out of it
 * on demand. openSource clamps the byte range and runs readHeader, which loads the metadata block,
 * hands it to parseMetadata in the byte order the file declares, and finishes with the class
 * fix-ups. Parsing fills four tables that refer to each other by index: objects name types, types
 * name script references, and script references name external files. The lookups and readObject
 * use those tables, so they need a successful open first. The reader is reference counted and owns
 * its schema trees, its companion blobs and, when told so, its page source.
 */
#include "objects/files/ObjectFileReader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <tuple>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "core/text/PathUtils.h"
#include "objects/files/ObjectFileConstants.h"
#include "objects/files/StoredSchemas.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ByteSwap.h"
#include "objects/serialize/FilePageSource.h"

namespace engine {

namespace {

// Reads the metadata block front to back. Every read first checks that the
// value lies inside the block; the first one that does not marks the cursor
// failed, and every later read gives zero.
template <bool Swapped>
class MetadataCursor {
public:
    MetadataCursor(const uint8_t* block, uint32_t size) : block_(block), size_(size) {}

    bool failed() const { return failed_; }
    uint32_t offset() const { return at_; }
    // Zero after a failure, so a size test against it cannot pass on a failed cursor.
    uint32_t left() const { return failed_ ? 0 : size_ - at_; }
    void fail() { failed_ = true; }

    // The subtraction cannot wrap, because whatever moves at_ keeps it at or below size_. Code
    // added here that sets at_ must keep that rule.
    bool has(uint32_t count) {
        if (failed_ || size_ - at_ < count) failed_ = true;
        return !failed_;
    }
    void skip(uint32_t count) {
        if (has(count)) at_ += count;
    }
    // An offset equal to the size is accepted: it means the block is used up, and the next read of
    // a value fails.
    void setOffset(uint32_t offset) {
        if (offset > size_) {
            failed_ = true;
        } else {
            at_ = offset;
        }
    }
    // Relative to the start of the block.
    void align4() {
        // Rounds up to a multiple of four: 5 becomes 8 and 8 stays 8. Near the top of 32 bits the
        // addition wraps to a small number, which the first half of the test below catches.
        const uint32_t aligned = (at_ + 3u) & ~3u;
        if (aligned < at_ || aligned > size_) {
            failed_ = true;
        } else {
            at_ = aligned;
        }
    }

    template <typename T>
    T take() {
        // Zeroed first, since this is what the caller gets once the cursor has failed.
        T value{};
        if (!has(sizeof(T))) return value;
        std::memcpy(&value, block_ + at_, sizeof(T));
        at_ += sizeof(T);
        // The swap goes through an unsigned integer of the same size, so signed and 64-bit values
        // keep their exact bits. One-byte values match no branch and come back as stored.
        if constexpr (Swapped && sizeof(T) == 2) {
            uint16_t bits;
            std::memcpy(&bits, &value, 2);
            bits = swapBytes16(bits);
            std::memcpy(&value, &bits, 2);
        } else if constexpr (Swapped && sizeof(T) == 4) {
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            bits = swapBytes32(bits);
            std::memcpy(&value, &bits, 4);
        } else if constexpr (Swapped && sizeof(T) == 8) {
            uint64_t bits;
            std::memcpy(&bits, &value, 8);
            bits = swapBytes64(bits);
            std::memcpy(&value, &bits, 8);
        }
        return value;
    }
    void fourWords(uint32_t out[4]) {
        for (int i = 0; i < 4; ++i) out[i] = take<uint32_t>();
    }
    // Bytes up to a zero byte, which is skipped. Without one the text runs to
    // the end of the block when `toEndAllowed`, else the cursor fails.
    void text(StdString* out, bool toEndAllowed) {
        if (failed_) return;
        const void* zero = std::memchr(block_ + at_, 0, size_ - at_);
        if (zero == nullptr && !toEndAllowed) {
            failed_ = true;
            return;
        }
        const uint32_t end = zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - block_) : size_;
        // A null `out` skips the text: the cursor still moves on, but nothing is copied.
        if (out) out->assign(reinterpret_cast<const char*>(block_ + at_), end - at_);
        at_ = zero ? end + 1 : end;
    }
    // A count that the rest of the block cannot hold at `minimumEntrySize` bytes
    // per entry (or a negative one) fails the cursor before anything is sized by it.
    bool acceptCount(int32_t count, uint32_t minimumEntrySize) {
        // The product is taken in 64 bits, so a huge count cannot wrap into a small one. With 100
        // bytes left and 23 bytes per entry, a count of 4 passes (92) and 5 fails (115).
        if (failed_ || count < 0 || uint64_t(count) * minimumEntrySize > size_ - at_) failed_ = true;
        return !failed_;
    }
    // A 64-bit path id aligned to 4 from version 14, else a sign-extended 32-bit one.
    int64_t pathId(uint32_t version) {
        if (version >= kVersionWidePathIds) {
            align4();
            return take<int64_t>();
        }
        return take<int32_t>();
    }
    const uint8_t* block() const { return block_; }

private:
    const uint8_t* block_;
    uint32_t size_;
    uint32_t at_ = 0;
    bool failed_ = false;
};

bool isAcceptedPlatform(int32_t platform) {
    return std::find(std::begin(kAcceptedPlatforms), std::end(kAcceptedPlatforms), platform) !=
           std::end(kAcceptedPlatforms);
}

// Smallest stored size of one type entry (a tree takes at least a word when present).
uint32_t minimumTypeEntrySize(uint32_t version, bool trees) {
    // A lower bound for acceptCount: the script hash that some entries carry is left out. With
    // every part present it is 5 + 2 + 16 + 4 = 27 bytes. A value larger than the real entry size
    // would refuse good files.
    uint32_t size = version >= kVersionTypeClassIds ? 5 : 4;
    if (version >= kVersionTypeScriptIndex) size += 2;
    if (version >= kVersionTreesFlag) size += 16;
    if (trees) size += 4;
    return size;
}

// A path id followed by three 32-bit words: start, size and type. Padding in front of a wide path
// id is not counted, because it depends on where the entry falls, so this stays a lower bound.
uint32_t minimumObjectEntrySize(uint32_t version) {
    uint32_t size = (version >= kVersionWidePathIds ? 8 : 4) + 12;
    if (version < kVersionTypeClassIds) size += 2;
    if (version <= 16) size += 2;  // skipped bytes, then the script index from 11
    if (version == 15 || version == 16) size += 1;
    return size;
}

// A 4-byte file id and a path id of 8 or 4 bytes.
uint32_t minimumScriptReferenceSize(uint32_t version) { return version >= kVersionWidePathIds ? 12 : 8; }

uint32_t minimumExternalEntrySize(uint32_t version) {
    uint32_t size = 1;  // the path's terminator
    if (version >= kVersionExternalSkippedText) size += 1;
    // Four identifier words and the 32-bit kind, 20 bytes in all. An entry with every part and two
    // empty texts takes 1 + 1 + 20 = 22.
    if (version >= kVersionExternalIdentifier) size += 20;
    return size;
}

}  // namespace

ObjectFileReader::ObjectFileReader() = default;

// Gives null when the allocation fails. The memory comes from the kMemSerialization label, so the
// object has to go through release(), which returns it to that label; a plain delete would not
// match.
ObjectFileReader* ObjectFileReader::create() {
    void* block = memAllocate(sizeof(ObjectFileReader), alignof(ObjectFileReader), kMemSerialization, 0,
                              ENGINE_MEM_SITE);
    return block ? new (block) ObjectFileReader() : nullptr;
}

// Each type entry owns its own tree, which is why appendType copies trees instead of sharing them.
ObjectFileReader::~ObjectFileReader() {
    for (ObjectTypeEntry& type : types_) freeStoredSchemaTree(type.schemaTree);
    if (ownsPageSource_ && pageSource_ != nullptr) {
        // An owned source was built by placement new in kMemFiles memory, as open() does, so it is
        // destroyed and freed in two steps. A source handed to openSource with ownership must be
        // allocated the same way.
        pageSource_->~PageSource();
        memFree(pageSource_, kMemFiles);
    }
    for (CompanionBlob*& companion : companions_) {
        freeCompanionBlob(companion);
        companion = nullptr;
    }
}

void ObjectFileReader::release() {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire and release ordering makes the other threads' earlier writes visible before the
    // destructor runs.
    if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    this->~ObjectFileReader();
    memFree(this, kMemSerialization);
}

int32_t ObjectFileReader::open(const char* path, CompanionBlob* const companions[3], uint32_t pageSize,
                               uint32_t flags, uint32_t startOffset, uint32_t size) {
    void* block = memAllocate(sizeof(FilePageSource), alignof(FilePageSource), kMemFiles, 0, ENGINE_MEM_SITE);
    if (block == nullptr) {
        // The reader takes over the companion blobs even when opening fails here, so the caller
        // has the same duty on every path: release the reader and leave the blobs alone.
        for (int i = 0; i < 3; ++i) companions_[i] = companions ? companions[i] : nullptr;
        return kObjectFileRefused;
    }
    return openSource(new (block) FilePageSource(path, pageSize), true, companions, flags, startOffset, size);
}

int32_t ObjectFileReader::openSource(PageSource* source, bool ownsSource, CompanionBlob* const companions[3],
                                     uint32_t flags, uint32_t startOffset, uint32_t size) {
    pageSource_ = source;
    ownsPageSource_ = ownsSource;
    for (int i = 0; i < 3; ++i) companions_[i] = companions ? companions[i] : nullptr;
    flags_ = flags | kReaderFlagsAlwaysSet;
    // Only a starting value: readHeader replaces it with the file's own flag once the header is
    // accepted.
    byteSwapped_ = (flags & kArchiveSwapped) ? 1 : 0;
    startOffset_ = startOffset;
    const uint32_t total = source ? source->totalSize() : 0;
    // A null source or a start past the end leaves zero bytes, and readHeader then refuses the
    // file before it touches the source.
    const uint32_t inSource = startOffset <= total ? total - startOffset : 0;
    // The file may not claim more than the source holds. With 1000 bytes in the source, a start of
    // 200 and a requested size of 900, the available size is 800.
    availableSize_ = size == kObjectFileWholeSource || size > inSource ? inSource : size;
    return readHeader();
}

// Accepts two layouts, told apart by the version: metadata at the end of the file, or directly
// behind the header. Both are reduced to a block start, a block size, an end bound for object
// bytes and a data offset, so that parsing needs no second form.
int32_t ObjectFileReader::readHeader() {
    if (availableSize_ < kObjectFileHeaderSize) return kObjectFileRefused;
    ObjectFileHeader header;
    pageSource_->readDirect(&header, startOffset_, kObjectFileHeaderSize);
    // These four words are swapped whatever the endian flag says; the flag covers the metadata and
    // the object bytes only.
    header.metadataSize = swapBytes32(header.metadataSize);
    header.fileSize = swapBytes32(header.fileSize);
    header.formatVersion = swapBytes32(header.formatVersion);
    header.dataOffset = swapBytes32(header.dataOffset);

    const uint32_t version = header.formatVersion;
    if (header.metadataSize == kRefusedMetadataSize) return kObjectFileRefused;
    if (version == kRefusedObjectFileVersion) return kObjectFileRefused;
    if (version > kNewestObjectFileVersion) return kObjectFileTooNew;
    formatVersion_ = version;

    uint32_t blockStart;
    uint32_t blockSize;
    uint32_t endBound;
    uint32_t dataOffset;
    uint8_t endianFlag;
    if (version < kVersionLeadingMetadata) {
        // The zero test also protects the `metadataSize - 1` below, which would otherwise wrap to
        // a huge block size.
        if (header.metadataSize == 0 || header.fileSize > availableSize_ || header.metadataSize > header.fileSize) {
            return kObjectFileRefused;
        }
        // Metadata fills the tail and its first byte is the endian flag. With a file size of 1000
        // and a metadata size of 200, the flag is at 800, the block runs from 801 for 199 bytes,
        // and objects must end by 800.
        endBound = header.fileSize - header.metadataSize;
        pageSource_->readDirect(&endianFlag, startOffset_ + endBound, 1);
        blockStart = endBound + 1;
        blockSize = header.metadataSize - 1;
        dataOffset = 0;
    } else {
        // fileSize must fit the available bytes first, because the later checks measure dataOffset
        // and the block against fileSize alone.
        if (header.fileSize > availableSize_ || header.dataOffset > header.fileSize || header.fileSize == 0 ||
            header.fileSize == 0xffffffffu) {
            return kObjectFileRefused;
        }
        // The block itself must lie inside the file.
        if (uint64_t(kObjectFileHeaderSize) + header.metadataSize > header.fileSize) return kObjectFileRefused;
        endianFlag = header.endianFlag;
        blockStart = kObjectFileHeaderSize;
        blockSize = header.metadataSize;
        endBound = header.fileSize;
        dataOffset = header.dataOffset;
    }
    if (endianFlag > 1) return kObjectFileRefused;
    // Set before parsing starts, since findScriptReferenceInObject already reads object bytes
    // during it, and readObject needs it afterwards.
    byteSwapped_ = endianFlag;

    // An empty block still gets one byte, so that null can only mean a failed allocation. Parsing
    // an empty block then fails at its first count.
    auto* block = static_cast<uint8_t*>(memAllocate(blockSize ? blockSize : 1, 16, kMemSerialization, 0,
                                                    ENGINE_MEM_SITE));
    if (block == nullptr) return kObjectFileRefused;
    if (blockSize) pageSource_->readDirect(block, startOffset_ + blockStart, blockSize);
    const bool parsed = endianFlag == 0 ? readMetadata(version, dataOffset, block, blockSize, endBound)
                                        : readMetadataSwapped(version, dataOffset, block, blockSize, endBound);
    // The block lives only as long as the parse, so anything the tables keep has to be copied out
    // of it.
    memFree(block, kMemSerialization);
    if (!parsed) return kObjectFileRefused;
    // Must follow the parse: re-typing a script component looks at the script references and
    // external files, which are the last tables to be read.
    applyClassFixUps();
    return kObjectFileOpen;
}

// Turns the byte order into a template argument, so the swap is decided when compiling and the
// table loops carry no test for it.
bool ObjectFileReader::readMetadata(uint32_t version, uint32_t dataOffset, const uint8_t* block, uint32_t blockSize,
                                    uint32_t endBound) {
    return parseMetadata<false>(version, dataOffset, block, blockSize, endBound);
}

bool ObjectFileReader::readMetadataSwapped(uint32_t version, uint32_t dataOffset, const uint8_t* block,
                                           uint32_t blockSize, uint32_t endBound) {
    return parseMetadata<true>(version, dataOffset, block, blockSize, endBound);
}

void ObjectFileReader::describeFile(StdString* text) const {
    if (pageSource_ != nullptr) {
        pageSource_->describe(text);
    } else {
        text->clear();
    }
}

// Fast reading of the whole object table without a cursor. The caller must have made sure that
// `count` entries at their widest fit behind `offset`, because nothing here checks the block's
// end. Byte ranges and type indices are still checked, and the end position is left in objectsEnd_
// for the caller's cursor.
template <bool Swapped>
bool ObjectFileReader::readObjectTable(const uint8_t* block, uint32_t offset, int32_t count, uint32_t dataOffset,
                                       uint32_t endBound) {
    const auto load32 = [](const uint8_t* at) {
        uint32_t v;
        std::memcpy(&v, at, 4);
        return Swapped ? swapBytes32(v) : v;
    };
    // Taken before any type is appended. A stored type index must name a stored type, so the check
    // below uses this number and not the growing size of types_.
    const int32_t typeCount = types_.size();
    // The class fix-ups are applied as the entries are read, so a file of
    // re-typed objects is walked once: each re-typed object appends its entry
    // in object order. A script component's fix-up needs the script table,
    // which follows this one, so a file with script components keeps every
    // fix-up for after the metadata, where the entries keep the same order.
    DynamicArray<ClassId> used(kMemSmallArray);
    used.resize(typeCount);
    DynamicArray<const ClassDescriptor*> descriptors(kMemSmallArray);
    descriptors.resize(typeCount);
    bool early = true;
    for (int32_t t = 0; t < typeCount && early; ++t) {
        early = types_[t].classId != kScriptComponentClassId;
        used[t] = fixedUpClass(types_[t]);
        // Looked up once per type, so that re-typed objects do not each search for their class.
        descriptors[t] = used[t] != types_[t].classId ? findClassById(used[t]) : nullptr;
    }
    // Tells applyClassFixUps whether the work was done here; running both would re-type objects
    // twice.
    earlyClassFixUps_ = early;
    objects_.resize(count);
    // The pointer stays valid through the loop, because appendType grows types_ and leaves
    // objects_ alone.
    ObjectTableEntry* out = objects_.data();
    for (int32_t i = 0; i < count; ++i) {
        // Padding is relative to the start of the block, as in align4: an entry due at offset 41
        // begins at 44.
        offset = (offset + 3u) & ~3u;
        const uint8_t* at = block + offset;
        uint64_t pathId;
        std::memcpy(&pathId, at, 8);
        if (Swapped) pathId = swapBytes64(pathId);
        // Widened to 64 bits so that neither this sum nor `start + size` can wrap. Once the end is
        // within the 32-bit endBound, the start fits 32 bits too and the cast below loses nothing.
        const uint64_t start = uint64_t(load32(at + 8)) + dataOffset;
        const uint32_t size = load32(at + 12);
        const int32_t type = static_cast<int32_t>(load32(at + 16));
        if (start + size > endBound || type < 0 || type >= typeCount) return false;
        int32_t read = type;
        if (early && used[type] != types_[type].classId) {
            // The new entry takes the source's variant flag but no script index, hence the -1.
            read = appendType(used[type], descriptors[type], types_[type].variantFlag, -1, type);
        }
        out[i] = ObjectTableEntry{static_cast<int64_t>(pathId), static_cast<uint32_t>(start), size, read};
        offset += 20;
    }
    objectsEnd_ = offset;
    return true;
}

// Reads the tables in stored order and returns false at the first value that breaks a rule. Counts
// are checked before anything is sized by them, and a failed cursor yields zeros, so several reads
// can share one failure check as long as it comes before the values are used.
template <bool Swapped>
bool ObjectFileReader::parseMetadata(uint32_t version, uint32_t dataOffset, const uint8_t* block,
                                     uint32_t blockSize, uint32_t endBound) {
    MetadataCursor<Swapped> in(block, blockSize);
    formatVersion_ = version;

    // A text without a terminator swallows the rest of the block, so the next read fails and the
    // file is refused.
    if (version >= kVersionProducerText) in.text(&producerText_, true);
    if (version >= kVersionTargetPlatform) {
        const int32_t platform = in.template take<int32_t>();
        // Checked before the platform is judged, or a truncated file would be reported as built
        // for platform 0.
        if (in.failed()) return false;
        targetPlatform_ = platform;
        if (!isAcceptedPlatform(platform)) {
            StdString name;
            describeFile(&name);
            StdString text = formatString("The object file '%s' was built for target platform %d, which this runtime "
                                          "does not read",
                                          name.c_str(), platform);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
            return false;
        }
    }
    // Versions without the flag always store trees.
    schemaTreesPresent_ = version >= kVersionTreesFlag ? in.template take<uint8_t>() : 1;
    const bool trees = schemaTreesPresent_ != 0;

    // Types.
    const int32_t typeCount = in.template take<int32_t>();
    if (!in.acceptCount(typeCount, minimumTypeEntrySize(version, trees))) return false;
    types_.resize(typeCount);
    // Old versions name types by type id: the ids with their entry index.
    DynamicArray<std::pair<int32_t, int32_t>> typeIds(kMemScratch);
    for (int32_t i = 0; i < typeCount; ++i) {
        ObjectTypeEntry& type = types_[i];
        if (version >= kVersionTypeClassIds) {
            type.classId = in.template take<int32_t>();
            type.variantFlag = in.template take<uint8_t>();
        } else {
            const int32_t typeId = in.template take<int32_t>();
            // A negative type id has no class yet, so the entry stays at -1 until an object using
            // it supplies one. The id itself is kept in typeIds for the lookup.
            type.classId = typeId < 0 ? -1 : typeId;
            typeIds.push_back({typeId, i});
        }
        if (version >= kVersionTypeScriptIndex) type.scriptTypeIndex = in.template take<int16_t>();
        if (version >= kVersionTreesFlag) {
            // Only script components and untyped entries store this extra hash. Reading it for
            // others, or missing it here, would shift every later field by 16 bytes.
            if (type.classId == kScriptComponentClassId || type.classId == -1) in.fourWords(type.scriptHash);
            in.fourWords(type.typeHash);
        }
        if (in.failed()) return false;
        type.descriptor = type.classId >= 0 ? findClassById(type.classId) : nullptr;
        if (trees) {
            uint32_t offset = in.offset();
            // The tree reader keeps its own offset, and the cursor is then moved to where the tree
            // ended; setOffset fails if that lies outside the block.
            if (!readStoredSchemaTree(block, blockSize, &offset, version, Swapped, &type.schemaTree)) return false;
            in.setOffset(offset);
        }
    }
    // Sorted for the binary search below. Stability keeps entries with equal ids in file order, so
    // the search finds the first one stored.
    std::stable_sort(typeIds.begin(), typeIds.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // Without this skip the object count would be read four bytes too early in these versions.
    if (version >= kVersionProducerText && version <= kVersionTreesFlag) in.skip(4);

    // Objects.
    int32_t objectCount = in.template take<int32_t>();
    if (!in.acceptCount(objectCount, minimumObjectEntrySize(version))) return false;
    objects_.reserve(static_cast<uint32_t>(objectCount));
    // Version 17 entries are 20 bytes after at most 3 bytes of padding: when the
    // block holds the table at that size, its fields need no checks one by one.
    constexpr uint32_t kWidestEntry = 23;
    // 100 objects need 2300 bytes left to go this way. A file whose table is followed by little
    // else may miss that bound although it is sound; it takes the checked loop below, which leaves
    // class fix-ups to applyClassFixUps.
    if (version >= kVersionTypeScriptIndex && uint64_t(objectCount) * kWidestEntry <= in.left()) {
        if (!readObjectTable<Swapped>(block, in.offset(), objectCount, dataOffset, endBound)) return false;
        in.setOffset(objectsEnd_);
        // The table is complete, so the loop below has nothing left to do.
        objectCount = 0;
    }
    // Which types took their variant flag and script index from an object already.
    DynamicArray<uint8_t> seen(kMemScratch);
    // Runs parallel to types_: each append in the loop below pushes a 1 here too, or later indices
    // would run past its end. From this version on the types carry both values themselves, so they
    // start as seen.
    seen.resize(typeCount, version >= kVersionTypeScriptIndex ? 1 : 0);
    // Objects that disagree with their type get a type of their own, the same
    // one for every object that disagrees in the same way.
    using Disagreement = std::tuple<int32_t, ClassId, uint8_t, int16_t>;
    std::map<Disagreement, int32_t, std::less<>, LabelAllocator<std::pair<const Disagreement, int32_t>, kMemScratch>>
        ownTypes;
    const auto typeOfItsOwn = [&](ClassId classId, uint8_t variant, int16_t script, int32_t source, bool* appended) {
        const Disagreement key{source, classId, variant, script};
        // The lookup is what makes objects share: findOrAddType appends without searching when the
        // class differs, so without this map 50 objects re-typed alike would get 50 entries.
        auto found = ownTypes.find(key);
        if (found != ownTypes.end()) {
            *appended = false;
            return found->second;
        }
        const int32_t index = findOrAddType(classId, variant, script, source, appended);
        ownTypes.emplace(key, index);
        return index;
    };
    for (int32_t i = 0; i < objectCount; ++i) {
        ObjectTableEntry entry;
        entry.pathId = in.pathId(version);
        const uint32_t byteStart = in.template take<uint32_t>();
        entry.byteSize = in.template take<uint32_t>();
        const int32_t storedType = in.template take<int32_t>();
        ClassId objectClass = -1;
        int16_t objectScriptIndex = -1;
        uint8_t objectVariant = 0;
        if (version < kVersionTypeClassIds) objectClass = in.template take<int16_t>();
        if (version < kVersionObjectScriptIndex) {
            in.skip(2);
        } else if (version <= 16) {
            objectScriptIndex = in.template take<int16_t>();
        }
        if (version == 15 || version == 16) objectVariant = in.template take<uint8_t>();
        // One check covers all the reads above, because none of their values has been used yet.
        if (in.failed()) return false;

        // The byte range: inside 32 bits and inside the version's bound.
        const uint64_t start = uint64_t(byteStart) + dataOffset;
        // With a data offset of 0 and an end bound of 800, an object at 700 with 120 bytes ends at
        // 820 and the file is refused.
        const uint64_t end = start + entry.byteSize;
        if (start > 0xffffffffu || end > 0xffffffffu || end > endBound) return false;
        entry.byteStart = static_cast<uint32_t>(start);

        int32_t typeIndex;
        if (version >= kVersionTypeClassIds) {
            // Here the stored number is an index into the type table; in older versions it is a
            // type id that has to be looked up.
            if (storedType < 0 || storedType >= types_.size()) return false;
            typeIndex = storedType;
        } else {
            // An unknown id falls back to entry 0, so there must be at least one entry.
            if (types_.empty()) return false;
            auto found = std::lower_bound(typeIds.begin(), typeIds.end(), storedType,
                                          [](const auto& pair, int32_t id) { return pair.first < id; });
            // lower_bound gives the first id not below the stored one, which may be a different
            // id. With ids 4 and 28 in the table, 28 is found, while 10 lands on 28, does not
            // match and falls back to entry 0.
            typeIndex = found != typeIds.end() && found->first == storedType ? found->second : 0;

            // The object's class decides: an untyped type takes it, another class re-types the object.
            ObjectTypeEntry& type = types_[typeIndex];
            if (type.classId == -1) {
                type.classId = objectClass;
                type.descriptor = objectClass >= 0 ? findClassById(objectClass) : nullptr;
                // Keeps readObject from comparing this type with the runtime layout, so its
                // objects are read through the stored tree if there is one.
                type.comparable = 0;
            } else if (type.classId != objectClass) {
                bool appended = false;
                // May grow types_ and move its entries, so `type` must not be used after this
                // call; the entry is reached through the new index.
                typeIndex = typeOfItsOwn(objectClass, objectVariant, objectScriptIndex, typeIndex, &appended);
                if (appended) {
                    types_[typeIndex].comparable = 0;
                    seen.push_back(1);
                }
            }
        }

        // These versions store no script index, so it is rebuilt from the object's own bytes.
        // Distinct references are collected in order of appearance: objects referring to (1, 100),
        // (1, 200) and (1, 100) get the indices 0, 1 and 0.
        if (version < kVersionObjectScriptIndex && types_[typeIndex].classId == kScriptComponentClassId) {
            StoredObjectReference script;
            if (!findScriptReferenceInObject(types_[typeIndex], entry.byteStart, entry.byteSize, &script)) return false;
            int32_t index = 0;
            while (index < scriptReferences_.size() && (scriptReferences_[index].fileId != script.fileId ||
                                                        scriptReferences_[index].pathId != script.pathId)) {
                ++index;
            }
            if (index == scriptReferences_.size()) scriptReferences_.push_back({script.fileId, 0, script.pathId});
            objectScriptIndex = static_cast<int16_t>(index);
        }

        if (version < kVersionTypeScriptIndex) {
            ObjectTypeEntry& type = types_[typeIndex];
            // The first object of a type sets its variant flag and script index, and later ones
            // are measured against them. A different variant means damage. A different script
            // index moves the object to another entry: if the first had index 3, one with index 5
            // gets a type with 5.
            if (!seen[typeIndex]) {
                type.variantFlag = objectVariant;
                type.scriptTypeIndex = objectScriptIndex;
                seen[typeIndex] = 1;
            } else if (type.variantFlag != objectVariant) {
                StdString name;
                describeFile(&name);
                StdString text = formatString(
                    "The object file '%s' is damaged: object %lld disagrees with its type about the type variant",
                    name.c_str(), static_cast<long long>(entry.pathId));
                reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
                return false;
            } else if (type.scriptTypeIndex != objectScriptIndex) {
                bool appended = false;
                typeIndex = typeOfItsOwn(type.classId, objectVariant, objectScriptIndex, typeIndex, &appended);
                if (appended) seen.push_back(1);
            }
        }
        entry.typeIndex = typeIndex;
        objects_.push_back(entry);
    }

    // Script references.
    if (version >= kVersionObjectScriptIndex) {
        // Older versions have no such table; theirs was collected from the objects above.
        const int32_t count = in.template take<int32_t>();
        if (!in.acceptCount(count, minimumScriptReferenceSize(version))) return false;
        scriptReferences_.reserve(static_cast<uint32_t>(scriptReferences_.size() + count));
        for (int32_t i = 0; i < count; ++i) {
            ScriptReferenceEntry reference{};
            reference.fileId = in.template take<int32_t>();
            reference.pathId = in.pathId(version);
            if (in.failed()) return false;
            scriptReferences_.push_back(reference);
        }
    }

    // External files.
    const int32_t externalCount = in.template take<int32_t>();
    if (!in.acceptCount(externalCount, minimumExternalEntrySize(version))) return false;
    for (int32_t i = 0; i < externalCount; ++i) {
        ExternalFileEntry external;
        // Skipped, but its terminator must exist: with `toEndAllowed` false, a text running to the
        // end of the block fails the file.
        if (version >= kVersionExternalSkippedText) in.text(nullptr, false);
        if (version >= kVersionExternalIdentifier) {
            in.fourWords(external.identifier.words);
            external.kind = in.template take<int32_t>();
        }
        in.text(&external.path, false);
        if (in.failed()) return false;
        // A stored reference names another file of the data folder; it may not
        // reach outside it.
        StdString contained;
        const DataPathCheck check = normalizeDataPath(external.path, &contained);
        if (check != DataPathCheck::plain) {
            StdString name;
            describeFile(&name);
            StdString text = formatString("The object file '%s' refers to the file '%s', which %s; the file is refused",
                                          name.c_str(), external.path.c_str(), describeDataPathCheck(check));
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
            return false;
        }
        // The normalized path is what is kept, and fixedUpClass later compares this form with the
        // built-in resource file's name.
        external.path = std::move(contained);
        // The order matters: script references name these entries by position, counted from 1.
        externals_.push_back(std::move(external));
    }
    if (version >= kVersionExternalIdentifier) in.text(nullptr, false);
    if (in.failed()) return false;

    // Without trees the objects can only be read by the runtime's own layout, which holds only if
    // the producer matches. Files with no objects, files with trees and built-in resource files
    // are let through.
    if (!objects_.empty() && !trees && (flags_ & kReaderBuiltinResourceFile) == 0 && !producerMatches()) {
        StdString name;
        describeFile(&name);
        StdString text = formatString("The object file '%s' was written by producer version '%s', which does not "
                                      "match this runtime",
                                      name.c_str(), producerText_.c_str());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    return true;
}

// Compares only what follows the first line break with this runtime's build text. A text without a
// line break must equal the legacy text as a whole.
bool ObjectFileReader::producerMatches() const {
    const size_t lineBreak = producerText_.find('\n');
    if (lineBreak == StdString::npos) return producerText_ == kLegacyProducerText;
    return std::strcmp(producerText_.c_str() + lineBreak + 1, kRuntimeBuildText) == 0;
}

// Finds a script component's script by asking the schema tree for the field's offset and reading
// two 32-bit words there: file id, then path id. Failure is reported and makes the caller refuse
// the file.
bool ObjectFileReader::findScriptReferenceInObject(const ObjectTypeEntry& type, uint32_t objectStart,
                                                   uint32_t objectSize, StoredObjectReference* out) const {
    StdString name;
    if (type.schemaTree == nullptr) {
        describeFile(&name);
        StdString text = formatString("The object file '%s' holds a script component whose type has no schema tree, "
                                      "so its script cannot be found",
                                      name.c_str());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    uint32_t offset = 0;
    // The reference must lie inside the object's own bytes.
    if (!findTopLevelFieldOffset(type.schemaTree, kScriptFieldName, &offset) || objectSize < 8 ||
        offset > objectSize - 8) {
        describeFile(&name);
        StdString text = formatString("The object file '%s' holds a script component whose script reference is not "
                                      "in its bytes",
                                      name.c_str());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    int32_t words[2];
    // The object's start counts from the beginning of the file, and startOffset_ adds the file's
    // place within the source.
    pageSource_->readDirect(words, startOffset_ + objectStart + offset, 8);
    if (byteSwapped_) {
        words[0] = static_cast<int32_t>(swapBytes32(static_cast<uint32_t>(words[0])));
        words[1] = static_cast<int32_t>(swapBytes32(static_cast<uint32_t>(words[1])));
    }
    out->fileId = words[0];
    out->pathId = words[1];
    return true;
}

// Gives the class a type should be read as, or its stored class when nothing applies. A script
// component changes only if its script is the built-in one in the built-in resource file, so the
// answer is final only after the script and external tables are read.
ClassId ObjectFileReader::fixedUpClass(const ObjectTypeEntry& type) const {
    ClassId used = type.classId;
    if (type.classId == kScriptComponentClassId) {
        if (type.scriptTypeIndex >= 0 && type.scriptTypeIndex < scriptReferences_.size()) {
            const ScriptReferenceEntry& script = scriptReferences_[type.scriptTypeIndex];
            // A file id of 1 or more names an external file. The range is checked because the id
            // comes straight from the file.
            if (script.fileId >= 1 && script.fileId <= externalCount() && script.pathId == kBuiltinScriptPathId) {
                const ExternalFileEntry& external = this->external(script.fileId);
                const bool builtinId = std::memcmp(external.identifier.words, kBuiltinResourceIdentifier, 16) == 0;
                if (builtinId || external.path == kBuiltinResourceFileName) used = kBuiltinScriptComponentClassId;
            }
        }
    } else {
        for (const ClassFixUp& fixUp : kClassFixUps) {
            // There is no early exit, so if a class were listed twice the last entry would win.
            if (fixUp.stored == type.classId) used = fixUp.used;
        }
    }
    return used;
}

// Re-types the objects whose stored class is read as another one, in table order. It decides per
// type first and touches the objects only if some type changes.
void ObjectFileReader::applyClassFixUps() {
    // The entry table's reading applied them all already.
    if (earlyClassFixUps_) return;
    // The class a type is read as depends on the type alone: decided once per
    // type, and most files have nothing to re-type.
    const int32_t storedTypes = types_.size();
    DynamicArray<ClassId> used(kMemSmallArray);
    used.resize(storedTypes);
    DynamicArray<const ClassDescriptor*> descriptors(kMemSmallArray);
    descriptors.resize(storedTypes);
    bool any = false;
    for (int32_t i = 0; i < storedTypes; ++i) {
        used[i] = fixedUpClass(types_[i]);
        const bool retyped = used[i] != types_[i].classId;
        descriptors[i] = retyped ? findClassById(used[i]) : nullptr;
        any = any || retyped;
    }
    if (!any) return;
    // Room for every new entry at once.
    uint32_t retypedObjects = 0;
    for (const ObjectTableEntry& entry : objects_) {
        retypedObjects += used[entry.typeIndex] != types_[entry.typeIndex].classId ? 1 : 0;
    }
    // One appended entry per re-typed object, so 10 stored types and 300 such objects reserve 310
    // and the table does not have to grow step by step.
    types_.reserve(static_cast<uint32_t>(storedTypes) + retypedObjects);
    // A re-typing's source has another class, so no entry can match it: every
    // re-typed object appends one, without a search.
    for (ObjectTableEntry& entry : objects_) {
        // Each object is visited once, so this is still a stored type's index and stays within
        // `used`, which has no slots for appended entries.
        const int32_t from = entry.typeIndex;
        if (used[from] == types_[from].classId) continue;
        entry.typeIndex = appendType(used[from], descriptors[from], types_[from].variantFlag, -1, from);
    }
}

// Returns the index of a type with this class, variant flag and script index, adding one if
// needed. A source index outside the table means there is no source: the table is searched, and a
// new entry gets no schema tree.
int32_t ObjectFileReader::findOrAddType(ClassId classId, uint8_t variantFlag, int16_t scriptTypeIndex,
                                        int32_t sourceIndex, bool* appended) {
    const bool hasSource = sourceIndex >= 0 && sourceIndex < types_.size();
    // An entry is reused only when the source already has the class asked for:
    // a re-typing from another class matches none and appends without a search
    // (a file of many re-typed objects would otherwise search a table that grows with each).
    const bool retyping = hasSource && types_[sourceIndex].classId != classId;
    for (int32_t i = 0; i < types_.size() && !retyping; ++i) {
        const ObjectTypeEntry& type = types_[i];
        if (type.classId == classId && type.variantFlag == variantFlag && type.scriptTypeIndex == scriptTypeIndex) {
            if (appended) *appended = false;
            return i;
        }
    }
    if (appended) *appended = true;
    return appendType(classId, classId >= 0 ? findClassById(classId) : nullptr, variantFlag, scriptTypeIndex,
                      hasSource ? sourceIndex : -1);
}

// Adds an entry without looking for an equal one. A source index must be negative or valid. The
// push can move the table, so references to type entries do not survive this call.
int32_t ObjectFileReader::appendType(ClassId classId, const ClassDescriptor* descriptor, uint8_t variantFlag,
                                     int16_t scriptTypeIndex, int32_t sourceIndex) {
    ObjectTypeEntry added;
    added.classId = classId;
    added.descriptor = descriptor;
    added.variantFlag = variantFlag;
    added.scriptTypeIndex = scriptTypeIndex;
    if (sourceIndex >= 0 && types_[sourceIndex].hasTypeHash()) {
        // A copy, because the destructor frees the tree of every entry; two entries sharing one
        // would free it twice.
        added.schemaTree = copyStoredSchemaTree(types_[sourceIndex].schemaTree);
        std::memcpy(added.typeHash, types_[sourceIndex].typeHash, sizeof(added.typeHash));
    }
    types_.push_back(added);
    return types_.size() - 1;
}

int32_t ObjectFileReader::addExternal(const ExternalFileEntry& entry) {
    externals_.push_back(entry);
    // The count after the push is the new entry's file id, since ids start at 1: the first
    // external added to an empty table returns 1.
    return externalCount();
}

// Relies on the entries being in ascending path id order, which the binary search needs.
// lastFound_ points into objects_, so the table must not grow or move once lookups have begun.
const ObjectTableEntry* ObjectFileReader::findObject(int64_t pathId) const {
    // Loading asks for one object several times in a row, and then mostly
    // for the next one of the table.
    if (lastFound_ != nullptr) {
        if (lastFound_->pathId == pathId) return lastFound_;
        const ObjectTableEntry* next = lastFound_ + 1;
        // The last entry has no successor, so the end is tested before the next id is read.
        if (next != objects_.end() && next->pathId == pathId) {
            lastFound_ = next;
            return next;
        }
    }
    auto found = std::lower_bound(objects_.begin(), objects_.end(), pathId,
                                  [](const ObjectTableEntry& entry, int64_t id) { return entry.pathId < id; });
    // lower_bound may stop at the next larger id, so the match is confirmed here. A miss leaves
    // lastFound_ as it was.
    if (found == objects_.end() || found->pathId != pathId) return nullptr;
    lastFound_ = found;
    return found;
}

// Null has two meanings: the file has no such object, or its class is not known to this runtime.
const ClassDescriptor* ObjectFileReader::classOfObject(int64_t pathId) const {
    const ObjectTableEntry* entry = findObject(pathId);
    return entry ? types_[entry->typeIndex].descriptor : nullptr;
}

// Each output may be null if it is not wanted. An unknown path id returns false and leaves them
// all untouched; an object without a script reports file id -1 and path id 0.
bool ObjectFileReader::objectTypeInfo(int64_t pathId, ClassId* classId, StoredObjectReference* scriptReference,
                                      MemoryLabel* memoryLabel) const {
    const ObjectTableEntry* entry = findObject(pathId);
    if (entry == nullptr) return false;
    const ObjectTypeEntry& type = types_[entry->typeIndex];
    if (classId) *classId = type.classId;
    if (scriptReference) {
        if (type.scriptTypeIndex >= 0 && type.scriptTypeIndex < scriptReferences_.size()) {
            const ScriptReferenceEntry& script = scriptReferences_[type.scriptTypeIndex];
            *scriptReference = {script.fileId, script.pathId};
        } else {
            *scriptReference = {-1, 0};
        }
    }
    if (memoryLabel) *memoryLabel = objectMemoryLabel_;
    return true;
}

// Appends to `out` without clearing it. Objects whose class is unknown, abstract or has no factory
// are left out, because they could not be created.
void ObjectFileReader::listObjects(DynamicArray<int64_t>& out) const {
    for (const ObjectTableEntry& entry : objects_) {
        const ClassDescriptor* descriptor = types_[entry.typeIndex].descriptor;
        if (descriptor != nullptr && descriptor->factory != nullptr && !descriptor->isAbstract) {
            out.push_back(entry.pathId);
        }
    }
}

// Fills an already created object from its stored bytes, either through the stored schema tree or
// directly by the runtime layout.
void ObjectFileReader::readObject(int64_t pathId, bool persistent, const SchemaTree** schemaTree,
                                  bool* readThroughSchema, ReflectedObject* object) {
    *readThroughSchema = false;
    const ObjectTableEntry* entry = findObject(pathId);
    // On this early return *schemaTree keeps the value the caller gave it.
    if (entry == nullptr || object == nullptr) return;
    ObjectTypeEntry& type = types_[entry->typeIndex];
    // The first object read of a type decides for all of them, and the result is kept in
    // layoutState, so the comparison runs once per type.
    if (schemaTreesPresent_ && type.layoutState == kLayoutNotCompared && type.comparable) {
        type.layoutState = type.schemaTree != nullptr &&
                                   matchesRuntimeLayout(object, flags_ | kArchiveLoadingSchema, type.schemaTree)
                               ? kLayoutEqual
                               : kLayoutDifferent;
    }
    uint32_t transferFlags = flags_ | kArchiveFileReferences | kArchiveReaderMode;
    if (byteSwapped_) transferFlags |= kArchiveSwapped;
    object->setPersistent(persistent);
    const uint32_t begin = startOffset_ + entry->byteStart;

    // A type that was never compared also lands here, since only a proven equal layout allows the
    // direct read. A type without a tree has no choice but the direct one.
    if (type.schemaTree != nullptr && type.layoutState != kLayoutEqual) {
        const uint32_t consumed = readObjectThroughSchema(object, type.schemaTree, transferFlags,
                                                          object->getMemoryLabel(), pageSource_, begin,
                                                          entry->byteSize);
        *readThroughSchema = true;
        // Reading through the schema reports only an overrun; the direct read below reports any
        // difference.
        if (consumed > entry->byteSize) reportSizeMismatch(object, consumed, entry->byteSize);
    } else {
        ArchiveReader reader(transferFlags, object->getMemoryLabel());
        reader.stream.attach(pageSource_, begin, entry->byteSize);
        if (byteSwapped_) {
            object->transferReadSwapped(reader);
        } else {
            // Companion blobs are attached only when the bytes are in the runtime's own order.
            reader.stream.setCompanionBlobs(companions_[0], companions_[1], companions_[2]);
            object->transferRead(reader);
        }
        // detach() gives the end position within the source, so the difference is the number of
        // bytes read: begin 5296 and end 5392 make 96. A mismatch is reported, but the object
        // keeps what was read.
        const uint32_t consumed = reader.stream.detach() - begin;
        if (consumed != entry->byteSize) reportSizeMismatch(object, consumed, entry->byteSize);
    }
    *schemaTree = type.schemaTree;
    if (flags_ & kReaderBuiltinResourceFile) object->setAuxFlags(kBuiltinResourceAuxFlags);
}

void ObjectFileReader::reportSizeMismatch(ReflectedObject* object, uint32_t consumed, uint32_t stored) const {
    StdString name;
    describeFile(&name);
    StdString what;
    const ClassDescriptor* descriptor = object->classDescriptor();
    if (descriptor != nullptr && descriptor->classId == kScriptComponentClassId) {
        char described[256] = {0};
        if (ScriptRuntimeServices* scripts = getScriptRuntimeServices()) {
            // The buffer starts zeroed, so without runtime services, or if they write nothing, the
            // general wording below is used.
            scripts->describeScriptComponent(object, described, sizeof(described));
        }
        what = described[0] ? described : "a script component";
    } else {
        what = formatString("an object of class '%s'", object->getClassName());
    }
    StdString text = formatString("Reading %s from '%s' used %u bytes, but %u are stored", what.c_str(), name.c_str(),
                                  consumed, stored);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, object->getInstanceId());
}

}  // namespace engine
