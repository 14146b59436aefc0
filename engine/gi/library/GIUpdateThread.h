#pragma once
// The GI library's update thread (stand-in): the object that owns the command
// queue the engine posts to, and the tables of live systems, probe sets and
// lights that the commands reach.
//
// Asynchronous (a stand-in option, chosen at construction): a thread of its
// own consumes the queue; reserve hands out room for one command, commit puts
// the command constructed there at the end of the queue, signal(1) wakes the
// thread, which runs each command in order with this object as argument and
// then destroys and frees it. flush returns when every committed command has
// run. Synchronous: there is no thread, and the engine runs commands itself
// (see giPostToUpdateThread).
//
// Threads: reserve, commit, signal and flush from the posting thread; the
// tables are written by commands (on the update thread when asynchronous) and
// read by the posting thread after flush.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/hash/Hash128.h"
#include "core/sync/Mutex.h"
#include "core/threads/Thread.h"
#include "platform/Semaphore.h"

namespace engine::gi {

class GIUpdateThread;

class GISystemOutputSet;
struct GIRecordV16;

// A system's readiness: ready once a step has written the system's output
// since it was activated or invalidated.
class GIReadiness {
public:
    std::atomic<bool> ready{false};
};

// A system's output member: set by the step that writes new texels, taken by
// the engine's output notification.
class GISystemOutput {
public:
    bool hasNewOutput() const { return fresh_.load(std::memory_order_acquire); }
    void consume() { fresh_.store(false, std::memory_order_release); }
    void markNew() { fresh_.store(true, std::memory_order_release); }

private:
    std::atomic<bool> fresh_{false};
};

// The library part of a GI system. The engine subclass (GISystemObject) is
// made by the engine's factory; the library constructs the base in it with
// (0) and keeps it until removeSystem.
class GISystem {
public:
    static constexpr uint32_t kEnvironmentChangedFlag = 1u << 1;
    static constexpr int32_t kHandleCapacity = 4;

    explicit GISystem(int32_t zero = 0);
    virtual ~GISystem() = default;
    // Asks for a full update (argument 1); the answer is the pending work count.
    int32_t requestFullUpdate();
    int32_t pendingWorkCount() { return pendingWork; }
    // Takes the six input words.
    void setInput(const uintptr_t* words);
    // None before activation.
    virtual GIReadiness* readinessObject() { return active ? &readiness : nullptr; }
    // The handle table's entry at the current index; 0 when the index is outside it.
    uint32_t currentHandle() const;
    // The cluster result object (library memory, freed by the caller with
    // giLibraryFree): the mean albedo of each run of 16 texels, see GIUpdateManager.h.
    void* clusterResults();
    uintptr_t clusterResultWord() { return reinterpret_cast<uintptr_t>(clusterResults()); }
    // The output notification, called by each step for every active system
    // after the step's work: whether the system has new output (the engine's
    // subclass also takes it).
    virtual bool checkOutput() { return output.hasNewOutput(); }
    // Fields the library reads through the engine's subclass.
    virtual int64_t environmentWord() { return environmentId[0]; }
    virtual int32_t flagsWord() { return static_cast<int32_t>(flags); }
    virtual int32_t pendingWorkWord() { return pendingWork; }
    // Hands the system an environment source: the library records it with the
    // system's environment word (bindEnvironmentSource); the engine's subclass
    // also marks the environment changed.
    virtual void handEnvironment(int64_t source) { bindEnvironmentSource(source, environmentWord()); }
    void bindEnvironmentSource(int64_t source, int64_t word) {
        environmentSource[0] = source;
        environmentSource[1] = word;
    }

    Hash128 id;
    int64_t environmentId[2] = {0, 0};
    int64_t environmentSource[2] = {0, 0};
    uint32_t flags = 0;
    int32_t pendingWork = 0;
    uintptr_t inputWords[6] = {0, 0, 0, 0, 0, 0};
    uint32_t handles[kHandleCapacity] = {0, 0, 0, 0};
    int32_t handleCount = 0;
    int32_t handleIndex = 0;
    bool active = false;
    const GIRecordV16* record = nullptr;
    const void* sizedPayload = nullptr;
    GISystemOutputSet* outputSet = nullptr;  // attached output
    GISystemOutput output;
    GIReadiness readiness;
};

// The library's probe-set object.
class GIProbeSet {
public:
    // Runs the destructor and frees the object with the library's allocator.
    virtual void destroy();
    virtual ~GIProbeSet() = default;
    // True once after each step that wrote new probe results.
    bool takeNewResults() { return fresh.exchange(false); }

    Hash128 id;
    int64_t environmentId[2] = {0, 0};
    float* results = nullptr;  // 27 floats per probe
    int32_t probeCount = 0;
    bool active = false;
    std::atomic<bool> fresh{false};
};

// The light the update thread knows by its hash: the last descriptor posted.
struct GILightRecord {
    Hash128 hash;
    uint8_t descriptor[96];
    int32_t descriptorSize;
    int32_t first;
    int32_t second;
    uint8_t firstByte;
    uint8_t secondByte;
};

// The base of every queued command. A command is copied into the queue and
// runs once, with the update thread as argument.
class GICommand {
public:
    virtual ~GICommand() = default;
    virtual size_t commandSize() const = 0;
    virtual GICommand* copyInto(void* memory) const = 0;
    virtual void run(GIUpdateThread& thread) = 0;
};

class GIUpdateThread {
public:
    explicit GIUpdateThread(bool asynchronous);
    ~GIUpdateThread();
    GIUpdateThread(const GIUpdateThread&) = delete;
    GIUpdateThread& operator=(const GIUpdateThread&) = delete;

    bool isAsynchronous() const { return asynchronous_; }
    // Room for one command of `bytes` bytes (alignment 16); null when the
    // library's allocator refuses.
    void* reserve(size_t bytes);
    // `command` was constructed in the room reserve gave.
    void commit(GICommand* command);
    void signal(int32_t count);
    void flush();

    // The light operation: adds or updates the light with this hash.
    void addOrUpdateLight(const Hash128& hash, const void* descriptor, int32_t descriptorSize, int32_t first,
                          int32_t second, uint8_t firstByte, uint8_t secondByte);
    const GILightRecord* findLight(const Hash128& hash) const;

    // Tables sorted by id (hash128Less); the objects stay owned by the caller.
    void addSystem(GISystem* system);
    void addProbeSet(GIProbeSet* probeSet);
    GISystem* findSystem(const Hash128& id) const;
    GIProbeSet* findProbeSet(const Hash128& id) const;
    // Drop the entry; the object itself is the caller's.
    void removeSystem(const Hash128& id);
    void removeProbeSet(const Hash128& id);
    void removeLight(const Hash128& hash);
    const DynamicArray<GISystem*>& systems() const { return systems_; }
    const DynamicArray<GIProbeSet*>& probeSets() const { return probeSets_; }
    const DynamicArray<GILightRecord>& lights() const { return lights_; }
    // The thread that ran the last command (its system id).
    uint32_t lastRunnerThreadId() const { return lastRunner_.load(); }

private:
    static uint32_t threadMain(void* self);
    void runQueued();

    bool asynchronous_;
    Thread thread_;
    platform::Semaphore wake_{0};
    Mutex queueLock_;
    DynamicArray<GICommand*> queue_;
    std::atomic<int64_t> committed_{0};
    std::atomic<int64_t> finished_{0};
    std::atomic<uint32_t> lastRunner_{0};
    DynamicArray<Hash128> systemIds_;
    DynamicArray<GISystem*> systems_;
    DynamicArray<Hash128> probeSetIds_;
    DynamicArray<GIProbeSet*> probeSets_;
    DynamicArray<GILightRecord> lights_;
};

}  // namespace engine::gi
