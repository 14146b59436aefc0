#pragma once
// One open object file: its page source, the parsed metadata (type, object,
// script-reference and external-file tables) and its companion blobs; reads
// single stored objects into reflected objects.
//
// Opening applies the format's rules (ObjectFileFormat.h): a file is open (0),
// refused (-1) or too new (1). Every count and fixed-size field of the metadata
// is checked against the block's end before anything is sized by it; refusals
// are silent except a bad target platform, an old script component without its
// reference, a variant disagreement and a producer mismatch, which report.
//
// Threads: none inside. The object-file manager creates, keeps and releases
// readers and calls them under its main mutex; the reference count is atomic.
// Memory: the reader is allocated under kMemSerialization and frees itself in
// release(); it owns its page source, its schema trees and its companions.

#include <atomic>
#include <cstdint>
#include <deque>

#include "core/containers/DynamicArray.h"
#include "objects/files/CompanionBlob.h"
#include "objects/files/ObjectFileFormat.h"
#include "objects/model/ObjectFileManager.h"

namespace engine {

class PageSource;
class ReflectedObject;

constexpr uint32_t kObjectFilePageSize = 7168;
constexpr uint32_t kObjectFileWholeSource = 0xffffffffu;

class ObjectFileReader {
public:
    using ExternalFileList = std::deque<ExternalFileEntry, LabelAllocator<ExternalFileEntry, kMemSerialization>>;

    ObjectFileReader();
    ObjectFileReader(const ObjectFileReader&) = delete;
    ObjectFileReader& operator=(const ObjectFileReader&) = delete;

    // A new reader under kMemSerialization with reference count 1.
    static ObjectFileReader* create();

    // Opens [startOffset, startOffset + size) of the file at `path` (size
    // kObjectFileWholeSource: to the end). The reader owns the companions from
    // now on, whatever the result. kObjectFileOpen, kObjectFileRefused or kObjectFileTooNew.
    int32_t open(const char* path, CompanionBlob* const companions[3], uint32_t pageSize, uint32_t flags,
                 uint32_t startOffset, uint32_t size);
    // The same over a source the caller made; with `ownsSource` the reader destroys it.
    int32_t openSource(PageSource* source, bool ownsSource, CompanionBlob* const companions[3], uint32_t flags,
                       uint32_t startOffset, uint32_t size);

    // Parse a metadata block in the runtime's byte order and byte-swapped.
    bool readMetadata(uint32_t version, uint32_t dataOffset, const uint8_t* block, uint32_t blockSize,
                      uint32_t endBound);
    bool readMetadataSwapped(uint32_t version, uint32_t dataOffset, const uint8_t* block, uint32_t blockSize,
                             uint32_t endBound);

    bool hasObject(int64_t pathId) const { return findObject(pathId) != nullptr; }
    // Null for an absent path id or an unknown class.
    const ClassDescriptor* classOfObject(int64_t pathId) const;
    // The type's class id, its script reference ({-1, 0} without one) and the
    // memory label objects of this file are made with; false for an absent path id.
    bool objectTypeInfo(int64_t pathId, ClassId* classId, StoredObjectReference* scriptReference,
                        MemoryLabel* memoryLabel) const;
    // Path ids in table order of the objects whose class is registered and has a factory.
    void listObjects(DynamicArray<int64_t>& out) const;
    // The last (largest) path id; 0 for an empty table.
    int64_t lastPathId() const { return objects_.empty() ? 0 : objects_.back().pathId; }
    const ObjectTableEntry* findObject(int64_t pathId) const;

    // The first matching type, else a new one; `appended` (may be null) tells which.
    int32_t findOrAddType(ClassId classId, uint8_t variantFlag, int16_t scriptTypeIndex, int32_t sourceIndex,
                          bool* appended = nullptr);
    // The new file id: the new external count.
    int32_t addExternal(const ExternalFileEntry& entry);

    // Reads one object's bytes into `object` (absent path id: nothing happens,
    // *readThroughSchema false). *schemaTree receives the type's stored tree.
    void readObject(int64_t pathId, bool persistent, const SchemaTree** schemaTree, bool* readThroughSchema,
                    ReflectedObject* object);

    // Atomic decrement; at zero the reader is destroyed and freed.
    void retain() { referenceCount_.fetch_add(1, std::memory_order_relaxed); }
    void release();

    const DynamicArray<ObjectTypeEntry>& types() const { return types_; }
    const DynamicArray<ObjectTableEntry>& objects() const { return objects_; }
    const DynamicArray<ScriptReferenceEntry>& scriptReferences() const { return scriptReferences_; }
    int32_t externalCount() const { return static_cast<int32_t>(externals_.size()); }
    // File id `fileId` (1 to externalCount()).
    const ExternalFileEntry& external(int32_t fileId) const { return externals_[static_cast<size_t>(fileId - 1)]; }
    uint32_t flags() const { return flags_; }
    bool isByteSwapped() const { return byteSwapped_ != 0; }
    bool hasSchemaTrees() const { return schemaTreesPresent_ != 0; }
    int64_t targetPlatform() const { return targetPlatform_; }
    uint32_t formatVersion() const { return formatVersion_; }
    const StdString& producerText() const { return producerText_; }
    PageSource* pageSource() const { return pageSource_; }
    MemoryLabel objectMemoryLabel() const { return objectMemoryLabel_; }

    uint8_t pinned = 0;
    uint8_t openedExplicitly = 0;

private:
    ~ObjectFileReader();
    template <bool Swapped>
    bool parseMetadata(uint32_t version, uint32_t dataOffset, const uint8_t* block, uint32_t blockSize,
                       uint32_t endBound);
    int32_t readHeader();
    template <bool Swapped>
    bool readObjectTable(const uint8_t* block, uint32_t offset, int32_t count, uint32_t dataOffset,
                         uint32_t endBound);
    ClassId fixedUpClass(const ObjectTypeEntry& type) const;
    void applyClassFixUps();
    // A new entry (the descriptor is the class's): with a source, a copy of the
    // source's type hash and stored tree when it has a hash. Its index.
    int32_t appendType(ClassId classId, const ClassDescriptor* descriptor, uint8_t variantFlag,
                       int16_t scriptTypeIndex, int32_t sourceIndex);
    bool producerMatches() const;
    void describeFile(StdString* text) const;
    bool findScriptReferenceInObject(const ObjectTypeEntry& type, uint32_t objectStart, uint32_t objectSize,
                                     StoredObjectReference* out) const;
    void reportSizeMismatch(ReflectedObject* object, uint32_t consumed, uint32_t stored) const;

    DynamicArray<ObjectTypeEntry> types_{kMemSmallArray};
    uint32_t startOffset_ = 0;
    uint32_t availableSize_ = 0;
    DynamicArray<ObjectTableEntry> objects_{kMemSerialization};
    uint8_t byteSwapped_ = 0;
    uint32_t flags_ = 0;
    uint8_t schemaTreesPresent_ = 0;
    int64_t targetPlatform_ = -2;
    MemoryLabel objectMemoryLabel_ = kMemObjectCreation;
    DynamicArray<ScriptReferenceEntry> scriptReferences_{kMemSmallArray};
    ExternalFileList externals_;
    PageSource* pageSource_ = nullptr;
    bool ownsPageSource_ = false;
    CompanionBlob* companions_[3] = {nullptr, nullptr, nullptr};
    std::atomic<int32_t> referenceCount_{1};
    uint32_t formatVersion_ = 0;
    StdString producerText_;
    uint32_t objectsEnd_ = 0;
    // The entry table's reading applied the class fix-ups (the file has no script components).
    bool earlyClassFixUps_ = false;
    // The entry findObject found last (the table does not change after opening).
    mutable const ObjectTableEntry* lastFound_ = nullptr;
};

}  // namespace engine
