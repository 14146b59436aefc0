/*
 * Turns shader tag texts into dense integer ids and back, and owns the start-up and shut-down of
 * the shader module's shared records. A text-to-id map and an array indexed by id describe the
 * same tags: tagNameToId extends both under the write lock, and tagIdToName reads the array under
 * the read lock. The module table runs start-up and shut-down through a static registrar object.
 * Lookups made while no registry exists give -1 or the unknown name.
 */
#include "gfx/device/shaders/TagRegistry.h"

#include <atomic>
#include <new>

#include "core/containers/DynamicArray.h"
#include "core/containers/TextIdMap.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/services/ModuleTable.h"
#include "core/sync/ReaderWriterSpinLock.h"
#include "gfx/device/shaders/KeywordRegistry.h"

namespace engine {

const char* const kUnknownTagName = "<unknown tag>";

int32_t globalShaderLevel = kEveryShaderLevel;

struct ShaderModuleList {
    DynamicArray<void*> shaders{kMemShaderRuntime};
};

namespace {

constexpr const char* kBuiltinTagTexts[] = {
#define ENGINE_BUILTIN_TAG(constant, text) text,
#include "gfx/device/shaders/BuiltinTags.inc"
};
static_assert(std::size(kBuiltinTagTexts) == kBuiltinTagCount);
static_assert(sizeof("<unknown tag>") == 14, "the unknown tag's text has 13 characters");

// Early in the module table: shaders and materials load long after.
constexpr int32_t kShaderModuleOrder = 10;

struct TagRegistry {
    ReaderWriterSpinLock lock;
    TextIdMap names{kMemShaderRuntime, true};
    // The key copies by id.
    DynamicArray<const char*> byId{kMemShaderRuntime};
};

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees a fully
// constructed registry.
std::atomic<TagRegistry*> gTags{nullptr};
ReaderWriterSpinLock* gModuleLock = nullptr;
ShaderModuleList* gModuleList = nullptr;
bool gShaderLevelSet = false;

void initShaderModule(uint32_t) { initShaderRegistries(); }
void shutdownShaderModule(uint32_t) { shutdownShaderRegistries(); }
const ModuleRegistrar gShaderModule(&initShaderModule, &shutdownShaderModule, kShaderModuleOrder, 0);

}  // namespace

int32_t tagNameToId(const char* text) {
    TagRegistry* registry = gTags.load(std::memory_order_acquire);
    if (registry == nullptr) {
        reportOnce("A shader tag was asked for before the tag registry exists", kReportError, 0);
        return -1;
    }
    if (text == nullptr) text = "";
    const TextIdMap::Probe probe = registry->names.probe(text);
    int32_t id = -1;
    // Known texts are found without the lock: the map is safe to read beside its one writer.
    if (registry->names.find(probe, &id)) return id;
    // Made before the lock is taken, so the spin lock covers only the second lookup and the
    // insertion.
    TextIdMap::Entry* entry = registry->names.makeEntry(probe, -1);
    SpinWriteLockScope write(registry->lock);
    // Another thread may have registered the same text since the first lookup; its id wins and the
    // spare entry is freed.
    if (registry->names.find(probe, &id)) {
        registry->names.freeEntry(entry);
        return id;
    }
    // The size before insertion is both the next id and the index push_back fills, which keeps
    // byId in step with the map. With ids 0 to 12 taken, the next new text gets 13.
    id = registry->names.size();
    entry->id = id;
    registry->names.insertEntry(entry);
    // A lookup without the lock may already return this id, but tagIdToName waits for the write
    // lock to end and so finds the array entry in place.
    registry->byId.push_back(entry->key);
    return id;
}

const char* tagIdToName(int32_t id) {
    TagRegistry* registry = gTags.load(std::memory_order_acquire);
    if (registry == nullptr || id < 0) return kUnknownTagName;
    SpinReadLockScope read(registry->lock);
    return id < registry->byId.size() ? registry->byId[id] : kUnknownTagName;
}

void createTagRegistry() {
    if (gTags.load(std::memory_order_acquire) != nullptr) return;
    void* memory = memAllocate(sizeof(TagRegistry), alignof(TagRegistry), kMemShaderRuntime, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) {
        failModuleInitialization("the shader tag registry could not be allocated: the system gave too little memory");
        return;
    }
    gTags.store(new (memory) TagRegistry(), std::memory_order_release);
    // The texts come from the same list as the BuiltinTag enum, so registering them in order into
    // an empty registry makes their ids equal the constants. Texts differing only in case would
    // share an id and shift the later ones. The registry must be published first, because
    // tagNameToId loads it from gTags.
    for (const char* text : kBuiltinTagTexts) tagNameToId(text);
}

void destroyTagRegistry() {
    TagRegistry* registry = gTags.exchange(nullptr, std::memory_order_acq_rel);
    if (registry == nullptr) return;
    registry->~TagRegistry();
    memFree(registry, kMemShaderRuntime);
}

// A failed allocation returns early and keeps what was already made; shutdownShaderRegistries
// checks each pointer, so it copes with a partial start-up.
void initShaderRegistries() {
    if (gModuleLock == nullptr) {
        void* memory = memAllocate(sizeof(ReaderWriterSpinLock), alignof(ReaderWriterSpinLock), kMemShaderRuntime, 0,
                                   ENGINE_MEM_SITE);
        if (memory == nullptr) {
            failModuleInitialization("the shader module lock could not be allocated: the system gave too little memory");
            return;
        }
        gModuleLock = new (memory) ReaderWriterSpinLock();
    }
    initKeywordRegistry();
    createTagRegistry();
    if (gModuleList == nullptr) {
        void* memory =
            memAllocate(sizeof(ShaderModuleList), alignof(ShaderModuleList), kMemShaderRuntime, 0, ENGINE_MEM_SITE);
        if (memory == nullptr) {
            failModuleInitialization("the shader module list could not be allocated: the system gave too little memory");
            return;
        }
        gModuleList = new (memory) ShaderModuleList();
    }
}

void shutdownShaderRegistries() {
    // The list goes before the lock that guards it. Its elements are plain pointers, so the
    // shaders they point to are not destroyed here.
    if (gModuleList != nullptr) {
        gModuleList->~ShaderModuleList();
        memFree(gModuleList, kMemShaderRuntime);
        gModuleList = nullptr;
    }
    destroyKeywordRegistry();
    destroyTagRegistry();
    if (gModuleLock != nullptr) {
        gModuleLock->~ReaderWriterSpinLock();
        memFree(gModuleLock, kMemShaderRuntime);
        gModuleLock = nullptr;
    }
}

ReaderWriterSpinLock* getShaderModuleLock() { return gModuleLock; }
ShaderModuleList* getShaderModuleList() { return gModuleList; }
int32_t shaderModuleListSize() { return gModuleList != nullptr ? gModuleList->shaders.size() : 0; }

void initGlobalShaderLevel() {
    if (gShaderLevelSet) return;
    gShaderLevelSet = true;
    globalShaderLevel = kEveryShaderLevel;
}

// Clears the flag only: the level keeps its value until the next initGlobalShaderLevel call.
void resetGlobalShaderLevelFlag() { gShaderLevelSet = false; }

}  // namespace engine
