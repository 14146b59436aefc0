#pragma once
// The container decoder downloads feed: a fed container load operation behind
// the decoder face. The bytes are extracted as they arrive; the last range
// finishes the extraction on the feeding thread, then the operation goes to
// the preload queue, whose main-thread completion mounts the collection. A
// container stored in the download cache is not mounted here: the cached
// download takes it from the cache.

#include "loading/ContainerStreamDecoder.h"

namespace engine {

// (url, hash halves as Hash128::words64[0] and [1], expected CRC-32, store in
// the download cache). Made under memory label 54.
ContainerStreamDecoder* createFedContainerDecoder(const char* url, uint64_t hashHigh, uint64_t hashLow,
                                                  int32_t expectedCrc, bool useCache);

// Whether the containers that downloads load from then on are checked for
// compatibility with this build (on by default). Tests whose object files
// carry no type information turn it off.
void setDownloadCompatibilityCheck(bool check);
bool downloadCompatibilityCheck();

}  // namespace engine
