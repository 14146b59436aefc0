#pragma once
// What the GI data readers' fuzz targets share: the input is held as a file of
// the memory backend and read through the engine's GI file stream by one
// reader; whatever the bytes, the read must end without a crash or an
// out-of-bounds access, a record that reads must be whole (its payloads as big
// as their stored sizes say), and every block the library allocated must be
// freed again once the record is destroyed.
//
// Input: for the versioned records one mask byte, then the file; for the
// containers and the library object the file alone.
// Seeds: tools/gidata's bytes of the kind, intact and with each damage.

#include <cstdint>
#include <cstring>
#include <string>

#include "files/vfs/FileSystem.h"
#include "files/vfs/VfsFile.h"
#include "gi/data/GIDataFiles.h"
#include "gi/data/GIFileStream.h"
#include "gidata/GIDataWriter.h"
#include "support/FuzzSeeds.h"

namespace engine::gi::fuzzing {

inline void ensureFileSystem() {
    static vfs::FileSystem* created = [] {
        vfs::FileSystem* fs = vfs::createFileSystem();
        fs->acquireMemoryBackend();
        return fs;
    }();
    (void)created;
}

inline bool hasMask(GIDataKind kind) {
    return kind == GIDataKind::RecordV16 || kind == GIDataKind::RecordV37 || kind == GIDataKind::RecordV30 ||
           kind == GIDataKind::RecordV12;
}

inline void writeSeeds(GIDataKind kind) {
    tools::GISystemContents contents;
    contents.systemHash.bytes[0] = 0x3f;
    const char* names[] = {"intact", "truncated", "foreign-magic", "other-version", "oversized"};
    const uint8_t masks[] = {0xFF, 0x04, 0x00};
    for (int32_t damage = 0; damage < 5; ++damage) {
        std::string bytes = tools::giKindBytes(kind, contents, static_cast<tools::GIDamage>(damage));
        if (!hasMask(kind)) {
            fuzz::addSeed(names[damage], bytes);
            continue;
        }
        for (uint8_t mask : masks) {
            std::string name = std::string(names[damage]) + "-mask-" + std::to_string(mask);
            fuzz::addSeed(name.c_str(), std::string(1, static_cast<char>(mask)) + bytes);
        }
    }
}

template <typename Record>
void checkBlocks(const Record* record) {
    if (!record) return;
    for (const GIBlobArray& block : record->blocks) {
        ENGINE_FUZZ_CHECK(block.payload == nullptr || block.size > 0);
        if (block.payload && block.size > 0) {
            volatile uint8_t last = static_cast<const uint8_t*>(block.payload)[block.size - 1];
            (void)last;
        }
    }
}

inline void *readOne(GIDataKind kind, uint32_t mask, GIStream& stream) {
    switch (kind) {
        case GIDataKind::RecordV12: {
            auto* r = readGIRecordV12(stream);
            checkBlocks(r);
            return r;
        }
        case GIDataKind::RecordV16: {
            auto* r = readGIRecordV16(stream, mask);
            checkBlocks(r);
            return r;
        }
        case GIDataKind::RecordV37: {
            auto* r = readGIRecordV37(stream, mask);
            checkBlocks(r);
            return r;
        }
        case GIDataKind::RecordV30: {
            auto* r = readGIRecordV30(stream, mask);
            checkBlocks(r);
            return r;
        }
        case GIDataKind::SizedPayload: return readGISizedPayload(stream);
        case GIDataKind::CellGrid: {
            GICellGrid* grid = GICellGrid::create(0, 0);
            if (grid->read(stream)) {
                int64_t cells = static_cast<int64_t>(grid->width) * grid->height;
                ENGINE_FUZZ_CHECK(cells <= 0 || grid->cells != nullptr);
                if (cells > 0) {
                    volatile uint32_t last = grid->cells[cells - 1];
                    (void)last;
                }
                return grid;
            }
            GICellGrid::destroy(grid);
            return nullptr;
        }
        case GIDataKind::HashList: {
            GIHashList* list = GIHashList::create();
            if (list->read(stream)) return list;
            GIHashList::destroy(list);
            return nullptr;
        }
        case GIDataKind::LibraryObject: {
            GILibraryObject* object = giLibraryCreateObject();
            if (giLibraryLoadObject(object, stream, -1)) {
                ENGINE_FUZZ_CHECK(object->entryCount == 0 || object->entries != nullptr);
                return object;
            }
            giLibraryDestroyObject(object);
            return nullptr;
        }
    }
    return nullptr;
}

inline int fuzzOneReader(GIDataKind kind, const uint8_t* data, size_t size) {
    ensureFileSystem();
    uint32_t mask = 0;
    if (hasMask(kind)) {
        if (size == 0) return 0;
        mask = data[0];
        ++data;
        --size;
    }
    const std::string path = std::string(vfs::kMemoryBackendRoot) + "/gi.bin";
    {
        vfs::VfsFile file;
        if (!file.openPath(path.c_str(), vfs::kFileModeWrite, 0)) fuzz::failCheck("memory file", __FILE__, __LINE__);
        file.writeAll(size, data);
        file.close();
    }
    int64_t liveBefore = giLibraryLiveBlocks();
    vfs::VfsFile file;
    if (!file.openPath(path.c_str(), vfs::kFileModeRead, 3)) fuzz::failCheck("memory file", __FILE__, __LINE__);
    {
        GIFileStream stream(file, "gi.bin");
        void* record = readOne(kind, mask, stream);
        destroyGIDataAsset(kind, record);
    }
    file.close();
    ENGINE_FUZZ_CHECK(giLibraryLiveBlocks() == liveBefore);
    return 0;
}

}  // namespace engine::gi::fuzzing

// One target per reader: defines its seeds and its entry point.
#define ENGINE_GI_READER_FUZZ_TARGET(kind)                                                   \
    void writeFuzzSeeds() { engine::gi::fuzzing::writeSeeds(kind); }                         \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {                \
        return engine::gi::fuzzing::fuzzOneReader(kind, data, size);                         \
    }
