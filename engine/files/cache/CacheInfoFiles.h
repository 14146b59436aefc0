#pragma once
// The two info files of the download cache, both text with every line ended by
// '\n' and one fixed name at both levels:
//   entry info, in each entry folder:  -1, the last-use time, the count N, then N file names
//   cache info, in each cache folder:  the expiry time, 1, the oldest entry's last use (0 for none)
// Times are seconds since 1970 as signed 64-bit decimals, so they stay right
// after January 2038; files written before then keep their bytes.
//
// Readers drop empty lines and take each number the way the C runtime's
// decimal conversion does (leading blanks, a sign, the digits; saturated at the
// 64-bit limits; 0 when no digit comes first). Readers of whole files refuse
// files above kMaxInfoFileBytes.
//
// Threads: any; each call stands alone. Failures: false or 0, never reported.

#include <cstdint>
#include <string_view>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/memory/LabelAllocator.h"

namespace engine::cache {

extern const char kCacheInfoFileName[];
extern const char kCacheLockFileName[];
// Both info files are written with these attributes set (value | attributes & ~mask).
constexpr uint32_t kInfoFileAttributeMask = 10;
constexpr uint32_t kInfoFileAttributeValue = 10;
constexpr uint64_t kMaxInfoFileBytes = 16u << 20;

using CacheFileNames = DynamicArray<EngineString>;

struct CacheInfo {
    int64_t expiryTime = 0;
    int64_t oldestEntryTime = 0;  // 0 when the file gives none
};

StdString formatEntryInfo(const CacheFileNames& fileNames, int64_t lastUsed);
StdString formatCacheInfo(int64_t expiryTime, int64_t oldestEntryTime);

// Line 1 must be negative and lines 2 and 3 present. With `fileNamesOut`, line 3
// is the count N: a line must follow it and N names must be there (names after
// the N-th are ignored; a negative N fails). The outputs may be partly written
// on failure.
bool parseEntryInfo(std::string_view text, int64_t* lastUsedOut, CacheFileNames* fileNamesOut);
// One line gives the expiry alone; more need line 2 at least 1 and a line 3.
bool parseCacheInfo(std::string_view text, CacheInfo* out);

// The whole info file of a folder.
bool readInfoFileText(const char* folder, StdString* out);
// Writes the text as the folder's info file and sets its attributes; the text
// length, or 0 when opening or writing failed.
uint64_t writeInfoFileText(const char* folder, std::string_view text);

// The entry info of a folder; `fileNamesOut` may be null when only the time is wanted.
bool readCacheInfoFile(const char* folder, int64_t* lastUsedOut, CacheFileNames* fileNamesOut);
uint64_t writeCacheInfoFile(const char* folder, const CacheFileNames& fileNames, int64_t time);
bool readCacheInfo(const char* folder, CacheInfo* out);

}  // namespace engine::cache
