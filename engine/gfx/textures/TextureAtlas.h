#pragma once
// Packs flat textures into one atlas texture: a binary tree of free
// rectangles places them (largest first), the atlas grows from the smallest
// power-of-two square that could hold them up to the size limit, and then
// the textures shrink until they fit. Block-compressed sources of one kind
// (Dxt1 and Dxt5, alike in mips, none scaled) keep their blocks in a Dxt1 or
// Dxt5 atlas; everything else is blitted level by level into an
// uncompressed one.
//
// Main thread only (the atlas is re-created and may be uploaded).

#include <cstdint>

namespace engine {

class FlatTexture;

// A texture's place in normalised atlas coordinates.
struct AtlasRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// The rounds of shrinking every texture by a quarter before packing gives up.
constexpr int32_t kAtlasShrinkRounds = 100;

// `rects` gets one rectangle per input; a repeated texture is packed once and
// its entries share the rectangle; a null input gets (0, 0, 0, 0). maxSize is
// brought to the device limit, then to at least 8 and down to a power of two.
// With `apply` the atlas's mips are rebuilt (uncompressed formats) and it is
// uploaded, made unreadable first with `makeUnreadable`. False when nothing
// fits after the shrink rounds or the atlas cannot be made (reported).
bool packTexturesIntoAtlas(FlatTexture* atlas, int32_t maxSize, int32_t count, FlatTexture* const* textures,
                           AtlasRect* rects, int32_t padding, bool apply, bool makeUnreadable);

// The packing proper, on distinct non-null textures.
bool packAtlas(FlatTexture* atlas, int32_t maxSize, int32_t count, FlatTexture* const* textures, AtlasRect* rects,
               int32_t padding, bool forceMips);

// Rebuilds the mips of an uncompressed texture from level 0, optionally drops
// its readable copy at upload, and finishes its set-up (which uploads it).
void applyTextureChanges(FlatTexture* texture, bool makeUnreadable);

}  // namespace engine
