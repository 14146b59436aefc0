/*
 * Turns a list of textures into one atlas and a rectangle for each input. Nulls and repeats are
 * dropped first, then sizes and format are settled and placement is retried until one tree takes
 * every texture. The leaf indices link the stages: both the rectangles and the pixel copies read
 * positions from the last tree, so it must not be reset once placement succeeds. Pixels then go in
 * block by block or through a scaling blit, and the mips are rebuilt last because they derive from
 * the finished level 0.
 */
#include "gfx/textures/TextureAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"

namespace engine {

namespace {

// Edges of the atlas a node touches.
constexpr uint32_t kTouchesLeft = 1;
constexpr uint32_t kTouchesRight = 2;
constexpr uint32_t kTouchesTop = 4;
constexpr uint32_t kTouchesBottom = 8;

// A leaf with no more slack than this (in pixels, or twice the padding) is
// taken whole; block-aligned packing also takes a leaf with less than a
// block of slack either way, since its splits cannot be finer.
constexpr float kFitSlack = 0.5f;
constexpr float kAlignedFitSlack = 4.0f;

// Either a free leaf, a used leaf or a split node. Children come in pairs, so children[0] below
// zero marks a leaf; a split node holds no texture itself and its children tile its rectangle.
struct AtlasNode {
    int32_t children[2] = {-1, -1};
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    bool used = false;
    uint32_t edgeFlags = 0;
};

struct InsertRequest {
    float* width;
    float* height;
    float paddingX;
    float paddingY;
    bool alignTo4;
    bool allowScaleDown;
};

// Drops any fraction before rounding up: 34 gives 36, and 36 stays 36.
float alignUp4(float value) { return static_cast<float>((static_cast<int32_t>(value) + 3) / 4 * 4); }

// The nodes live in one array, children by index; a new tree is one clear.
class AtlasTree {
public:
    explicit AtlasTree(float width, float height) { reset(width, height); }

    // Leaves one unused root over the whole atlas, so each search can start at index 0. Indices
    // from earlier inserts lose their meaning.
    void reset(float width, float height) {
        nodes_.clear();
        AtlasNode root;
        root.width = width;
        root.height = height;
        nodes_.push_back(root);
    }
    const AtlasNode& node(int32_t index) const { return nodes_[index]; }

    // The leaf that takes the request, or -1. Depth first, first children first.
    int32_t insert(const InsertRequest& request) {
        // Holds the second children put off while the search goes down the first ones.
        pending_.clear();
        pending_.push_back(0);
        while (!pending_.empty()) {
            int32_t index = pending_.back();
            pending_.pop_back();
            while (index >= 0) {
                if (nodes_[index].children[0] >= 0) {
                    pending_.push_back(nodes_[index].children[1]);
                    index = nodes_[index].children[0];
                    continue;
                }
                // After a split this is the new first child, tried at once. It was sized for the
                // request, so it takes it or is split once more along the other axis; its new
                // sibling needs no visit here.
                index = placeInLeaf(index, request);
                if (index == kTaken) return taken_;
            }
        }
        return -1;
    }

private:
    static constexpr int32_t kTaken = -2;

    // kTaken with taken_ set, the first child after a split, or -1 when the leaf cannot take it.
    int32_t placeInLeaf(int32_t index, const InsertRequest& request) {
        AtlasNode& leaf = nodes_[index];
        if (leaf.used) return -1;
        float& width = *request.width;
        float& height = *request.height;
        if (request.allowScaleDown) {
            float scaleX = 1.0f;
            float scaleY = 1.0f;
            if ((leaf.edgeFlags & (kTouchesLeft | kTouchesRight)) == (kTouchesLeft | kTouchesRight) &&
                width > leaf.width)
                scaleX = leaf.width / width;
            if ((leaf.edgeFlags & (kTouchesTop | kTouchesBottom)) == (kTouchesTop | kTouchesBottom) &&
                height > leaf.height)
                scaleY = leaf.height / height;
            const float scale = std::min(scaleX, scaleY);
            width *= scale;
            height *= scale;
        }
        float paddingX = request.paddingX;
        float paddingY = request.paddingY;
        // Padding is asked for once per axis, behind the texture, so neighbours end up one padding
        // apart.
        bool fitsX = width <= leaf.width - paddingX + 0.5f;
        bool fitsY = height <= leaf.height - paddingY + 0.5f;
        // At the atlas's right and bottom edges the padding may be given up.
        if (!fitsX && width <= leaf.width && (leaf.edgeFlags & kTouchesRight) != 0) {
            paddingX = leaf.width - width;
            fitsX = true;
        }
        if (!fitsY && height <= leaf.height && (leaf.edgeFlags & kTouchesBottom) != 0) {
            paddingY = leaf.height - height;
            fitsY = true;
        }
        if (!fitsX || !fitsY) return -1;
        const float slackX = leaf.width - width;
        const float slackY = leaf.height - height;
        // Both axes must be close, or a small texture would use up a long leaf. With padding 2 the
        // limit is 4: 32x16 takes a 34x18 leaf whole, but a 64x18 leaf has 32 spare across and is
        // split.
        const bool snug = slackX <= std::max(kFitSlack, 2.0f * paddingX) && slackY <= std::max(kFitSlack, 2.0f * paddingY);
        const bool snugAligned = request.alignTo4 && slackX < kAlignedFitSlack && slackY < kAlignedFitSlack;
        if (snug || snugAligned) return take(index);

        AtlasNode first;
        AtlasNode second;
        const AtlasNode parent = leaf;
        // Cuts along the axis with more slack. For 32x16 with padding 2 in an empty 64x64 atlas
        // the slacks are 32 and 48, so the first cut is at height 18, leaving 64x46 free. The
        // 64x18 strip is then cut at width 34, leaving 30x18.
        if (slackX > slackY) {
            float split = width + paddingX;
            // Keeps node corners on multiples of 4, which copyCompressedTexture needs to address
            // whole blocks.
            if (request.alignTo4) split = alignUp4(split);
            if (split >= parent.width) return take(index);
            const uint32_t shared = parent.edgeFlags & (kTouchesTop | kTouchesBottom);
            first.x = parent.x;
            first.y = parent.y;
            first.width = split;
            first.height = parent.height;
            first.edgeFlags = shared | (parent.edgeFlags & kTouchesLeft);
            second.x = parent.x + split;
            second.y = parent.y;
            second.width = parent.width - split;
            second.height = parent.height;
            second.edgeFlags = shared | (parent.edgeFlags & kTouchesRight);
        } else {
            float split = height + paddingY;
            if (request.alignTo4) split = alignUp4(split);
            // Rounding can push the cut to the far edge, leaving nothing for the second child.
            // With padding 1, 32x16 in a 36x20 leaf has 4 spare each way, too much for the tests
            // above; the cut at 17 rounds to 20, so the leaf is taken whole.
            if (split >= parent.height) return take(index);
            const uint32_t shared = parent.edgeFlags & (kTouchesLeft | kTouchesRight);
            first.x = parent.x;
            first.y = parent.y;
            first.width = parent.width;
            first.height = split;
            first.edgeFlags = shared | (parent.edgeFlags & kTouchesTop);
            second.x = parent.x;
            second.y = parent.y + split;
            second.width = parent.width;
            second.height = parent.height - split;
            second.edgeFlags = shared | (parent.edgeFlags & kTouchesBottom);
        }
        const int32_t firstIndex = nodes_.size();
        nodes_.push_back(first);
        nodes_.push_back(second);
        // Goes through the index again, because adding the pair may have moved the array and left
        // the leaf reference dangling.
        nodes_[index].children[0] = firstIndex;
        nodes_[index].children[1] = firstIndex + 1;
        return firstIndex;
    }

    int32_t take(int32_t index) {
        nodes_[index].used = true;
        taken_ = index;
        return kTaken;
    }

    DynamicArray<AtlasNode> nodes_{kMemNewDelete};
    DynamicArray<int32_t> pending_ = DynamicArray<int32_t>(kMemNewDelete);
    int32_t taken_ = -1;
};

// Stops at 2^30 so the result fits 32 bits. 1000 gives 1024; zero or less gives 1, so packAtlas
// can divide by the result.
int32_t nextPowerOfTwo(int64_t value) {
    int64_t power = 1;
    while (power < value && power < (int64_t{1} << 30))
        power <<= 1;
    return static_cast<int32_t>(power);
}

// Comparing with half the value keeps the doubling from overflowing: for 1000 it stops at 512,
// which exceeds 500.
int32_t previousPowerOfTwo(int32_t value) {
    int32_t power = 1;
    while (power <= value / 2)
        power <<= 1;
    return power;
}

bool is4444(int32_t format) { return format == kTexFormatARGB4444 || format == kTexFormatRGBA4444; }

// A 16-bit atlas needs every source to be 4444 and the device to support the format; one deeper
// source would lose colour detail in it.
int32_t chooseUncompressedFormat(bool all4444) {
    const GpuCaps& caps = *getGpuCaps();
    if (all4444) {
        if (caps.textureFormatSupported[kTexFormatARGB4444]) return kTexFormatARGB4444;
        if (caps.textureFormatSupported[kTexFormatRGBA4444]) return kTexFormatRGBA4444;
    }
    return kTexFormatARGB32;
}

struct PackedSize {
    int32_t width;
    int32_t height;
};

// Moves blocks without decoding, so sources must be unscaled, which holds while compression is
// non-zero in packAtlas. A texture without bytes is reported and its area stays zero, but packing
// goes on.
void copyCompressedTexture(const FlatTexture& texture, const AtlasNode& node, TextureImageData& atlas) {
    const TextureImageData* store = texture.imageData();
    if (store == nullptr || !store->hasBytes()) {
        reportError(formatString("Texture '%s' has no readable pixels to copy into the atlas", texture.getName())
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, texture.getInstanceId());
        return;
    }
    const int32_t blockBytes = atlas.format == kTexFormatDXT1 ? 8 : 16;
    int32_t x = static_cast<int32_t>(node.x);
    int32_t y = static_cast<int32_t>(node.y);
    int32_t nodeWidth = static_cast<int32_t>(node.width);
    int32_t nodeHeight = static_cast<int32_t>(node.height);
    int32_t sourceWidth = store->width;
    int32_t sourceHeight = store->height;
    int32_t levelWidth = atlas.width;
    int32_t levelHeight = atlas.height;
    const int32_t levels = std::min(atlas.mipCount, store->mipCount);
    for (int32_t level = 0; level < levels; ++level) {
        // Halving can take the corner off the block grid: x = 20 works at level 0 but is 10 at
        // level 1, so copying stops there and lower levels keep their zeros.
        if (x % 4 != 0 || y % 4 != 0 || nodeWidth < 4 || nodeHeight < 4) break;
        // Sources placed inside the atlas stay inside it; a guard for levels rounded up to a block.
        if (x + sourceWidth > levelWidth || y + sourceHeight > levelHeight) break;
        const uint8_t* from = store->mipData(0, level);
        const int32_t blocksWide = (levelWidth + 3) / 4;
        // Counts rows of blocks, not pixels. A 64-wide Dxt1 level has 16 blocks per row, so x = 8,
        // y = 4 lands at (1 * 16 + 2) * 8 = 144 bytes.
        uint8_t* to = atlas.mipData(0, level) +
                      (static_cast<size_t>(y / 4) * blocksWide + static_cast<size_t>(x / 4)) * blockBytes;
        if (store->format == atlas.format) {
            copyBlockImageRows(atlas.format, from, sourceWidth, sourceHeight, to, levelWidth, levelHeight, false);
        } else {
            // Dxt1 going into a Dxt5 atlas. The reverse does not arise, as a Dxt1 atlas is picked
            // when every source is Dxt1.
            expandDxt1ToDxt5(from, sourceWidth, sourceHeight, to, levelWidth);
        }
        // A level smaller than 4 pixels still fills a whole block, hence the floor of 4.
        sourceWidth = std::max(sourceWidth / 2, 4);
        sourceHeight = std::max(sourceHeight / 2, 4);
        levelWidth = std::max(levelWidth / 2, 4);
        levelHeight = std::max(levelHeight / 2, 4);
        x /= 2;
        y /= 2;
        nodeWidth /= 2;
        nodeHeight /= 2;
    }
}

// The temporary RGBA32 buffer of the uncompressed fill, grown as needed.
struct ScratchImage {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    ~ScratchImage() {
        if (bytes != nullptr) memFree(bytes, kMemTexture);
    }
    // Old contents are not kept on growth, since the buffer is filled afresh for each use. A
    // failed allocation returns null and sets size to 0, so a later call tries again.
    uint8_t* reserve(size_t needed) {
        if (needed <= size) return bytes;
        if (bytes != nullptr) memFree(bytes, kMemTexture);
        bytes = static_cast<uint8_t*>(memAllocate(needed, 16, kMemTexture, 0, __FILE__, __LINE__));
        size = bytes != nullptr ? needed : 0;
        return bytes;
    }
};

void blitTextureLevels(const FlatTexture& texture, const AtlasNode& node, PackedSize size, int32_t padding,
                       TextureImageData& atlas, ScratchImage& scratch) {
    const TextureImageData* store = texture.imageData();
    int32_t x = static_cast<int32_t>(node.x);
    int32_t y = static_cast<int32_t>(node.y);
    // Covers the node less its padding, but no more than the packed size, as a leaf taken whole
    // may be larger. A 34-wide node with padding 2 gives 32.
    int32_t regionWidth = std::min(std::max(static_cast<int32_t>(node.width) - padding, 1), size.width);
    int32_t regionHeight = std::min(std::max(static_cast<int32_t>(node.height) - padding, 1), size.height);
    int32_t packedWidth = size.width;
    int32_t packedHeight = size.height;
    const int32_t sourceMips = store != nullptr ? store->mipCount : texture.getMipCount();
    // A source without mips fills level 0 alone; applyTextureChanges can derive the rest.
    const int32_t levels = std::min(atlas.mipCount, std::max(sourceMips, 1));
    for (int32_t level = 0; level < levels; ++level) {
        ImageRef atlasLevel;
        if (!atlas.getMipImage(0, level, &atlasLevel)) break;
        if (regionWidth <= 0 || regionHeight <= 0 || x + regionWidth > atlasLevel.width ||
            y + regionHeight > atlasLevel.height)
            break;
        // A view into the atlas's own memory: the region's size with the full level's row stride,
        // so the blit writes in place between the neighbours.
        const ImageRef destination(regionWidth, regionHeight, atlasLevel.rowBytes, atlasLevel.format,
                                   atlasLevel.row(y) + static_cast<size_t>(x) * bytesPerPixel(atlasLevel.format));
        ImageRef source;
        if (store == nullptr || !store->getMipImage(0, level, &source)) {
            // With no stored level to read, the texture is drawn into scratch at its packed size,
            // 4 bytes a pixel. A failure abandons this texture and keeps the levels already
            // written.
            uint8_t* bytes = scratch.reserve(static_cast<size_t>(packedWidth) * packedHeight * 4);
            if (bytes == nullptr) return;
            source = ImageRef(packedWidth, packedHeight, packedWidth * 4, kTexFormatRGBA32, bytes);
            if (!const_cast<FlatTexture&>(texture).copyToImage(source, 2, true, 0)) return;
        }
        const bool sameSize = source.width == destination.width && source.height == destination.height;
        blitImage(destination, source, sameSize ? 0 : 2);
        x /= 2;
        y /= 2;
        regionWidth = std::max(regionWidth / 2, 1);
        regionHeight = std::max(regionHeight / 2, 1);
        packedWidth = std::max(packedWidth / 2, 1);
        packedHeight = std::max(packedHeight / 2, 1);
    }
}

}  // namespace

// Rectangles are written before the atlas is created, so a false result can still leave them
// filled. The atlas must not be among the sources, because it is re-created before their pixels
// are read.
bool packAtlas(FlatTexture* atlas, int32_t maxSize, int32_t count, FlatTexture* const* textures, AtlasRect* rects,
               int32_t padding, bool forceMips) {
    if (atlas == nullptr || count <= 0) return false;
    // Power-of-two limits only: the growth below doubles until it meets the limit.
    maxSize = previousPowerOfTwo(std::max(maxSize, 8));

    DynamicArray<PackedSize> sizes(kMemTexture);
    sizes.resize(count);
    // 0 means uncompressed, 1 Dxt1 and 2 Dxt5. Once an unfit source sets 0 it stays, since 2 is
    // reached from 1 alone.
    int32_t compression = 1;
    bool anyMips = false;
    bool allMips = true;
    bool all4444 = true;
    for (int32_t i = 0; i < count; ++i) {
        const FlatTexture& texture = *textures[i];
        PackedSize size{texture.getDataWidth(), texture.getDataHeight()};
        bool halved = false;
        // Each side is halved on its own, so proportions can change: with a limit of 2048,
        // 5000x1000 becomes 1250x1000.
        while (size.width > maxSize && size.width >= 5) {
            size.width /= 2;
            halved = true;
        }
        while (size.height > maxSize && size.height >= 5) {
            size.height /= 2;
            halved = true;
        }
        sizes[i] = size;
        if (halved) compression = 0;
        const int32_t format = texture.getFormat();
        if (format != kTexFormatDXT1 && format != kTexFormatDXT5) {
            compression = 0;
        } else if (format == kTexFormatDXT5 && compression == 1) {
            compression = 2;
        }
        anyMips = anyMips || texture.hasMipmaps();
        allMips = allMips && texture.hasMipmaps();
        all4444 = all4444 && is4444(format);
    }
    // A source without mips would leave gaps in the lower levels of a compressed atlas, and
    // applyTextureChanges rebuilds uncompressed ones alone.
    if (anyMips && !allMips) compression = 0;

    DynamicArray<int32_t> order(kMemTexture);
    order.resize(count);
    for (int32_t i = 0; i < count; ++i) order[i] = i;
    const auto area = [&sizes](int32_t i) { return static_cast<int64_t>(sizes[i].width) * sizes[i].height; };
    // Big textures go first, while free space is still in large pieces. Later shrinking does not
    // sort again.
    std::sort(order.begin(), order.end(), [&area](int32_t a, int32_t b) { return area(a) > area(b); });

    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) total += area(i);
    // A low first guess that ignores padding and waste. Ten 100x100 textures cover 100000 pixels:
    // the square root is about 316, so width is 512, and 100000 / 512 = 195 gives height 256.
    int32_t width = std::min(nextPowerOfTwo(static_cast<int64_t>(std::sqrt(static_cast<double>(total)))), maxSize);
    int32_t height = std::min(nextPowerOfTwo(total / width), maxSize);

    DynamicArray<int32_t> leaves(kMemTexture);
    leaves.resize(count);
    AtlasTree tree(static_cast<float>(width), static_cast<float>(height));
    int32_t shrinkRounds = 0;
    for (;;) {
        tree.reset(static_cast<float>(width), static_cast<float>(height));
        bool placed = true;
        for (int32_t i : order) {
            float requestWidth = static_cast<float>(sizes[i].width);
            float requestHeight = static_cast<float>(sizes[i].height);
            const InsertRequest request{&requestWidth, &requestHeight, static_cast<float>(padding),
                                        static_cast<float>(padding), compression != 0, false};
            leaves[i] = tree.insert(request);
            if (leaves[i] < 0) {
                placed = false;
                break;
            }
        }
        if (placed) break;
        // The shorter side doubles, height first on a tie: 512x256, 512x512, 512x1024, 1024x1024.
        // Sides and limit are all powers of two, so the equality tests cannot be stepped over.
        if (width != maxSize) {
            if (height == maxSize || width < height) {
                width *= 2;
            } else {
                height *= 2;
            }
        } else if (height != maxSize) {
            height *= 2;
        } else {
            for (PackedSize& size : sizes) {
                // Both sides shrink together: 100 goes to 75, 56, 42. A texture with a side of 4
                // or less is left alone, so it cannot vanish.
                if (size.width > 4 && size.height > 4) {
                    size.width = size.width * 3 / 4;
                    size.height = size.height * 3 / 4;
                }
            }
            // Scaled sources can no longer be copied as blocks, so later attempts also drop the
            // alignment.
            compression = 0;
            if (++shrinkRounds >= kAtlasShrinkRounds) return false;
        }
    }

    for (int32_t i = 0; i < count; ++i) {
        const AtlasNode& node = tree.node(leaves[i]);
        const float w = static_cast<float>(width);
        const float h = static_cast<float>(height);
        rects[i].x = node.x / w;
        rects[i].y = node.y / h;
        // Leaves the padding out. 128 pixels at x = 256 in a 512-wide atlas give x 0.5 and width
        // 0.25.
        rects[i].width = (node.x + static_cast<float>(sizes[i].width)) / w - node.x / w;
        rects[i].height = (node.y + static_cast<float>(sizes[i].height)) / h - node.y / h;
    }

    const int32_t format = compression == 1   ? kTexFormatDXT1
                           : compression == 2 ? kTexFormatDXT5
                                              : chooseUncompressedFormat(all4444);
    const bool mips = anyMips || forceMips;
    if (!atlas->create(width, height, format, mips ? kFlatTextureMips : 0, 1, -1, nullptr) ||
        atlas->imageData() == nullptr || !atlas->imageData()->hasBytes()) {
        reportError(formatString("The atlas of %dx%d in format %d could not be made", width, height, format).c_str(),
                    0, __FILE__, __LINE__, kReportError, atlas->getInstanceId());
        return false;
    }
    TextureImageData& store = *atlas->imageData();
    // Padding, free leaves and uncopied levels would otherwise show leftover memory.
    std::memset(store.bytes(), 0, store.byteSize());

    ScratchImage scratch;
    for (int32_t i : order) {
        const AtlasNode& node = tree.node(leaves[i]);
        if (compression != 0) {
            copyCompressedTexture(*textures[i], node, store);
        } else {
            blitTextureLevels(*textures[i], node, sizes[i], padding, store, scratch);
        }
    }
    return true;
}

bool packTexturesIntoAtlas(FlatTexture* atlas, int32_t maxSize, int32_t count, FlatTexture* const* textures,
                           AtlasRect* rects, int32_t padding, bool apply, bool makeUnreadable) {
    // A count of 0, or nulls throughout, is no failure: packing is skipped and apply still runs.
    if (atlas == nullptr || count < 0) return false;
    maxSize = std::min(maxSize, getGpuCaps()->maxTextureSize);
    // The distinct textures in input order, and each input's entry among them.
    DynamicArray<FlatTexture*> distinct(kMemTexture);
    DynamicArray<int32_t> entryOf(kMemTexture);
    entryOf.resize(count);
    {
        // A texture's first entry, found by a sorted copy rather than a search per input.
        DynamicArray<std::pair<FlatTexture*, int32_t>> byAddress(kMemTexture);
        for (int32_t i = 0; i < count; ++i)
            if (textures[i] != nullptr) byAddress.push_back({textures[i], i});
        // Stable, so each run of equal pointers begins with its earliest input. std::less orders
        // pointers to unrelated objects, which < does not promise.
        std::stable_sort(byAddress.begin(), byAddress.end(),
                         [](const auto& a, const auto& b) { return std::less<FlatTexture*>()(a.first, b.first); });
        DynamicArray<int32_t> firstInput(kMemTexture);
        firstInput.resize(count);
        for (int32_t i = 0; i < count; ++i) firstInput[i] = -1;
        for (int32_t k = 0; k < byAddress.size(); ++k) {
            const bool repeat = k > 0 && byAddress[k].first == byAddress[k - 1].first;
            // A repeat inherits the first index along its run: inputs A, B, A give 0, 1, 0, and so
            // two distinct textures.
            firstInput[byAddress[k].second] = repeat ? firstInput[byAddress[k - 1].second] : byAddress[k].second;
        }
        for (int32_t i = 0; i < count; ++i) {
            entryOf[i] = -1;
            if (textures[i] == nullptr) continue;
            if (firstInput[i] == i) {
                entryOf[i] = distinct.size();
                distinct.push_back(textures[i]);
            } else {
                // The first occurrence has a lower index, so its entry is already set.
                entryOf[i] = entryOf[firstInput[i]];
            }
        }
    }
    for (int32_t i = 0; i < count; ++i)
        if (textures[i] == nullptr) rects[i] = AtlasRect{};
    if (!distinct.empty()) {
        // Kept apart from rects because one entry may serve several inputs; if packing fails, the
        // rectangles of non-null inputs stay untouched.
        DynamicArray<AtlasRect> packed(kMemTexture);
        packed.resize(distinct.size());
        if (!packAtlas(atlas, maxSize, distinct.size(), distinct.data(), packed.data(), padding, false)) return false;
        for (int32_t i = 0; i < count; ++i)
            if (entryOf[i] >= 0) rects[i] = packed[entryOf[i]];
    }
    if (apply) applyTextureChanges(atlas, makeUnreadable);
    return true;
}

void applyTextureChanges(FlatTexture* texture, bool makeUnreadable) {
    if (texture == nullptr) return;
    if (!isCompressedTextureFormat(texture->getFormat()) && texture->hasMipmaps()) {
        // Must come before the store is fetched, as unsharing may give the texture a different
        // one.
        texture->unshareImageData();
        // The rebuild writes a whole chain: a store that holds fewer levels is left alone.
        TextureImageData* store = texture->imageData();
        if (store != nullptr && store->hasBytes() && store->mipCount == mipLevelCount(store->width, store->height, 1)) {
            for (int32_t image = 0; image < store->imageCount; ++image)
                generateMipChain(store->mipData(image, 0), store->width, store->height, 1, store->format);
        }
    }
    if (makeUnreadable) texture->setReadable(false);
    texture->finishSetup(0);
}

}  // namespace engine
