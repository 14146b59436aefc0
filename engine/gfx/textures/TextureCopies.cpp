/*
 * Copies a whole texture, one level of one element, or a rectangle of a level, first between the
 * CPU-side pixels and then on the graphics device. All three copies keep one order: argument
 * checks, cpuDataOf for both textures, the CPU copy where both hold pixels, and last the device
 * call, so a refused copy never reaches the device. The checks go by the size a texture reports,
 * the CPU step by the size of its stored pixels. A true result is also returned when there is no
 * device.
 */
#include "gfx/textures/TextureCopies.h"

#include <algorithm>
#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/FlatTextureArray.h"
#include "gfx/textures/VolumeTexture.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"

namespace engine {

namespace {

// The CPU-side pixels of a texture, as the copies see them: a flat
// texture's store (unshared first), an array's slices or a volume's voxels.
struct CpuData {
    uint8_t* bytes = nullptr;  // null: the texture has none
    uint32_t wholeSize = 0;    // every element with its levels
    uint32_t elementSize = 0;  // one element with its levels (the whole volume)
    // Size and format of the stored pixels, not of the device texture; level byte counts and row
    // lengths in the CPU copies are worked out from these.
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = -1;
    // At most one of store and array is set. Both stay null for a volume and for a texture without
    // pixels; levelData then returns null, which skips the CPU part of an element or region copy.
    TextureImageData* store = nullptr;  // flat textures
    FlatTextureArray* array = nullptr;  // texture arrays
    // One level of one element; null where there is none (volumes have no flat levels).
    uint8_t* levelData(int32_t element, int32_t mip) const {
        if (store != nullptr) return store->mipData(element, mip);
        if (array != nullptr) return array->mipData(element, mip);
        return nullptr;
    }
};

// Tries the flat, array and volume classes in turn and returns the default CpuData for any other
// class or when the pixels are absent, so callers test bytes or levelData for null. The result is
// a view: it owns nothing and points into the texture's own data.
CpuData cpuDataOf(TextureBase* texture) {
    CpuData data;
    if (FlatTexture* flat = asFlatTexture(texture)) {
        // Unsharing comes before imageData is read, so that the pointers taken below belong to
        // this texture's own store and a write through them does not reach another texture that
        // shared it.
        flat->unshareImageData();
        TextureImageData* store = flat->imageData();
        if (store != nullptr && store->hasBytes()) {
            data = CpuData{store->bytes(), store->dataSize(), static_cast<uint32_t>(store->imageSize), store->width,
                           store->height, store->format, store, nullptr};
        }
    } else if (texture->isDerivedFrom(*FlatTextureArray::staticDescriptor())) {
        auto* array = static_cast<FlatTextureArray*>(texture);
        if (array->data() != nullptr)
            data = CpuData{const_cast<uint8_t*>(array->data()), array->dataSize(), array->sliceSize(),
                           array->getDataWidth(), array->getDataHeight(), array->getFormat(), nullptr, array};
    } else if (texture->isDerivedFrom(*VolumeTexture::staticDescriptor())) {
        auto* volume = static_cast<VolumeTexture*>(texture);
        // A volume counts as one element here, with elementSize equal to wholeSize. copyTexture
        // can copy it whole, while levelData gives null, so its element and region copies run on
        // the device only.
        if (volume->data() != nullptr)
            data = CpuData{const_cast<uint8_t*>(volume->data()), volume->dataSize(), volume->dataSize(),
                           volume->getDataWidth(), volume->getDataHeight(), volume->getFormat(), nullptr, nullptr};
    }
    return data;
}

// A flat texture counts the images in its pixel store, or 1 when it has no store; other classes
// report their depth or slice count. Valid element indices run from 0 to this count less one.
int32_t elementCountOf(const TextureBase& texture) {
    if (const FlatTexture* flat = asFlatTexture(const_cast<TextureBase*>(&texture)))
        return flat->imageData() != nullptr ? flat->imageData()->imageCount : 1;
    return texture.getDepthOrSliceCount();
}

// Only reports, under the texture's instance id or 0 when there is no texture to name; the caller
// must still return false itself.
void refuse(const TextureBase* about, const StdString& text) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, about != nullptr ? about->getInstanceId() : 0);
}

// Each level halves the side, rounded down, and stops at 1: a side of 20 gives 5 at mip 2 and,
// since 20 >> 5 is 0, 1 at mip 5. The mip must be checked against the mip count first, since a
// negative shift is undefined.
int32_t levelSide(int32_t side, int32_t mip) { return std::max(1, side >> mip); }

// The element and mip checks the element and region copies share.
bool checkElementCopy(TextureBase* source, int32_t sourceElement, int32_t sourceMip, TextureBase* destination,
                      int32_t destinationElement, int32_t destinationMip) {
    if (source == nullptr) {
        refuse(nullptr, "Cannot copy from a null texture");
        return false;
    }
    if (destination == nullptr) {
        refuse(source, "Cannot copy into a null texture");
        return false;
    }
    if (sourceMip < 0 || sourceMip >= source->getMipCount()) {
        refuse(source, formatString("Source mip level %d is outside 0..%d", sourceMip, source->getMipCount() - 1));
        return false;
    }
    if (destinationMip < 0 || destinationMip >= destination->getMipCount()) {
        refuse(destination, formatString("Destination mip level %d is outside 0..%d", destinationMip,
                                         destination->getMipCount() - 1));
        return false;
    }
    const int32_t sourceElements = elementCountOf(*source);
    if (sourceElement < 0 || sourceElement >= sourceElements) {
        refuse(source, formatString("Source element %d is outside 0..%d", sourceElement, sourceElements - 1));
        return false;
    }
    const int32_t destinationElements = elementCountOf(*destination);
    if (destinationElement < 0 || destinationElement >= destinationElements) {
        refuse(destination, formatString("Destination element %d is outside 0..%d", destinationElement,
                                         destinationElements - 1));
        return false;
    }
    // Identity goes by GPU id, not by object, and id, element and mip must all match. Copying
    // element 0 to element 1 of one texture passes, but moving a rectangle within a single level
    // is refused, even when the two rectangles do not overlap.
    if (source->gpuTextureId() == destination->gpuTextureId() && sourceElement == destinationElement &&
        sourceMip == destinationMip) {
        refuse(source, formatString("Cannot copy element %d, mip level %d of a texture onto itself", sourceElement,
                                    sourceMip));
        return false;
    }
    return true;
}

GraphicsDevice* device() { return getCurrentOrMainGraphicsDevice(); }

}  // namespace

FlatTexture* asFlatTexture(ReflectedObject* object) {
    if (object == nullptr || !object->isDerivedFrom(*FlatTexture::staticDescriptor())) return nullptr;
    return static_cast<FlatTexture*>(object);
}

bool copyTexture(TextureBase* source, TextureBase* destination) {
    if (source == nullptr) {
        refuse(nullptr, "Cannot copy from a null texture");
        return false;
    }
    if (destination == nullptr) {
        refuse(source, "Cannot copy into a null texture");
        return false;
    }
    // Unlike the element and region copies, a whole copy needs equal dimension kinds, sizes,
    // element counts and mip counts; the device call at the end gets nothing but the two ids.
    if (source->getDimensionKind() != destination->getDimensionKind()) {
        refuse(source, formatString("Cannot copy a texture of dimension %d into one of dimension %d",
                                    source->getDimensionKind(), destination->getDimensionKind()));
        return false;
    }
    const int32_t sourceElements = elementCountOf(*source);
    const int32_t destinationElements = elementCountOf(*destination);
    if (source->getWidth() != destination->getWidth() || source->getHeight() != destination->getHeight() ||
        sourceElements != destinationElements) {
        refuse(source, formatString("Cannot copy a %dx%d texture of %d elements into a %dx%d one of %d elements",
                                    source->getWidth(), source->getHeight(), sourceElements, destination->getWidth(),
                                    destination->getHeight(), destinationElements));
        return false;
    }
    if (source->getMipCount() != destination->getMipCount()) {
        refuse(source, formatString("Cannot copy a texture of %d mip levels into one of %d", source->getMipCount(),
                                    destination->getMipCount()));
        return false;
    }
    if (source->gpuTextureId() == destination->gpuTextureId()) {
        refuse(source, StdString("Cannot copy a texture onto itself"));
        return false;
    }
    // Fetched after the argument checks because cpuDataOf unshares a flat texture's store, which a
    // copy refused above should not cause.
    const CpuData from = cpuDataOf(source);
    const CpuData to = cpuDataOf(destination);
    if (from.bytes != nullptr && to.bytes != nullptr) {
        // Every element goes: the element counts are equal, so are the wholes when the elements are.
        if (from.elementSize != to.elementSize || from.wholeSize != to.wholeSize) {
            refuse(source, formatString("Cannot copy texture data of %u bytes per element into %u bytes per element",
                                        from.elementSize, to.elementSize));
            return false;
        }
        std::memcpy(to.bytes, from.bytes, from.wholeSize);
    }
    if (GraphicsDevice* gpu = device()) gpu->copyTexture(source->gpuTextureId(), destination->gpuTextureId());
    return true;
}

bool copyTextureElement(TextureBase* source, int32_t sourceElement, int32_t sourceMip, TextureBase* destination,
                        int32_t destinationElement, int32_t destinationMip) {
    if (!checkElementCopy(source, sourceElement, sourceMip, destination, destinationElement, destinationMip))
        return false;
    // Only the level sizes have to match, not the textures: mip 2 of a 256x128 texture is 64x32
    // and fits level 0 of a 64x32 one.
    const int32_t sourceWidth = levelSide(source->getWidth(), sourceMip);
    const int32_t sourceHeight = levelSide(source->getHeight(), sourceMip);
    const int32_t destinationWidth = levelSide(destination->getWidth(), destinationMip);
    const int32_t destinationHeight = levelSide(destination->getHeight(), destinationMip);
    if (sourceWidth != destinationWidth || sourceHeight != destinationHeight) {
        refuse(source, formatString("Cannot copy a %dx%d level into a %dx%d one", sourceWidth, sourceHeight,
                                    destinationWidth, destinationHeight));
        return false;
    }
    const CpuData from = cpuDataOf(source);
    const CpuData to = cpuDataOf(destination);
    uint8_t* fromLevel = from.levelData(sourceElement, sourceMip);
    uint8_t* toLevel = to.levelData(destinationElement, destinationMip);
    if (fromLevel != nullptr && toLevel != nullptr) {
        // Each side is measured from its own stored size and format, and unequal byte counts
        // refuse the copy, so sourceBytes is the length of both levels. Formats of equal byte size
        // pass, and the bytes are moved as they are, with no conversion.
        const int32_t sourceBytes = mipLevelSizeAt(from.width, from.height, from.format, sourceMip);
        const int32_t destinationBytes = mipLevelSizeAt(to.width, to.height, to.format, destinationMip);
        if (sourceBytes != destinationBytes) {
            refuse(source, formatString("Cannot copy a level of %d bytes into one of %d bytes", sourceBytes,
                                        destinationBytes));
            return false;
        }
        // Both levels may lie in one store, when a texture is copied to another of its own
        // elements, so this is memmove and not memcpy.
        std::memmove(toLevel, fromLevel, static_cast<size_t>(sourceBytes));
    }
    if (GraphicsDevice* gpu = device())
        gpu->copyTextureLevel(source->gpuTextureId(), sourceElement, sourceMip, source->getMipCount(),
                              destination->gpuTextureId(), destinationElement, destinationMip,
                              destination->getMipCount());
    return true;
}

bool copyTextureRegion(TextureBase* source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX,
                       int32_t sourceY, int32_t width, int32_t height, TextureBase* destination,
                       int32_t destinationElement, int32_t destinationMip, int32_t destinationX,
                       int32_t destinationY) {
    if (!checkElementCopy(source, sourceElement, sourceMip, destination, destinationElement, destinationMip))
        return false;
    // Zero width or height passes. With negative values gone, the bounds checks below need to look
    // at the far edges only.
    if (sourceX < 0 || sourceY < 0 || width < 0 || height < 0 || destinationX < 0 || destinationY < 0) {
        refuse(source, formatString("Cannot copy a region with a negative coordinate or size: source (%d, %d), "
                                    "size %dx%d, destination (%d, %d)",
                                    sourceX, sourceY, width, height, destinationX, destinationY));
        return false;
    }
    const int64_t sourceWidth = levelSide(source->getWidth(), sourceMip);
    const int64_t sourceHeight = levelSide(source->getHeight(), sourceMip);
    // The far edge may equal the side: in a level 64 wide, x 40 with width 24 ends at 64 and
    // passes, while width 25 is refused.
    if (int64_t{sourceX} + width > sourceWidth || int64_t{sourceY} + height > sourceHeight) {
        refuse(source, formatString("The region (%d, %d, %d, %d) lies outside mip level %d of the source", sourceX,
                                    sourceY, sourceX + width, sourceY + height, sourceMip));
        return false;
    }
    const int64_t destinationWidth = levelSide(destination->getWidth(), destinationMip);
    const int64_t destinationHeight = levelSide(destination->getHeight(), destinationMip);
    if (int64_t{destinationX} + width > destinationWidth || int64_t{destinationY} + height > destinationHeight) {
        refuse(source, formatString("The region (%d, %d, %d, %d) lies outside mip level %d of the destination",
                                    destinationX, destinationY, destinationX + width, destinationY + height,
                                    destinationMip));
        return false;
    }
    const CpuData from = cpuDataOf(source);
    const CpuData to = cpuDataOf(destination);
    uint8_t* fromData = from.levelData(sourceElement, sourceMip);
    uint8_t* toData = to.levelData(destinationElement, destinationMip);
    if (fromData != nullptr && toData != nullptr) {
        // One compressed side is enough to skip the CPU copy. The function still returns true, and
        // the warning names the source's format when the source is compressed, else the
        // destination's.
        if (isCompressedTextureFormat(from.format) || isCompressedTextureFormat(to.format)) {
            const bool sourceCompressed = isCompressedTextureFormat(from.format);
            reportError(formatString("Region copies of format %d data run on the device only",
                                     sourceCompressed ? from.format : to.format)
                            .c_str(),
                        0, __FILE__, __LINE__, kReportWarning,
                        sourceCompressed ? source->getInstanceId() : destination->getInstanceId());
        } else {
            // Level sides come from the stored size, and the row length from the level's own
            // width: at mip 1 of an image 64 wide, a row is 32 pixels long.
            const int32_t fromWidth = levelSide(from.width, sourceMip);
            const int32_t toWidth = levelSide(to.width, destinationMip);
            const ImageRef fromLevel(fromWidth, levelSide(from.height, sourceMip), rowBytes(fromWidth, from.format),
                                     from.format, fromData);
            const ImageRef toLevel(toWidth, levelSide(to.height, destinationMip), rowBytes(toWidth, to.format),
                                   to.format, toData);
            // The stored data may be smaller than the device texture (padded uploads): stay inside it.
            if (sourceX + width <= fromLevel.width && sourceY + height <= fromLevel.height &&
                destinationX + width <= toLevel.width && destinationY + height <= toLevel.height) {
                // A rectangle that does not fit the stored level is left out whole, not cut down,
                // and the device copy still runs.
                blitImage(toLevel.subRect(destinationX, destinationY, width, height),
                          fromLevel.subRect(sourceX, sourceY, width, height), 0);
            }
        }
    }
    if (GraphicsDevice* gpu = device()) {
        TextureRegionCopy copy{};
        copy.source = source->gpuTextureId();
        copy.sourceElement = sourceElement;
        copy.sourceMip = sourceMip;
        copy.sourceX = sourceX;
        copy.sourceY = sourceY;
        copy.width = width;
        copy.height = height;
        copy.destination = destination->gpuTextureId();
        copy.destinationElement = destinationElement;
        copy.destinationMip = destinationMip;
        copy.destinationX = destinationX;
        copy.destinationY = destinationY;
        // The two kinds may differ here, as checkElementCopy does not compare them, so both go to
        // the device along with the ids.
        copy.sourceDimension = source->getDimensionKind();
        copy.destinationDimension = destination->getDimensionKind();
        gpu->copyTextureRegion(copy);
    }
    return true;
}

}  // namespace engine
