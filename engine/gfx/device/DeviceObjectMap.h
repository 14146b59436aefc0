#pragma once
// The process-wide map from int32 keys to the back ends' int32 object values.
// Created by device creation and destroyed with the main device. Keys -1 and
// -2 are the map's own (empty and deleted) and are refused with a report.
//
// Threads: no lock; the back ends use it on the thread that owns the device.

#include <cstdint>

namespace engine {

constexpr int32_t kDeviceObjectEmptyKey = -1;
constexpr int32_t kDeviceObjectDeletedKey = -2;

// Robert Jenkins' 32-bit integer hash, the map's hash of a key.
uint32_t jenkinsHash32(uint32_t key);

void createDeviceObjectMap();
void destroyDeviceObjectMap();
bool deviceObjectMapExists();

// Inserts or replaces. Reported and ignored while there is no map or for the reserved keys.
void registerDeviceObject(int32_t key, int32_t value);
// Erases when present.
void unregisterDeviceObject(int32_t key);
// False when the key is not in the map.
bool findDeviceObject(int32_t key, int32_t* outValue);
int32_t deviceObjectCount();

}  // namespace engine
