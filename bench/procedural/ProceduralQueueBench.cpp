// 10,000 generation requests (100 frames of 100 materials) from the main
// thread to a worker and back:
//
//   ManagerQueues/10000    the procedural manager: requests queued as
//                          commands holding copies of the material's
//                          generation data, one swap and one semaphore wake
//                          per frame's batch, the worker answering each with
//                          two replies under the reply lock, the frame step
//                          running the replies (the copy written back, the
//                          pending count lowered)
//   MutexCondvar/10000     the same copies and commands through a request
//                          vector and a reply vector, a std::mutex and a
//                          std::condition_variable: one swap and one
//                          notify per batch, the reply mutex per append
//
// Both count a request done when its material's pending count is back at 0.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "procedural/manager/ProceduralClasses.h"
#include "procedural/manager/ProceduralMaterialManager.h"

using namespace engine;

namespace {

constexpr int32_t kMaterials = 100;
constexpr int32_t kFrames = 100;

// Materials with a (library-less) linked instance, so that each request is
// one generation command.
std::vector<GeneratedMaterial*>& materials() {
    static std::vector<GeneratedMaterial*> list = [] {
        addDeviceClassRegistrations();
        addProceduralClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        createPropertyNameRegistry();
        initKeywordRegistry();
        createTagRegistry();
        setCurrentGraphicsDevice(createNullDevice(0));
        std::vector<GeneratedMaterial*> made;
        for (int32_t i = 0; i < kMaterials; ++i) {
            auto* m = static_cast<GeneratedMaterial*>(
                createObjectOfClass(GeneratedMaterial::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
            m->resetToDefaults();
            m->setName("bench");
            m->generation().materialId = m->getInstanceId();  // as its set-up would
            InputRecord input;
            input.identifier = "size";
            input.type = kInputFloat4;
            m->generation().inputs = {input, input, input};
            GeneratorInstance* instance = createGeneratorInstanceHolder(nullptr);
            m->generation().setInstance(instance);
            instance->releaseShared();
            made.push_back(m);
        }
        return made;
    }();
    return list;
}

// The worker's answer to a generation: a skipped reply and the copy back.
class ReplyingSteps final : public ProceduralWorkerSteps {
public:
    void startGenerationBatch(ProceduralMaterialManager&, std::vector<GenerationData*>&) override {}
    void generateMaterial(ProceduralMaterialManager& manager, GenerationData* copy) override {
        manager.postReply(ManagerCommand{kCommandGenerationSkipped, static_cast<uintptr_t>(copy->materialId)});
        manager.postReply(ManagerCommand{kCommandReturnGenerationData, reinterpret_cast<uintptr_t>(copy)});
    }
    void recomputeInstance(ProceduralMaterialManager&, GenerationData*) override {}
};

bool allDone(const std::vector<GeneratedMaterial*>& list) {
    for (GeneratedMaterial* m : list) {
        if (m->pendingGenerations() != 0) return false;
    }
    return true;
}

void ManagerQueues(benchmark::State& state) {
    std::vector<GeneratedMaterial*>& list = materials();
    ReplyingSteps steps;
    ProceduralMaterialManager manager(true);
    manager.setWorkerSteps(&steps);
    manager.setProcessorUsage(2);  // the worker at normal priority, as the peer's thread
    for (auto _ : state) {
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            for (GeneratedMaterial* m : list) m->rebuildTextures();
            do {
                manager.update(true);
            } while (!allDone(list));
        }
    }
    manager.waitUntilIdle();
    state.SetItemsProcessed(state.iterations() * kFrames * kMaterials);
}

struct Command {
    int32_t kind;
    uintptr_t a;
};

class MutexQueues {
public:
    MutexQueues() : worker_([this] { run(); }) {}
    ~MutexQueues() {
        {
            std::lock_guard<std::mutex> lock(requestMutex_);
            stop_ = true;
        }
        wake_.notify_one();
        worker_.join();
    }
    void request(GeneratedMaterial& m) {
        ++m.pendingGenerations();
        for (const Command& c : requests_) {
            if (c.kind == kCommandGenerateMaterial && reinterpret_cast<GenerationData*>(c.a)->materialId == m.getInstanceId()) {
                reinterpret_cast<GenerationData*>(c.a)->captureFrom(m);
                --m.pendingGenerations();
                return;
            }
        }
        requests_.push_back({kCommandGenerateMaterial, reinterpret_cast<uintptr_t>(ProceduralMaterialManager::newCopy(m))});
    }
    void frame() {
        {
            std::unique_lock<std::mutex> lock(replyMutex_, std::try_to_lock);
            if (lock.owns_lock()) {
                for (const Command& c : replies_) execute(c);
                replies_.clear();
            }
        }
        if (!requests_.empty()) {
            std::lock_guard<std::mutex> lock(requestMutex_);
            if (batch_.empty()) {
                batch_.swap(requests_);
                wake_.notify_one();
            }
        }
    }

private:
    static void execute(const Command& c) {
        if (c.kind == kCommandGenerationSkipped) {
            auto* m = static_cast<GeneratedMaterial*>(findLiveObject(static_cast<InstanceId>(c.a)));
            if (m != nullptr && m->pendingGenerations() > 0) --m->pendingGenerations();
        } else {
            auto* copy = reinterpret_cast<GenerationData*>(c.a);
            auto* m = static_cast<GeneratedMaterial*>(resolveInstanceId(copy->materialId));
            if (m != nullptr) m->acceptGenerationData(*copy);
            ProceduralMaterialManager::destroyCopy(copy);
        }
    }
    void post(const Command& c) {
        std::lock_guard<std::mutex> lock(replyMutex_);
        replies_.push_back(c);
    }
    void run() {
        std::vector<Command> work;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(requestMutex_);
                wake_.wait(lock, [this] { return stop_ || !batch_.empty(); });
                if (stop_ && batch_.empty()) return;
                work.swap(batch_);
            }
            for (const Command& c : work) {
                auto* copy = reinterpret_cast<GenerationData*>(c.a);
                post({kCommandGenerationSkipped, static_cast<uintptr_t>(copy->materialId)});
                post({kCommandReturnGenerationData, c.a});
            }
            work.clear();
        }
    }

    std::vector<Command> requests_;
    std::vector<Command> batch_;
    std::vector<Command> replies_;
    std::mutex requestMutex_;
    std::mutex replyMutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread worker_;
};

void MutexCondvar(benchmark::State& state) {
    std::vector<GeneratedMaterial*>& list = materials();
    MutexQueues queues;
    for (auto _ : state) {
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            for (GeneratedMaterial* m : list) queues.request(*m);
            do {
                queues.frame();
            } while (!allDone(list));
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kMaterials);
}

}  // namespace

BENCHMARK(ManagerQueues)->Name("ManagerQueues/10000")->UseRealTime();
BENCHMARK(MutexCondvar)->Name("MutexCondvar/10000")->UseRealTime();

BENCHMARK_MAIN();
