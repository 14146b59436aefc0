/*
 * Serializes a build configuration in a fixed order: three string lists, the flags, two strings,
 * two hash tables and the device kinds. Small lambdas in bytes() append to one vector, and the
 * strings and the flag block are padded so that the words after them start at multiples of 4. That
 * order is the format, so moving a field moves the stored bytes after it.
 */
#pragma once
// A build configuration's stored form (version 2), field by field, for the
// settings tests and the sample data: bytes() writes it in either byte order
// (16-byte identifiers are never reversed). Test and tool code only.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/settings/BuildConfiguration.h"

namespace engine::tools {

using Bytes16 = std::array<uint8_t, 16>;

struct StoredBuildConfiguration {
    std::vector<std::string> scenes;
    std::vector<std::string> plugins;
    std::vector<std::string> auxiliaryNames;
    // Stored positions 1 to 14, defaults as built.
    std::array<uint8_t, 14> flags = {1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    std::string dataVersion = kDefaultDataVersion;
    std::string auxiliaryText;
    std::vector<std::pair<int32_t, Bytes16>> classHashes;
    std::vector<std::pair<Bytes16, Bytes16>> scriptHashes;
    std::vector<int32_t> deviceKinds;

    std::vector<uint8_t> bytes(bool big = false) const {
        std::vector<uint8_t> out;
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * (big ? 3 - i : i))));
        };
        auto raw = [&](const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); };
        // Rounds the whole output up to a multiple of 4 with zeros: the 14 flag bytes are followed
        // by two.
        auto align = [&] { out.resize((out.size() + 3) & ~size_t(3), 0); };
        auto text = [&](const std::string& value) {
            // The stored length leaves out the padding: a five-letter string takes 4 + 5 + 3 = 12
            // bytes.
            u32(static_cast<uint32_t>(value.size()));
            raw(reinterpret_cast<const uint8_t*>(value.data()), value.size());
            align();
        };
        for (const auto* list : {&scenes, &plugins, &auxiliaryNames}) {
            u32(static_cast<uint32_t>(list->size()));
            for (const std::string& value : *list) text(value);
        }
        // The flags have no count in front, so their number is part of the format.
        raw(flags.data(), flags.size());
        align();
        text(dataVersion);
        text(auxiliaryText);
        u32(static_cast<uint32_t>(classHashes.size()));
        for (const auto& [id, hash] : classHashes) {
            u32(static_cast<uint32_t>(id));
            raw(hash.data(), hash.size());
        }
        u32(static_cast<uint32_t>(scriptHashes.size()));
        for (const auto& [key, hash] : scriptHashes) {
            // Key and hash are 16 bytes each, so no padding is needed between entries.
            raw(key.data(), key.size());
            raw(hash.data(), hash.size());
        }
        u32(static_cast<uint32_t>(deviceKinds.size()));
        for (int32_t kind : deviceKinds) u32(static_cast<uint32_t>(kind));
        return out;
    }
};

}  // namespace engine::tools
