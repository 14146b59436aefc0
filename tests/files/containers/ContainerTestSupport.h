#pragma once
// Fixtures shared by the container tests: a big-endian byte builder for
// hand-written layouts, test-only writers of the kinds the engine reads but
// never writes (legacy stored, legacy compressed, indexed), content that
// compresses like text, and a file system whose memory backend holds the
// containers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/containers/ContainerFormat.h"
#include "files/MemoryFileSystemTest.h"

namespace engine::containers::test {

struct Bytes {
    std::vector<uint8_t> data;

    Bytes& u8(uint8_t value) {
        data.push_back(value);
        return *this;
    }
    Bytes& u16(uint16_t value) { return u8(static_cast<uint8_t>(value >> 8)).u8(static_cast<uint8_t>(value)); }
    Bytes& u32(uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) u8(static_cast<uint8_t>(value >> shift));
        return *this;
    }
    Bytes& u64(uint64_t value) { return u32(static_cast<uint32_t>(value >> 32)).u32(static_cast<uint32_t>(value)); }
    Bytes& text(const char* value) {
        raw(value, std::strlen(value));
        return u8(0);
    }
    Bytes& raw(const void* bytes, size_t count) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        data.insert(data.end(), p, p + count);
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& bytes) { return raw(bytes.data(), bytes.size()); }
    Bytes& zeros(size_t count) {
        data.insert(data.end(), count, 0);
        return *this;
    }
    size_t size() const { return data.size(); }
};

struct TestFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> textLikeBytes(size_t size, uint32_t seed = 5);
std::vector<uint8_t> randomBytes(size_t size, uint32_t seed);
// 5 property bytes and the stream (no end mark), from the SDK's encoder.
std::vector<uint8_t> encodeLzma(const std::vector<uint8_t>& input);

// The legacy directory followed by the files, as the legacy kinds' content is.
std::vector<uint8_t> legacyContent(const std::vector<TestFile>& files);
// A legacy container of either kind (version 5, header fields as the layout
// has them); the compressed kind holds the content as one LZMA stream, with the
// 8-byte gap after its properties when `withGap`.
std::vector<uint8_t> legacyContainer(bool compressed, const std::vector<TestFile>& files, bool withGap = true);
// An indexed container whose content is cut into blocks of `blockSize`, stored.
std::vector<uint8_t> indexedContainer(const std::vector<TestFile>& files, uint32_t blockSize);

// A current-layout container written by hand: the given header fields, the
// metadata (block table and directory) uncompressed after the header, then the data.
std::vector<uint8_t> currentContainer(const BlockTable& table, const Directory& directory,
                                      const std::vector<uint8_t>& data, uint32_t flags = kHeaderHasDirectory);

// The process's file system with its memory backend held for the test.
class ContainerFileTest : public vfs::test::MemoryFileSystemTest {
protected:
    void putFile(const std::string& path, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> fileBytes(const std::string& path);
};


// Writes the files end to end into a container at `path` with the writer;
// returns the content. streamed: one stream block (method none).
std::vector<uint8_t> writeContainer(const std::string& path, const std::vector<TestFile>& files,
                                    CompressionMethod method, uint32_t blockSize, bool useTemporaryFile,
                                    bool streamed = false);

std::vector<uint8_t> concatenate(const std::vector<TestFile>& files);

}  // namespace engine::containers::test
