/*
 * Turns one crunched stream into a face-major buffer of plain DXT1 or DXT5 levels. The header is
 * parsed first, because the format choice, the geometry checks and the size of the palette storage
 * depend on it. A scratch decoder is then opened and asked for levels in rising order, one call
 * writing a level for all faces. The caller's size and format are overwritten only after the last
 * level has succeeded.
 */
#include "gfx/textures/images/CrunchedTextures.h"

#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "gfx/textures/images/internal/CrunchStream.h"

namespace engine {

namespace {

using crunch::StreamDecoder;
using crunch::StreamHeader;

// Returns null so that a failing check can report and leave in a single return statement. The file
// and line reported are those of this helper, so the reason text is what tells the checks apart.
uint8_t* refuse(uint32_t streamSize, const StdString& why) {
    const StdString text = formatString("Crunched texture data (%u bytes) is refused: %s", streamSize, why.c_str());
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    return nullptr;
}

// The engine format of a stream's crunch format, or 0 with the reason. A
// caller's format of 28 or 29 must name the stream's.
int32_t engineFormatOf(uint32_t crunchFormat, int32_t callerFormat, StdString* why) {
    // Named formats are tested before the range test: those left below kStreamEtc1 still have a
    // name to report, those above it are reported by number alone.
    int32_t engineFormat = 0;
    int32_t crunchedFormat = 0;
    if (crunchFormat == crunch::kStreamDxt1) {
        engineFormat = kTexFormatDXT1;
        crunchedFormat = kTexFormatCrunchedDXT1;
    } else if (crunchFormat == crunch::kStreamDxt5) {
        engineFormat = kTexFormatDXT5;
        crunchedFormat = kTexFormatCrunchedDXT5;
    } else if (crunchFormat == crunch::kStreamDxt3) {
        *why = "crunched DXT3 is not decodable (crunch format 1 has no level coding)";
        return 0;
    } else if (crunchFormat == crunch::kStreamEtc1) {
        *why = "crunch format 10 (ETC1) has no level coding";
        return 0;
    } else if (crunchFormat < crunch::kStreamEtc1) {
        *why = formatString("crunch format %u (%s) has no texture format", crunchFormat,
                            crunch::streamFormatName(crunchFormat));
        return 0;
    } else {
        *why = formatString("crunch format %u is not a crunch format", crunchFormat);
        return 0;
    }
    // Any other caller format skips the comparison, so either stream kind passes. With 28 and a
    // stream of crunch format 2, crunchedFormat is 29 and the stream is refused.
    const bool callerNamesOne = callerFormat == kTexFormatCrunchedDXT1 || callerFormat == kTexFormatCrunchedDXT5;
    if (callerNamesOne && callerFormat != crunchedFormat) {
        *why = formatString("the texture's format %d does not match the stream's crunch format %u (%s)", callerFormat,
                            crunchFormat, crunch::streamFormatName(crunchFormat));
        return 0;
    }
    return engineFormat;
}

}  // namespace

uint8_t* decodeCrunchedTexture(const void* data, uint32_t* size, int32_t* format, int32_t mipCount, int32_t width,
                               int32_t height, int32_t faces, MemoryLabel label) {
    const uint32_t streamSize = *size;
    if (data == nullptr || streamSize == 0) return refuse(streamSize, "there are no bytes");
    const auto* stream = static_cast<const uint8_t*>(data);
    StreamHeader header;
    StdString why;
    if (!crunch::readStreamHeader(stream, streamSize, &header, &why)) return refuse(streamSize, why);
    const int32_t engineFormat = engineFormatOf(header.format, *format, &why);
    if (engineFormat == 0) return refuse(streamSize, why);
    // The buffer is sized from the caller's geometry and the stream writes its
    // own: they must be the same.
    if (width != static_cast<int32_t>(header.width) || height != static_cast<int32_t>(header.height) ||
        faces != static_cast<int32_t>(header.faces)) {
        return refuse(streamSize, formatString("the texture is %d x %d with %d faces, the stream %u x %u with %u",
                                               width, height, faces, header.width, header.height, header.faces));
    }
    // Each index from 0 to mipCount - 1 is passed to decodeLevel, so the stream must store them
    // all. With 4 stored levels, 1 to 4 are accepted.
    if (mipCount < 1 || mipCount > static_cast<int32_t>(header.levels)) {
        return refuse(streamSize,
                      formatString("the texture asks for %d levels; the stream stores %u", mipCount, header.levels));
    }

    // Decoder and palettes share one block, the palette words directly after the object, so a
    // single memFree returns both.
    const size_t stateSize = sizeof(StreamDecoder) + size_t{StreamDecoder::paletteWords(header)} * sizeof(uint64_t);
    void* state = memAllocate(stateSize, 16, kMemScratch, 0, ENGINE_MEM_SITE);
    auto* decoder = new (state) StreamDecoder;
    auto* palettes = reinterpret_cast<uint64_t*>(static_cast<uint8_t*>(state) + sizeof(StreamDecoder));
    // The decoder is built by placement new, so its destructor is called by hand before its memory
    // goes. Every return after this point has to run this once.
    const auto release = [&] {
        decoder->~StreamDecoder();
        memFree(state, kMemScratch);
    };
    if (!decoder->open(stream, header, palettes, &why)) {
        release();
        return refuse(streamSize, why);
    }

    const int64_t faceSize = fullMipChainSize(width, height, engineFormat);
    const int64_t total = faceSize * faces;
    auto* buffer = static_cast<uint8_t*>(memAllocate(static_cast<size_t>(total), 16, label, 0, ENGINE_MEM_SITE));
    uint8_t* destinations[6];
    int64_t offset = 0;
    // offset is the same for every face. With a faceSize of 56 and a 32-byte level 0, level 1 of
    // face 1 starts at 56 + 32 = 88.
    for (int32_t level = 0; level < mipCount; ++level) {
        for (int32_t face = 0; face < faces; ++face)
            destinations[face] = buffer + face * faceSize + offset;
        if (!decoder->decodeLevel(static_cast<uint32_t>(level), destinations, &why)) {
            // A failure at any level drops the whole buffer, levels already decoded included.
            memFree(buffer, label);
            release();
            return refuse(streamSize, why);
        }
        offset += mipLevelSizeAt(width, height, engineFormat, level);
    }
    release();
    // Levels the texture did not ask for, or the stream does not store, read as zero.
    for (int32_t face = 0; face < faces; ++face)
        std::memset(buffer + face * faceSize + offset, 0, static_cast<size_t>(faceSize - offset));
    *size = static_cast<uint32_t>(total);
    *format = engineFormat;
    // The buffer passes to the caller, still allocated under label.
    return buffer;
}

}  // namespace engine
