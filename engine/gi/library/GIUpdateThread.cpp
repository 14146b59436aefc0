/*
 * Runs the GI library's posted commands in commit order, on a thread of its own or, without one,
 * on whichever thread calls flush. A posted command passes through reserve, commit and signal;
 * runQueued then pops, runs, destroys and frees it. The two counters tie the sides together, as
 * flush waits for the finished count to reach the committed one. Commands reach systems and probe
 * sets through id tables searched by bisection, and lights through a plain list.
 */
#include "gi/library/GIUpdateThread.h"

#include <algorithm>
#include <cstring>

#include "core/sync/ThreadIdentity.h"
#include "gi/library/GIHashOrder.h"
#include "gi/library/GILibrary.h"

namespace engine::gi {
namespace {

// Gives the first index whose id is not less than the one sought, or the size when all are
// smaller, so callers must check the bound before comparing.
template <typename Object>
int32_t lowerBound(const DynamicArray<Hash128>& ids, const Hash128& id) {
    return static_cast<int32_t>(std::lower_bound(ids.begin(), ids.end(), id, hash128Less) - ids.begin());
}

// Keeps two parallel arrays in step: the id at an index belongs to the object at the same index.
// With ids 2, 5, 9, adding 7 lands at index 2 in both.
template <typename Object>
void insertSorted(DynamicArray<Hash128>& ids, DynamicArray<Object*>& objects, Object* object) {
    int32_t at = lowerBound<Object>(ids, object->id);
    // A known id swaps the pointer only; the replaced object is not freed here.
    if (at < ids.size() && ids[at] == object->id) {
        objects[at] = object;
        return;
    }
    ids.insert(ids.begin() + at, object->id);
    objects.insert(objects.begin() + at, object);
}

template <typename Object>
Object* findSorted(const DynamicArray<Hash128>& ids, const DynamicArray<Object*>& objects, const Hash128& id) {
    int32_t at = lowerBound<Object>(ids, id);
    return at < ids.size() && ids[at] == id ? objects[at] : nullptr;
}

template <typename Object>
void removeSorted(DynamicArray<Hash128>& ids, DynamicArray<Object*>& objects, const Hash128& id) {
    int32_t at = lowerBound<Object>(ids, id);
    if (at >= ids.size() || !(ids[at] == id)) return;
    ids.erase(ids.begin() + at);
    objects.erase(objects.begin() + at);
}

}  // namespace

GISystem::GISystem(int32_t) {}

uint32_t GISystem::currentHandle() const {
    return handleIndex >= 0 && handleIndex < handleCount ? handles[handleIndex] : 0u;
}

// The storage goes back to the library's allocator, so the object must have come from there and is
// gone when this returns.
void GIProbeSet::destroy() {
    this->~GIProbeSet();
    giLibraryFree(this, __FILE__, __LINE__, "GI probe set");
}

int32_t GISystem::requestFullUpdate() { return ++pendingWork; }

// Reads six words whatever the caller passes, so the source must hold that many.
void GISystem::setInput(const uintptr_t* words) { std::memcpy(inputWords, words, sizeof(inputWords)); }

GIUpdateThread::GIUpdateThread(bool asynchronous)
    : asynchronous_(asynchronous),
      queue_(kMemSmallArray),
      systemIds_(kMemSmallArray),
      systems_(kMemSmallArray),
      probeSetIds_(kMemSmallArray),
      probeSets_(kMemSmallArray),
      lights_(kMemSmallArray) {
    if (asynchronous_) {
        thread_.setName("GI update");
        // Without a thread nothing would drain the queue, so a failed start falls back to
        // synchronous mode and flush does the running.
        if (!thread_.start(&GIUpdateThread::threadMain, this, 0)) asynchronous_ = false;
    }
}

GIUpdateThread::~GIUpdateThread() {
    if (asynchronous_) {
        // The stop request precedes the signal: the thread may be asleep in wait, and once woken
        // it must find the request set to leave its loop.
        thread_.requestStop();
        wake_.signal(1);
        thread_.join(false);
    }
    runQueued();  // commands committed after the thread ended still run once
}

void* GIUpdateThread::reserve(size_t bytes) { return giLibraryAllocate(bytes, 16, __FILE__, __LINE__, "command"); }

// Counting under the lock means no command can be popped and finished before it is counted as
// committed.
void GIUpdateThread::commit(GICommand* command) {
    MutexLock lock(&queueLock_);
    queue_.push_back(command);
    committed_.fetch_add(1);
}

void GIUpdateThread::signal(int32_t count) {
    if (count > 0) wake_.signal(static_cast<uint32_t>(count));
}

void GIUpdateThread::flush() {
    if (!asynchronous_) {
        runQueued();
        return;
    }
    while (finished_.load() < committed_.load()) sleepFor(0);
}

// The lock covers only the pop, so a running command can itself commit another without deadlock.
void GIUpdateThread::runQueued() {
    for (;;) {
        GICommand* command = nullptr;
        {
            MutexLock lock(&queueLock_);
            if (queue_.empty()) return;
            command = queue_.front();
            queue_.erase(queue_.begin());
        }
        command->run(*this);
        lastRunner_.store(currentThreadId());
        command->~GICommand();
        giLibraryFree(command, __FILE__, __LINE__, "command");
        // Counted last, so when flush returns the command's table writes, its destruction and the
        // runner's id are all in place.
        finished_.fetch_add(1);
    }
}

// One wake drains the whole queue; later signals for commands already run just find it empty.
uint32_t GIUpdateThread::threadMain(void* self) {
    auto* thread = static_cast<GIUpdateThread*>(self);
    while (!thread->thread_.isStopRequested()) {
        thread->wake_.wait();
        thread->runQueued();
    }
    return 0;
}

void GIUpdateThread::addOrUpdateLight(const Hash128& hash, const void* descriptor, int32_t descriptorSize,
                                      int32_t first, int32_t second, uint8_t firstByte, uint8_t secondByte) {
    GILightRecord record{};
    record.hash = hash;
    // Longer descriptors are cut to the 96 bytes of the record: 120 stores 96. Shorter ones leave
    // the tail zero.
    record.descriptorSize = std::min<int32_t>(descriptorSize, sizeof(record.descriptor));
    std::memcpy(record.descriptor, descriptor, static_cast<size_t>(record.descriptorSize));
    record.first = first;
    record.second = second;
    record.firstByte = firstByte;
    record.secondByte = secondByte;
    for (GILightRecord& light : lights_) {
        if (light.hash == hash) {
            light = record;
            return;
        }
    }
    lights_.push_back(record);
}

// The pointer goes into the array itself, so adding or removing lights can invalidate it.
const GILightRecord* GIUpdateThread::findLight(const Hash128& hash) const {
    for (const GILightRecord& light : lights_) {
        if (light.hash == hash) return &light;
    }
    return nullptr;
}

void GIUpdateThread::addSystem(GISystem* system) { insertSorted(systemIds_, systems_, system); }
void GIUpdateThread::addProbeSet(GIProbeSet* probeSet) { insertSorted(probeSetIds_, probeSets_, probeSet); }
GISystem* GIUpdateThread::findSystem(const Hash128& id) const { return findSorted(systemIds_, systems_, id); }
GIProbeSet* GIUpdateThread::findProbeSet(const Hash128& id) const { return findSorted(probeSetIds_, probeSets_, id); }
void GIUpdateThread::removeSystem(const Hash128& id) { removeSorted(systemIds_, systems_, id); }
void GIUpdateThread::removeProbeSet(const Hash128& id) { removeSorted(probeSetIds_, probeSets_, id); }

void GIUpdateThread::removeLight(const Hash128& hash) {
    for (int32_t i = 0; i < lights_.size(); ++i) {
        if (lights_[i].hash == hash) {
            lights_.erase(lights_.begin() + i);
            return;
        }
    }
}

}  // namespace engine::gi
