#pragma once
// The worker's generation steps over the library: a batch links every
// queued copy into one instance and decides per copy whether it is
// generated now; a pass computes one copy and turns the library's outputs
// into texture results. Also the instance options (the per-core bytes and
// the option level's flag word) and the library's callbacks 2, 3, 5, 6, 10.
//
// Threads: the procedural worker only (the callbacks arrive on it from
// inside computeInstance); the active instance is exchanged atomically.

#include <atomic>
#include <cstdint>
#include <map>

#include "procedural/manager/ProceduralMaterialManager.h"
#include "procedural/materials/GenerationPass.h"

namespace engine {

// The 88-byte options record: bytes 4..35 one per core, 68..71 the flag word.
struct InstanceOptions {
    uint8_t bytes[88] = {};
    static constexpr int32_t kCoreOffset = 4;
    static constexpr int32_t kCoreCount = 32;
    static constexpr int32_t kFlagOffset = 68;
    uint8_t core(int32_t j) const { return bytes[kCoreOffset + j]; }
    uint32_t flagWord() const;
};
static_assert(sizeof(InstanceOptions) == 88);

constexpr uint8_t kCoreFull = 9;
constexpr uint8_t kCoreLight = 1;
constexpr int32_t kOptionLevelLast = 3;

// Level 0 -> 0x8000000, 1 -> 0x10000000, 2 -> 0x20000000, 3 -> 0, others 1.
uint32_t optionLevelFlags(int32_t level);
// The record for a machine of `processors` logical processors at a processor usage.
InstanceOptions makeInstanceOptions(uint32_t processors, int32_t usage, uint32_t flagWord);

class LibraryWorkerSteps final : public ProceduralWorkerSteps, public GenerationPassHost {
public:
    void startGenerationBatch(ProceduralMaterialManager& manager, std::vector<GenerationData*>& list) override {
        runGenerationBatch(manager, list);
    }
    void generateMaterial(ProceduralMaterialManager& manager, GenerationData* copy) override { generateOne(manager, copy); }
    void recomputeInstance(ProceduralMaterialManager&, GenerationData*) override {}

    void runGenerationBatch(ProceduralMaterialManager& manager, std::vector<GenerationData*>& list);
    void generateOne(ProceduralMaterialManager& manager, GenerationData* copy);
    void applyInstanceOptions(GeneratorInstance* instance, bool active, bool insideCompute);

    // The pass's host.
    void activateInstance(GeneratorInstance* instance) override;
    void reportPassError(InstanceId material, int32_t code, const char* text) override;
    std::map<uint32_t, OutputRecord>& outputsInFlight() override { return outputsInFlight_; }
    const genlib::LibraryImage* imageInputRecord(InstanceId, uint32_t index) override {
        if (current_ == nullptr || index >= current_->imageInputs.size()) return nullptr;
        return &current_->imageInputs[index].image;
    }

    // The callbacks' bodies (2 and 3).
    void onOutputReady(uintptr_t a, uintptr_t b);
    void onOptionStep();

    // The machine's processor count the options are made for (0: ask the platform).
    void setProcessorCountForOptions(uint32_t processors) { processors_ = processors; }
    GeneratorInstance* activeInstance() const { return active_.load(); }
    // An instance about to go: no longer the active one.
    void forgetInstance(GeneratorInstance* instance);
    GenerationResults& generationResults() { return results_; }
    // The manager goes: the outputs in flight and the results are dropped
    // (their storage freed now, not when the process exits).
    void releaseManagerState();

private:
    // The manager of the batch or pass being run; null between them.
    ProceduralMaterialManager* manager_ = nullptr;
    GenerationData* current_ = nullptr;
    GenerationResults results_;
    std::map<uint32_t, OutputRecord> outputsInFlight_;
    std::atomic<GeneratorInstance*> active_{nullptr};
    uint32_t processors_ = 0;
};

// The library's worker steps (the pass over linked instances).
LibraryWorkerSteps* getLibraryWorkerSteps();

}  // namespace engine
