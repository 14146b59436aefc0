#pragma once
// The global manager table: 28 slots, each with a fixed role and an expected
// class. Slots 0-23 hold project-wide managers loaded from the settings file,
// 24-27 the per-scene managers that scene loading installs. Slots of modules
// outside the engine core have no expected class.
//
// Threads: read from any thread; written only by the main thread (start-up,
// scene loading, shut-down). Slots are not range-checked: pass 0 to 27.

#include <cstdint>

namespace engine {

class ReflectedObject;
struct ClassDescriptor;

constexpr int32_t kGlobalManagerSlotCount = 28;
constexpr int32_t kTagLayerManagerSlot = 2;
constexpr int32_t kScriptManagerSlot = 5;
constexpr int32_t kBuildConfigurationSlot = 10;
constexpr int32_t kNetSessionManagerSlot = 13;
constexpr int32_t kHostDirectoryClientSlot = 14;

ReflectedObject* getGlobalManager(int32_t slot);
// The same as getGlobalManager, a second entry point.
ReflectedObject* getGlobalManagerForward(int32_t slot);
void setGlobalManager(int32_t slot, ReflectedObject* manager);
bool hasGlobalManager(int32_t slot);
ReflectedObject** getGlobalManagerTable();
// Null when the slot has no expected class or that class is not registered.
const ClassDescriptor* getGlobalManagerExpectedClass(int32_t slot);

// Clears every slot that holds the manager; managers call it as they are destroyed.
void unregisterGlobalManager(ReflectedObject* manager);
// Looks the expected classes up by exact name; call after the classes are
// registered. The slots themselves are left as they are.
void initGlobalManagerTable();

// The slot's manager when it is of the class or derived from it, else null.
ReflectedObject* getGlobalManagerOfClass(int32_t slot, const ClassDescriptor& type);

ReflectedObject* getTagLayerManager();
ReflectedObject* getBuildConfiguration();

// A byte the host outside the engine core sets; the engine only reads it.
uint8_t getGlobalModeFlag();
void setGlobalModeFlag(uint8_t value);

}  // namespace engine
