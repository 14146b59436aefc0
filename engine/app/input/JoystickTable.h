#pragma once
// The joystick records of the input manager: record j holds the axis values
// of joystick j (record 0 their combination), each record its own length.
// The values lie back to back in one block, so the usual shape (twelve
// records of 28) is one 12 x 28 array.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/memory/LabelAllocator.h"

namespace engine {

class JoystickTable {
public:
    // `records` records of `values` zeros each.
    void assign(uint32_t records, uint32_t values) {
        values_.assign(size_t(records) * values, 0.0f);
        starts_.clear();
        for (uint32_t j = 0; j <= records; ++j) starts_.push_back(j * values);
        uniformSize_ = values;
    }
    void clear() {
        values_.clear();
        starts_.clear();
        uniformSize_ = 0;
    }
    // A new last record of `values` zeros; its first value.
    float* appendRecord(uint32_t values) {
        if (starts_.empty()) starts_.push_back(0);
        const size_t start = values_.size();
        if (recordCount() > 0 && values != uniformSize_) uniformSize_ = kMixedSizes;
        if (recordCount() == 0) uniformSize_ = values;
        values_.resize(start + values, 0.0f);
        starts_.push_back(static_cast<uint32_t>(values_.size()));
        return values_.data() + start;
    }

    size_t recordCount() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    size_t recordSize(size_t j) const { return starts_[j + 1] - starts_[j]; }
    float* record(size_t j) { return values_.data() + starts_[j]; }
    const float* record(size_t j) const { return values_.data() + starts_[j]; }
    // The length every record has, or kMixedSizes.
    uint32_t uniformSize() const { return uniformSize_; }
    float* values() { return values_.data(); }
    size_t valueCount() const { return values_.size(); }

    static constexpr uint32_t kMixedSizes = 0xFFFFFFFFu;

private:
    std::vector<float, LabelAllocator<float, kMemManagers>> values_;
    std::vector<uint32_t, LabelAllocator<uint32_t, kMemManagers>> starts_;
    uint32_t uniformSize_ = 0;
};

}  // namespace engine
