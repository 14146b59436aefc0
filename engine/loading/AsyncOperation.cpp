/*
 * Implements the shared lifetime and the default steps of background operations.
 */
#include "loading/AsyncOperation.h"

namespace engine {

AsyncOperation::AsyncOperation(MemoryLabel label) : label_(label) {}

AsyncOperation::~AsyncOperation() = default;

void AsyncOperation::release() {
    if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Copied first, because label_ dies with the object and memFree still needs it.
    MemoryLabel label = label_;
    this->~AsyncOperation();
    memFree(this, label);
}

void AsyncOperation::reportTimings(float, float, float, float) {}

bool AsyncOperation::integrateStep(int32_t) { return true; }

}  // namespace engine
