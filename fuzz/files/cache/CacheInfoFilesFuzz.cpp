// Both readers of the download cache's info files on arbitrary text: the entry
// info with and without its file list, and the cache info.
//
// Input: the file's bytes.
//
// Checks: the without-list reading succeeds whenever the with-list one does and
// gives the same time; the list never holds more names than the text has
// lines; what a reader accepted, written again by the writer, reads back the
// same.
//
// Seeds: the writers' own files (before and after 2038, with and without
// names), and the hand-written edge cases of the tests.

#include <string>
#include <string_view>

#include "files/cache/CacheInfoFiles.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using namespace engine::cache;

namespace {

size_t lineCount(std::string_view text) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines + 1;
}

CacheFileNames namesOf(std::initializer_list<const char*> names) {
    CacheFileNames out(kMemFiles);
    for (const char* name : names) out.emplace_back(name);
    return out;
}

}  // namespace

void writeFuzzSeeds() {
    const StdString entries[] = {
        formatEntryInfo(namesOf({"a.bin", "sub/b"}), 1700000000),
        formatEntryInfo(namesOf({}), 0),
        formatEntryInfo(namesOf({"x"}), 4102444800),
    };
    int index = 0;
    for (const StdString& text : entries) {
        engine::fuzz::addSeed(("entry-" + std::to_string(index++)).c_str(), std::string_view(text.data(), text.size()));
    }
    const StdString caches[] = {formatCacheInfo(1712960000, 0), formatCacheInfo(4102444800, 2200000000)};
    index = 0;
    for (const StdString& text : caches) {
        engine::fuzz::addSeed(("cache-" + std::to_string(index++)).c_str(), std::string_view(text.data(), text.size()));
    }
    engine::fuzz::addSeed("entry-count-0-no-line", "-1\n5\n0\n");
    engine::fuzz::addSeed("entry-huge-count", "-1\n5\n999999999999\na\n");
    engine::fuzz::addSeed("entry-saturated-time", "-1\n99999999999999999999\n1\na\n");
    engine::fuzz::addSeed("cache-expiry-only", "1712960000\n");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    int64_t withList = 0;
    CacheFileNames names(kMemFiles);
    const bool listed = parseEntryInfo(text, &withList, &names);
    int64_t timeOnly = 0;
    const bool timed = parseEntryInfo(text, &timeOnly, nullptr);
    if (listed) {
        ENGINE_FUZZ_CHECK(timed && timeOnly == withList);
        ENGINE_FUZZ_CHECK(static_cast<size_t>(names.size()) <= lineCount(text));
        const StdString again = formatEntryInfo(names, withList);
        int64_t reread = 0;
        CacheFileNames rereadNames(kMemFiles);
        // A list of no names is written without a line after the count, which reads as no list.
        if (names.size() > 0) {
            ENGINE_FUZZ_CHECK(parseEntryInfo(std::string_view(again.data(), again.size()), &reread, &rereadNames));
            ENGINE_FUZZ_CHECK(reread == withList && rereadNames.size() == names.size());
            for (int32_t i = 0; i < names.size(); ++i) ENGINE_FUZZ_CHECK(rereadNames[i] == names[i]);
        }
    }

    CacheInfo info;
    if (parseCacheInfo(text, &info)) {
        const StdString again = formatCacheInfo(info.expiryTime, info.oldestEntryTime);
        CacheInfo reread;
        ENGINE_FUZZ_CHECK(parseCacheInfo(std::string_view(again.data(), again.size()), &reread));
        ENGINE_FUZZ_CHECK(reread.expiryTime == info.expiryTime && reread.oldestEntryTime == info.oldestEntryTime);
    }
    return 0;
}
