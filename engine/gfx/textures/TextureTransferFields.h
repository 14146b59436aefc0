#pragma once
// The stored field names the texture classes share, so that a converting read
// finds a field under one name whichever class wrote it (the sampler
// settings' nested field is SamplerSettings.h's SamplerSettingsField).

#include "gfx/textures/SamplerSettings.h"

namespace engine {

constexpr const char* kTextureWidthField = "width";
constexpr const char* kTextureHeightField = "height";
constexpr const char* kTextureMipCountField = "mipCount";
constexpr const char* kTextureReadableField = "isReadable";
constexpr const char* kTextureSamplerField = "textureSettings";
constexpr const char* kTextureColorSpaceField = "colorSpace";
constexpr const char* kTextureImageDataField = "imageData";
// The flat texture's first stored form kept a has-mips flag in place of the count.
constexpr const char* kTextureHasMipsField = "hasMipMap";
// The slice count of an array and the depth of a volume.
constexpr const char* kTextureDepthField = "depth";
// The format of the array, volume and partially resident textures.
constexpr const char* kTextureFormatField = "format";
constexpr const char* kTextureDataSizeField = "dataSize";

}  // namespace engine
