// What a skinned mesh derives from its bone weights and bind poses: the bone
// index check, per-bone boxes in bone space, the one- and two-bone weight
// arrays and their device copies. All are built on first use on the thread
// that prepares skinning, without locking; jobs only read arrays that exist.

#include <algorithm>
#include <cstring>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshDeviceBuffers.h"

namespace engine {

namespace {

// Boxes of this many bytes of temporaries stay on the stack.
constexpr size_t kStackTemporaryBytes = 2000;

// Treats m as column-major and affine: elements 12 to 14 are the translation and the fourth row is
// never read. A NaN coordinate fails both comparisons and leaves the box as it was.
inline void expandBox(CornerBox& box, const Matrix4x4& m, const float p[3]) {
    for (int r = 0; r < 3; ++r) {
        const float v = m.m[r] * p[0] + m.m[4 + r] * p[1] + m.m[8 + r] * p[2] + m.m[12 + r];
        box.min[r] = std::min(box.min[r], v);
        box.max[r] = std::max(box.max[r], v);
    }
}

// The slot indexes both kSkinElementBytes and skinBuffers_, so the order here must match the table
// below. -1 marks a count with no buffer.
int32_t influenceSlot(int32_t influences) {
    switch (influences) {
        case kSkinFourBones: return 0;
        case kSkinTwoBones: return 1;
        case kSkinOneBone: return 2;
        default: return -1;
    }
}

constexpr uint32_t kSkinElementBytes[3] = {sizeof(BoneWeightRecord), sizeof(TwoBoneWeightRecord), sizeof(int32_t)};
static_assert(sizeof(BoneWeightRecord) == 32 && sizeof(TwoBoneWeightRecord) == 16);

}  // namespace

// ---- MeshSkinData ----

const void* MeshSkinData::getSkinWeights(int32_t influences) {
    if (boneWeights.empty()) return nullptr;
    const int32_t n = boneWeights.size();
    switch (influences) {
        case kSkinOneBone:
            // Empty means not built yet. That test is enough because n is above 0 here, so a built
            // array is never empty.
            if (oneBoneIndices.empty()) {
                oneBoneIndices.resize(n);
                for (int32_t v = 0; v < n; ++v) oneBoneIndices[v] = boneWeights[v].boneIndex[0];
            }
            return oneBoneIndices.data();
        case kSkinTwoBones:
            if (twoBoneWeights.empty()) {
                twoBoneWeights.resize(n);
                for (int32_t v = 0; v < n; ++v) {
                    const BoneWeightRecord& from = boneWeights[v];
                    TwoBoneWeightRecord& to = twoBoneWeights[v];
                    // Rescales the first two weights to add up to 1: 0.5 and 0.25 sum to 0.75 and
                    // become about 0.667 and 0.333.
                    const double sum = double(from.weight[0]) + double(from.weight[1]);
                    if (sum == 0.0) {
                        // Only later influences (or none) carry weight: the first bone takes it all.
                        to.weight[0] = 1.0f;
                        to.weight[1] = 0.0f;
                    } else {
                        const float s = float(1.0 / sum);
                        to.weight[0] = from.weight[0] * s;
                        to.weight[1] = from.weight[1] * s;
                    }
                    to.boneIndex[0] = from.boneIndex[0];
                    to.boneIndex[1] = from.boneIndex[1];
                }
            }
            return twoBoneWeights.data();
        // The stored records already have this layout, so no copy is made and the pointer lasts
        // only as long as boneWeights stays unchanged.
        case kSkinFourBones: return boneWeights.data();
        default: return nullptr;
    }
}

void MeshSkinData::clearDerived() {
    // Empty arrays under the same labels make the next getSkinWeights build them again. Pointers
    // it returned earlier must not be used after this.
    twoBoneWeights = DynamicArray<TwoBoneWeightRecord>(twoBoneWeights.label());
    oneBoneIndices = DynamicArray<int32_t>(oneBoneIndices.label());
}

// ---- Bone bounds ----

void computeBoneBounds(const Matrix4x4* bindPoses, int32_t boneCount, const uint8_t* positions, uint32_t stride,
                       const BoneWeightRecord* records, uint32_t vertexCount, const BlendShapeData* blendShapes,
                       CornerBox* boxes) {
    // The caller must have filled boxes with inverted boxes, since this function only widens them.
    // An early return leaves them untouched.
    if (bindPoses == nullptr || positions == nullptr || records == nullptr || boneCount <= 0) return;
    auto expandVertex = [&](uint32_t v, const float* a, const float* b) {
        const BoneWeightRecord& record = records[v];
        for (int j = 0; j < 4; ++j) {
            // Written as a negation so that a NaN weight is skipped along with zero and negative
            // ones.
            if (!(record.weight[j] > 0.0f)) continue;
            const int32_t k = record.boneIndex[j];
            // Keeps a bad index from reaching outside boxes and bindPoses, whether or not the
            // caller ran boneIndicesBelow first.
            if (k < 0 || k >= boneCount) continue;
            expandBox(boxes[k], bindPoses[k], a);
            if (b != nullptr) expandBox(boxes[k], bindPoses[k], b);
        }
    };
    const bool withShapes = blendShapes != nullptr && !blendShapes->vertices.empty();
    if (!withShapes) {
        for (uint32_t v = 0; v < vertexCount; ++v) {
            // A stream's positions need not sit on a float boundary.
            float p[3];
            std::memcpy(p, positions + size_t(v) * stride, sizeof(p));
            expandVertex(v, p, nullptr);
        }
        return;
    }
    // Counts one of the two position arrays, while the stack block has room for two. 166 vertices
    // take 1992 bytes each way and stay on the stack; 167 take 2004 and go to the heap.
    const size_t bytes = size_t(vertexCount) * 12;
    alignas(16) uint8_t stack[2 * kStackTemporaryBytes];
    const bool onStack = bytes < kStackTemporaryBytes;
    float* lo = onStack ? reinterpret_cast<float*>(stack)
                        : static_cast<float*>(memAllocate(bytes * 2, 16, kMemScratch, 0, __FILE__, __LINE__));
    // lo and hi are halves of one block, so only lo is freed at the end.
    float* hi = lo + size_t(vertexCount) * 3;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        // Both ends start at the base position, so a vertex that no shape moves keeps lo equal to
        // hi.
        std::memcpy(lo + 3 * v, positions + size_t(v) * stride, 12);
        std::memcpy(hi + 3 * v, positions + size_t(v) * stride, 12);
    }
    for (const BlendShapeVertex& shape : blendShapes->vertices) {
        // vertexCount can be below the mesh's own count, because getBoneBounds limits it to the
        // number of weight records.
        if (shape.index >= vertexCount) continue;
        float p[3];
        std::memcpy(p, positions + size_t(shape.index) * stride, sizeof(p));
        for (int c = 0; c < 3; ++c) {
            // Each delta is applied alone to the base position, not on top of other shapes. With
            // base 1.0 and deltas 0.5 and -0.25, hi becomes 1.5 and lo 0.75.
            const float q = p[c] + shape.position[c];
            hi[3 * shape.index + c] = std::max(hi[3 * shape.index + c], q);
            lo[3 * shape.index + c] = std::min(lo[3 * shape.index + c], q);
        }
    }
    for (uint32_t v = 0; v < vertexCount; ++v) expandVertex(v, lo + 3 * v, hi + 3 * v);
    if (!onStack) memFree(lo, kMemScratch);
}

// ---- MeshAsset ----

bool MeshAsset::boneIndicesBelow(int32_t boneCount) {
    // The cache holds -1 before the scan, -2 once a negative index was found, and otherwise the
    // largest index. The scan thus runs once, whatever boneCount later calls pass.
    if (maxBoneIndexCache_ == -2) return false;
    if (maxBoneIndexCache_ >= 0) return maxBoneIndexCache_ < boneCount;
    // Set before the scan so that the early return on a negative index leaves the failure
    // recorded.
    maxBoneIndexCache_ = -2;
    int32_t largest = 0;
    if (sharedData_ != nullptr) {
        for (const BoneWeightRecord& record : sharedData_->skin.boneWeights) {
            for (int32_t index : record.boneIndex) {
                if (index < 0) return false;
                largest = std::max(largest, index);
            }
        }
    }
    maxBoneIndexCache_ = largest;
    return largest < boneCount;
}

const DynamicArray<CornerBox>& MeshAsset::getBoneBounds() {
    const int32_t b = sharedData_ != nullptr ? sharedData_->skin.bindPoses.size() : 0;
    // The array's size doubles as the built flag. With no bind poses an empty cache already
    // matches and is returned at once.
    if (boneBoundsCache_.size() == b) return boneBoundsCache_;
    if (!boneIndicesBelow(b)) {
        const StdString text = formatString(
            "Mesh '%s': a bone weight names a bone that is negative or not below the %d bind poses; the mesh "
            "has no bone bounds",
            getName(), b);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        // The cache stays empty, so its size does not match and a later call arrives here again,
        // with the index check answered from its cached result.
        boneBoundsCache_ = DynamicArray<CornerBox>(getMemoryLabel());
        return boneBoundsCache_;
    }
    boneBoundsCache_.resize(b);
    // min starts above max, so the first point sets both. A bone that no weighted vertex reaches
    // keeps this inverted box, which readers must expect.
    for (CornerBox& box : boneBoundsCache_) box = CornerBox{kLargeVector, -kLargeVector};
    if (b == 0) return boneBoundsCache_;
    MeshSkinData& skin = sharedData_->skin;
    FloatChannelView positions;
    if (!viewChannelAsFloats(sharedData_->vertexData, kChannelPosition, 3, positions)) return boneBoundsCache_;
    // Takes the smaller count so that neither the position stream nor the weight records are read
    // past their end.
    const uint32_t n = std::min<uint32_t>(vertexCount(), uint32_t(skin.boneWeights.size()));
    computeBoneBounds(skin.bindPoses.data(), b, positions.pointer, positions.stride, skin.boneWeights.data(), n,
                      &blendShapes_, boneBoundsCache_.data());
    return boneBoundsCache_;
}

const void* MeshAsset::getSkinWeights(int32_t influences) {
    return sharedData_ != nullptr ? sharedData_->skin.getSkinWeights(influences) : nullptr;
}

DeviceBuffer* MeshAsset::getSkinWeightBuffer(int32_t influences) {
    const int32_t slot = influenceSlot(influences);
    // Runs before the lookup of an existing buffer, so the CPU array is built here on first use.
    const void* data = getSkinWeights(influences);
    if (slot < 0 || data == nullptr) return nullptr;
    DrawStreamBindings bindings;
    getDrawStreams(bindings, sharedData_->vertexData.channelMask(), nullptr, false);
    if (bindings.indexBuffer == nullptr) return nullptr;
    if (skinBuffers_[slot] != nullptr) return skinBuffers_[slot];
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    if (device == nullptr) return nullptr;
    DeviceBuffer* buffer = device->createBuffer();
    if (buffer == nullptr) return nullptr;
    device->updateBuffer(buffer, 0, 0, int32_t(kSkinElementBytes[slot] * vertexCount()), data, 0);
    // Stored only once the buffer exists and is filled, so a call that failed earlier is simply
    // tried again next time. releaseSkinningBuffers destroys it.
    skinBuffers_[slot] = buffer;
    return buffer;
}

void MeshAsset::releaseSkinningBuffers() {
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    for (DeviceBuffer*& buffer : skinBuffers_) {
        if (buffer != nullptr && device != nullptr) device->destroyBuffer(buffer);
        buffer = nullptr;
    }
}

// Must run when weights or bind poses change, since the caches are not compared with their source
// beyond the bind pose count.
void MeshAsset::clearSkinDerivedData() {
    boneBoundsCache_ = DynamicArray<CornerBox>(getMemoryLabel());
    maxBoneIndexCache_ = -1;
    releaseSkinningBuffers();
    if (sharedData_ == nullptr) return;
    MeshSkinData& skin = sharedData_->skin;
    // With nothing derived there is nothing to drop, and returning here avoids unsharing the data
    // for no gain.
    if (skin.twoBoneWeights.empty() && skin.oneBoneIndices.empty()) return;
    // Another holder may be reading the derived arrays: they go from a private block.
    unshareSharedData();
    // Goes through sharedData_ again because unsharing may have replaced the block that skin
    // refers to.
    sharedData_->skin.clearDerived();
}

}  // namespace engine
