/*
 * Links queued material copies in a batch and computes them one at a time through the generation
 * library, answering the main thread through the manager's reply queue. During a computation the
 * library calls back for each finished output and before each output; the first gathers images by
 * texture, the second raises the instance's option level. The manager and current copy are
 * remembered only while a step runs, and the callbacks and error reports depend on them. The
 * active instance is held in an atomic pointer, which the forget hook can clear.
 */
#include "procedural/manager/WorkerGenerationSteps.h"

#include <algorithm>
#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/model/GlobalManagerTable.h"
#include "platform/Thread.h"
#include "procedural/manager/GeneratorLinking.h"

namespace engine {

namespace {

constexpr uint32_t kTakeImageKind = 2;
constexpr uint32_t kTakeImageCount = 1;

// The manager stores plain function pointers with an untyped state, so these two turn the state
// back into the object and forward the call.
void outputReadyThunk(void* state, uintptr_t a, uintptr_t b) { static_cast<LibraryWorkerSteps*>(state)->onOutputReady(a, b); }
void optionStepThunk(void* state) { static_cast<LibraryWorkerSteps*>(state)->onOptionStep(); }

LibraryWorkerSteps gLibrarySteps;

void forgetActiveInstance(GeneratorInstance* instance) { gLibrarySteps.forgetInstance(instance); }

}  // namespace

// Fetching the steps also installs the forget hook, without which active_ could keep pointing at
// an instance that is gone. Calling it again just sets the same hook.
LibraryWorkerSteps* getLibraryWorkerSteps() {
    setGeneratorInstanceForgetHook(&forgetActiveInstance);
    return &gLibrarySteps;
}

// The object is static and outlives any manager, so everything tied to one is dropped here.
// Swapping with temporaries gives up the containers' contents and storage at the end of each
// statement.
void LibraryWorkerSteps::releaseManagerState() {
    std::map<uint32_t, OutputRecord>().swap(outputsInFlight_);
    GenerationResults().swap(results_);
    manager_ = nullptr;
    current_ = nullptr;
    active_.store(nullptr);
}

// Copied byte by byte because the word lies inside a byte array, where a direct 32-bit read would
// break the aliasing rules.
uint32_t InstanceOptions::flagWord() const {
    uint32_t word = 0;
    std::memcpy(&word, bytes + kFlagOffset, sizeof word);
    return word;
}

// The value 1 marks a level outside 0..3 and is not a flag to pass on; applyInstanceOptions tests
// for it. Level 3 is valid and simply sets no flag.
uint32_t optionLevelFlags(int32_t level) {
    switch (level) {
        case 0: return 0x8000000u;
        case 1: return 0x10000000u;
        case 2: return 0x20000000u;
        case 3: return 0;
        default: return 1;
    }
}

// Usage 2 with 8 processors gives half = 4, so entries 0 to 3 are full and the rest light. Usage 1
// keeps only entry 0 full, and other usages make every entry full. The inner and outer max keep
// half at 1 or more even when the processor count is 0 or 1.
InstanceOptions makeInstanceOptions(uint32_t processors, int32_t usage, uint32_t flagWord) {
    InstanceOptions options;
    const int32_t half = std::max<int32_t>(1, static_cast<int32_t>(std::max<uint32_t>(1, processors) / 2));
    for (int32_t j = 0; j < InstanceOptions::kCoreCount; ++j) {
        const bool light = (usage == 2 && j >= half) || (usage == 1 && j > 0);
        options.bytes[InstanceOptions::kCoreOffset + j] = light ? kCoreLight : kCoreFull;
    }
    std::memcpy(options.bytes + InstanceOptions::kFlagOffset, &flagWord, sizeof flagWord);
    return options;
}

void LibraryWorkerSteps::runGenerationBatch(ProceduralMaterialManager& manager, std::vector<GenerationData*>& list) {
    if (list.empty()) return;
    manager_ = &manager;
    // The whole list is linked before any copy is answered, as the replies hand the copies over to
    // the main thread.
    linkQueuedGenerators(manager, list);
    const bool globalMode = getGlobalModeFlag() != 0;
    bool eager = false;
    for (GenerationData* copy : list) {
        const bool lazy = copy->generationMode == kGenerationModeLazy || copy->generationMode == kGenerationModeEditedLazy;
        const bool broken = (copy->flags & kGenerationBroken) != 0;
        // A broken copy goes back without generation. So does a lazy one while the global mode is
        // on, unless it carries kGenerationAfterLinking; with the mode off, that same lazy copy
        // goes on to generation.
        if (broken || ((copy->flags & kGenerationAfterLinking) == 0 && globalMode && lazy)) {
            manager.postReply(ManagerCommand{kCommandReturnGenerationData, reinterpret_cast<uintptr_t>(copy)});
            continue;
        }
        manager.postReply(ManagerCommand{kCommandReturnThenGenerate, reinterpret_cast<uintptr_t>(copy)});
        if (!lazy) eager = true;
    }
    if (eager) {
        manager.postReply(ManagerCommand{kCommandRequestImmediateGeneration, static_cast<uintptr_t>(list.back()->materialId)});
    }
    list.clear();
    manager_ = nullptr;
}

// While generation is disabled the copy is destroyed here instead of being returned, so its
// material gets only the skip; the id is read before the copy goes.
void LibraryWorkerSteps::generateOne(ProceduralMaterialManager& manager, GenerationData* copy) {
    manager_ = &manager;
    if (!manager.generationEnabled()) {
        manager.postReply(ManagerCommand{kCommandGenerationSkipped, static_cast<uintptr_t>(copy->materialId)});
        ProceduralMaterialManager::destroyCopy(copy);
        manager_ = nullptr;
        return;
    }
    current_ = copy;
    results_.clear();
    // The handlers and the current copy are in place only around generate, since that is when the
    // library calls back.
    manager.setOutputHandler(&outputReadyThunk, this);
    manager.setOptionStepHandler(&optionStepThunk, this);
    manager.setCurrentCopy(copy);
    const bool ok = copy->generate(*this, results_);
    manager.setCurrentCopy(nullptr);
    manager.setOutputHandler(nullptr, nullptr);
    manager.setOptionStepHandler(nullptr, nullptr);
    // Taken out now because the copy may no longer be read once its return reply has been handed
    // over.
    const InstanceId material = copy->materialId;
    // The lock is held across the whole group so that the main thread sees the answer complete.
    // The copy's return comes first, followed by its textures, or by a skip if generate failed.
    manager.lockReplies();
    manager.postReplyLocked(ManagerCommand{kCommandReturnGenerationData, reinterpret_cast<uintptr_t>(copy)});
    if (ok) {
        for (const auto& [texture, image] : results_) {
            const uintptr_t size = uintptr_t(image.width) | (uintptr_t(image.height) << 16);
            // The format takes the low 16 bits and the mip count the bits above: format 5 with 3
            // mips gives 5 + 3 * 65536 = 196613.
            const uintptr_t format = uintptr_t(image.format) | (uintptr_t(image.mipCount) << 16);
            manager.postReplyLocked(ManagerCommand{kCommandTextureResultReady, static_cast<uintptr_t>(material),
                                                   static_cast<uintptr_t>(texture), reinterpret_cast<uintptr_t>(image.pixels),
                                                   size, format});
        }
    } else {
        manager.postReplyLocked(ManagerCommand{kCommandGenerationSkipped, static_cast<uintptr_t>(material)});
    }
    manager.unlockReplies();
    results_.clear();
    current_ = nullptr;
    manager_ = nullptr;
}

// Sets the core weights and level flag of an instance; a null instance is ignored. The active
// instance uses its activeOptionLevel, any other its baseOptionLevel. Inside a computation the
// level is raised first, so an instance at 0 moves to 1 and gets 0x10000000.
void LibraryWorkerSteps::applyInstanceOptions(GeneratorInstance* instance, bool active, bool insideCompute) {
    if (instance == nullptr) return;
    const uint32_t processors = processors_ != 0 ? processors_ : platform::processorCount();
    const int32_t usage = manager_ != nullptr ? manager_->processorUsage() : 1;
    if (insideCompute) ++instance->activeOptionLevel;
    uint32_t word = 0;
    if (active) {
        word = optionLevelFlags(instance->activeOptionLevel);
        // An active level outside 0..3 falls back to the flag of level 0.
        if (word == 1) word = optionLevelFlags(0);
    } else {
        word = optionLevelFlags(instance->baseOptionLevel);
    }
    const InstanceOptions options = makeInstanceOptions(processors, usage, word);
    int32_t result = genlib::setInstanceOptions(instance->handle(), 0, options.bytes, 0, 0);
    if (result != 0) reportPassError(current_ != nullptr ? current_->materialId : 0, result, "setting the instance options failed");
    // Inside a computation the library is already computing this instance, so only a call from
    // outside starts one.
    if (!insideCompute) {
        result = genlib::computeInstance(instance->handle(), 0);
        if (result != 0) reportPassError(current_ != nullptr ? current_->materialId : 0, result, "computing the instance failed");
    }
}

// The previous instance is taken out first and put back to its base level, unless it shares the
// new one's handle, in which case that would only be overwritten. The new one is stored after its
// options are applied. Passing null leaves no instance active and does not touch the old one's
// options.
void LibraryWorkerSteps::activateInstance(GeneratorInstance* instance) {
    GeneratorInstance* old = active_.exchange(nullptr);
    if (old != nullptr && instance != nullptr && old->handle() != instance->handle()) applyInstanceOptions(old, false, false);
    applyInstanceOptions(instance, true, false);
    active_.store(instance);
}

// Clears the pointer only if it still names this instance, so forgetting one leaves another active
// one in place. The local is needed because a failed exchange writes the current value into it.
void LibraryWorkerSteps::forgetInstance(GeneratorInstance* instance) {
    GeneratorInstance* expected = instance;
    active_.compare_exchange_strong(expected, nullptr);
}

// With a manager the error travels through the reply queue to the main thread; without one, as
// when an instance is activated between steps, it is reported directly.
void LibraryWorkerSteps::reportPassError(InstanceId material, int32_t code, const char* text) {
    if (manager_ != nullptr) {
        manager_->postLibraryError(material, code, text);
        return;
    }
    const StdString message = formatString("Texture generation failed: %s (code %d)", text, code);
    reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError, material);
}

void LibraryWorkerSteps::onOutputReady(uintptr_t a, uintptr_t b) {
    genlib::OutputDescriptor descriptor;
    if (genlib::getComputedOutput(a, b, &descriptor) != 0 || current_ == nullptr) return;
    // Only outputs registered in outputsInFlight_ are taken; others the library computes are
    // ignored.
    auto found = outputsInFlight_.find(descriptor.uid);
    if (found == outputsInFlight_.end()) return;
    const OutputRecord& output = found->second;
    // The library's uid is 32 bits, so it is compared with the low word of the record's uid.
    if (descriptor.uid != OutputRecord::lowWord(output.uid)) {
        const StdString text = formatString("The library computed output %u, which was not asked for", descriptor.uid);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, current_->materialId);
        return;
    }
    genlib::LibraryImage& image = results_[output.textureId];
    genlib::GeneratorHandle handle = current_->instance != nullptr ? current_->instance->handle() : nullptr;
    const int32_t result = genlib::takeOutputImage(handle, kTakeImageKind, descriptor.uid, kTakeImageCount, &image);
    if (result != 0) reportPassError(current_->materialId, result, "taking a computed image failed");
}

// Each call raises the level by one through applyInstanceOptions and stops at kOptionLevelLast, so
// later outputs of a long computation run at that last level.
void LibraryWorkerSteps::onOptionStep() {
    if (current_ == nullptr || current_->instance == nullptr) return;
    if (current_->instance->activeOptionLevel == kOptionLevelLast) return;
    applyInstanceOptions(current_->instance, true, true);
}

}  // namespace engine
