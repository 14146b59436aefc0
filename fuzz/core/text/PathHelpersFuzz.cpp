// The path helpers that take a prefix off outside paths: rebasePath,
// skipPathPrefix and the prefix removal of enumeratePath (through a file
// system in memory that lists the input's paths), each against the rule its
// header states, written out again here.
//
// Input: a flag byte (bit 0: skipPathPrefix anchored, bit 1: enumerate
// relative to the data folder rather than the base), then zero-separated
// texts: path, base, root, then any number of listed paths.

#include <set>
#include <string>
#include <vector>

#include "core/io/FileHelpers.h"
#include "core/text/PathUtils.h"
#include "support/FuzzSeeds.h"
#include "support/NullFileSystem.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string slashes(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = c == '\\' ? '/' : c;
    return result;
}

// `prefix` is a whole leading part of `path`: followed by a separator or the end
// (or ending in one itself). Empty is a prefix of everything.
bool isWholePrefix(const std::string& path, const std::string& prefix, bool (*separator)(char)) {
    if (prefix.empty()) return true;
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    return path.size() == prefix.size() || separator(prefix.back()) || separator(path[prefix.size()]);
}

bool isSlash(char c) { return c == '/'; }

void checkRebase(std::string_view path, std::string_view base, std::string_view root) {
    const StdString result = rebasePath(path, base, root);
    const std::string p = slashes(path), b = slashes(base), r = slashes(root);
    std::string expected = p;
    if (isWholePrefix(p, b, &isSlash)) {
        std::string rest = p.substr(b.size());
        if (r.empty() || rest.empty()) {
            expected = r + rest;
        } else {
            // One separator at the seam: the root's own, the rest's, or an added one.
            if (r.back() == '/' && rest.front() == '/') rest.erase(0, 1);
            expected = r + (r.back() == '/' || rest.front() == '/' ? "" : "/") + rest;
        }
    }
    ENGINE_FUZZ_CHECK(std::string_view(result.data(), result.size()) == expected);
}

void checkSkip(const std::string& text, std::string_view prefixBytes, bool anchored) {
    // The prefix in a buffer of exactly its length: it need not be terminated.
    std::vector<char> prefix(prefixBytes.begin(), prefixBytes.end());
    const char* result = skipPathPrefix(text.c_str(), prefix.data(), prefix.size(), anchored);
    const std::string_view wanted(prefix.data(), prefix.size());
    const std::string_view whole(text.c_str());  // up to its first zero byte, as the helper sees it
    size_t at = anchored ? (whole.substr(0, wanted.size()) == wanted ? 0 : std::string_view::npos) : whole.find(wanted);
    const char* expected = text.c_str();
    if (at != std::string_view::npos) {
        at += wanted.size();
        while (at < whole.size() && isSeparator(whole[at])) ++at;
        expected = text.c_str() + at;
    }
    ENGINE_FUZZ_CHECK(result == expected);
}

class ListingFileSystem final : public test::NullFileSystem {
public:
    std::vector<std::string> listing;
    std::string data;

    StdString resolvePath(const char* path) override { return StdString(path); }
    bool isHandledByMount(const char*) override { return true; }
    bool exists(const char*) override { return true; }
    bool isDirectory(const char*) override { return true; }
    void enumerate(const char*, bool, FileSystemEntryList* entries) override {
        for (const std::string& path : listing) entries->push_back(FileSystemEntry{StdString(path), false});
    }
    StdString dataFolder() override { return StdString(data); }
    void setDataFolder(const char* path) override { data = path; }
};

void checkEnumerate(ListingFileSystem& fs, const std::string& base, bool relativeToData) {
    setFileSystem(&fs);
    PathSet set;
    const EnumerateMode mode = relativeToData ? EnumerateMode::relativeToDataFolder : EnumerateMode::relativeToBase;
    ENGINE_FUZZ_CHECK(enumeratePath("listed", true, &set, mode, base.c_str()));
    setFileSystem(nullptr);
    const std::string prefix = relativeToData ? fs.data : base;
    std::set<std::string> expected;
    for (const std::string& path : fs.listing) {
        if (prefix.empty() || !isWholePrefix(path, prefix, &isSeparator)) {
            expected.insert(path);
            continue;
        }
        size_t at = prefix.size();
        while (at < path.size() && isSeparator(path[at])) ++at;
        expected.insert(path.substr(at));
    }
    std::set<std::string> got;
    for (const StdString& path : set) got.insert(std::string(path.data(), path.size()));
    ENGINE_FUZZ_CHECK(got == expected);
}

}  // namespace

void writeFuzzSeeds() {
    const StdString data = appendPathComponent("/games/demo", "Data");
    const StdString maps = appendPathComponent(data, "Maps");
    const StdString deep = appendPathComponentBackslash(maps, "level1.bin");
    SeedBytes().u8(0).text(maps.c_str()).text(data.c_str()).text("/cache").text(deep.c_str()).text(maps.c_str())
        .text("/games/demo/Database/x").save("under-base");
    SeedBytes().u8(1).text("Assets\\Models\\ship.obj").text("Assets/").text("").text("Assets//a").text("Assetsb")
        .save("trailing-separator");
    SeedBytes().u8(2).text(deep.c_str()).text("").text("root/").text(data.c_str()).text("/games/demo/Data")
        .text((data + "/").c_str()).save("data-folder");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t flags = input.takeU8();
    const std::string_view path = input.takeText();
    const std::string_view base = input.takeText();
    const std::string_view root = input.takeText();
    // The views reach the helper without a terminator: it must stay within them.
    {
        std::vector<char> p(path.begin(), path.end()), b(base.begin(), base.end()), r(root.begin(), root.end());
        checkRebase({p.data(), p.size()}, {b.data(), b.size()}, {r.data(), r.size()});
    }
    checkSkip(std::string(path), base, (flags & 1) != 0);

    ListingFileSystem fs;
    fs.data = std::string(root);
    for (int i = 0; i < 32 && !input.empty(); ++i) fs.listing.emplace_back(input.takeText());
    checkEnumerate(fs, std::string(base), (flags & 2) != 0);
    return 0;
}
