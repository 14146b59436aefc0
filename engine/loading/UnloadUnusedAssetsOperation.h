#pragma once
// The queued unload of unused assets: its background part lets the
// object-file manager free its idle file readers; its completion runs the
// unused-object collection on the main thread.
//
// Threads: as AsyncOperation.

#include <cstdint>

#include "loading/AsyncOperation.h"

namespace engine {

// The unused-object collection of the object model, called with the
// operation's flag on the main thread. Installed by the collection when it
// exists; while it is null the completion collects nothing.
using UnusedObjectCollector = void (*)(int32_t flag);
void installUnusedObjectCollector(UnusedObjectCollector collector);

class UnloadUnusedAssetsOperation : public AsyncOperation {
public:
    UnloadUnusedAssetsOperation(MemoryLabel label, int32_t flag);

    int32_t flag() const { return flag_; }
    void executeOnLoadingThread() override;
    void completeOnMainThread() override;

private:
    int32_t flag_;
};

// Creates the operation with the flag and queues it; the caller owns the returned reference.
UnloadUnusedAssetsOperation* queueUnloadUnusedAssets(int32_t flag);

}  // namespace engine
