/*
 * Reads the instancing arrays that a pass's programs declare into a sorted layout, then uses that
 * layout to group objects and to create, fill and draw per-instance property tables. build must
 * run first: it sets the instance limit, the byte counts and the name ids that the other methods
 * compare against. For a list of objects, splitIntoRuns groups them, createInstanceTable sizes the
 * arrays and fillInstanceValues writes the slots. drawFromArrays instead starts from finished
 * arrays and does the sizing, filling and drawing itself, one chunk at a time. Both ways fall back
 * to contextTable, then to fixed defaults, for values nobody supplied.
 */
#include "gfx/device/shaders/InstancedDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/GpuProgramParameters.h"

namespace engine {

namespace {

constexpr uint32_t kMatrixBytes = 64;

// The kind is left out of the order, so entries with one id compare equal and only their insertion
// order tells them apart. sortUnique and find both depend on this.
bool lessById(const InstancedPropertyLayout::Entry& a, const InstancedPropertyLayout::Entry& b) { return a.id < b.id; }

// Sorted by id (stable), the first of each id kept.
void sortUnique(DynamicArray<InstancedPropertyLayout::Entry>& list) {
    std::stable_sort(list.begin(), list.end(), lessById);
    int32_t kept = 0;
    for (int32_t i = 0; i < list.size(); ++i) {
        // Equal ids are neighbours after the sort, so comparing with the last kept entry is
        // enough: ids 5, 3, 5 sort to 3, 5, 5 and leave 3, 5.
        if (kept > 0 && list[kept - 1].id == list[i].id) continue;
        list[kept++] = list[i];
    }
    list.resize(kept);
}

// Whatever is neither scalar nor vector maps to matrix, kInstancedUnused included, so callers must
// leave unused entries out before asking.
int32_t tableKindOf(int32_t layoutKind) {
    return layoutKind == kInstancedScalar ? kPropertyFloat : layoutKind == kInstancedVector ? kPropertyVector
                                                                                             : kPropertyMatrix;
}

// The pointer goes into the table's own value storage, so fetch it again after anything that adds
// values to the table.
uint8_t* arrayBytes(PropertyTable& table, int32_t position) {
    return table.valueData.data() + table.valueOffsetAt(position);
}

// The value a slot gets without a block: the context table's, else the default.
void contextValue(const PropertyTable* context, int32_t tableKind, PropertyNameId id, uint8_t* out) {
    const uint32_t bytes = propertyKindValueBytes(tableKind);
    if (context != nullptr) {
        const int32_t position = context->findEntry(tableKind, id);
        if (position >= 0) {
            // Copies a single value, so every slot filled from the context gets the same one.
            std::memcpy(out, context->valueAt(position), bytes);
            return;
        }
    }
    if (tableKind == kPropertyFloat) {
        std::memset(out, 0, 4);
    } else if (tableKind == kPropertyVector) {
        std::memcpy(out, &kInstanceDefaultVector, 16);
    } else {
        // A missing matrix becomes the identity rather than zeros, which would collapse whatever
        // it transforms to a point.
        const Matrix4x4 identity = Matrix4x4::identity();
        std::memcpy(out, &identity, kMatrixBytes);
    }
}

void fillWithContext(uint8_t* out, const PropertyTable* context, int32_t tableKind, PropertyNameId id,
                     int32_t count) {
    const uint32_t bytes = propertyKindValueBytes(tableKind);
    // This test has to come before contextValue, which writes one value unconditionally.
    // drawFromArrays passes a count of 0 when its array covers the whole chunk, and out then
    // points just past the chunk's array.
    if (count <= 0) return;
    contextValue(context, tableKind, id, out);
    for (int32_t i = 1; i < count; ++i) std::memcpy(out + size_t(i) * bytes, out, bytes);
}

}  // namespace

// The extern declaration in the header gives this constant external linkage, which a const at
// namespace scope would not have by itself.
const Vector4 kInstanceDefaultVector{0.0f, 0.0f, 0.0f, 0.0f};

// Looked up on each call: ids live as long as the name registry, which may be made again.
PropertyNameId instanceObjectToWorldId() { return propertyIdOf("engInstanceObjectToWorld"); }
PropertyNameId instanceWorldToObjectId() { return propertyIdOf("engInstanceWorldToObject"); }
PropertyNameId instanceFadeId() { return propertyIdOf("engInstanceFade"); }
// Built from the vector tag and a built-in index, so unlike the three ids above it needs no name
// lookup.
PropertyNameId instanceBaseId() { return PropertyNameId(kPropertyIdVectorTag | uint32_t(kBuiltinVectorInstanceParams)); }

// Leaves contextTable alone, so a table set before build is still in use after it. The cached ids
// also stay until build replaces them.
void InstancedPropertyLayout::clear() {
    maximumInstances = 0;
    needsObjectToWorld = needsWorldToObject = needsFade = false;
    properties.clear();
    instancedEntryCount = 0;
    bytesPerInstance = 0;
}

// Works in two passes over the stages: the first collects the instanced arrays and computes the
// sizes, the second adds the names read without instancing. The sizes must be final before the
// second pass, since its entries take no room in an instance table.
void InstancedPropertyLayout::build(const GpuProgramParameters* const stagePrograms[kProgramStageSlots]) {
    clear();
    objectToWorldId_ = instanceObjectToWorldId();
    worldToObjectId_ = instanceWorldToObjectId();
    fadeId_ = instanceFadeId();
    const PropertyNameId objectToWorld = objectToWorldId_;
    const PropertyNameId worldToObject = worldToObjectId_;
    const PropertyNameId fade = fadeId_;
    for (int32_t stage = 0; stage < kProgramStageSlots; ++stage) {
        const GpuProgramParameters* program = stagePrograms[stage];
        if (program == nullptr) continue;
        for (const ConstantBufferParameter& buffer : program->constantBuffers()) {
            // Instance arrays are taken from engine-filled buffers only; the second pass skips
            // exactly these buffers.
            if (buffer.kind != kConstantBufferEngineFilled) continue;
            for (const ValueParameter& value : buffer.values) {
                if (value.arraySize <= 0) continue;
                // The smallest array decides, because one draw must fit all of them: sizes 128 and
                // 64 give 64. Zero means that no array has been seen yet, and the check above
                // keeps a zero size from entering the minimum.
                maximumInstances = maximumInstances == 0 ? value.arraySize : std::min(maximumInstances, value.arraySize);
                // The three engine arrays become flags instead of list entries, and only when the
                // shape fits the name. A non-matrix value with the object-to-world name is listed
                // as an ordinary property.
                if (value.isMatrix && value.nameId == objectToWorld) {
                    needsObjectToWorld = true;
                } else if (value.isMatrix && value.nameId == worldToObject) {
                    needsWorldToObject = true;
                } else if (!value.isMatrix && value.nameId == fade) {
                    needsFade = true;
                } else {
                    // Two, three or four columns all count as a vector and take a full 16 bytes
                    // per instance.
                    const int32_t kind = value.isMatrix ? kInstancedMatrix
                                         : value.columns == 1 ? kInstancedScalar
                                                              : kInstancedVector;
                    properties.push_back(Entry{value.nameId, kind});
                }
            }
        }
    }
    // No array was found, so the layout stays empty and a maximum of 0 marks it as not instanced;
    // drawFromArrays then draws nothing.
    if (maximumInstances == 0) {
        properties.clear();
        return;
    }
    // Stages that declare the same property give duplicates; they must go before counting, or the
    // property would be paid for once per stage.
    sortUnique(properties);
    instancedEntryCount = properties.size();
    // One vector property with both matrices and the fade gives 16 + 64 + 64 + 4 = 148 bytes and
    // four entries.
    for (const Entry& entry : properties)
        bytesPerInstance += int32_t(propertyKindValueBytes(tableKindOf(entry.kind)));
    if (needsObjectToWorld) ++instancedEntryCount, bytesPerInstance += kMatrixBytes;
    if (needsWorldToObject) ++instancedEntryCount, bytesPerInstance += kMatrixBytes;
    if (needsFade) ++instancedEntryCount, bytesPerInstance += 4;
    // Names read without instancing; an instanced entry of the same id stays first and wins.
    for (int32_t stage = 0; stage < kProgramStageSlots; ++stage) {
        const GpuProgramParameters* program = stagePrograms[stage];
        if (program == nullptr) continue;
        for (const ValueParameter& value : program->values()) properties.push_back(Entry{value.nameId, kInstancedUnused});
        for (const ConstantBufferParameter& buffer : program->constantBuffers()) {
            if (buffer.kind == kConstantBufferEngineFilled) continue;
            for (const ValueParameter& value : buffer.values)
                properties.push_back(Entry{value.nameId, kInstancedUnused});
        }
    }
    sortUnique(properties);
}

void InstancedPropertyLayout::buildFromPrograms(const GpuProgram* const programs[kProgramStageSlots]) {
    // Starts out all null, so a slot without a program stays null and build skips it.
    const GpuProgramParameters* stages[kProgramStageSlots] = {};
    for (int32_t stage = 0; stage < kProgramStageSlots; ++stage) {
        if (programs[stage] != nullptr) stages[stage] = programs[stage]->parameters;
    }
    build(stages);
}

// A binary search, valid only while properties is sorted by id, as build leaves it. An empty list
// gives null.
const InstancedPropertyLayout::Entry* InstancedPropertyLayout::find(PropertyNameId id) const {
    const Entry key{id, 0};
    const Entry* end = properties.data() + properties.size();
    const Entry* at = std::lower_bound(properties.data(), end, key, lessById);
    return at != end && at->id == id ? at : nullptr;
}

bool InstancedPropertyLayout::matchesTable(const PropertyTable& table) const {
    if (table.kindEnd(kPropertyTexture) != table.kindBegin(kPropertyTexture) ||
        table.kindEnd(kPropertyBuffer) != table.kindBegin(kPropertyBuffer)) {
        return false;
    }
    for (int32_t kind = kPropertyFloat; kind <= kPropertyMatrix; ++kind) {
        for (int32_t position = table.kindBegin(kind); position < table.kindEnd(kind); ++position) {
            // getArrayAt gives null data for a single value, so a pointer here means that the
            // entry is an array.
            if (table.getArrayAt(position).data != nullptr) return false;
            const Entry* entry = find(table.nameIds[position]);
            // Layout kinds are numbered one above the table kinds: a table vector matches only an
            // entry listed as kInstancedVector.
            if (entry != nullptr && entry->kind != kind + 1) return false;
        }
    }
    return true;
}

// The caller owns the table and gives it back with release(kMemShaderRuntime), as drawFromArrays
// does. A count of 0 or below still returns a table, only an empty one.
PropertyTable* InstancedPropertyLayout::createInstanceTable(int32_t count) const {
    auto* table = new (memAllocateSimple(sizeof(PropertyTable), kMemShaderRuntime, 16, ENGINE_MEM_SITE))
        PropertyTable(kMemShaderRuntime);
    if (count <= 0) return table;
    table->reserve(instancedEntryCount);
    // Reserved in one go for all arrays: 10 instances of 148 bytes need 1480.
    table->reserveData(count * bytesPerInstance);
    for (const Entry& entry : properties) {
        if (entry.kind == kInstancedUnused) continue;
        const int32_t kind = tableKindOf(entry.kind);
        // Passes no source values; fillInstanceValues or drawFromArrays writes them afterwards.
        table->setValues(entry.id, kind, nullptr, int32_t(propertyKindValueBytes(kind)), count);
    }
    if (needsFade) table->setValues(fadeId_, kPropertyFloat, nullptr, 4, count);
    // Keep this pair in order: fillInstanceValues looks for the world-to-object array right behind
    // the object-to-world array, to fill both in one step.
    if (needsObjectToWorld) table->setValues(objectToWorldId_, kPropertyMatrix, nullptr, kMatrixBytes, count);
    if (needsWorldToObject) table->setValues(worldToObjectId_, kPropertyMatrix, nullptr, kMatrixBytes, count);
    return table;
}

void InstancedPropertyLayout::fillFromBlocks(uint8_t* out, int32_t tableKind, PropertyNameId id, uint32_t bytes,
                                             const InstanceSource* items, int32_t count) const {
    const PropertyTable* first = count > 0 ? items[0].block : nullptr;
    // The first object's block decides for the whole range. If it lacks the property, every slot
    // gets the context value, even where a later block holds one.
    const int32_t position = first != nullptr ? first->findEntry(tableKind, id) : -1;
    if (position < 0) {
        fillWithContext(out, contextTable, tableKind, id, count);
        return;
    }
    // The blocks of one run share their layout: the same value offset in each.
    const uint32_t offset = first->valueOffsetAt(position);
    for (int32_t i = 0; i < count; ++i) {
        const PropertyTable* block = items[i].block;
        // An object without a block, or with one too short, takes the context value for its own
        // slot only. With offset 16 and a 16-byte vector, the block must hold at least 32 bytes.
        if (block != nullptr && offset + bytes <= uint32_t(block->valueData.size())) {
            std::memcpy(out + size_t(i) * bytes, block->valueData.data() + offset, bytes);
        } else {
            contextValue(contextTable, tableKind, id, out + size_t(i) * bytes);
        }
    }
}

void InstancedPropertyLayout::fillInstanceValues(PropertyTable& table, int32_t firstSlot, const InstanceSource* items,
                                                 int32_t count) const {
    const PropertyNameId objectToWorld = objectToWorldId_;
    const PropertyNameId worldToObject = worldToObjectId_;
    const PropertyNameId fade = fadeId_;
    for (int32_t kind = kPropertyFloat; kind <= kPropertyMatrix; ++kind) {
        const uint32_t bytes = propertyKindValueBytes(kind);
        for (int32_t position = table.kindBegin(kind); position < table.kindEnd(kind); ++position) {
            const PropertyNameId id = table.nameIds[position];
            const int32_t held = table.getArrayAt(position).count;
            // Limits the write to the slots the array really has: 8 held, firstSlot 6 and count 5
            // leave 2. A firstSlot past the end gives 0, and the entry is skipped.
            const int32_t n = std::min(count, std::max(held - firstSlot, 0));
            if (n <= 0) continue;
            uint8_t* out = arrayBytes(table, position) + size_t(firstSlot) * bytes;
            if (kind == kPropertyFloat && id == fade) {
                for (int32_t i = 0; i < n; ++i) {
                    // A fade of 0.5 becomes step 8 of 15, about 0.533; 1.0 is capped at step 15
                    // and stays 1; -0.25 is passed as 0.25.
                    const float value = quantizeInstanceFade(items[i].fade);
                    std::memcpy(out + size_t(i) * 4, &value, 4);
                }
            } else if (kind == kPropertyMatrix && id == objectToWorld) {
                uint8_t* inverses = nullptr;
                // The neighbour shares n with this entry, so both arrays must hold the same count,
                // as createInstanceTable makes them.
                if (needsWorldToObject && position + 1 < table.kindEnd(kind) && table.nameIds[position + 1] == worldToObject) {
                    // The inverses go straight into the next entry, which the loop then skips.
                    ++position;
                    inverses = arrayBytes(table, position) + size_t(firstSlot) * kMatrixBytes;
                }
                for (int32_t i = 0; i < n; ++i) {
                    const Matrix4x4& matrix = *items[i].objectToWorld;
                    std::memcpy(out + size_t(i) * kMatrixBytes, &matrix, kMatrixBytes);
                    if (inverses == nullptr) continue;
                    Matrix4x4 inverse;
                    Matrix4x4::invertAffine(matrix, inverse);
                    std::memcpy(inverses + size_t(i) * kMatrixBytes, &inverse, kMatrixBytes);
                }
            } else if (kind == kPropertyMatrix && id == worldToObject) {
                // Reached when the inverse array does not directly follow the object-to-world
                // array; the inverses are then computed here from the sources.
                for (int32_t i = 0; i < n; ++i) {
                    Matrix4x4 inverse;
                    Matrix4x4::invertAffine(*items[i].objectToWorld, inverse);
                    std::memcpy(out + size_t(i) * kMatrixBytes, &inverse, kMatrixBytes);
                }
            } else {
                fillFromBlocks(out, kind, id, bytes, items, n);
            }
        }
    }
}

void InstancedPropertyLayout::splitIntoRuns(DynamicArray<InstanceRun>& runs, DynamicArray<InstanceDraw>& draws,
                                            const InstanceSource* items, int32_t count) const {
    runs.clear();
    draws.clear();
    // Without an instance limit every object becomes a run of its own. A maximum of 0 would never
    // equal an item count and so would never end a run.
    const int32_t maximum = std::max(maximumInstances, 1);
    auto blockBytes = [](const InstanceSource& item) {
        // No block and an empty block both count as 0 bytes, so such objects can share a run.
        return item.block != nullptr ? item.block->valueData.size() : 0;
    };
    for (int32_t i = 0; i < count; ++i) {
        const InstanceSource& item = items[i];
        // Compares with the run's first item, and the empty test comes first because back() needs
        // an element. With a maximum of 2, five like objects give runs of 2, 2 and 1.
        const bool newRun = runs.empty() || runs.back().itemCount == maximum ||
                            items[runs.back().firstItem].passValue != item.passValue ||
                            blockBytes(items[runs.back().firstItem]) != blockBytes(item);
        if (newRun) {
            // The first slot is left at 0, since nothing here assigns places in a table.
            runs.push_back(InstanceRun{i, 0, 0});
        }
        InstanceRun& run = runs.back();
        const bool newDraw = newRun || items[draws.back().firstItem].meshValue != item.meshValue ||
                             items[draws.back().firstItem].submesh != item.submesh;
        if (newDraw) {
            // Worked out apart from newDraw, because a draw may start merely because its run does.
            // The very first draw gets flags 3, a run split by the maximum with the same mesh gets
            // 1, and a mesh change inside a run gets 2. It must be read before the push, while
            // back() is still the previous draw.
            const bool newMesh = draws.empty() || items[draws.back().firstItem].meshValue != item.meshValue ||
                                 items[draws.back().firstItem].submesh != item.submesh;
            draws.push_back(InstanceDraw{i, 0, (newRun ? kInstanceDrawStartsRun : 0u) |
                                                   (newMesh ? kInstanceDrawStartsMesh : 0u)});
        }
        ++run.itemCount;
        ++draws.back().itemCount;
    }
}

void InstancedPropertyLayout::drawFromArrays(GraphicsDevice& device, const PropertyTable& arrays,
                                             const DrawStreamBindings& streams, const DrawRange& range,
                                             const uint32_t* channelMask) const {
    const PropertyNameId objectToWorldId = objectToWorldId_;
    const PropertyNameId worldToObjectId = worldToObjectId_;
    const int32_t matrices = arrays.findEntry(kPropertyMatrix, objectToWorldId);
    if (matrices < 0 || maximumInstances <= 0) return;
    const PropertyArrayRef objectToWorld = arrays.getArrayAt(matrices);
    // A single matrix, not stored as an array, counts as one instance.
    const int32_t total = objectToWorld.data != nullptr ? objectToWorld.count : 1;
    const auto* matrixValues = static_cast<const uint8_t*>(arrays.valueAt(matrices));
    PropertyTable base(kMemShaderRuntime);
    base.setVector(instanceBaseId(), Vector4{0.0f, 0.0f, 0.0f, 0.0f}, 0);
    device.setDrawProperties(&base);
    for (int32_t first = 0; first < total; first += maximumInstances) {
        // With 250 instances and a maximum of 100 the chunks hold 100, 100 and 50. Every chunk's
        // table starts again at slot 0, so one base vector serves them all.
        const int32_t n = std::min(maximumInstances, total - first);
        PropertyTable* chunk = createInstanceTable(n);
        for (int32_t kind = kPropertyFloat; kind <= kPropertyMatrix; ++kind) {
            const uint32_t bytes = propertyKindValueBytes(kind);
            for (int32_t position = chunk->kindBegin(kind); position < chunk->kindEnd(kind); ++position) {
                const PropertyNameId id = chunk->nameIds[position];
                uint8_t* out = arrayBytes(*chunk, position);
                if (kind == kPropertyMatrix && (id == objectToWorldId || id == worldToObjectId)) {
                    // Inverses are computed from the object-to-world values; a world-to-object
                    // array among the given arrays is not read.
                    const bool inverse = id == worldToObjectId;
                    for (int32_t i = 0; i < n; ++i) {
                        const uint8_t* source = matrixValues + size_t(first + i) * kMatrixBytes;
                        if (!inverse) {
                            std::memcpy(out + size_t(i) * kMatrixBytes, source, kMatrixBytes);
                            continue;
                        }
                        Matrix4x4 m;
                        Matrix4x4 inv;
                        // Copied into a local first, because the source is a plain byte pointer
                        // and invertAffine takes a matrix.
                        std::memcpy(&m, source, kMatrixBytes);
                        Matrix4x4::invertAffine(m, inv);
                        std::memcpy(out + size_t(i) * kMatrixBytes, &inv, kMatrixBytes);
                    }
                    continue;
                }
                const int32_t given = arrays.findEntry(kind, id);
                int32_t available = 0;
                const uint8_t* values = nullptr;
                if (given >= 0) {
                    const PropertyArrayRef ref = arrays.getArrayAt(given);
                    // A single value covers instance 0 only; the remaining slots are padded like
                    // those of a short array. The fade array comes this way too, and its values
                    // are copied as given, without quantizeInstanceFade.
                    available = ref.data != nullptr ? ref.count : 1;
                    values = static_cast<const uint8_t*>(arrays.valueAt(given));
                }
                // With 130 values, first 100 and n 100, 30 are copied and 70 padded. An array that
                // ends before this chunk gives a negative difference, clamped to 0, and a missing
                // one has 0 available, so the null pointer is never read.
                const int32_t copied = std::clamp(available - first, 0, n);
                if (copied > 0) std::memcpy(out, values + size_t(first) * bytes, size_t(copied) * bytes);
                // A shorter array is padded with the context value or the default.
                fillWithContext(out + size_t(copied) * bytes, contextTable, kind, id, n - copied);
            }
        }
        device.setPropertyOverrides(chunk);
        // The instance count goes into a copy, so the caller's range stays unchanged for the next
        // chunk.
        DrawRange instanced = range;
        instanced.reserved[kRangeInstanceCount] = n;
        instanced.reserved[kRangeFirstInstance] = 0;
        device.drawBuffers(streams.indexBuffer, streams.streams, streams.streamCount, &instanced, 1,
                           streams.declaration, channelMask);
        // The device must let go of the chunk before the next line releases it.
        device.setPropertyOverrides(nullptr);
        chunk->release(kMemShaderRuntime);
    }
    // The base table goes with this call: a device that keeps the pointer must not see it afterwards.
    device.setDrawProperties(nullptr);
}

// Produces the kind of table drawFromArrays reads, with the matrices under the same
// object-to-world id.
void buildInstanceMatrixTable(PropertyTable& table, const float* matrices, int32_t count,
                              const PropertyTable* extraProperties) {
    // A negative count would make the reservation below smaller than the extra properties need.
    if (count < 0) count = 0;
    const int32_t extraEntries = extraProperties != nullptr ? extraProperties->entryCount() : 0;
    const int32_t extraBytes = extraProperties != nullptr ? extraProperties->valueData.size() : 0;
    table.reserve(extraEntries + 1);
    // Extras of 32 bytes with 10 matrices reserve 32 + 640 = 672 bytes; the one additional entry
    // above is the matrix array.
    table.reserveData(extraBytes + int32_t(kMatrixBytes) * count);
    // The copy comes before the matrices, so that an object-to-world entry among the extras does
    // not have the last word.
    if (extraProperties != nullptr) table.copyFrom(*extraProperties);
    if (count > 0) table.setValues(instanceObjectToWorldId(), kPropertyMatrix, matrices, kMatrixBytes, count);
}

}  // namespace engine
