/*
 * Stores shader property values in three arrays: ids and offset words run in parallel, grouped by
 * kind, while the value bytes lie in one block in the order they were added. A setter finds or
 * inserts an entry and writes its bytes at the offset in its word; colours are held in linear form
 * when the engine renders linear. A change takes a new stamp, but the hashes wait for computeHash.
 * Bulk building goes through queuePendingEntry and then commitPendingEntries, and writeFlat and
 * attachFlat turn a table into one contiguous block and back.
 */
#include "gfx/device/properties/PropertyTable.h"

#include <atomic>
#include <cstring>
#include <new>

#include "app/settings/SettingsAccess.h"
#include "core/hash/MurmurHash.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "math/ColorSpace.h"

namespace engine {

namespace {

constexpr uint32_t kKindValueBytes[kPropertyKindCount] = {4, 16, 64, 32, 4};
// The flat form's head (kind bounds) and tail (two hashes).
constexpr uint32_t kFlatHeadBytes = sizeof(int32_t) * (kPropertyKindCount + 1);
constexpr uint32_t kFlatFixedBytes = kFlatHeadBytes + 2 * sizeof(uint32_t);
static_assert(kFlatFixedBytes == 32, "24 bytes of bounds and two hash words");

// Stamps are handed out in blocks per thread, so setters on workers do not
// contend for one counter; 0 is never handed out.
constexpr uint32_t kStampBlock = 1024;
// Starts at the second block so that 0 stays unused: the first thread to ask gets 1024 to 2047,
// the next 2048 to 3071. Relaxed order is enough because stamps need to differ, not to tell which
// change came first.
std::atomic<uint32_t> gNextStampBlock{kStampBlock};

uint32_t nextChangeStamp() {
    thread_local uint32_t next = 0;
    thread_local uint32_t end = 0;
    // Both start at 0, so a thread's first call fetches a block. The test is for equality because
    // the last block before the 32-bit wrap ends at 0; the block that begins there is then
    // skipped.
    if (next == end) {
        next = gNextStampBlock.fetch_add(kStampBlock, std::memory_order_relaxed);
        if (next == 0) next = gNextStampBlock.fetch_add(kStampBlock, std::memory_order_relaxed);
        end = next + kStampBlock;
    }
    return next++;
}

bool linearColorSpace() { return getActiveColorSpace() == 1; }

bool isColor(uint32_t word) { return (word & kOffsetWordColor) != 0; }

// 0 marks a single value, 1 an array of one element; getArrayAt tells them apart, storedBytes does
// not.
uint32_t arrayCountOf(uint32_t word) { return (word >> kOffsetWordCountShift) & kOffsetWordCountMask; }

// The array bytes an entry of the kind stores: a single value counts as one element.
uint32_t storedBytes(int32_t kind, uint32_t word) {
    const uint32_t count = arrayCountOf(word);
    return kKindValueBytes[kind] * (count == 0 ? 1 : count);
}

Vector4 toLinear(const Vector4& v) { return {gammaToLinear(v.x), gammaToLinear(v.y), gammaToLinear(v.z), v.w}; }
Vector4 toGamma(const Vector4& v) { return {linearToGamma(v.x), linearToGamma(v.y), linearToGamma(v.z), v.w}; }

// Reserves when the array is too small, and also when it runs on a block borrowed by attachFlat,
// whatever its capacity.
template <typename T>
void growTo(DynamicArray<T>& array, int32_t size) {
    if (array.capacity() < static_cast<uint32_t>(size) || !array.ownsStorage()) array.reserve(static_cast<uint32_t>(size));
}

}  // namespace

uint32_t propertyKindValueBytes(int32_t kind) {
    return kind >= 0 && kind < kPropertyKindCount ? kKindValueBytes[kind] : 0;
}

PropertyTable::PropertyTable(MemoryLabel label)
    : nameIds(label), offsetWords(label), valueData(label), memoryLabel(label), changeStamp(nextChangeStamp()) {}

PropertyTable::PropertyTable(MemoryLabel label, const PropertyTable& other)
    : nameIds(label), offsetWords(label), valueData(label), memoryLabel(label) {
    copyArraysFrom(other);
}

PropertyTable::~PropertyTable() = default;

void PropertyTable::copyArraysFrom(const PropertyTable& other) {
    std::memcpy(kindBounds, other.kindBounds, sizeof(kindBounds));
    const int32_t n = other.nameIds.size();
    growTo(nameIds, n);
    growTo(offsetWords, n);
    growTo(valueData, other.valueData.size());
    nameIds.resizeZeroed(n, memoryLabel);
    offsetWords.resizeZeroed(n, memoryLabel);
    valueData.resizeZeroed(other.valueData.size(), memoryLabel);
    if (n > 0) {
        std::memcpy(nameIds.data(), other.nameIds.data(), sizeof(PropertyNameId) * static_cast<size_t>(n));
        std::memcpy(offsetWords.data(), other.offsetWords.data(), sizeof(uint32_t) * static_cast<size_t>(n));
    }
    if (!other.valueData.empty()) {
        std::memcpy(valueData.data(), other.valueData.data(), static_cast<size_t>(other.valueData.size()));
    }
    valueHash = other.valueHash;
    layoutHash = other.layoutHash;
    // The copy shares the source's stamp: equal stamps stand for equal entries until either table
    // is marked changed.
    changeStamp = other.changeStamp;
}

void PropertyTable::markChanged() { changeStamp = nextChangeStamp(); }

// Copy on write: a table with one reference comes back as it is, null gives a new empty table, and
// a shared one is copied and loses the caller's reference. The caller has to go on with the
// returned pointer. The label is for the arrays; the object itself uses kMemShaderRuntime.
PropertyTable* makeWritablePropertyTable(PropertyTable* table, MemoryLabel label) {
    if (table != nullptr && table->referenceCount() == 1) return table;
    void* block = memAllocateSimple(sizeof(PropertyTable), kMemShaderRuntime, 16, ENGINE_MEM_SITE);
    if (table == nullptr) return new (block) PropertyTable(label);
    auto* copy = new (block) PropertyTable(label, *table);
    // Released after the copy, since this may be the last reference by now if the other holders
    // let go meanwhile.
    table->release(kMemShaderRuntime);
    return copy;
}

void PropertyTable::copyFrom(const PropertyTable& other) {
    // The clearing below would wipe the source if a table were copied onto itself.
    if (&other == this) return;
    nameIds.clear();
    offsetWords.clear();
    valueData.clear();
    copyArraysFrom(other);
}

// With keepStorage the arrays are emptied in place for refilling; without it they are replaced by
// fresh ones under the same label.
void PropertyTable::clear(bool keepStorage) {
    markChanged();
    std::memset(kindBounds, 0, sizeof(kindBounds));
    if (keepStorage) {
        nameIds.clear();
        offsetWords.clear();
        valueData.clear();
    } else {
        // Storage that is not owned (an attached block) is let go, not freed.
        nameIds = DynamicArray<PropertyNameId>(memoryLabel);
        offsetWords = DynamicArray<uint32_t>(memoryLabel);
        valueData = DynamicArray<uint8_t>(memoryLabel);
    }
    valueHash = 0;
    layoutHash = 0;
}

void PropertyTable::reserve(int32_t entries) {
    if (entries <= 0) return;
    nameIds.reserve(static_cast<uint32_t>(entries));
    offsetWords.reserve(static_cast<uint32_t>(entries));
}

void PropertyTable::reserveData(int32_t bytes) {
    if (bytes > 0) valueData.reserve(static_cast<uint32_t>(bytes));
}

// Adds an entry as the last of its kind, with its bytes at the end of valueData whatever the kind.
// It does not look for an existing entry, and returns -1 twice when the value limit would be
// passed. The count has to fit its bit field already; setValues and reserveArrayEntry clamp it
// before calling.
PropertyTable::Inserted PropertyTable::insertEntry(int32_t kind, PropertyNameId id, uint32_t valueBytes,
                                                   uint32_t count, uint32_t flags) {
    const uint32_t offset = static_cast<uint32_t>(valueData.size());
    // Subtracting from the limit avoids the wrap that offset + valueBytes could have.
    if (valueBytes > kMaxPropertyValueBytes - offset) {
        const StdString text = formatString(
            "The property '%s' cannot be added: its %u value bytes would take the table's values past %u bytes (%u "
            "are in use)",
            propertyIdToName(id), valueBytes, kMaxPropertyValueBytes, offset);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return {-1, -1};
    }
    // Entries of kind k run from kindBounds[k] up to, not including, kindBounds[k + 1]. With two
    // floats and one vector the bounds are 0, 2, 3, 3, 3, 3; a new float goes to position 2 and
    // they become 0, 3, 4, 4, 4, 4. Later kinds shift by one, so a position kept from before may
    // name another entry.
    const int32_t position = kindBounds[kind + 1];
    for (int32_t k = kind + 1; k <= kPropertyKindCount; ++k) ++kindBounds[k];
    nameIds.insert(nameIds.begin() + position, id);
    offsetWords.insert(offsetWords.begin() + position, offset | (count << kOffsetWordCountShift) | flags);
    growValueData(offset + valueBytes);
    return {position, static_cast<int32_t>(offset)};
}

// The storage may move here, so offsets stay good while pointers taken from valueAt do not. A full
// 64-byte store asked for 80 bytes reserves 128; asked for 200 it reserves 200.
void PropertyTable::growValueData(uint32_t newSize) {
    // Doubling: tables are built value by value.
    if (valueData.capacity() < newSize || !valueData.ownsStorage()) {
        const uint32_t doubled = valueData.capacity() * 2;
        valueData.reserve(doubled > newSize ? doubled : newSize);
    }
    valueData.resizeZeroed(static_cast<int32_t>(newSize), memoryLabel);
}

// Gives the entry's position, or -1 when an insert is refused. kPropertyFlagAddNew skips the
// search, so the caller has to know that the id is absent from this kind; otherwise a second entry
// with the same id appears.
int32_t PropertyTable::findOrInsert(int32_t kind, PropertyNameId id, uint32_t valueBytes, uint32_t flags) {
    const uint32_t colorFlag = (flags & kPropertyFlagColor) != 0 ? kOffsetWordColor : 0;
    if ((flags & kPropertyFlagAddNew) == 0) {
        const int32_t position = findEntry(kind, id);
        if (position >= 0) {
            offsetWords[position] |= colorFlag;  // a colour entry stays one
            return position;
        }
    }
    return insertEntry(kind, id, valueBytes, 0, colorFlag).position;
}

void PropertyTable::setFloat(PropertyNameId id, float value, uint32_t flags) {
    markChanged();
    const int32_t position = findOrInsert(kPropertyFloat, id, 4, flags);
    if (position < 0) return;
    // The stored bit decides, not the argument: once an entry is a colour, a later call without
    // kPropertyFlagColor is converted too.
    const float stored = isColor(offsetWords[position]) && linearColorSpace() ? gammaToLinear(value) : value;
    std::memcpy(valueData.data() + valueOffsetAt(position), &stored, sizeof(float));
}

void PropertyTable::setVector(PropertyNameId id, const Vector4& value, uint32_t flags) {
    markChanged();
    const int32_t position = findOrInsert(kPropertyVector, id, 16, flags);
    if (position < 0) return;
    const Vector4 stored = isColor(offsetWords[position]) && linearColorSpace() ? toLinear(value) : value;
    writeVectorRaw(position, stored);
}

void PropertyTable::writeVectorRaw(int32_t position, const Vector4& value) {
    std::memcpy(valueData.data() + valueOffsetAt(position), &value, sizeof(Vector4));
}

// Changes one component and leaves the other three. A missing entry is first created from
// defaultValue: component 1 set to 0.5 over a default of (1, 1, 1, 1), without colour conversion,
// gives (1, 0.5, 1, 1).
void PropertyTable::setVectorComponent(PropertyNameId id, int32_t component, float value, const Vector4& defaultValue,
                                       uint32_t flags) {
    markChanged();
    if (component < 0 || component > 3) return;
    const bool linear = linearColorSpace();
    int32_t position = (flags & kPropertyFlagAddNew) == 0 ? findEntry(kPropertyVector, id) : -1;
    if (position >= 0) {
        if ((flags & kPropertyFlagColor) != 0) offsetWords[position] |= kOffsetWordColor;
    } else {
        const bool color = (flags & kPropertyFlagColor) != 0;
        position = insertEntry(kPropertyVector, id, 16, 0, color ? kOffsetWordColor : 0).position;
        if (position < 0) return;
        writeVectorRaw(position, color && linear ? toLinear(defaultValue) : defaultValue);
    }
    // The one component is converted whichever it is, alpha included.
    const float stored = isColor(offsetWords[position]) && linear ? gammaToLinear(value) : value;
    std::memcpy(valueData.data() + valueOffsetAt(position) + sizeof(float) * static_cast<size_t>(component), &stored,
                sizeof(float));
}

// Copies 16 floats and gives the value's byte offset, not the entry's position; setBuffer does the
// same with its handle. Masking the flags keeps the colour bit off both kinds.
int32_t PropertyTable::setMatrix(PropertyNameId id, const float* values, uint32_t flags) {
    markChanged();
    const int32_t position = findOrInsert(kPropertyMatrix, id, 64, flags & kPropertyFlagAddNew);
    if (position < 0) return -1;
    const uint32_t offset = valueOffsetAt(position);
    std::memcpy(valueData.data() + offset, values, 64);
    return static_cast<int32_t>(offset);
}

int32_t PropertyTable::setBuffer(PropertyNameId id, uint32_t handle, uint32_t flags) {
    markChanged();
    const int32_t position = findOrInsert(kPropertyBuffer, id, 4, flags & kPropertyFlagAddNew);
    if (position < 0) return -1;
    const uint32_t offset = valueOffsetAt(position);
    std::memcpy(valueData.data() + offset, &handle, sizeof(handle));
    return static_cast<int32_t>(offset);
}

// Stores the elements as given, with no colour conversion, and returns the entry's position, or -1
// when refused. The first call fixes the array's length; a later, shorter call leaves the tail
// unchanged. elementSize has to equal the kind's value size, because storedBytes works the size
// out from the kind.
int32_t PropertyTable::setValues(PropertyNameId id, int32_t kind, const void* values, int32_t elementSize,
                                 int32_t count) {
    markChanged();
    if (count <= 0 || elementSize <= 0 || kind < 0 || kind >= kPropertyKindCount) return -1;
    int32_t position = findEntry(kind, id);
    uint32_t bytes = 0;
    if (position < 0) {
        if (count > kMaxPropertyArrayCount) {
            const StdString text =
                formatString("The array property '%s' is given %d elements; only the first %d are kept",
                             propertyIdToName(id), count, kMaxPropertyArrayCount);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
            count = kMaxPropertyArrayCount;
        }
        bytes = static_cast<uint32_t>(elementSize) * static_cast<uint32_t>(count);
        // A count of 1 is stored as 1 and not 0, so the entry reads back as an array.
        position = insertEntry(kind, id, bytes, static_cast<uint32_t>(count), 0).position;
        if (position < 0) return -1;
    } else {
        // A single value is an array of one; an existing entry is never written past its own bytes.
        const uint32_t stored = arrayCountOf(offsetWords[position]);
        const int32_t held = stored == 0 ? 1 : static_cast<int32_t>(stored);
        if (count > held) {
            const StdString text = formatString(
                "The array property '%s' is given %d elements but holds %d; only %d are written",
                propertyIdToName(id), count, held, held);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
            count = held;
        }
        bytes = static_cast<uint32_t>(elementSize) * static_cast<uint32_t>(count);
        const uint32_t room = storedBytes(kind, offsetWords[position]);
        // Covers an elementSize larger than the kind's: the copy stops at the end of the entry's
        // own bytes.
        if (bytes > room) bytes = room;
    }
    uint8_t* destination = valueData.data() + valueOffsetAt(position);
    if (values != nullptr) {
        std::memcpy(destination, values, bytes);
    } else {
        std::memset(destination, 0, bytes);
    }
    return position;
}

// Fixes an array's length ahead of its values, which start as zero; setValues then finds the entry
// and fills it. An id already present in the kind is left as it is, whatever its count.
void PropertyTable::reserveArrayEntry(PropertyNameId id, int32_t kind, int32_t count) {
    markChanged();
    if (count <= 0 || kind < 0 || kind >= kPropertyKindCount || findEntry(kind, id) >= 0) return;
    if (count > kMaxPropertyArrayCount) {
        const StdString text = formatString("The array property '%s' asks for %d elements; it gets %d",
                                            propertyIdToName(id), count, kMaxPropertyArrayCount);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
        count = kMaxPropertyArrayCount;
    }
    const uint32_t element = kind == kPropertyFloat ? 4u : kind == kPropertyVector ? 16u : 64u;
    insertEntry(kind, id, element * static_cast<uint32_t>(count), static_cast<uint32_t>(count), 0);
}

// Undoes the conversion of setFloat, so a colour comes back in the space it was given in. The
// position is not checked and has to name a float entry.
float PropertyTable::getFloatAt(int32_t position) const {
    float value = 0;
    std::memcpy(&value, valueAt(position), sizeof(float));
    return isColor(offsetWords[position]) && linearColorSpace() ? linearToGamma(value) : value;
}

Vector4 PropertyTable::getVectorAt(int32_t position) const {
    Vector4 value;
    std::memcpy(&value, valueAt(position), sizeof(Vector4));
    return isColor(offsetWords[position]) && linearColorSpace() ? toGamma(value) : value;
}

// A single value gives null and count 0. The pointer looks into valueData and may dangle after a
// call that grows it.
PropertyArrayRef PropertyTable::getArrayAt(int32_t position) const {
    const uint32_t count = arrayCountOf(offsetWords[position]);
    return {count == 0 ? nullptr : valueAt(position), static_cast<int32_t>(count)};
}

int32_t PropertyTable::findBufferOffset(PropertyNameId id) const {
    const int32_t position = findEntry(kPropertyBuffer, id);
    return position < 0 ? -1 : static_cast<int32_t>(valueOffsetAt(position));
}

int32_t PropertyTable::findFloatOffset(PropertyNameId id) const {
    const int32_t position = findEntry(kPropertyFloat, id);
    return position < 0 ? -1 : static_cast<int32_t>(valueOffsetAt(position));
}

int32_t PropertyTable::findMatrixOffset(PropertyNameId id) const {
    const int32_t position = findEntry(kPropertyMatrix, id);
    return position < 0 ? -1 : static_cast<int32_t>(valueOffsetAt(position));
}

bool PropertyTable::contains(PropertyNameId id) const {
    for (PropertyNameId stored : nameIds) {
        if (stored == id) return true;
    }
    return false;
}

// The ids seed the hash of the offset words, which becomes layoutHash and seeds the hash of the
// values. Offsets take part, so insertion order counts: a float set before a vector gives offsets
// 0 and 4, the other way round 16 and 0, and equal values are then hashed from different input.
void PropertyTable::computeHash() {
    const int32_t n = entryCount();
    if (n == 0) {
        valueHash = 0;
        layoutHash = 0;
        return;
    }
    const uint32_t h = murmurHash2A(nameIds.data(), sizeof(PropertyNameId) * static_cast<size_t>(n),
                                    kMurmurSeedPropertyName);
    layoutHash = murmurHash2A(offsetWords.data(), sizeof(uint32_t) * static_cast<size_t>(n), h);
    valueHash = murmurHash2A(valueData.data(), static_cast<size_t>(valueData.size()), layoutHash);
}

int32_t PropertyTable::copyVectorEntryFrom(const PropertyTable& other, int32_t position) {
    markChanged();
    Vector4 raw;
    std::memcpy(&raw, other.valueAt(position), sizeof(Vector4));
    // The stored value is copied as it is: it is linear already when it is a colour.
    const int32_t mine = findOrInsert(kPropertyVector, other.nameIds[position], 16, 0);
    if (mine < 0) return -1;
    writeVectorRaw(mine, raw);
    // Adds the source's colour and generated bits to those already here; its array count is not
    // copied.
    offsetWords[mine] |= other.offsetWords[position] & (kOffsetWordColor | kOffsetWordGenerated);
    return mine;
}

// Blends the floats and vectors of from into this table. An entry missing in to counts as zero
// there: 2 blended with nothing at t = 0.5 gives 1. Entries found in to alone are not visited,
// other kinds are left out, and t is not clamped.
void PropertyTable::lerp(const PropertyTable& from, const PropertyTable& to, float t) {
    markChanged();
    const bool linear = linearColorSpace();
    for (int32_t i = from.kindBounds[kPropertyFloat]; i < from.kindBounds[kPropertyFloat + 1]; ++i) {
        const PropertyNameId id = from.nameIds[i];
        float a = 0;
        std::memcpy(&a, from.valueAt(i), sizeof(float));
        float b = 0;
        const int32_t other = to.findEntry(kPropertyFloat, id);
        if (other >= 0) std::memcpy(&b, to.valueAt(other), sizeof(float));
        // Mixed in the stored form, so colours blend linearly when the engine renders linear. From
        // 1 to 3 at t = 0.25 this is 0.75 + 0.75 = 1.5.
        float r = a * (1.0f - t) + b * t;
        const bool color = isColor(from.offsetWords[i]);
        // setFloat converts a colour to linear again, so the result goes back to gamma first.
        if (color && linear) r = linearToGamma(r);
        setFloat(id, r, color ? kPropertyFlagColor : 0);
    }
    const Vector4 fallback{};
    for (int32_t i = from.kindBounds[kPropertyVector]; i < from.kindBounds[kPropertyVector + 1]; ++i) {
        const PropertyNameId id = from.nameIds[i];
        Vector4 a;
        std::memcpy(&a, from.valueAt(i), sizeof(Vector4));
        Vector4 b = fallback;
        const int32_t other = to.findEntry(kPropertyVector, id);
        if (other >= 0) std::memcpy(&b, to.valueAt(other), sizeof(Vector4));
        Vector4 r{a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t, a.z * (1.0f - t) + b.z * t,
                  a.w * (1.0f - t) + b.w * t};
        const bool color = isColor(from.offsetWords[i]);
        if (color && linear) r = toGamma(r);
        setVector(id, r, color ? kPropertyFlagColor : 0);
    }
}

uint32_t PropertyTable::serializedSize() const {
    return kFlatFixedBytes + 8u * static_cast<uint32_t>(entryCount()) + static_cast<uint32_t>(valueData.size());
}

// Lays out bounds, ids, offset words, values, valueHash and layoutHash without gaps; the buffer
// needs serializedSize() bytes, which is 32 + 16 + 20 = 68 for one float and one vector. The
// hashes are written as last stored, so computeHash has to run first if values have changed since.
void PropertyTable::writeFlat(void* buffer) const {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const size_t n = static_cast<size_t>(entryCount());
    std::memcpy(out, kindBounds, kFlatHeadBytes);
    out += kFlatHeadBytes;
    if (n > 0) {
        std::memcpy(out, nameIds.data(), 4 * n);
        std::memcpy(out + 4 * n, offsetWords.data(), 4 * n);
    }
    out += 8 * n;
    if (!valueData.empty()) std::memcpy(out, valueData.data(), static_cast<size_t>(valueData.size()));
    out += valueData.size();
    std::memcpy(out, &valueHash, 4);
    std::memcpy(out + 4, &layoutHash, 4);
}

// Checks a block in writeFlat's layout, then points the arrays into it without copying. The block
// has to outlive that use, and setters on existing entries write into it. A refused block leaves
// the table empty, because it is cleared before the checks.
bool PropertyTable::attachFlat(void* block, uint32_t blockSize) {
    markChanged();
    clear(false);
    const char* problem = nullptr;
    int32_t bounds[kPropertyKindCount + 1] = {};
    uint32_t n = 0;
    uint32_t dataBytes = 0;
    if (block == nullptr || reinterpret_cast<uintptr_t>(block) % 4 != 0) {
        problem = "the block is not 4-byte aligned";
    } else if (blockSize < kFlatFixedBytes) {
        problem = "the block is shorter than its fixed parts";
    } else {
        std::memcpy(bounds, block, kFlatHeadBytes);
        n = static_cast<uint32_t>(bounds[kPropertyKindCount]);
        bool ordered = bounds[0] == 0;
        // Starting at 0 and not falling also rules out negative bounds, so n is a true count once
        // this holds.
        for (int32_t k = 0; k < kPropertyKindCount; ++k) ordered = ordered && bounds[k] <= bounds[k + 1];
        if (!ordered) {
            problem = "its kind bounds do not start at 0 and grow";
        } else if (n > (blockSize - kFlatFixedBytes) / 8) {
            problem = "its entry count does not fit the block";
        } else {
            // The test above divides the block size instead of multiplying n, so this cannot wrap:
            // 68 bytes with 2 entries leave 20.
            dataBytes = blockSize - kFlatFixedBytes - 8 * n;
            if (dataBytes > kMaxPropertyValueBytes) problem = "its value data exceeds the value limit";
        }
    }
    uint8_t* bytes = static_cast<uint8_t*>(block);
    const uint32_t* words = problem == nullptr ? reinterpret_cast<const uint32_t*>(bytes + kFlatHeadBytes + 4 * n) : nullptr;
    const uint8_t* data = problem == nullptr ? bytes + kFlatHeadBytes + 8 * n : nullptr;
    // Valid bounds are ordered and non-negative, so this difference cannot overflow.
    const int32_t vectorCount = problem == nullptr ? bounds[kPropertyVector + 1] - bounds[kPropertyVector] : 0;
    for (uint32_t i = 0; problem == nullptr && i < n; ++i) {
        // Finds the kind whose range holds i; the walk ends because i is below n, the last bound.
        int32_t kind = 0;
        while (static_cast<int32_t>(i) >= bounds[kind + 1]) ++kind;
        const uint32_t offset = words[i] & kOffsetWordOffsetMask;
        const uint32_t size = storedBytes(kind, words[i]);
        if (offset > dataBytes || size > dataBytes - offset) {
            problem = "a value lies outside the value data";
        } else if (offset % 4 != 0) {
            problem = "a value is not 4-byte aligned";
        } else if (kind == kPropertyTexture) {
            if (arrayCountOf(words[i]) != 0) {
                problem = "a texture entry claims an array";
            } else {
                TextureEntry entry;
                std::memcpy(&entry, data + offset, sizeof(entry));
                // Companion indices count within the vector entries, and -1 means none: with 3
                // vectors, -1 to 2 pass.
                for (int32_t index : {entry.scaleOffsetIndex, entry.texelSizeIndex, entry.decodeIndex}) {
                    if (index < -1 || index >= vectorCount) problem = "a texture names a companion that is not there";
                }
            }
        }
    }
    if (problem != nullptr) {
        const StdString text = formatString("A flat property table of %u bytes is refused: %s", blockSize, problem);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    std::memcpy(kindBounds, bounds, sizeof(kindBounds));
    nameIds.assignBorrowed(reinterpret_cast<PropertyNameId*>(bytes + kFlatHeadBytes), static_cast<int32_t>(n), n);
    offsetWords.assignBorrowed(reinterpret_cast<uint32_t*>(bytes + kFlatHeadBytes + 4 * n), static_cast<int32_t>(n), n);
    valueData.assignBorrowed(bytes + kFlatHeadBytes + 8 * n, static_cast<int32_t>(dataBytes), dataBytes);
    // The hashes are taken over from the last 8 bytes, not worked out again.
    std::memcpy(&valueHash, bytes + blockSize - 8, 4);
    std::memcpy(&layoutHash, bytes + blockSize - 4, 4);
    return true;
}

// Merges the queue into the kind-grouped arrays in one pass, where single inserts would shift
// later entries each time. Queued entries go behind the existing ones of their kind, in queue
// order, with no check for duplicate ids. Their bytes are in valueData already, so the table must
// not be cleared between queueing and this call.
void PropertyTable::commitPendingEntries(DynamicArray<PendingPropertyEntry>& pending) {
    markChanged();
    int32_t added[3] = {0, 0, 0};
    int32_t n = 0;
    for (const PendingPropertyEntry& entry : pending) {
        if (entry.kind < kPropertyFloat || entry.kind > kPropertyMatrix) continue;  // only these kinds queue
        ++added[entry.kind];
        ++n;
    }
    if (n == 0) {
        pending.clear();
        return;
    }
    const int32_t oldCount = entryCount();
    const int32_t total = oldCount + n;
    growTo(nameIds, total);
    growTo(offsetWords, total);
    nameIds.resizeZeroed(total, memoryLabel);
    offsetWords.resizeZeroed(total, memoryLabel);

    // Finds where old and queued entries of a kind will start. Bounds 0, 2, 3, 3, 4, 4 (two
    // floats, a vector, one entry of kind 3) with a float and a matrix queued give newStart 0, 3,
    // 4, 5 and insertAt 2, 4, 4. The walk stops at total, since the kinds left over are empty.
    int32_t newStart[kPropertyKindCount] = {};
    int32_t insertAt[3] = {};
    int32_t running = 0;
    int32_t walked = 0;
    for (int32_t k = 0; k < kPropertyKindCount && running < total; ++k) {
        newStart[k] = running;
        running += kindBounds[k + 1] - kindBounds[k];
        if (k < 3) {
            insertAt[k] = running;
            running += added[k];
        }
        walked = k + 1;
    }
    // Ranges only move towards the end: from the last kind down, each from its last entry down.
    for (int32_t k = walked - 1; k >= 0; --k) {
        const int32_t begin = kindBounds[k];
        const int32_t count = kindBounds[k + 1] - begin;
        // In the example the entry of kind 3 moves from 3 to 5, then the vector from 2 to 3. The
        // other direction could overwrite entries not yet moved.
        const int32_t shift = newStart[k] - begin;
        if (count == 0 || shift == 0) continue;
        for (int32_t i = count - 1; i >= 0; --i) nameIds[begin + shift + i] = nameIds[begin + i];
        for (int32_t i = count - 1; i >= 0; --i) offsetWords[begin + shift + i] = offsetWords[begin + i];
    }
    // A bound moves by what was added to the kinds before it; the example ends with 0, 3, 4, 5, 6,
    // 6.
    kindBounds[1] += added[0];
    kindBounds[2] += added[0] + added[1];
    for (int32_t k = 3; k <= kPropertyKindCount; ++k) kindBounds[k] += added[0] + added[1] + added[2];
    for (const PendingPropertyEntry& entry : pending) {
        if (entry.kind < kPropertyFloat || entry.kind > kPropertyMatrix) continue;
        const int32_t at = insertAt[entry.kind]++;
        nameIds[at] = entry.nameId;
        offsetWords[at] = entry.offsetWord;
    }
    pending.clear();
}

// Appends the value now and leaves the id and offset word to commitPendingEntries, so lookups do
// not find the entry before then. The value pointer has to cover the kind's full size, 64 bytes
// for a matrix, and the bytes are stored without colour conversion.
bool PropertyTable::queuePendingEntry(DynamicArray<PendingPropertyEntry>& pending, int32_t kind, PropertyNameId id,
                                      const void* value) {
    markChanged();
    if (kind < kPropertyFloat || kind > kPropertyMatrix) return false;
    const uint32_t bytes = kKindValueBytes[kind];
    const uint32_t offset = static_cast<uint32_t>(valueData.size());
    if (bytes > kMaxPropertyValueBytes - offset) {
        const StdString text = formatString("The property '%s' cannot be queued: the table's values would pass %u bytes",
                                            propertyIdToName(id), kMaxPropertyValueBytes);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    growValueData(offset + bytes);
    std::memcpy(valueData.data() + offset, value, bytes);
    // The bare offset is a complete offset word here: count 0 and no flags mean a plain single
    // value.
    pending.push_back(PendingPropertyEntry{kind, id, offset});
    return true;
}

}  // namespace engine
