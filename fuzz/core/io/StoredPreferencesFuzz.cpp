// StoredPreferences::open on arbitrary files. Whatever it keeps, saving it,
// opening the saved file and saving again gives the same file; the escapes
// round-trip any text.
//
// Input: the file's bytes.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/io/StoredPreferences.h"
#include "support/FuzzSeeds.h"

using engine::StdString;
using engine::StoredPreferences;

namespace {

// A folder of this process's own, removed at exit; in memory where the system
// offers it, since every save syncs.
struct WorkFolder {
    std::filesystem::path path;
    WorkFolder() {
        std::filesystem::path root = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                         : std::filesystem::temp_directory_path();
        std::random_device random;
        path = root / ("engine-preference-fuzz-" + std::to_string(random()));
        std::filesystem::create_directories(path);
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& workFolder() {
    static const WorkFolder folder;
    return folder.path;
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ENGINE_FUZZ_CHECK(file.good());
}

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Stores the value and so rewrites the file; returns the file's bytes.
std::string saveThrough(StoredPreferences& store, const std::filesystem::path& path) {
    ENGINE_FUZZ_CHECK(store.write("fuzz.marker", "yes"));
    return readBytes(path);
}

}  // namespace

void writeFuzzSeeds() {
    const std::filesystem::path path = workFolder() / "seed";
    struct Entry {
        const char* key;
        const char* value;
    };
    const std::initializer_list<Entry> seeds[] = {
        {{"Screen.Width", "1920"}, {"Screen.Height", "1080"}, {"Audio.Muted", "no"}},
        {{"a=b", "c=d"}, {"#comment-like", "#value"}, {"multi\nline", "back\\slash\r"}},
        {{"", "empty key"}, {"empty value", ""}, {"unicode", "\xC3\xA9t\xC3\xA9"}},
    };
    int index = 0;
    for (const auto& entries : seeds) {
        std::filesystem::remove(path);
        StoredPreferences store;
        store.open(path.string().c_str());
        for (const Entry& entry : entries) store.write(entry.key, entry.value);
        const std::string file = readBytes(path);
        engine::fuzz::addSeed(("saved-" + std::to_string(index++)).c_str(), file);
        if (index == 1) {
            // The same file with lines the reader must skip: a broken escape, no separator, a trailing escape.
            engine::fuzz::addSeed("skipped-lines", file + "bad\\q=1\nno separator\nkey=ends in\\\n\n#note\n");
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path path = workFolder() / "prefs";
    writeBytes(path, bytes);

    StoredPreferences first;
    const StoredPreferences::LoadResult loaded = first.open(path.string().c_str());
    ENGINE_FUZZ_CHECK(loaded.readable);
    const std::string saved = saveThrough(first, path);

    StoredPreferences second;
    const StoredPreferences::LoadResult reloaded = second.open(path.string().c_str());
    ENGINE_FUZZ_CHECK(reloaded.readable && reloaded.skippedLines == 0);
    ENGINE_FUZZ_CHECK(saveThrough(second, path) == saved);

    // Any text, key or value, survives its escape.
    const std::string text(bytes);
    for (bool isKey : {true, false}) {
        StdString back;
        const StdString escaped = StoredPreferences::escape(text, isKey);
        ENGINE_FUZZ_CHECK(StoredPreferences::unescape(std::string_view(escaped.data(), escaped.size()), &back));
        ENGINE_FUZZ_CHECK(std::string_view(back.data(), back.size()) == text);
    }
    return 0;
}
