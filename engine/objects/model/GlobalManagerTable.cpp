/*
 * Keeps two parallel arrays indexed by slot: the managers themselves and the class each slot is
 * expected to hold. Expected classes come from a constant list of names, resolved against the type
 * registry once by initGlobalManagerTable. Setting a manager does not compare it with the expected
 * class; a caller that needs a certain type asks through getGlobalManagerOfClass, which tests the
 * object itself.
 */
#include "objects/model/GlobalManagerTable.h"

#include <atomic>

#include "objects/model/ClassIds.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

// Null: a manager of a module outside the engine core.
constexpr const char* kExpectedClassNames[kGlobalManagerSlotCount] = {
    kClassNameApplicationSettings,      // 0
    kClassNameInputAxisManager,         // 1
    kClassNameTagLayerManager,          // 2
    nullptr,                            // 3
    kClassNameShaderNameRegistry,       // 4
    kClassNameScriptManager,            // 5
    kClassNameDefaultShaderTable,       // 6
    kClassNameTimeKeeper,               // 7
    kClassNameScheduledCallManager,     // 8
    nullptr,                            // 9
    kClassNameBuildConfiguration,       // 10
    kClassNameQualityLevelManager,      // 11
    kClassNameResourceIdGroups,         // 12
    kClassNameNetSessionManager,        // 13
    kClassNameHostDirectoryClient,      // 14
    nullptr,                            // 15
    nullptr,                            // 16
    nullptr,                            // 17
    nullptr,                            // 18
    kClassNameSceneLoadMethodTable,     // 19
    nullptr,                            // 20
    nullptr,                            // 21
    nullptr,                            // 22
    nullptr,                            // 23
    kClassNameSceneVisibilitySettings,  // 24
    kClassNameSceneEnvironmentSettings, // 25
    kClassNameSceneTextureSettings,     // 26
    nullptr,                            // 27
};

// Plain pointers without ownership: replacing or clearing a slot destroys nothing.
ReflectedObject* gManagers[kGlobalManagerSlotCount];
// All null until initGlobalManagerTable runs, so before that a null says nothing about whether the
// class is registered.
const ClassDescriptor* gExpectedClasses[kGlobalManagerSlotCount];
std::atomic<uint8_t> gGlobalModeFlag{0};

}  // namespace

ReflectedObject* getGlobalManager(int32_t slot) { return gManagers[slot]; }
ReflectedObject* getGlobalManagerForward(int32_t slot) { return getGlobalManager(slot); }
void setGlobalManager(int32_t slot, ReflectedObject* manager) { gManagers[slot] = manager; }
bool hasGlobalManager(int32_t slot) { return gManagers[slot] != nullptr; }
ReflectedObject** getGlobalManagerTable() { return gManagers; }
const ClassDescriptor* getGlobalManagerExpectedClass(int32_t slot) { return gExpectedClasses[slot]; }

// The scan goes on after a match, so a manager installed in two slots, say 4 and 19, leaves no
// dangling pointer in either.
void unregisterGlobalManager(ReflectedObject* manager) {
    if (manager == nullptr) return;
    for (ReflectedObject*& slot : gManagers) {
        if (slot == manager) slot = nullptr;
    }
}

void initGlobalManagerTable() {
    for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot) {
        const char* name = kExpectedClassNames[slot];
        // Writes every entry, null included, so a repeated call replaces old results instead of
        // mixing with them.
        gExpectedClasses[slot] = name != nullptr ? findClassByName(name, false) : nullptr;
    }
}

ReflectedObject* getGlobalManagerOfClass(int32_t slot, const ClassDescriptor& type) {
    ReflectedObject* manager = gManagers[slot];
    // The null test must come first, since an empty slot has no object to ask for its class.
    return manager != nullptr && manager->isDerivedFrom(type) ? manager : nullptr;
}

ReflectedObject* getTagLayerManager() { return gManagers[kTagLayerManagerSlot]; }
ReflectedObject* getBuildConfiguration() { return gManagers[kBuildConfigurationSlot]; }

// Relaxed order suffices for the byte alone; it publishes no other data written before it.
uint8_t getGlobalModeFlag() { return gGlobalModeFlag.load(std::memory_order_relaxed); }
void setGlobalModeFlag(uint8_t value) { gGlobalModeFlag.store(value, std::memory_order_relaxed); }

}  // namespace engine
