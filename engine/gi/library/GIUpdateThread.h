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
// (see GIManager::postToUpdateThread).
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

// The library part of a GI system.
class GISystem {
public:
    static constexpr uint32_t kEnvironmentChangedFlag = 1u << 1;

    virtual ~GISystem() = default;
    // Asks for a full update (argument 1); the answer is the pending work count.
    int32_t requestFullUpdate();
    int32_t pendingWorkCount() { return pendingWork; }
    // Takes the six input words.
    void setInput(const uintptr_t* words);

    Hash128 id;
    int64_t environmentId[2] = {0, 0};
    uint32_t flags = 0;
    int32_t pendingWork = 0;
    uintptr_t inputWords[6] = {0, 0, 0, 0, 0, 0};
};

class GIProbeSet {
public:
    virtual ~GIProbeSet() = default;
    Hash128 id;
    int64_t environmentId[2] = {0, 0};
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
