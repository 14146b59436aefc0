#pragma once
// What the deformable renderer's files share: temporary matrix arrays (on the
// stack below 2000 bytes, kMemScratch above) and the walk of the deform list.

#include <cstdint>

#include "core/memory/Memory.h"
#include "math/Matrix4x4.h"

namespace engine {

class DeformableMeshRenderer;
struct DeformListNode;

class MatrixScratch {
public:
    explicit MatrixScratch(int32_t count) {
        if (count <= 0) return;
        if (size_t(count) * sizeof(Matrix4x4) < kStackLimit) {
            data_ = reinterpret_cast<Matrix4x4*>(stack_);
        } else {
            data_ = static_cast<Matrix4x4*>(
                memAllocate(size_t(count) * sizeof(Matrix4x4), 16, kMemScratch, 0, ENGINE_MEM_SITE));
            heap_ = true;
        }
    }
    ~MatrixScratch() {
        if (heap_ && data_ != nullptr) memFree(data_, kMemScratch);
    }
    MatrixScratch(const MatrixScratch&) = delete;
    MatrixScratch& operator=(const MatrixScratch&) = delete;
    // Null for a count of 0 or a failed allocation.
    Matrix4x4* data() const { return data_; }

private:
    static constexpr size_t kStackLimit = 2000;
    alignas(16) unsigned char stack_[kStackLimit];
    Matrix4x4* data_ = nullptr;
    bool heap_ = false;
};

// The oldest member and the one that joined after a member; null at the end.
DeformableMeshRenderer* oldestDeformListMember();
DeformableMeshRenderer* nextDeformListMember(const DeformListNode& node);

}  // namespace engine
