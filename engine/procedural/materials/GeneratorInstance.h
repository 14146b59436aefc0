#pragma once
// A linked generator instance of the generation library, shared by every
// copy of generation data that linked cleanly in one batch. The reference
// count is atomic: a copy may drop the last reference on the worker. The
// last release releases the library instance and frees the linked program
// unless it is borrowed from the package's cache.

#include <atomic>
#include <cstddef>

#include "core/memory/MemoryLabel.h"
#include "objects/model/RefCountedData.h"
#include "procedural/library/GenerationLibrary.h"

namespace engine {

constexpr size_t kGeneratorInstanceAlignment = 32;
constexpr int32_t kBaseOptionLevel = 4;

class GeneratorInstance final : public RefCountedData {
public:
    explicit GeneratorInstance(genlib::GeneratorHandle handle) : handle_(handle) {}
    genlib::GeneratorHandle handle() const { return handle_; }
    void setHandle(genlib::GeneratorHandle handle) { handle_ = handle; }
    void releaseShared() { release(kMemProcedural); }

    // The linked program: owned (freed with kMemProcedural) unless borrowed.
    const void* linkedData() const { return linkedData_; }
    void setLinkedData(const void* data, bool owned) {
        linkedData_ = data;
        borrowed_ = owned ? 0 : 1;
    }
    bool dataBorrowed() const { return borrowed_ != 0; }

    std::atomic<int32_t>& pendingGenerations() { return pendingGenerations_; }
    void beginPendingGeneration() { pendingGenerations_.fetch_add(1); }
    void endPendingGeneration() { pendingGenerations_.fetch_sub(1); }
    // Base level := value; active level := 1 for 0, 2 for 1, 3 for 2 and 3, else 0.
    void setOptionLevel(int32_t value) {
        baseOptionLevel = value;
        activeOptionLevel = value == 0 ? 1 : value == 1 ? 2 : (value == 2 || value == 3) ? 3 : 0;
    }
    int32_t activeOptionLevel = 0;
    int32_t baseOptionLevel = kBaseOptionLevel;

private:
    ~GeneratorInstance() override;
    genlib::GeneratorHandle handle_;
    const void* linkedData_ = nullptr;
    std::atomic<int32_t> pendingGenerations_{0};
    uint8_t borrowed_ = 1;
};

// Called by the last release before anything is freed, so the worker lets
// go of an instance it holds as the active one (installed by the worker's steps).
using GeneratorInstanceForgetHook = void (*)(GeneratorInstance* instance);
void setGeneratorInstanceForgetHook(GeneratorInstanceForgetHook hook);

// Null when memory runs out (the handle is then released).
GeneratorInstance* createGeneratorInstanceHolder(genlib::GeneratorHandle handle);

}  // namespace engine
