#pragma once
// The values of named shader properties: floats, four-float vectors, 4x4
// matrices, texture bindings and GPU buffer handles, each under the id of its
// name (PropertyNameRegistry.h). Materials keep their values in one, the global
// pass context keeps the global values in one, command lists and the device's
// parameter packing build their own.
//
// Entries are grouped by kind: kind k occupies positions kindBounds[k] to
// kindBounds[k + 1] - 1 of the parallel arrays nameIds and offsetWords; all
// values live in valueData, appended in insertion order whatever their kind, so
// a table is hashed, copied, flattened and uploaded without walking entries.
// Colour values are stored linear when the engine renders in linear space and
// read back in gamma space. A texture entry owns up to three companion vectors
// (scale and offset, texel size, decode values): ordinary vector entries marked
// as generated, whose positions it keeps counted from kindBounds[1].
//
// Threads: a table has no lock. Readers may share one through its reference
// count; a writer holds the only reference (copy before change).
// Memory: the three arrays allocate with the table's label. Value data is
// limited to 1 MiB (the offset field); an insertion beyond it is refused and
// reported, and the setter stores nothing.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/MemoryLabel.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "math/Vector4.h"
#include "objects/model/RefCountedData.h"

namespace engine {

class BindableTexture;

enum PropertyKind : int32_t {
    kPropertyFloat = 0,
    kPropertyVector = 1,
    kPropertyMatrix = 2,
    kPropertyTexture = 3,
    kPropertyBuffer = 4,
    kPropertyKindCount = 5,
};

// The offset word of an entry.
constexpr uint32_t kOffsetWordOffsetMask = 0x000FFFFFu;
constexpr uint32_t kOffsetWordCountShift = 20;
constexpr uint32_t kOffsetWordCountMask = 0x3FFu;
constexpr uint32_t kOffsetWordColor = 0x40000000u;
constexpr uint32_t kOffsetWordGenerated = 0x80000000u;
constexpr uint32_t kMaxPropertyValueBytes = 0x00100000u;
constexpr int32_t kMaxPropertyArrayCount = 1023;

// Setter flags.
constexpr uint32_t kPropertyFlagColor = 0x1;
constexpr uint32_t kPropertyFlagAddNew = 0x2;

// The shared tolerance within which a texture's scale snaps to 1 and its offset to 0.
constexpr float kScaleOffsetSnapTolerance = 1e-4f;

// The companion names: the texture property's name followed by these.
extern const char* const kScaleOffsetSuffix;
extern const char* const kTexelSizeSuffix;
extern const char* const kDecodeSuffix;

// The value of a texture entry. Companion indices are counted from
// kindBounds[1]; -1 while the companion does not exist.
struct TextureEntry {
    TextureId textureId;               // 0 = none
    int32_t dimension;                 // of the bound texture; 0 none, -1 not known
    int32_t expectedDimension;         // declared by the shader; 1 accepts any
    int32_t auxiliary;                 // the texture's further word; -1 for an entry made from a declaration
    PropertyNameId defaultTextureId;   // the default texture the declaration names, -1 for none
    int32_t scaleOffsetIndex;
    int32_t texelSizeIndex;
    int32_t decodeIndex;
};
static_assert(sizeof(TextureEntry) == 32, "eight words per texture entry");

constexpr TextureEntry kBareTextureEntry{0, 0, 1, 0, kNoPropertyId, -1, -1, -1};

// Stores the texture and its dimension kind in the entry, warns (naming both
// kinds and the property) when the entry expects another kind than "any",
// then stores the auxiliary word.
void checkTextureDimension(TextureEntry* entry, TextureId texture, int32_t dimension, int32_t auxiliary,
                           PropertyNameId id);

// A texture known by id only (render targets, screen code).
struct TextureDescription {
    TextureId textureId;
    int32_t dimension;
    int32_t auxiliary;
    Vector4 texelSize;
    Vector4 decode;
};

// What a shader declares for a texture property.
struct TexturePropertyDeclaration {
    const char* defaultTextureName;  // null for none
    int32_t dimension;
};

// One entry waiting for PropertyTable::commitPendingEntries; its value bytes
// are in the table's valueData already.
struct PendingPropertyEntry {
    int32_t kind;  // kPropertyFloat, kPropertyVector or kPropertyMatrix
    PropertyNameId nameId;
    uint32_t offsetWord;
};

struct PropertyArrayRef {
    const void* data;  // null for a single value
    int32_t count;
};

class PropertyTable : public RefCountedData {
public:
    explicit PropertyTable(MemoryLabel label);
    // A copy of `other` under `label`, storage sized exactly.
    PropertyTable(MemoryLabel label, const PropertyTable& other);
    ~PropertyTable() override;

    // Takes the other's entries, values and hashes; keeps this table's label.
    void copyFrom(const PropertyTable& other);
    // Empties the table; without keepStorage the owned storage is freed.
    void clear(bool keepStorage);
    void reserve(int32_t entries);
    void reserveData(int32_t bytes);

    int32_t entryCount() const { return kindBounds[kPropertyKindCount]; }
    int32_t kindBegin(int32_t kind) const { return kindBounds[kind]; }
    int32_t kindEnd(int32_t kind) const { return kindBounds[kind + 1]; }
    // The first entry of the kind with the id, as a position in the table; -1 when absent.
    // Inline and four ids a step: lookups during drawing scan tens of entries.
    int32_t findEntry(int32_t kind, PropertyNameId id) const {
        const PropertyNameId* ids = nameIds.data();
        const int32_t end = kindBounds[kind + 1];
        int32_t i = kindBounds[kind];
        for (; i + 4 <= end; i += 4) {
            if (ids[i] == id) return i;
            if (ids[i + 1] == id) return i + 1;
            if (ids[i + 2] == id) return i + 2;
            if (ids[i + 3] == id) return i + 3;
        }
        for (; i < end; ++i) {
            if (ids[i] == id) return i;
        }
        return -1;
    }
    uint32_t valueOffsetAt(int32_t position) const { return offsetWords[position] & kOffsetWordOffsetMask; }
    const void* valueAt(int32_t position) const { return valueData.data() + valueOffsetAt(position); }

    // The flat form: kindBounds, nameIds, offsetWords, valueData, valueHash,
    // layoutHash, as little-endian words: 32 + 8n + d bytes.
    uint32_t serializedSize() const;
    void writeFlat(void* buffer) const;
    // Points the table into a flat block (4-byte aligned) without copying; the
    // block must outlive the table's use of it, and nothing frees it. Values
    // written later go into the block in place. A block that does not hold
    // together (sizes, bounds, offsets, companion indices) is reported and
    // refused, leaving the table empty.
    bool attachFlat(void* block, uint32_t blockSize);

    void setFloat(PropertyNameId id, float value, uint32_t flags);
    void setVector(PropertyNameId id, const Vector4& value, uint32_t flags);
    void setVectorComponent(PropertyNameId id, int32_t component, float value, const Vector4& defaultValue,
                            uint32_t flags);
    // The value offset, -1 when refused.
    int32_t setMatrix(PropertyNameId id, const float* values, uint32_t flags);
    int32_t setBuffer(PropertyNameId id, uint32_t handle, uint32_t flags);
    // count elements of elementSize bytes (zeros when values is null); the position, or -1.
    int32_t setValues(PropertyNameId id, int32_t kind, const void* values, int32_t elementSize, int32_t count);
    void reserveArrayEntry(PropertyNameId id, int32_t kind, int32_t count);

    void setTexture(PropertyNameId id, const BindableTexture* texture);
    void setTextureNoScaleOffset(PropertyNameId id, const BindableTexture* texture);
    void setTextureFromDescription(PropertyNameId id, const TextureDescription* description);
    void setTextureById(PropertyNameId id, TextureId texture, int32_t dimension, int32_t auxiliary);
    void setTextureByIdWithSize(PropertyNameId id, TextureId texture, int32_t width, int32_t height, float texelWidth,
                                float texelHeight);
    void setTextureRaw(PropertyNameId id, const TextureEntry& entry);
    void setTextureWithScaleOffset(PropertyNameId id, const BindableTexture* texture, float scaleX, float scaleY,
                                   float offsetX, float offsetY);
    void setTextureWithScaleOffsetAlt(PropertyNameId id, const BindableTexture* texture, float scaleX, float scaleY,
                                      float offsetX, float offsetY);
    void setTextureScaleOffsetVector(PropertyNameId id, float scaleX, float scaleY, float offsetX, float offsetY);
    void setTextureScaleOffsetComponent(PropertyNameId id, int32_t component, float value);

    // The companion's index counted from kindBounds[1], or -1.
    int32_t addGeneratedVector(PropertyNameId textureId, const char* suffix);
    // The value offset of the new or found entry, or -1.
    int32_t addTextureEntry(PropertyNameId id, const TexturePropertyDeclaration* declaration);
    int32_t findOrAddTexture(PropertyNameId id);
    const TextureEntry* textureEntryAtOffset(int32_t valueOffset) const;

    // The other's vector at `position` with its colour and generated flags; this table's position.
    int32_t copyVectorEntryFrom(const PropertyTable& other, int32_t position);
    void copyTextureEntryFrom(PropertyNameId id, const PropertyTable& other);
    // Floats and vectors of `from` blended towards `to` by t, written into this table.
    void lerp(const PropertyTable& from, const PropertyTable& to, float t);

    // Converted back to gamma space for colour entries in linear space.
    float getFloatAt(int32_t position) const;
    Vector4 getVectorAt(int32_t position) const;
    PropertyArrayRef getArrayAt(int32_t position) const;
    int32_t findBufferOffset(PropertyNameId id) const;
    // The table position of the id among the floats or the matrices, and its
    // value offset (the low 20 bits of its offset word); -1 when absent.
    int32_t findFloatIndex(PropertyNameId id) const { return findEntry(kPropertyFloat, id); }
    int32_t findMatrixIndex(PropertyNameId id) const { return findEntry(kPropertyMatrix, id); }
    int32_t findFloatOffset(PropertyNameId id) const;
    int32_t findMatrixOffset(PropertyNameId id) const;
    bool contains(PropertyNameId id) const;

    void computeHash();

    // Merges the queued entries into their kinds (after the kind's own entries,
    // in queue order) and empties the queue. Values and hashes are untouched.
    void commitPendingEntries(DynamicArray<PendingPropertyEntry>& pending);
    // Appends a float, vector or matrix value to valueData and queues its entry;
    // false (nothing appended) for other kinds or past the value limit.
    bool queuePendingEntry(DynamicArray<PendingPropertyEntry>& pending, int32_t kind, PropertyNameId id,
                           const void* value);

    int32_t kindBounds[kPropertyKindCount + 1] = {};
    DynamicArray<PropertyNameId> nameIds;
    DynamicArray<uint32_t> offsetWords;
    DynamicArray<uint8_t> valueData;
    uint32_t valueHash = 0;
    uint32_t layoutHash = 0;
    MemoryLabel memoryLabel;
    // A new value whenever a setter, clear or attach changes the table (never
    // 0); a copy takes its source's stamp, so tables with equal stamps hold
    // the same values. Code that writes the arrays directly calls markChanged.
    uint32_t changeStamp = 0;
    void markChanged();

private:
    struct Inserted {
        int32_t position;
        int32_t valueOffset;
    };

    Inserted insertEntry(int32_t kind, PropertyNameId id, uint32_t valueBytes, uint32_t count, uint32_t flags);
    void growValueData(uint32_t newSize);
    int32_t findOrInsert(int32_t kind, PropertyNameId id, uint32_t valueBytes, uint32_t flags);
    TextureEntry* textureAt(int32_t valueOffset);
    void storeTextureBinding(PropertyNameId id, int32_t valueOffset, TextureId texture, int32_t dimension,
                             int32_t auxiliary);
    void writeCompanion(PropertyNameId id, int32_t valueOffset, int32_t slot, const Vector4& value);
    bool readCompanion(int32_t valueOffset, int32_t slot, Vector4* out) const;
    void fillFromTexture(PropertyNameId id, int32_t valueOffset, const BindableTexture* texture, bool alternate);
    void storeSnappedScaleOffset(PropertyNameId id, int32_t valueOffset, float scaleX, float scaleY, float offsetX,
                                 float offsetY);
    int32_t insertBareTexture(PropertyNameId id);
    void writeVectorRaw(int32_t position, const Vector4& value);
    void copyArraysFrom(const PropertyTable& other);
};

// The byte size of one value of a kind.
uint32_t propertyKindValueBytes(int32_t kind);

// A table the caller alone holds, for writing: the table itself when its
// count is 1; a copy (entries under `label`, the record under
// kMemShaderRuntime) when shared, dropping one reference of the old; a new
// empty table for null.
PropertyTable* makeWritablePropertyTable(PropertyTable* table, MemoryLabel label);

}  // namespace engine
