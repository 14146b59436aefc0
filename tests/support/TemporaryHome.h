#pragma once
// Test data for the download cache and containers: one temporary home folder
// per process, and compressible text of any size.
//
//     const std::string& home = engine::test::temporaryHome("engine_download_home_");
//     std::vector<uint8_t> bytes = engine::test::textBytes(90000, 1);
//
// The cache asks for the user's folders once per process, so the first call
// points HOME and the XDG folders at a fresh folder and later calls return it;
// the folder is removed when the process ends.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/hash/Hash128.h"
#include "platform/Environment.h"

namespace engine::test {

inline const std::string& temporaryHome(const char* prefix) {
    // The folder goes, with what it holds, when the process ends.
    struct Home {
        std::string folder;
        ~Home() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    };
    static const Home home{[prefix] {
        Hash128 id;
        id.generateGuid();
        std::string folder =
            std::filesystem::temp_directory_path().string() + "/" + prefix + hash128ToHexString(id.bytes).c_str();
        std::filesystem::create_directories(folder);
        for (const char* variable : {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            platform::setEnvironment(variable, folder.c_str());
        }
        return folder;
    }()};
    return home.folder;
}

// Words from a small list in a seeded order: compresses like text does.
inline std::vector<uint8_t> textBytes(size_t size, uint32_t seed) {
    static const char* words[] = {"stone ", "river ", "lantern ", "gate ", "ember ", "north ", "salt ", "wheel "};
    std::vector<uint8_t> out;
    uint32_t state = seed * 2654435761u + 1;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        const char* word = words[(state >> 16) % 8];
        out.insert(out.end(), word, word + std::strlen(word));
    }
    out.resize(size);
    return out;
}

}  // namespace engine::test
