#pragma once
// Makes an asset collection from a container file (at an offset inside it)
// or from container bytes the requester holds, at once or in the background.
// Both forms are container load operations (ContainerLoadOperation.h): the
// expected checksum is verified, the validation flag (set at construction)
// checks that the container's object files suit this build and that the
// collection's stored version is readable, and when done the operation holds
// the new collection's instance id (0 when the creation failed; the reason is
// reported by the container load).
//
// Bytes are never read in place: the background form copies them first, the
// synchronous form feeds them straight into the extraction, which writes the
// container into a temporary download folder the collection then owns.
//
// Ownership: as ContainerLoadOperation (the creator's reference plus the
// operation's own, which the run or the completion drops).
// Threads: creation, the runs and the result on the main thread; the
// background steps on the deferred-call workers.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "loading/StreamedContainerLoadOperation.h"

namespace engine {

class AssetCollection;

// The source name of collections made from memory, used in reports.
constexpr const char kMemoryCollectionSourceName[] = "memory";

class MemoryContainerLoadOperation final : public StreamedContainerLoadOperation {
public:
    MemoryContainerLoadOperation(MemoryLabel label, uint32_t expectedChecksum);

    // Extracts and mounts on the calling thread, then drops the operation's own reference.
    void runNow(const void* bytes, uint64_t length);
    // Copies the bytes and posts the extraction; without bytes the operation
    // fails at once (and completes through the preload queue).
    void start(const void* bytes, uint64_t length);

private:
    static void extractStep(void* operation);

    DynamicArray<uint8_t> bytes_ = DynamicArray<uint8_t>(kMemFiles);
};

namespace AssetCollectionCreateOperation {

// The file's container at `offset`, checked against `expectedChecksum` (0: not checked).
FileContainerLoadOperation* createForFile(const char* path, uint32_t expectedChecksum, uint64_t offset);
MemoryContainerLoadOperation* createForMemory(uint32_t expectedChecksum);

inline void runFileLoadNow(FileContainerLoadOperation* operation) { operation->runSynchronously(); }
inline void runMemoryLoadNow(MemoryContainerLoadOperation* operation, const void* bytes, uint64_t length) {
    operation->runNow(bytes, length);
}
inline void startFileLoad(FileContainerLoadOperation* operation) { operation->start(); }
inline void startMemoryLoad(MemoryContainerLoadOperation* operation, const void* bytes, uint64_t length) {
    operation->start(bytes, length);
}

// The collection of a done operation; null while it runs or when it failed.
AssetCollection* resultCollection(const ContainerLoadOperation& operation);

}  // namespace AssetCollectionCreateOperation

}  // namespace engine
