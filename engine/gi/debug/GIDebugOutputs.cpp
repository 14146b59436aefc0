// The GI manager's debug textures: one view (an input, an output or the
// cluster colours) of one system turned into a texture, a split object's
// views assembled from all its cells, and the hash that says when a view's
// texture must be built again.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/containers/DynamicArray.h"
#include "core/text/Format.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gi/data/GISystemRuntime.h"
#include "gi/library/GIUpdateManager.h"
#include "gi/manager/GIEnvironment.h"
#include "gi/manager/GIManager.h"
#include "gi/outputs/GIOutputs.h"
#include "math/ColorSpace.h"
#include "objects/model/ObjectRegistry.h"

namespace engine::gi {
namespace {

// The result points into the settings object and is not owned by the caller; null when there are
// no settings.
const SceneGIDescription* debugDescription() {
    SceneTextureSettings* settings = getSceneTextureSettings();
    return settings ? &settings->embeddedRecord() : nullptr;
}

// Input kinds are read from the system's own buffers, output kinds from a rectangle of an output
// texture, so the two groups take different paths below.
bool isInputKind(int32_t kind) {
    return kind == static_cast<int32_t>(GIOutputKind::Albedo) || kind == static_cast<int32_t>(GIOutputKind::Emission);
}
bool isOutputKind(int32_t kind) {
    return kind == static_cast<int32_t>(GIOutputKind::Output0) || kind == static_cast<int32_t>(GIOutputKind::Output1);
}
constexpr int32_t kClusterKind = static_cast<int32_t>(GIOutputKind::Clusters);

// Width x height texels of 4 bytes, or 0 when that does not fit in an int32 count.
int32_t texelCount(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const int64_t count = static_cast<int64_t>(width) * height;
    // The limit is 536870911 texels, or 2147483644 bytes, the largest multiple of 4 that an int32
    // holds. The product is formed in 64 bits so that the test sees its true value. Callers treat
    // 0 as failure.
    return count > 0x1FFFFFFF ? 0 : static_cast<int32_t>(count);
}

}  // namespace

// Looks up in two steps, from system hash to data hash to loaded data. A default hash means that
// the system has no data; callers must expect null.
GISystemData* GIManager::debugSystemData(const Hash128& systemHash) {
    const Hash128 dataHash = lookupDataHash(systemHash);
    if (dataHash == Hash128()) return nullptr;
    return dataRegistry.findSystemData(dataHash);
}

// -1 says that the data is not available, unlike 0 for a system without clusters. getOutputSize()
// rejects both.
int32_t GIManager::getClusterCount(const Hash128& systemHash) {
    GISystemData* data = debugSystemData(systemHash);
    if (!data || !data->recordV16) return -1;
    return giLibraryClusterCount(data->recordV16);
}

bool GIManager::getOutputSize(const Hash128& systemHash, int32_t kind, int32_t* outWidth, int32_t* outHeight) {
    // This query treats kind 0 as Output0.
    if (kind == 0) kind = static_cast<int32_t>(GIOutputKind::Output0);
    if (isInputKind(kind)) {
        GISystemData* data = debugSystemData(systemHash);
        if (!data || !data->recordV37) return false;
        void* buffer = kind == static_cast<int32_t>(GIOutputKind::Albedo) ? data->albedoInputBuffer()
                                                                           : data->emissionInputBuffer();
        return buffer && giSystemAtlasSize(*data, outWidth, outHeight);
    }
    if (isOutputKind(kind)) {
        GISystemData* data = debugSystemData(systemHash);
        if (!data || !data->recordV37) return false;
        // The sizes are at byte offsets 16 and 20 of the raw header; memcpy reads them without
        // needing an aligned address.
        std::memcpy(outWidth, data->recordV37->header + 16, 4);
        std::memcpy(outHeight, data->recordV37->header + 20, 4);
        return true;
    }
    if (kind == kClusterKind) {
        const int32_t count = getClusterCount(systemHash);
        if (count < 1) return false;
        // A nearly square layout with room for every cluster: 10 clusters give width 3 and height
        // 10 / 3 + 1 = 4, so 12 texels. The added row holds the remainder; 9 clusters also get 3 x
        // 4, with the last row spare.
        const int32_t width = std::max(1, static_cast<int32_t>(std::sqrt(static_cast<double>(count))));
        *outWidth = width;
        *outHeight = count / width + 1;
        return true;
    }
    return false;
}

// Appends one record per cluster to out, which is not cleared first.
bool GIManager::collectClusterColors(const Hash128& systemHash, DynamicArray<GIClusterRecord>& out) {
    GISystemData* data = debugSystemData(systemHash);
    if (!data || !data->recordV16 || !updateManager) return false;
    uintptr_t results = 0;
    GISystemQueryCommand query(systemHash, &GISystem::clusterResultWord, &results);
    postToUpdateThread(updateManager->updateThread(), query);
    // The posted query writes to the local variable results, so the flush has to come before it is
    // read and before this function returns.
    updateManager->flush();
    const void* resultObject = reinterpret_cast<const void*>(results);
    const int32_t count = giLibraryClusterCount(data->recordV16);
    for (int32_t i = 0; i < count; ++i) {
        GIClusterRecord record{};
        giLibraryClusterData(data->recordV16, i, &record);
        giLibraryClusterColour(data->recordV16, i, resultObject, record.colour);
        out.push_back(record);
    }
    // Freed only after the loop, because the colour calls read from it.
    giLibraryFree(reinterpret_cast<void*>(results), __FILE__, __LINE__, "GI cluster results");
    return true;
}

// count is the room in out, in texels. Inputs must fit completely or the call fails, while
// clusters beyond count are dropped. Output kinds give false; buildDebugTexture() reads those from
// their texture.
bool GIManager::readOutputPixels(const Hash128& systemHash, int32_t kind, uint32_t* out, int32_t count) {
    if (!out || count < 0) return false;
    if (isInputKind(kind)) {
        GISystemData* data = debugSystemData(systemHash);
        if (!data || !data->recordV37) return false;
        const void* buffer = kind == static_cast<int32_t>(GIOutputKind::Albedo) ? data->albedoInput : data->emissionInput;
        int32_t width = 0;
        int32_t height = 0;
        if (!buffer || !giSystemAtlasSize(*data, &width, &height)) return false;
        const int32_t texels = texelCount(width, height);
        if (texels == 0 || texels > count) return false;
        std::memcpy(out, buffer, static_cast<size_t>(texels) * 4u);
        return true;
    }
    if (kind == kClusterKind) {
        DynamicArray<GIClusterRecord> records(kMemScratch);
        if (!collectClusterColors(systemHash, records)) return false;
        // The cluster layout has more texels than clusters, so the spare ones become 0 instead of
        // keeping what was in the buffer.
        std::memset(out, 0, static_cast<size_t>(count) * 4u);
        for (int32_t i = 0; i < records.size() && i < count; ++i) {
            const float* colour = records[i].colour;
            const uint8_t bytes[4] = {
                static_cast<uint8_t>(floatToByteRounded(colour[0])), static_cast<uint8_t>(floatToByteRounded(colour[1])),
                static_cast<uint8_t>(floatToByteRounded(colour[2])), static_cast<uint8_t>(floatToByteRounded(colour[3]))};
            std::memcpy(out + i, bytes, 4);
        }
        return true;
    }
    return false;
}

namespace {

// The rectangle at (x, y) of a texture's CPU image, as 4-byte texels.
bool readTextureRect(FlatTexture& texture, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) {
    const TextureImageData* image = texture.imageData();
    const uint8_t* pixels = image ? image->mipData(0, 0) : nullptr;
    // The upper limits are tested by subtraction because x + width could overflow; the sign tests
    // before them keep the subtraction in range.
    if (!pixels || bytesPerPixel(image->format) != 4 || x < 0 || y < 0 || width > image->width - x ||
        height > image->height - y) {
        return false;
    }
    // The source advances by the pitch of the whole image, while out is packed at the rectangle's
    // width.
    const int32_t pitch = rowBytes(image->width, image->format);
    for (int32_t row = 0; row < height; ++row) {
        std::memcpy(out + static_cast<ptrdiff_t>(row) * width,
                    pixels + static_cast<ptrdiff_t>(y + row) * pitch + static_cast<ptrdiff_t>(x) * 4,
                    static_cast<size_t>(width) * 4u);
    }
    return true;
}

// Turns an atlas offset into a cell index, rounding to the nearest cell so that small float errors
// do not matter: offset 0.49 with scale 0.25 gives 1.96 and so cell 2. A scale of 0 or less gives
// -1, which the caller rejects.
int32_t nearestCell(float offset, float scale) {
    return scale > 0.0f ? static_cast<int32_t>(std::floor(offset / scale + 0.5f)) : -1;
}

}  // namespace

// Gathers the texels in a scratch array and creates the texture only when they are complete, so
// the earlier returns have no texture to destroy. Output kinds copy a rectangle, split objects are
// assembled cell by cell, and other systems are read directly.
FlatTexture* GIManager::buildDebugTexture(const Hash128& systemHash, int32_t kind) {
    int32_t width = 0;
    int32_t height = 0;
    if (!getOutputSize(systemHash, kind, &width, &height)) return nullptr;
    const SceneGIDescription* description = debugDescription();
    const int32_t systemIndex = description ? systemIndexByHash(*description, systemHash) : -1;
    if (systemIndex < 0) return nullptr;
    const GISystemEntry& entry = description->systems[systemIndex];
    int32_t columns = 1;
    int32_t rows = 1;
    const bool split = findSplitObjectBySystem(*description, systemHash, &columns, &rows) && columns > 0 && rows > 0;
    // Undoes whatever the search wrote, including a grid with an empty side.
    if (!split) columns = rows = 1;

    DynamicArray<uint32_t> texels(kMemScratch);
    if (isOutputKind(kind)) {
        FlatTexture* output = findOutputTexture(dataHashOf(entry), kind == static_cast<int32_t>(GIOutputKind::Output0) ? 0 : 1);
        if (!output) return nullptr;
        if (split) {
            // Neighbouring cells share a line of texels in the outputs, so it is counted once: 3
            // columns of width 33 give 32 * 3 + 1 = 97. Inputs and clusters have no shared line
            // and use the plain product further down.
            width = (width - 1) * columns + 1;
            height = (height - 1) * rows + 1;
        }
        const int32_t count = texelCount(width, height);
        if (count == 0) return nullptr;
        texels.resize(count);
        if (!readTextureRect(*output, entry.extra0, entry.extra1, width, height, texels.data())) return nullptr;
    } else if (split) {
        const int32_t cellTexels = texelCount(width, height);
        const int64_t cells = static_cast<int64_t>(columns) * rows;
        const int32_t count = texelCount(width * columns, height * rows);
        // The cells are taken from consecutive system entries starting at systemIndex, so the
        // whole run must lie inside the array.
        if (cellTexels == 0 || count == 0 || systemIndex + cells > description->systems.size()) return nullptr;
        // The first cell's object record supplies the object key for the placement of all cells.
        const GIObjectRecord* first = objectRecordOfSystem(*description, systemIndex);
        if (!first) return nullptr;
        texels.resize(count);
        DynamicArray<uint32_t> cell(kMemScratch);
        cell.resize(cellTexels);
        const int32_t fullWidth = width * columns;
        for (int32_t k = 0; k < cells; ++k) {
            const Hash128 cellHash = systemHashOf(description->systems[systemIndex + k]);
            GIScaleOffset placement;
            if (!readOutputPixels(cellHash, kind, cell.data(), cellTexels) ||
                !giAtlasCellScaleOffset(*description, placement, objectKeyOf(*first), cellHash)) {
                return nullptr;
            }
            // The position comes from the cell's placement in the atlas and not from k, so the
            // order of the entries does not matter. An index outside the grid would write past
            // texels and ends the build.
            const int32_t column = nearestCell(placement.offsetU, placement.scaleU);
            const int32_t row = nearestCell(placement.offsetV, placement.scaleV);
            if (column < 0 || column >= columns || row < 0 || row >= rows) return nullptr;
            for (int32_t y = 0; y < height; ++y) {
                // With cells of 4 x 2 in 3 columns, row y = 0 of the cell at column 1, row 1
                // starts at (1 * 2 + 0) * 12 + 1 * 4 = 28.
                std::memcpy(texels.data() + static_cast<ptrdiff_t>(row * height + y) * fullWidth + column * width,
                            cell.data() + static_cast<ptrdiff_t>(y) * width, static_cast<size_t>(width) * 4u);
            }
        }
        width = fullWidth;
        // Changed only after the loop, which needs the height of a single cell.
        height *= rows;
    } else {
        const int32_t count = texelCount(width, height);
        if (count == 0) return nullptr;
        texels.resize(count);
        if (!readOutputPixels(systemHash, kind, texels.data(), count)) return nullptr;
    }

    const StdString name = formatString("GI debug view %d (%d x %d)", kind, width, height);
    FlatTexture* texture = createGITexture(width, height, static_cast<GIOutputKind>(kind), name.c_str());
    if (!texture) return nullptr;
    // Done before the image pointer is fetched, so the pixels are written to the image that the
    // texture holds from then on.
    texture->unshareImageData();
    TextureImageData* image = texture->imageData();
    uint8_t* pixels = image ? image->mipData(0, 0) : nullptr;
    if (!pixels) {
        // The texture exists already but cannot be filled, so it is destroyed instead of being
        // left behind.
        destroyObject(texture);
        return nullptr;
    }
    // One copy for the whole image, which relies on mip 0 having 4 bytes per texel and no padding
    // between rows.
    std::memcpy(pixels, texels.data(), static_cast<size_t>(texels.size()) * 4u);
    texture->apply(false, false);
    return texture;
}

// Changes when the view may have changed: inputs follow the input counter, outputs and clusters
// the output counter. Chaining the kind keeps two views of one system apart. For other kinds the
// hash depends on system and kind alone.
Hash128 GIManager::debugContentHash(const Hash128& systemHash, int32_t kind) {
    Hash128 hash = systemHash;
    giChainHash(hash, &kind, sizeof(kind));
    if (isInputKind(kind)) giChainHash(hash, &inputUpdateCount, sizeof(inputUpdateCount));
    if (isOutputKind(kind) || kind == kClusterKind) giChainHash(hash, &outputUpdateCount, sizeof(outputUpdateCount));
    return hash;
}

}  // namespace engine::gi
