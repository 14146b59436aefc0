#pragma once
// Instance ids and the flags word of a reflected object: the small types that
// every layer of the object model and its callers share. No dependencies.

#include <cstdint>

namespace engine {

// 0 is no object; run-time objects have negative even ids (handed out in
// strictly decreasing order); objects stored in object files have positive ids.
using InstanceId = int32_t;

// ObjectFlagsWord: bits 0-10 the memory label, 11-12 zero, 13-19 the aux
// flags, 20 persistent, 21-31 the class index.
constexpr uint32_t kObjectLabelMask = 0x7ffu;
constexpr uint32_t kObjectAuxFlagsShift = 13;
constexpr uint32_t kObjectAuxFlagsMask = 0x7fu << kObjectAuxFlagsShift;
constexpr uint32_t kObjectPersistentBit = 0x100000u;
constexpr uint32_t kObjectClassIndexShift = 21;
constexpr uint32_t kObjectClassIndexMask = 0x7ffu << kObjectClassIndexShift;
// The class index of an object that has not been registered yet.
constexpr uint32_t kUnregisteredClassIndex = 0x7ffu;

// The instance-id map's hash: a 32-bit integer hash in six shift-and-add steps.
inline uint32_t hashInstanceId(InstanceId id) {
    uint32_t h = static_cast<uint32_t>(id);
    h = h + 0x7ed55d16u + (h << 12);
    h = h ^ 0xc761c23cu ^ (h >> 19);
    h = h + 0x165667b1u + (h << 5);
    h = (h + 0xd3a2646cu) ^ (h << 9);
    h = h + 0xfd7046c5u + (h << 3);
    h = h ^ 0xb55a4f09u ^ (h >> 16);
    return h;
}

}  // namespace engine
