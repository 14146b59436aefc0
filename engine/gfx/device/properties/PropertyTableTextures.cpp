// The texture entries of property tables and their companion vectors.

#include <cmath>
#include <cstring>

#include "app/settings/SettingsAccess.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/properties/BindableTexture.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/properties/TextureDecodeVectors.h"

namespace engine {

// Stores textures in a property table together with their companion vectors: scale and offset,
// texel size, and decode parameters. The setters find or insert the texture entry by property id,
// write the binding, and hand companion values to writeCompanion, which keeps them in vector
// entries named after the texture plus a suffix. A texture entry refers to its companions by index
// within the table's vector range, and readCompanion follows the same index. Entries are addressed
// by byte offset into valueData, because an insertion can move the storage.
const char* const kScaleOffsetSuffix = "_ScaleOffset";
const char* const kTexelSizeSuffix = "_TexelDims";
const char* const kDecodeSuffix = "_DecodeParams";

namespace {

// Each value is also the position of its suffix in kCompanionSuffixes, so the two must stay in the
// same order.
enum CompanionSlot : int32_t { kScaleOffsetSlot = 0, kTexelSizeSlot = 1, kDecodeSlot = 2 };

const char* const kCompanionSuffixes[3] = {kScaleOffsetSuffix, kTexelSizeSuffix, kDecodeSuffix};

constexpr Vector4 kDefaultScaleOffset{1.0f, 1.0f, 0.0f, 0.0f};
constexpr Vector4 kDefaultTexelSize{1.0f, 1.0f, 1.0f, 1.0f};
constexpr size_t kNameBufferBytes = 256;

int32_t* companionIndex(TextureEntry* entry, int32_t slot) {
    return slot == kScaleOffsetSlot ? &entry->scaleOffsetIndex
                                    : slot == kTexelSizeSlot ? &entry->texelSizeIndex : &entry->decodeIndex;
}

// -1 is the dimension of a newly declared entry with nothing bound, so it is named apart. Other
// values index the table: 4 gives "cube", and 7 lies past the last name.
const char* dimensionKindName(int32_t kind) {
    static const char* const kNames[] = {"none", "any", "2D", "3D", "cube", "2D array", "cube array"};
    if (kind == -1) return "unknown";
    return kind >= 0 && kind < static_cast<int32_t>(std::size(kNames)) ? kNames[kind] : "invalid";
}

void snapScaleOffset(float& scaleX, float& scaleY, float& offsetX, float& offsetY) {
    // Each pair snaps as a whole: if either scale is outside the tolerance, both keep the values
    // passed. The offset pair is tested separately, so one pair can snap while the other does not.
    if (std::fabs(scaleX - 1.0f) <= kScaleOffsetSnapTolerance && std::fabs(scaleY - 1.0f) <= kScaleOffsetSnapTolerance) {
        scaleX = 1.0f;
        scaleY = 1.0f;
    }
    if (std::fabs(offsetX) <= kScaleOffsetSnapTolerance && std::fabs(offsetY) <= kScaleOffsetSnapTolerance) {
        offsetX = 0.0f;
        offsetY = 0.0f;
    }
}

}  // namespace

// valueOffset must be an offset this table handed out. Fetch the pointer again after an insertion,
// since growing valueData can move it.
TextureEntry* PropertyTable::textureAt(int32_t valueOffset) {
    return reinterpret_cast<TextureEntry*>(valueData.data() + valueOffset);
}

const TextureEntry* PropertyTable::textureEntryAtOffset(int32_t valueOffset) const {
    // The sign test comes first because a negative offset would turn into a huge unsigned number.
    // The whole entry has to fit, not just its first byte.
    if (valueOffset < 0 || static_cast<uint32_t>(valueOffset) + sizeof(TextureEntry) > static_cast<uint32_t>(valueData.size())) {
        return nullptr;
    }
    return reinterpret_cast<const TextureEntry*>(valueData.data() + valueOffset);
}

// Finds or inserts the vector entry named after the texture plus the suffix, and returns its index
// counted from the first vector entry, or -1 when the insertion fails.
int32_t PropertyTable::addGeneratedVector(PropertyNameId textureId, const char* suffix) {
    markChanged();
    const char* base = propertyIdToName(textureId);
    const size_t baseLength = std::strlen(base);
    const size_t suffixLength = std::strlen(suffix);
    PropertyNameId id = kNoPropertyId;
    // The strict comparison leaves room for the terminating zero, which the second memcpy copies
    // along with the suffix: 243 name characters and the 12 of "_ScaleOffset" fill all 256 bytes.
    if (baseLength + suffixLength < kNameBufferBytes) {
        char name[kNameBufferBytes];
        std::memcpy(name, base, baseLength);
        std::memcpy(name + baseLength, suffix, suffixLength + 1);
        id = propertyIdOf(name);
    } else {
        id = propertyIdOf(formatString("%s%s", base, suffix).c_str());
    }
    int32_t position = findEntry(kPropertyVector, id);
    if (position < 0) {
        position = insertEntry(kPropertyVector, id, 16, 0, kOffsetWordGenerated).position;
        if (position < 0) return -1;
    } else {
        offsetWords[position] |= kOffsetWordGenerated;
    }
    // Each kind occupies a range bounded by kindBounds. Position 9 with vectors starting at 6
    // gives index 3, which still holds when the start of the range shifts.
    return position - kindBounds[kPropertyVector];
}

// Writes one companion of the texture entry at valueOffset, adding the vector if the stored index
// does not fit. If adding fails, the value is dropped and the index stays out of range, so a later
// write tries again.
void PropertyTable::writeCompanion(PropertyNameId id, int32_t valueOffset, int32_t slot, const Vector4& value) {
    const int32_t vectorCount = kindBounds[kPropertyVector + 1] - kindBounds[kPropertyVector];
    int32_t index = *companionIndex(textureAt(valueOffset), slot);
    // An index copied in raw from elsewhere may not fit this table: the companion is found again by name.
    if (index < 0 || index >= vectorCount) {
        // Adding the vector may move valueData, so the entry is looked up anew afterwards to store
        // the index.
        index = addGeneratedVector(id, kCompanionSuffixes[slot]);
        if (index < 0) return;
        *companionIndex(textureAt(valueOffset), slot) = index;
    }
    writeVectorRaw(kindBounds[kPropertyVector] + index, value);
}

// Returns false and leaves out untouched when the stored index is out of range, which lets a
// caller preload a default. Unlike writeCompanion, it does not look the vector up by name.
bool PropertyTable::readCompanion(int32_t valueOffset, int32_t slot, Vector4* out) const {
    const int32_t vectorCount = kindBounds[kPropertyVector + 1] - kindBounds[kPropertyVector];
    TextureEntry entry;
    std::memcpy(&entry, valueData.data() + valueOffset, sizeof(entry));
    const int32_t index = slot == kScaleOffsetSlot ? entry.scaleOffsetIndex
                                                   : slot == kTexelSizeSlot ? entry.texelSizeIndex : entry.decodeIndex;
    if (index < 0 || index >= vectorCount) return false;
    std::memcpy(out, valueAt(kindBounds[kPropertyVector] + index), sizeof(Vector4));
    return true;
}

int32_t PropertyTable::insertBareTexture(PropertyNameId id) {
    const int32_t offset = insertEntry(kPropertyTexture, id, sizeof(TextureEntry), 0, 0).valueOffset;
    if (offset >= 0) std::memcpy(textureAt(offset), &kBareTextureEntry, sizeof(TextureEntry));
    return offset;
}

// A null declaration keeps the bare template's fields. Either way all three companions are given
// defaults, so a new entry starts out complete.
int32_t PropertyTable::addTextureEntry(PropertyNameId id, const TexturePropertyDeclaration* declaration) {
    markChanged();
    const int32_t offset = insertBareTexture(id);
    if (offset < 0) return -1;
    if (declaration != nullptr) {
        TextureEntry* entry = textureAt(offset);
        entry->textureId = 0;
        entry->dimension = -1;
        entry->expectedDimension = declaration->dimension;
        entry->auxiliary = -1;
        entry->defaultTextureId =
            declaration->defaultTextureName != nullptr ? propertyIdOf(declaration->defaultTextureName) : kNoPropertyId;
    }
    writeCompanion(id, offset, kScaleOffsetSlot, kDefaultScaleOffset);
    writeCompanion(id, offset, kTexelSizeSlot, kDefaultTexelSize);
    writeCompanion(id, offset, kDecodeSlot, kDefaultDecodeVector);
    return offset;
}

int32_t PropertyTable::findOrAddTexture(PropertyNameId id) {
    markChanged();
    const int32_t position = findEntry(kPropertyTexture, id);
    if (position >= 0) return static_cast<int32_t>(valueOffsetAt(position));
    return addTextureEntry(id, nullptr);
}

// Stores the binding and warns on a mismatch; the texture stays bound either way. Binding nothing
// (texture 0, dimension 0) does not warn. With 2 expected, dimension 4 reports a cube texture
// where the shader wants a 2D one.
void checkTextureDimension(TextureEntry* entry, TextureId texture, int32_t dimension, int32_t auxiliary,
                           PropertyNameId id) {
    entry->textureId = texture;
    entry->dimension = dimension;
    if ((texture != 0 || dimension != 0) && entry->expectedDimension != kTextureDimensionAny &&
        dimension != entry->expectedDimension) {
        const StdString text = formatString("The texture bound to '%s' is a %s texture, but the shader expects a %s texture",
                                            propertyIdToName(id), dimensionKindName(dimension),
                                            dimensionKindName(entry->expectedDimension));
        reportOnce(text.c_str(), kReportWarning, 0);
    }
    entry->auxiliary = auxiliary;
}

void PropertyTable::storeTextureBinding(PropertyNameId id, int32_t valueOffset, TextureId texture, int32_t dimension,
                                        int32_t auxiliary) {
    checkTextureDimension(textureAt(valueOffset), texture, dimension, auxiliary, id);
}

// Fills the binding, texel size and decode companions but leaves scale and offset alone, so the
// setters that change those make a second call.
void PropertyTable::fillFromTexture(PropertyNameId id, int32_t valueOffset, const BindableTexture* texture,
                                    bool alternate) {
    if (texture == nullptr) {
        storeTextureBinding(id, valueOffset, 0, 0, 0);
        writeCompanion(id, valueOffset, kTexelSizeSlot, kDefaultTexelSize);
        writeCompanion(id, valueOffset, kDecodeSlot, kDefaultDecodeVector);
        return;
    }
    // The alternate form swaps the id, width and height; dimension, auxiliary word and texel size
    // come from the same getters in both cases.
    storeTextureBinding(id, valueOffset, alternate ? texture->getAlternateTextureId() : texture->getTextureId(),
                        texture->getDimensionKind(), texture->getAuxiliaryWord());
    const int32_t width = alternate ? texture->getAlternateWidth() : texture->getWidth();
    const int32_t height = alternate ? texture->getAlternateHeight() : texture->getHeight();
    writeCompanion(id, valueOffset, kTexelSizeSlot,
                   Vector4(texture->getTexelWidth(), texture->getTexelHeight(), static_cast<float>(width),
                           static_cast<float>(height)));
    const int32_t colorSpace = getActiveColorSpace();
    // The linear variant needs both a linear colour space and a texture flagged for it; an
    // unflagged texture in linear space passes 0 here.
    const int32_t linearEncoding = colorSpace == 1 && texture->getColorSpaceFlag() != 0 ? 1 : 0;
    writeCompanion(id, valueOffset, kDecodeSlot,
                   textureDecodeVector(texture->getUsageMode(), linearEncoding, colorSpace, 1.0f));
}

void PropertyTable::storeSnappedScaleOffset(PropertyNameId id, int32_t valueOffset, float scaleX, float scaleY,
                                            float offsetX, float offsetY) {
    snapScaleOffset(scaleX, scaleY, offsetX, offsetY);
    writeCompanion(id, valueOffset, kScaleOffsetSlot, Vector4(scaleX, scaleY, offsetX, offsetY));
}

void PropertyTable::setTexture(PropertyNameId id, const BindableTexture* texture) {
    markChanged();
    const int32_t offset = findOrAddTexture(id);
    if (offset >= 0) fillFromTexture(id, offset, texture, false);
}

void PropertyTable::setTextureNoScaleOffset(PropertyNameId id, const BindableTexture* texture) {
    markChanged();
    const int32_t position = findEntry(kPropertyTexture, id);
    // A bare insert, in place of findOrAddTexture, adds no scale-offset vector; fillFromTexture
    // then writes only the other two companions.
    const int32_t offset = position >= 0 ? static_cast<int32_t>(valueOffsetAt(position)) : insertBareTexture(id);
    if (offset >= 0) fillFromTexture(id, offset, texture, false);
}

void PropertyTable::setTextureFromDescription(PropertyNameId id, const TextureDescription* description) {
    markChanged();
    const int32_t offset = findOrAddTexture(id);
    if (offset < 0) return;
    // The description carries finished texel size and decode vectors, so the active colour space
    // is not consulted. A null description or a zero id leaves the same state as a null texture.
    if (description != nullptr && description->textureId != 0) {
        storeTextureBinding(id, offset, description->textureId, description->dimension, description->auxiliary);
        writeCompanion(id, offset, kTexelSizeSlot, description->texelSize);
        writeCompanion(id, offset, kDecodeSlot, description->decode);
    } else {
        storeTextureBinding(id, offset, 0, 0, 0);
        writeCompanion(id, offset, kTexelSizeSlot, kDefaultTexelSize);
        writeCompanion(id, offset, kDecodeSlot, kDefaultDecodeVector);
    }
}

// Changes the binding alone; the companion vectors keep whatever values they hold.
void PropertyTable::setTextureById(PropertyNameId id, TextureId texture, int32_t dimension, int32_t auxiliary) {
    markChanged();
    const int32_t position = findEntry(kPropertyTexture, id);
    const int32_t offset = position >= 0 ? static_cast<int32_t>(valueOffsetAt(position)) : insertBareTexture(id);
    if (offset >= 0) storeTextureBinding(id, offset, texture, dimension, auxiliary);
}

void PropertyTable::setTextureByIdWithSize(PropertyNameId id, TextureId texture, int32_t width, int32_t height,
                                           float texelWidth, float texelHeight) {
    markChanged();
    const int32_t offset = findOrAddTexture(id);
    if (offset < 0) return;
    if (texture != 0) {
        // Only an id and sizes are known here, so the texture is recorded as 2D and the decode
        // vector is the plain default in both branches.
        storeTextureBinding(id, offset, texture, kTextureDimension2D, 0);
        writeCompanion(id, offset, kTexelSizeSlot,
                       Vector4(texelWidth, texelHeight, static_cast<float>(width), static_cast<float>(height)));
    } else {
        storeTextureBinding(id, offset, 0, 0, 0);
        writeCompanion(id, offset, kTexelSizeSlot, kDefaultTexelSize);
    }
    writeCompanion(id, offset, kDecodeSlot, kDefaultDecodeVector);
}

// All fields are overwritten, companion indices included; writeCompanion and readCompanion test
// the range of such an index before using it.
void PropertyTable::setTextureRaw(PropertyNameId id, const TextureEntry& entry) {
    markChanged();
    const TextureEntry copy = entry;  // `entry` may live in this table's values
    const int32_t offset = findOrAddTexture(id);
    if (offset >= 0) std::memcpy(textureAt(offset), &copy, sizeof(TextureEntry));
}

void PropertyTable::setTextureWithScaleOffset(PropertyNameId id, const BindableTexture* texture, float scaleX,
                                              float scaleY, float offsetX, float offsetY) {
    markChanged();
    const int32_t offset = findOrAddTexture(id);
    if (offset < 0) return;
    fillFromTexture(id, offset, texture, false);
    storeSnappedScaleOffset(id, offset, scaleX, scaleY, offsetX, offsetY);
}

void PropertyTable::setTextureWithScaleOffsetAlt(PropertyNameId id, const BindableTexture* texture, float scaleX,
                                                 float scaleY, float offsetX, float offsetY) {
    markChanged();
    const int32_t offset = findOrAddTexture(id);
    if (offset < 0) return;
    fillFromTexture(id, offset, texture, true);
    storeSnappedScaleOffset(id, offset, scaleX, scaleY, offsetX, offsetY);
}

void PropertyTable::setTextureScaleOffsetVector(PropertyNameId id, float scaleX, float scaleY, float offsetX,
                                                float offsetY) {
    markChanged();
    const int32_t offset = findOrAddTexture(id);
    if (offset >= 0) storeSnappedScaleOffset(id, offset, scaleX, scaleY, offsetX, offsetY);
}

void PropertyTable::setTextureScaleOffsetComponent(PropertyNameId id, int32_t component, float value) {
    markChanged();
    if (component < 0 || component > 3) return;
    const int32_t offset = findOrAddTexture(id);
    if (offset < 0) return;
    // The default stands in when no scale-offset companion can be read. From (1, 1, 0, 0),
    // component 1 with value 3 gives (1, 3, 0, 0), and all four values then go through snapping
    // again.
    Vector4 current = kDefaultScaleOffset;
    readCompanion(offset, kScaleOffsetSlot, &current);
    current[component] = value;
    storeSnappedScaleOffset(id, offset, current.x, current.y, current.z, current.w);
}

void PropertyTable::copyTextureEntryFrom(PropertyNameId id, const PropertyTable& other) {
    markChanged();
    const int32_t theirs = other.findEntry(kPropertyTexture, id);
    if (theirs < 0) return;
    const int32_t theirOffset = static_cast<int32_t>(other.valueOffsetAt(theirs));
    TextureEntry source;
    std::memcpy(&source, other.valueData.data() + theirOffset, sizeof(source));
    const int32_t offset = findOrAddTexture(id);
    if (offset < 0) return;
    TextureEntry* entry = textureAt(offset);
    // Only the first five 32-bit words are copied. The companion indices count vectors of the
    // other table, so they are reset to -1 here, and the next writeCompanion finds each vector by
    // name.
    std::memcpy(entry, &source, 5 * sizeof(int32_t));
    entry->scaleOffsetIndex = -1;
    entry->texelSizeIndex = -1;
    entry->decodeIndex = -1;
    const int32_t theirVectors = other.kindBounds[kPropertyVector + 1] - other.kindBounds[kPropertyVector];
    for (int32_t index : {source.scaleOffsetIndex, source.texelSizeIndex, source.decodeIndex}) {
        if (index >= 0 && index < theirVectors) copyVectorEntryFrom(other, other.kindBounds[kPropertyVector] + index);
    }
}

}  // namespace engine
