#pragma once
// The procedural manager: the one owner of the generation library's context
// and of the procedural worker thread. The main thread queues requests as
// commands; the worker runs them and answers through the reply queue, which
// the main thread's frame step runs. It fills the loading library's
// GeneratedMaterialManager slot (the preload queue drives it while it is
// busy) and the materials' request sink.
//
// Commands carry pointer-width payload words (a copy of GenerationData, a
// text, an image's pixels): the record widens on 64-bit hosts, and nothing
// of it is ever stored. A queue that held at most kQueueKeepCount commands
// keeps its storage when emptied; a longer one frees it.
//
// Shut-down: the stop fails any pending read-back (and every later one) and
// releases the reply semaphore before the worker is joined, so a worker
// waiting for the main thread is never left waiting.
//
// Threads: requests, the frame step, the waits and the reply queue's
// execution on the main thread; the worker batch on the worker. The reply
// queue is shared under the reply lock (the worker takes it; the main thread
// only tries it).

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "core/threads/Thread.h"
#include "loading/GeneratedMaterialManager.h"
#include "platform/Semaphore.h"
#include "procedural/library/GenerationLibrary.h"
#include "procedural/materials/GeneratedMaterial.h"
#include "procedural/materials/ProceduralRequestSink.h"

namespace engine {

enum ManagerCommandKind : int32_t {
    kCommandImageInputDelivered = 0,
    kCommandRecomputeInstance = 1,
    kCommandReportLibraryError = 2,
    kCommandStartGenerationBatch = 3,
    kCommandUnused = 4,
    kCommandResumeGeneration = 5,
    kCommandGenerateMaterial = 6,
    kCommandRequestImmediateGeneration = 7,
    kCommandQueueForLinking = 8,
    kCommandReturnThenGenerate = 9,
    kCommandReleaseHandle = 10,
    kCommandReturnGenerationData = 11,
    kCommandTextureResultReady = 12,
    kCommandReleaseDeviceResource = 13,
    kCommandGenerationSkipped = 14,
};

struct ManagerCommand {
    int32_t kind = kCommandUnused;
    uintptr_t a = 0;
    uintptr_t b = 0;
    uintptr_t c = 0;
    uintptr_t d = 0;
    uintptr_t e = 0;
};

// A queue of up to kQueueKeepCount commands keeps its storage when it is run.
constexpr int32_t kQueueKeepCount = 42;
constexpr int32_t kDefaultUploadsPerFrame = 4;
constexpr double kWaitSleepSeconds = 0.001;

// The graphics device's resource token, asked for on the main thread after
// an upload frame and released on the worker.
class ProceduralDeviceTokens {
public:
    virtual uintptr_t acquireToken() = 0;
    virtual void releaseToken(uintptr_t token) = 0;

protected:
    ~ProceduralDeviceTokens() = default;
};

// The worker's part of a generation (linking and computing a copy); the
// default is the library's (WorkerGenerationSteps.h).
class ProceduralWorkerSteps {
public:
    // Links every copy of the list; answers each through the reply queue.
    virtual void startGenerationBatch(class ProceduralMaterialManager& manager, std::vector<GenerationData*>& list) = 0;
    // Computes a copy and answers it (the copy then belongs to the reply).
    virtual void generateMaterial(ProceduralMaterialManager& manager, GenerationData* copy) = 0;
    // Raises the copy's instance options again; the copy is then destroyed by the caller.
    virtual void recomputeInstance(ProceduralMaterialManager& manager, GenerationData* copy) = 0;

protected:
    ~ProceduralWorkerSteps() = default;
};

class ProceduralMaterialManager final : public GeneratedMaterialManager, public ProceduralRequestSink {
public:
    // startWorker false: no thread; runWorkerBatch steps the worker (tests).
    // A worker thread the system refuses is reported, and update then runs
    // each batch on the main thread as it hands it over.
    explicit ProceduralMaterialManager(bool startWorker = true);
    ~ProceduralMaterialManager();
    ProceduralMaterialManager(const ProceduralMaterialManager&) = delete;
    ProceduralMaterialManager& operator=(const ProceduralMaterialManager&) = delete;

    // The loading library's slot.
    bool hasPendingWork() override { return isBusy(); }
    void update(bool skipAnimated) override;
    void incrementLoadCounter() override { ++loadSequence_; }
    void reuploadGeneratedTextures(bool release, bool reupload) override { reloadAllGeneratedMaterials(release, reupload); }

    // The materials' sink.
    void requestGeneration(GeneratedMaterial& material, bool immediate) override;
    bool requestLink(GeneratedMaterial& material) override;
    void addAnimatedMaterial(GeneratedMaterial& material) override;
    void removeAnimatedMaterial(InstanceId id) override;
    void waitForMaterial(GeneratedMaterial& material) override;
    void waitUntilIdle() override;
    void addImageInputOwner(genlib::GeneratorHandle handle, InstanceId material) override;
    // Nothing for a broken material, else the material applies the value.
    void onInputChanged(GeneratedMaterial& material, InputRecord& input, const InputValue& value) override;

    bool isBusy() const;
    bool runsWorkerOnMainThread() const { return inlineWorker_; }
    // Main thread: while the worker runs a batch the release is queued for it.
    void releaseHandle(genlib::GeneratorHandle handle);
    // 0..3 (default 1): 2 and 3 run the worker at normal priority, the others at the lowest.
    void setProcessorUsage(int32_t usage);
    int32_t processorUsage() const { return processorUsage_; }
    void requestImmediateGeneration(GeneratedMaterial& material) { requestGeneration(material, true); }
    void cancelPendingGeneration();

    // Worker side: replies under the reply lock.
    void lockReplies();
    void unlockReplies() { replyLock_.exchange(0); }
    // Appends under the reply lock (the pending count raised).
    void postReply(const ManagerCommand& command);
    // The same with the reply lock held by the caller.
    void postReplyLocked(const ManagerCommand& command) { append(replyQueue_, command); }
    void postLibraryError(InstanceId material, int32_t code, const char* text);
    // The copy goes back to its material (if it exists) and is destroyed.
    GeneratedMaterial* returnGenerationData(GenerationData* copy);
    // Destroys a copy (label kMemProcedural).
    static void destroyCopy(GenerationData* copy);
    static GenerationData* newCopy(const GeneratedMaterial& material);

    // Runs a queue's commands in order, then keeps or frees its storage.
    void processCommands(DynamicArray<ManagerCommand>& queue);
    // The worker loop's body once: the batch handed over, run and done.
    void runWorkerBatch();

    // Worker side: who answers the output-ready callback of the current computation.
    using OutputHandler = void (*)(void* state, uintptr_t a, uintptr_t b);
    void setOutputHandler(OutputHandler handler, void* state) {
        outputHandler_ = handler;
        outputState_ = state;
    }
    void onOutputReady(uintptr_t a, uintptr_t b) {
        if (outputHandler_ != nullptr) outputHandler_(outputState_, a, b);
    }
    // Who answers the library's step callback (before each output).
    using OptionStepHandler = void (*)(void* state);
    void setOptionStepHandler(OptionStepHandler handler, void* state) {
        optionStepHandler_ = handler;
        optionStepState_ = state;
    }
    void onOptionStep() {
        if (optionStepHandler_ != nullptr) optionStepHandler_(optionStepState_);
    }

    void setDeviceTokens(ProceduralDeviceTokens* tokens) { tokens_ = tokens; }
    void setWorkerSteps(ProceduralWorkerSteps* steps) { steps_ = steps; }
    void setUploadsPerFrame(int32_t n) { uploadsPerFrame_ = n; }
    genlib::GeneratorContext context() const { return context_; }

    // Image inputs. Worker: the answer to the library's image request
    // (24 bytes: width at 12, height at 16, format at 20, mip count at 21)
    // for the copy's input of that library index; a bound texture is read
    // back on the main thread first.
    void supplyInputImage(GenerationData& copy, uint32_t inputIndex, const uint8_t* request);
    // Worker: blocks until the main thread has read the texture into the
    // image (called on the main thread, it reads at once). Once the manager stops, the wait ends with the image opaque
    // red and false, so no worker waits for a main thread that is gone.
    bool requestTextureReadback(InstanceId material, InstanceId texture, ImageBuffer* image);
    // Main thread (the frame step): serves a pending read-back.
    void serviceTextureReadback();
    bool readbackPending() const { return readbackWord_.load() != 0; }
    // Main thread: the read-back buffers of every material registered under the handle freed.
    void dropImageInputBuffers(genlib::GeneratorHandle handle);
    void postImageInputDelivered(genlib::GeneratorHandle handle, InstanceId material);
    const std::map<genlib::GeneratorHandle, std::set<InstanceId>>& imageInputOwners() const { return imageInputOwners_; }
    // The copy the worker computes, whose image requests arrive through callback 9.
    void setCurrentCopy(GenerationData* copy) { currentCopy_ = copy; }
    void onImageRequest(uintptr_t inputIndex, uintptr_t request);
    // Fails pending and later read-backs and joins the worker (the destructor's first step).
    void stop();

    // Counters and queues, read by the tests and the bench.
    int32_t pendingCommands() const { return pendingCommands_.load(); }
    int32_t pendingUploads() const { return pendingUploadCount_.load(); }
    int32_t pendingDeviceTokens() const { return pendingDeviceTokens_.load(); }
    bool workerBusy() const { return workerBusy_.load() != 0; }
    const DynamicArray<ManagerCommand>& requestQueue() const { return requestQueue_; }
    const DynamicArray<ManagerCommand>& replyQueue() const { return replyQueue_; }
    const std::vector<InstanceId>& animatedMaterials() const { return animatedMaterials_; }
    bool generationEnabled() const { return generationEnabled_.load() != 0; }
    int32_t loadSequence() const { return loadSequence_.load(); }

private:
    static uint32_t workerEntry(void* manager);
    void execute(const ManagerCommand& command);
    void append(DynamicArray<ManagerCommand>& queue, const ManagerCommand& command);
    ManagerCommand* findQueued(int32_t kind, InstanceId material);
    void stepUploads();

    genlib::GeneratorContext context_ = nullptr;
    std::atomic<int32_t> loadSequence_{0};
    platform::Semaphore requestSemaphore_{0};
    platform::Semaphore replySemaphore_{0};
    std::atomic<int32_t> pendingCommands_{0};
    std::atomic<int32_t> workerBusy_{0};
    DynamicArray<ManagerCommand> requestQueue_{kMemSmallArray};
    DynamicArray<ManagerCommand> workerBatch_{kMemSmallArray};
    DynamicArray<ManagerCommand> replyQueue_{kMemSmallArray};
    std::atomic<int32_t> replyLock_{0};
    std::atomic<int32_t> replyWaiter_{0};
    std::atomic<int32_t> linkRequests_{0};
    std::vector<GenerationData*> linkList_;
    std::map<InstanceId, std::vector<std::pair<InstanceId, GeneratedImage>>> pendingUploads_;
    std::atomic<int32_t> pendingUploadCount_{0};
    std::atomic<int32_t> pendingDeviceTokens_{0};
    std::atomic<int32_t> generationEnabled_{1};
    std::vector<InstanceId> animatedMaterials_;
    Thread worker_;
    bool threaded_ = false;
    // The worker thread was asked for and refused: update runs each batch at once.
    bool inlineWorker_ = false;
    bool waiting_ = false;
    int32_t uploadsPerFrame_ = kDefaultUploadsPerFrame;
    int32_t processorUsage_ = 1;
    ProceduralDeviceTokens* tokens_ = nullptr;
    ProceduralWorkerSteps* steps_ = nullptr;
    OutputHandler outputHandler_ = nullptr;
    void* outputState_ = nullptr;
    OptionStepHandler optionStepHandler_ = nullptr;
    void* optionStepState_ = nullptr;
    GenerationData* currentCopy_ = nullptr;
    InstanceId readbackMaterial_ = 0;
    InstanceId readbackTexture_ = 0;
    ImageBuffer* readbackImage_ = nullptr;
    std::atomic<int32_t> readbackWord_{0};
    std::atomic<int32_t> readbackDone_{0};
    std::atomic<int32_t> readbackResult_{0};
    std::atomic<int32_t> stopping_{0};
    std::thread::id mainThread_ = std::this_thread::get_id();
    std::map<genlib::GeneratorHandle, std::set<InstanceId>> imageInputOwners_;
};

// The singleton, made and removed by the generated material's class hooks.
ProceduralMaterialManager* getProceduralMaterialManager();
void createProceduralMaterialManager();
void destroyProceduralMaterialManager();

}  // namespace engine
