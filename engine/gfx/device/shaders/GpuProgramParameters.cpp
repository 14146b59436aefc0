/*
 * Gathers one program's values, matrices, textures, buffers and random-write targets, then packs
 * their current values into a byte stream. The add functions fill the lists; finalize then sorts
 * the value lists, counts their shapes and computes a worst-case size, and both packers use those
 * results. A stream holds the loose value list, one value list per constant buffer, the textures,
 * then the buffers. packForPass writes an entry for each texture and buffer and can record where
 * values came from, while packFromTable writes only what one table holds. Value headers carry
 * sorted positions, so adding or sorting later changes what an existing stream means.
 */
#include "gfx/device/shaders/GpuProgramParameters.h"

#include <algorithm>
#include <cstring>

#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/PassPropertyIdSet.h"
#include "gfx/device/shaders/ShaderPropertyLookup.h"

namespace engine {

namespace {

// Turns a name into its property id and, when a set is given, also notes ids that count as
// pass-recorded. A null set skips only the noting.
PropertyNameId idFor(const char* name, PassPropertyIdSet* passIds) {
    const PropertyNameId id = propertyIdOf(name);
    if (passIds != nullptr && isPassRecordedPropertyId(id)) passIds->insert(id);
    return id;
}

// Orders by rows, then columns, with a plain value ahead of a matrix of the same shape. One-column
// values therefore come first and multi-row matrices last, which lets sortAndCount find the groups
// in one forward scan. Names and locations are not compared, so entries of equal shape may land in
// any order.
bool sortsBefore(const ValueParameter& x, const ValueParameter& y) {
    if (x.rows != y.rows) return x.rows < y.rows;
    if (x.columns != y.columns) return x.columns < y.columns;
    return !x.isMatrix && y.isMatrix;
}

// Sorts in place and splits the list into three consecutive runs. A list with one float, two wider
// vectors and two 4x4 matrices gives 1, 2 and 2. The matrix run is whatever remains after the
// vector scan stops.
ValueListCounts sortAndCount(DynamicArray<ValueParameter>& list) {
    std::sort(list.begin(), list.end(), sortsBefore);
    ValueListCounts counts;
    int32_t i = 0;
    const int32_t n = list.size();
    while (i < n && list[i].columns == 1 && !list[i].isMatrix) ++i;
    counts.scalars = i;
    while (i < n && !list[i].isMatrix) ++i;
    counts.vectors = i - counts.scalars;
    counts.matrices = n - i;
    return counts;
}

// Bytes of one value of the entry at sorted position i.
int32_t valueBytes(const ValueListCounts& counts, int32_t i) {
    if (i < counts.scalars) return 4;
    if (i < counts.scalars + counts.vectors) return 16;
    return 64;
}

// In 64 bits: array sizes come from blobs. Each entry is sized as the packers
// size it, by its place in the counted list (shapes a blob makes odd, such as
// a one-row matrix among vectors, count as what they are packed as).
int64_t listWorstCase(const DynamicArray<ValueParameter>& list, const ValueListCounts& counts, bool* fits) {
    // Example: a scalar, a vector array of 3 and one matrix need 4 + (4 + 4) + (4 + 48) + (4 + 64)
    // = 132 bytes.
    int64_t bytes = 4;  // the terminator
    // The list position and the value count share one 32-bit header, 16 bits each, so both are
    // held to the same limit. fits is only ever cleared here, so one bad list marks the whole set.
    if (list.size() > static_cast<int32_t>(kMaxPackedListEntries)) *fits = false;
    for (int32_t i = 0; i < list.size(); ++i) {
        const ValueParameter& p = list[i];
        if (p.arraySize > static_cast<int32_t>(kMaxPackedListEntries)) *fits = false;
        const int64_t n = p.arraySize > 1 ? p.arraySize : 1;
        bytes += 4 + n * valueBytes(counts, i);
    }
    return bytes;
}

// Writes into room reserved at the end of the output: the worst-case size is
// zero-filled once up front, values are copied in at a cursor, and the array
// is cut to what was written at the end.
struct StreamCursor {
    // Held by reference and addressed by offset, since growing the array can move its storage.
    DynamicArray<uint8_t>& out;
    int32_t start;
    int32_t at;

    StreamCursor(DynamicArray<uint8_t>& stream, int32_t room) : out(stream), start(stream.size()), at(stream.size()) {
        stream.resizeZeroed(start + room, stream.label());
    }
    // The caller sees the final length only once the cursor has gone out of scope; until then the
    // array still includes unused room.
    ~StreamCursor() { out.resize(at); }
    uint8_t* here() { return out.data() + at; }
    // A set packed before finalize has no worst case yet: the room grows then.
    void ensure(int32_t n) {
        // Asks for twice the needed size so that a run of small writes does not resize each time.
        // The new room must be zeroed, because skip writes nothing.
        if (at + n > out.size()) out.resizeZeroed(2 * (at + n), out.label());
    }
    void word(uint32_t w) {
        ensure(4);
        std::memcpy(here(), &w, 4);
        at += 4;
    }
    void bytes(const void* from, int32_t n) {
        ensure(n);
        std::memcpy(here(), from, static_cast<size_t>(n));
        at += n;
    }
    // The rest of a value run stays as the fill left it: zero.
    void skip(int32_t n) {
        ensure(n);
        at += n;
    }
};

// Resolves entries through the pass and context tables and writes them at the shared cursor.
// baseOffset is added to each recorded position; dependencies may be null, and then nothing is
// recorded.
struct PassPacker {
    const PropertyTable* pass;
    const PropertyTable* context;
    StreamCursor& cursor;
    int32_t baseOffset;
    ParamDependencyList* dependencies;

    void record(int32_t kind, const PropertyLookupResult& result, PropertyNameId id, int32_t position, int32_t extra,
                uint16_t count, uint16_t secondExtra) {
        // A missing property is recorded with index -1, whatever the lookup left in the result.
        const int32_t index = result.source == kPropertySourceNotFound ? -1 : result.index;
        dependencies->lists[kind].push_back({index, id, baseOffset + position, extra, count, secondExtra});
        // Value kinds count array elements, so a vector array of 3 adds 3; textures and kinds
        // after them add one per entry.
        dependencies->counters[kind] += kind >= kDependencyTexture ? 1 : count;
    }

    // Writes a header and exactly n values per entry, even if fewer are stored. For a vector array
    // of 4 with 2 stored values, it copies 32 bytes and leaves 32 as zero. Surplus stored values
    // are dropped. The source is read without a null test, so the value lookups must supply at
    // least one full value even when they find nothing.
    template <int32_t Kind>
    void values(const ValueParameter* list, int32_t first, int32_t last) {
        constexpr int32_t size = Kind == kDependencyScalar ? 4 : (Kind == kDependencyVector ? 16 : 64);
        for (int32_t i = first; i < last; ++i) {
            const ValueParameter& p = list[i];
            PropertyLookupResult result{-1, kPropertySourceNotFound};
            PropertyValueRef value;
            if constexpr (Kind == kDependencyScalar) {
                value = lookupFloatProperty(pass, context, p.nameId, &result);
            } else if constexpr (Kind == kDependencyVector) {
                value = lookupVectorProperty(pass, context, p.nameId, &result);
            } else {
                value = lookupMatrixProperty(pass, context, p.nameId, &result);
            }
            const int32_t n = p.arraySize > 1 ? p.arraySize : 1;
            const int32_t m = value.count > 1 ? value.count : 1;
            const int32_t copied = m < n ? m : n;
            // Count in the upper half, sorted list position in the lower: 3 values at position 5
            // give 0x00030005. Positions restart in each list.
            cursor.word(static_cast<uint32_t>(n) << 16 | static_cast<uint32_t>(i));
            // Taken after the header, so a recorded dependency points at the first value byte.
            const int32_t position = cursor.at;
            if (copied == 1) {
                cursor.ensure(size);
                std::memcpy(cursor.here(), value.value, size);  // a fixed size: copied inline
                cursor.at += size;
            } else {
                cursor.bytes(value.value, copied * size);
            }
            cursor.skip((n - copied) * size);
            // Values from other sources leave no dependency. The count recorded is the declared n,
            // not the number copied.
            if (dependencies != nullptr &&
                (result.source == kPropertySourceContext || result.source == kPropertySourceBuiltin ||
                 result.source == kPropertySourceNotFound)) {
                record(Kind, result, p.nameId, position, 0, static_cast<uint16_t>(n), 0);
            }
        }
    }

    void valueList(const DynamicArray<ValueParameter>& list, const ValueListCounts& counts) {
        const int32_t vectorsEnd = counts.scalars + counts.vectors;
        values<kDependencyScalar>(list.data(), 0, counts.scalars);
        values<kDependencyVector>(list.data(), counts.scalars, vectorsEnd);
        values<kDependencyMatrix>(list.data(), vectorsEnd, list.size());
        // The number of entries is not written, so this word is what ends the list.
        cursor.word(kPackedListEnd);
    }
};

// Copies the entry's stored values of a table kind: header and min(count, n) values.
void packTableList(const PropertyTable& table, const DynamicArray<ValueParameter>& list, const ValueListCounts& counts,
                   StreamCursor& out) {
    // Unlike the pass packer, this leaves out entries the table lacks and writes no padding. The
    // header's position tells which parameter a value belongs to, and its count is what was
    // copied: 2 stored vectors for an array of 4 give a count of 2 and 32 bytes.
    for (int32_t i = 0; i < list.size(); ++i) {
        const ValueParameter& p = list[i];
        const int32_t size = valueBytes(counts, i);
        // The packed size also picks the table kind to search, so an entry is found only if it was
        // stored as the kind it is packed as.
        const int32_t kind = size == 4 ? kPropertyFloat : (size == 16 ? kPropertyVector : kPropertyMatrix);
        const int32_t position = table.findEntry(kind, p.nameId);
        if (position < 0) continue;
        const uint32_t stored = (table.offsetWords[position] >> kOffsetWordCountShift) & kOffsetWordCountMask;
        // A stored count of 0 stands for a single value.
        const int32_t c = stored == 0 ? 1 : static_cast<int32_t>(stored);
        const int32_t n = p.arraySize > 1 ? p.arraySize : 1;
        const int32_t copied = c < n ? c : n;
        out.word(static_cast<uint32_t>(copied) << 16 | static_cast<uint32_t>(i));
        out.bytes(table.valueAt(position), copied * size);
    }
    out.word(kPackedListEnd);
}

}  // namespace

GpuProgramParameters::GpuProgramParameters() = default;

// Any block index outside the constant buffers, such as -1, selects the loose values. Buffers must
// therefore be registered before their members, or the members land in the loose list.
DynamicArray<ValueParameter>& GpuProgramParameters::listFor(int32_t block) {
    if (block < 0 || block >= constantBuffers_.size()) return values_;
    return constantBuffers_[block].values;
}

void GpuProgramParameters::reserveValueParams(int32_t block, int32_t count) {
    DynamicArray<ValueParameter>& list = listFor(block);
    // Adds to the present size, so several batches can be reserved for the same list.
    if (count > 0) list.reserve(static_cast<uint32_t>(list.size() + count));
}

void GpuProgramParameters::addValueParam(const char* name, int32_t location, int32_t arraySize, int32_t dataType,
                                         int32_t columns, int32_t block, PassPropertyIdSet* passIds) {
    const PropertyNameId id = idFor(name, passIds);
    listFor(block).push_back({id, location, arraySize, dataType, 1, static_cast<uint8_t>(columns), 0, 0});
}

void GpuProgramParameters::addMatrixParam(const char* name, int32_t location, int32_t arraySize, int32_t dataType,
                                          int32_t rows, int32_t columns, int32_t block, PassPropertyIdSet* passIds) {
    int32_t bufferValue = 0;
    if (block >= 0 && block < constantBuffers_.size()) {
        const ConstantBufferParameter& buffer = constantBuffers_[block];
        // Packs the buffer's size above the low 16 bits of its name id: size 64 and id 5 give
        // 0x00400005. Loose matrices keep 0.
        bufferValue = static_cast<int32_t>(static_cast<uint32_t>(buffer.size) << 16 |
                                           (static_cast<uint32_t>(buffer.nameId) & 0xFFFFu));
    }
    const ProgramParameterDescription slot{name, location, static_cast<uint16_t>(rows), static_cast<uint16_t>(columns),
                                           bufferValue, 0};
    // A matrix bound here goes into the built-in slots and never enters a value list, so it is
    // neither packed nor given a property id by this function.
    if (bindProgramParameter(builtinMatrices_, slot)) return;
    const PropertyNameId id = idFor(name, passIds);
    listFor(block).push_back(
        {id, location, arraySize, dataType, static_cast<uint8_t>(rows), static_cast<uint8_t>(columns), 1, 0});
}

void GpuProgramParameters::addTexture(const char* name, int32_t unit, int32_t sampler, int32_t dimension,
                                      PassPropertyIdSet* passIds) {
    textures_.push_back({idFor(name, passIds), unit, sampler, dimension});
}

// Kept in registration order; neither packing function writes these.
void GpuProgramParameters::addRandomWriteTarget(const char* name, int32_t slot, int32_t value,
                                                PassPropertyIdSet* passIds) {
    randomWrites_.push_back({idFor(name, passIds), slot, value});
}

// The stream identifies a buffer by its index in this list, so the order must stay as registered.
void GpuProgramParameters::addBuffer(const char* name, int32_t slot, PassPropertyIdSet* passIds, int32_t a,
                                     int32_t b) {
    buffers_.push_back({idFor(name, passIds), slot, a, b});
}

// Must run after the last add and before packing, because it reorders the lists and sets the
// counts by which the packers choose each entry's size.
void GpuProgramParameters::finalize() {
    counts_ = sortAndCount(values_);
    bool fits = true;
    int64_t bytes = listWorstCase(values_, counts_, &fits);
    for (ConstantBufferParameter& buffer : constantBuffers_) {
        buffer.counts = sortAndCount(buffer.values);
        bytes += listWorstCase(buffer.values, buffer.counts, &fits);
    }
    // Room for the texture count, the bindings and the buffer section. It is an upper bound: a
    // buffer entry writes 8 bytes and the end word 4, against the 20 and 8 allowed here.
    bytes += 4 + 20 * int64_t(buffers_.size()) + 12 * int64_t(textures_.size()) + 8;
    fitsPackedStream_ = fits && bytes <= kMaxPackedParameterBytes;
    // An oversized set starts with the cap as its room, and the cursor grows if more is written.
    packedSize_ = fitsPackedStream_ ? static_cast<int32_t>(bytes) : kMaxPackedParameterBytes;
}

// Appends to out, whose existing bytes stay in front; recorded positions are offsets from the
// start of out plus baseOffset.
void GpuProgramParameters::packForPass(const PropertyTable* passTable, const PropertyTable* contextTable,
                                       DynamicArray<uint8_t>& out, int32_t baseOffset,
                                       ParamDependencyList* dependencies, bool* usedDefaultTexture) const {
    StreamCursor cursor(out, packedSize_);
    PassPacker packer{passTable, contextTable, cursor, baseOffset, dependencies};
    packer.valueList(values_, counts_);
    for (const ConstantBufferParameter& buffer : constantBuffers_) {
        if (buffer.kind != kConstantBufferPacked) {
            // An empty list keeps the place of a buffer that is not packed, so the nth list still
            // belongs to the nth buffer.
            cursor.word(kPackedListEnd);
        } else {
            packer.valueList(buffer.values, buffer.counts);
        }
    }

    bool usedDefault = false;
    cursor.word(static_cast<uint32_t>(textures_.size()));  // every texture entry writes a binding
    for (const TextureParameter& t : textures_) {
        PropertyLookupResult result{-1, kPropertySourceNotFound};
        const PropertyValueRef value = lookupTextureProperty(passTable, contextTable, t.nameId, t.dimension, &result);
        TextureId id = 0;
        if (value.value != nullptr) std::memcpy(&id, value.value, sizeof(id));
        // Covers both a failed lookup and a stored id of 0, so each unit gets a binding that suits
        // its dimension.
        if (id == 0) id = defaultTextureForDimension(t.dimension);
        const int32_t position = cursor.at;
        const TextureBinding binding{t.unit, t.samplerIndex, id};
        cursor.bytes(&binding, sizeof(binding));
        if (dependencies != nullptr) {
            if (result.source == kPropertySourceContext || result.source == kPropertySourceBuiltin) {
                // A built-in texture is recorded by its tagged index instead of its name id; a
                // context texture keeps its name id.
                const PropertyNameId recorded =
                    result.source == kPropertySourceBuiltin
                        ? static_cast<PropertyNameId>(kPropertyIdTextureTag | static_cast<uint32_t>(result.index))
                        : t.nameId;
                dependencies->lists[kDependencyTexture].push_back(
                    {result.index, recorded, baseOffset + position, t.samplerIndex, 1,
                     static_cast<uint16_t>(t.dimension)});
                dependencies->counters[kDependencyTexture] += 1;
            } else if (result.source == kPropertySourceNotFound) {
                // A missing texture adds no dependency, unlike a missing value or buffer. The flag
                // reports it instead, and only when dependencies are being recorded.
                usedDefault = true;
            }
        }
    }
    if (usedDefaultTexture != nullptr) *usedDefaultTexture = usedDefault;

    for (int32_t i = 0; i < buffers_.size(); ++i) {
        PropertyLookupResult result{-1, kPropertySourceNotFound};
        const PropertyValueRef value = lookupBufferProperty(passTable, contextTable, buffers_[i].nameId, &result);
        int32_t handle = 0;
        if (value.value != nullptr) std::memcpy(&handle, value.value, sizeof(handle));
        // Points at the index word, so the handle lies 4 bytes further on. A missing buffer is
        // still written, with handle 0.
        const int32_t position = cursor.at;
        cursor.word(static_cast<uint32_t>(i));
        cursor.word(static_cast<uint32_t>(handle));
        if (dependencies != nullptr &&
            (result.source == kPropertySourceContext || result.source == kPropertySourceBuiltin ||
             result.source == kPropertySourceNotFound)) {
            packer.record(kDependencyBuffer, result, buffers_[i].nameId, position, 0, 1, 0);
        }
    }
    cursor.word(static_cast<uint32_t>(kPackedBuffersEnd));
}

// Packs only what this one table holds, with no fallback and no defaults. Here just the built-in
// constant buffers get an empty list, whereas packForPass empties every buffer that is not of the
// packed kind.
void GpuProgramParameters::packFromTable(const PropertyTable& table, DynamicArray<uint8_t>& out) const {
    StreamCursor cursor(out, packedSize_);
    packTableList(table, values_, counts_, cursor);
    for (const ConstantBufferParameter& buffer : constantBuffers_) {
        if (buffer.kind == kConstantBufferBuiltin) {
            cursor.word(kPackedListEnd);
        } else {
            packTableList(table, buffer.values, buffer.counts, cursor);
        }
    }
    // Textures may be skipped below, so the count is unknown yet. Its offset is kept, not a
    // pointer, because later writes can move the array.
    const int32_t countAt = cursor.at;
    cursor.word(0);
    uint32_t written = 0;
    for (const TextureParameter& t : textures_) {
        const int32_t position = table.findEntry(kPropertyTexture, t.nameId);
        if (position < 0) continue;
        TextureEntry entry;
        std::memcpy(&entry, table.valueAt(position), sizeof(entry));
        if (entry.textureId == 0) continue;
        // A texture of the wrong dimension is skipped, not replaced by a default, unless the
        // parameter accepts any dimension.
        if (t.dimension != kTextureDimensionAny && entry.dimension != t.dimension) continue;
        const TextureBinding binding{t.unit, t.samplerIndex, entry.textureId};
        cursor.bytes(&binding, sizeof(binding));
        ++written;
    }
    if (written != 0) std::memcpy(out.data() + countAt, &written, 4);
    for (int32_t i = 0; i < buffers_.size(); ++i) {
        const int32_t position = table.findEntry(kPropertyBuffer, buffers_[i].nameId);
        if (position < 0) continue;
        uint32_t handle = 0;
        std::memcpy(&handle, table.valueAt(position), 4);
        cursor.word(static_cast<uint32_t>(i));
        cursor.word(handle);
    }
    cursor.word(static_cast<uint32_t>(kPackedBuffersEnd));
}

// Gives each value its offset, in floats, within one flat array: loose values first, then each
// buffer's, in sorted order. A 4-wide vector array of 2 followed by a 4x4 matrix gets offsets 0
// and 8, with 24 floats in total. Real shapes count here, so a 3-wide vector takes 3 floats, not
// the 16 bytes it takes in a stream.
void GpuProgramParameters::buildValueOffsets(DynamicArray<int32_t>& offsets, DynamicArray<float>& defaults) const {
    int32_t total = values_.size();
    for (const ConstantBufferParameter& buffer : constantBuffers_) total += buffer.values.size();
    offsets.resize(total);
    int32_t running = 0;
    int32_t k = 0;
    auto walk = [&](const DynamicArray<ValueParameter>& list) {
        for (const ValueParameter& p : list) {
            offsets[k++] = running;
            running += p.rows * p.columns * (p.arraySize > 1 ? p.arraySize : 1);
        }
    };
    walk(values_);
    for (const ConstantBufferParameter& buffer : constantBuffers_) walk(buffer.values);
    // Only grows, so an array already long enough keeps its length and contents.
    if (defaults.size() < running) defaults.resize(running, kDefaultParameterValue);
}

// Copies the finalize results along with the lists, so a finalized source needs no second
// finalize. A new member has to be added here too, or it keeps its old value.
void GpuProgramParameters::assign(const GpuProgramParameters& other) {
    if (this == &other) return;
    counts_ = other.counts_;
    packedSize_ = other.packedSize_;
    fitsPackedStream_ = other.fitsPackedStream_;
    values_ = other.values_;
    textures_ = other.textures_;
    randomWrites_ = other.randomWrites_;
    buffers_ = other.buffers_;
    constantBuffers_ = other.constantBuffers_;
    std::copy(std::begin(other.builtinMatrices_), std::end(other.builtinMatrices_), builtinMatrices_);
}

// Expects the stream at the texture count and returns the position just past the bindings, where
// the buffer entries begin. With a count of 0 the device is not called and the result is 4 bytes
// on.
const uint8_t* readPackedTextures(const uint8_t* stream, GraphicsDevice* device, int32_t stage) {
    uint32_t count = 0;
    std::memcpy(&count, stream, 4);
    stream += 4;
    if (count > 0) {
        // The bindings sit 4-aligned in the stream; TextureBinding needs no more.
        device->setTextureBindings(stage, static_cast<int32_t>(count), reinterpret_cast<const TextureBinding*>(stream));
    }
    return stream + size_t(count) * sizeof(TextureBinding);
}

}  // namespace engine
