/*
 * Moves texture-generation work between the main thread and a worker as queues of small commands.
 * Requests gather in requestQueue_, and update() swaps them into workerBatch_ when the worker is
 * idle; answers return through replyQueue_ under the reply lock, and finished images are uploaded
 * for a limited number of materials per update. One execute() switch serves both directions, so a
 * command's kind settles what its words mean and who frees what they point to. The worker also
 * borrows the main thread for texture read-backs through a one-slot request. Counters of commands,
 * uploads and device tokens together tell whether work is left.
 */
#include "procedural/manager/ProceduralMaterialManager.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "app/time/TimeKeeper.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "procedural/manager/WorkerGenerationSteps.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/TextureFormat.h"
#include "procedural/materials/GeneratedTexture.h"
#include "procedural/materials/ReadbackConversions.h"

namespace engine {

namespace {

ProceduralMaterialManager* gManager = nullptr;
constexpr const char* kWorkerName = "Procedural worker";
constexpr const char* kMissingMaterialName = "(destroyed material)";

// Resolving the id may load the object, which registeredMaterial avoids. The class check must come
// before the cast, since an id can belong to another kind of object; null means the material is
// gone or the id names something else.
GeneratedMaterial* liveMaterial(InstanceId id) {
    ReflectedObject* object = resolveInstanceId(id);
    if (object == nullptr || !object->isDerivedFrom(*GeneratedMaterial::staticDescriptor())) return nullptr;
    return static_cast<GeneratedMaterial*>(object);
}

// The instance-id map only: no load is started for a missing id.
GeneratedMaterial* registeredMaterial(InstanceId id) {
    ReflectedObject* object = findLiveObject(id);
    if (object == nullptr || !object->isDerivedFrom(*GeneratedMaterial::staticDescriptor())) return nullptr;
    return static_cast<GeneratedMaterial*>(object);
}

// Stops at zero, so a count that was already settled cannot go negative and keep waitForMaterial
// looping.
void lowerPending(GeneratedMaterial& material) {
    if (material.pendingGenerations() > 0) --material.pendingGenerations();
}

// Commands carry pointers as plain words. This cast is valid just for the kinds whose first word
// is a copy, so test the kind before calling it.
GenerationData* copyOf(uintptr_t word) { return reinterpret_cast<GenerationData*>(word); }

// Serves as the library's allocation callback. A failure is reported here and null goes back to
// the library.
void* allocatePixels(void*, size_t size, size_t alignment) {
    void* block = memAllocate(size, alignment, kMemProcedural, kAllocQuiet, ENGINE_MEM_SITE);
    if (block == nullptr) {
        const StdString text = formatString("No memory for a generated image of %zu bytes", size);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    }
    return block;
}
// Frees library images and also the pixels this manager takes over in result commands, so both
// must come from kMemProcedural.
void freePixels(void*, void* block) {
    if (block != nullptr) memFree(block, kMemProcedural);
}

// These adapters turn the library's plain function callbacks into method calls; user is the
// manager pointer given when the context was created.
void outputReady(void* user, uintptr_t a, uintptr_t b) { static_cast<ProceduralMaterialManager*>(user)->onOutputReady(a, b); }
void optionStep(void* user, uintptr_t, uintptr_t) { static_cast<ProceduralMaterialManager*>(user)->onOptionStep(); }
void ignoredCallback(void*, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}
void imageRequest(void* user, uintptr_t, uintptr_t, uintptr_t inputIndex, uintptr_t, uintptr_t request) {
    static_cast<ProceduralMaterialManager*>(user)->onImageRequest(inputIndex, request);
}

// Written over an image whose read-back failed: opaque red in RGBA order, so the failure shows in
// the generated result.
constexpr uint8_t kReadbackFailColor[4] = {255, 0, 0, 255};
constexpr uint32_t kFillAllChannels = 3;
// Bits of the request format. 28 is 0x1C, so it has the wide bit and both bits of the one-channel
// mask; 8 has just one of the mask's two bits and therefore is not one-channel.
constexpr uint8_t kRequestWide = 0x10;
constexpr uint8_t kRequestOneChannelMask = 0xC;
constexpr int32_t kReadbackBlitMode = kBlitBilinear;
constexpr int32_t kUsagePackedNormal = 3;

// Channels read from the texture and delivered for a request format; false for an unlisted one.
bool requestChannels(uint8_t format, int32_t* read, int32_t* delivered) {
    switch (format) {
        case 0: case 16: *read = 4; *delivered = 4; return true;
        case 8: case 24: *read = 3; *delivered = 3; return true;
        // One-channel requests still read three channels; the reduction to one is left to the
        // conversion after the read-back.
        case 12: case 28: *read = 3; *delivered = 1; return true;
        default: return false;
    }
}

// Copies the bytes instead of casting the pointer, so the offset needs no alignment.
uint32_t readWord(const uint8_t* bytes, size_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, bytes + offset, sizeof word);
    return word;
}

}  // namespace

ProceduralMaterialManager* getProceduralMaterialManager() { return gManager; }

// A second call keeps the existing manager. The object is built in a raw block, which is why the
// destroy function calls the destructor by hand before freeing.
void createProceduralMaterialManager() {
    if (gManager != nullptr) return;
    void* block = memAllocate(sizeof(ProceduralMaterialManager), 16, kMemProcedural, 0, ENGINE_MEM_SITE);
    gManager = new (block) ProceduralMaterialManager(true);
}

void destroyProceduralMaterialManager() {
    if (gManager == nullptr) return;
    ProceduralMaterialManager* manager = gManager;
    manager->~ProceduralMaterialManager();
    memFree(manager, kMemProcedural);
    // Cleared last, so getProceduralMaterialManager() still answers while the destructor runs.
    gManager = nullptr;
}

// Builds everything the worker may touch before starting its thread. If the library refuses the
// context, the manager still comes up with a null context_, and the callbacks and the final
// context destruction are skipped.
ProceduralMaterialManager::ProceduralMaterialManager(bool startWorker) {
    steps_ = getLibraryWorkerSteps();
    if (genlib::createGeneratorContext(&context_, this, genlib::kGeneratorVersion, 0) != genlib::kLibraryOk) {
        reportError("The texture-generation library refused its context", 0, __FILE__, __LINE__, kReportError, 0);
        context_ = nullptr;
    }
    if (context_ != nullptr) {
        // The library takes callbacks of differing signatures through one generic function type,
        // so the compiler cannot check them: each function must match the signature its kind is
        // called with.
        genlib::setGeneratorCallback(context_, genlib::kCallbackAllocate, reinterpret_cast<void (*)()>(&allocatePixels));
        genlib::setGeneratorCallback(context_, genlib::kCallbackFree, reinterpret_cast<void (*)()>(&freePixels));
        genlib::setGeneratorCallback(context_, genlib::kCallbackOutputReady, reinterpret_cast<void (*)()>(&outputReady));
        genlib::setGeneratorCallback(context_, genlib::kCallbackBeforeOutput, reinterpret_cast<void (*)()>(&optionStep));
        genlib::setGeneratorCallback(context_, genlib::kCallbackImageInput, reinterpret_cast<void (*)()>(&imageRequest));
        genlib::setGeneratorCallback(context_, genlib::kCallbackIgnored, reinterpret_cast<void (*)()>(&ignoredCallback));
    }
    installGeneratedMaterialManager(this);
    installProceduralRequestSink(this);
    if (startWorker) {
        worker_.setName(kWorkerName);
        worker_.setPriority(kThreadPriorityLowest);
        threaded_ = worker_.start(&ProceduralMaterialManager::workerEntry, this);
        // Without its thread the worker's batches run on the main thread as
        // they are handed over, so that nothing waits for a worker that is not there.
        inlineWorker_ = !threaded_;
        if (inlineWorker_) {
            reportError("The procedural worker did not start; generated materials are computed on the main thread",
                        0, __FILE__, __LINE__, kReportError, 0);
        }
    }
}

// The worker is joined first, because it uses the context and the queues taken apart below.
ProceduralMaterialManager::~ProceduralMaterialManager() {
    stop();
    installProceduralRequestSink(nullptr);
    installGeneratedMaterialManager(nullptr);
    if (context_ != nullptr) genlib::destroyGeneratorContext(context_);
    // Commands still queued are not run; the copies they hold are freed.
    for (DynamicArray<ManagerCommand>* queue : {&requestQueue_, &workerBatch_, &replyQueue_}) {
        for (const ManagerCommand& command : *queue) {
            const int32_t k = command.kind;
            if (k == kCommandRecomputeInstance || k == kCommandGenerateMaterial || k == kCommandQueueForLinking ||
                k == kCommandReturnThenGenerate || k == kCommandReturnGenerationData) {
                // These kinds own the copy in their first word. A new command kind that owns
                // memory needs a branch here as well as in execute(), or its block leaks at
                // shut-down.
                destroyCopy(copyOf(command.a));
            } else if (k == kCommandTextureResultReady) {
                freePixels(nullptr, reinterpret_cast<void*>(command.c));
            } else if (k == kCommandReportLibraryError) {
                memFree(reinterpret_cast<void*>(command.c), kMemProcedural);
            }
        }
    }
    // Copies that were queued for linking but had no batch started yet are held by this list
    // alone.
    for (GenerationData* copy : linkList_) destroyCopy(copy);
    for (auto& [material, images] : pendingUploads_) {
        for (auto& [texture, image] : images) freePixels(nullptr, image.pixels);
    }
    // The library steps outlive every manager: what they hold for this one goes with it.
    getLibraryWorkerSteps()->releaseManagerState();
}

void ProceduralMaterialManager::stop() {
    // A worker waiting for the reply lock (or a read-back) must not wait
    // for a main thread that no longer answers.
    stopping_.store(1);
    replySemaphore_.signal();
    // With no thread there is nothing to join, but stopping_ is already set, so later read-back
    // requests fail at once.
    if (!threaded_) return;
    worker_.requestStop();
    requestSemaphore_.signal();
    worker_.join(false);
    // Makes a second stop(), such as the one from the destructor, return before the join.
    threaded_ = false;
}

// Sleeps until update() hands over a batch or stop() wakes it. workerBusy_ is 1 from the hand-over
// until the batch is done, and during that time workerBatch_ belongs to the worker.
uint32_t ProceduralMaterialManager::workerEntry(void* argument) {
    auto* manager = static_cast<ProceduralMaterialManager*>(argument);
    while (!manager->worker_.isStopRequested()) {
        manager->requestSemaphore_.wait();
        // A stop leaves at once when no batch was handed over. If one was, it is run first and the
        // loop condition then ends the thread.
        if (manager->worker_.isStopRequested() && manager->workerBusy_.load() == 0) break;
        manager->processCommands(manager->workerBatch_);
        // Gives workerBatch_ back to the main thread, so it must follow the last access to the
        // batch.
        manager->workerBusy_.store(0);
    }
    return 0;
}

// Does the worker's part on the calling thread, for managers without a thread. Without a
// handed-over batch it does nothing, so calling it after an update that already ran the batch is
// harmless.
void ProceduralMaterialManager::runWorkerBatch() {
    if (workerBusy_.load() == 0) return;
    processCommands(workerBatch_);
    workerBusy_.store(0);
}

// Takes a snapshot of the material for a command to carry. The caller owns the copy until it is
// put in a queue; from then on the command does.
GenerationData* ProceduralMaterialManager::newCopy(const GeneratedMaterial& material) {
    void* block = memAllocate(sizeof(GenerationData), 16, kMemProcedural, 0, ENGINE_MEM_SITE);
    auto* copy = new (block) GenerationData();
    copy->captureFrom(material);
    return copy;
}

void ProceduralMaterialManager::destroyCopy(GenerationData* copy) {
    if (copy == nullptr) return;
    copy->~GenerationData();
    memFree(copy, kMemProcedural);
}

void ProceduralMaterialManager::append(DynamicArray<ManagerCommand>& queue, const ManagerCommand& command) {
    // Doubles the capacity when full, starting from 1: 0, 1, 2, 4, 8.
    if (queue.size() == static_cast<int32_t>(queue.capacity())) queue.reserve(std::max<uint32_t>(1, queue.capacity() * 2));
    queue.push_back(command);
    // Counted when queued and uncounted in processCommands after the command has run, so isBusy()
    // covers commands waiting in a queue as well as the one being run.
    pendingCommands_.fetch_add(1);
}

// Searches just the requests not yet handed to the worker, so the caller may still change the copy
// it finds. Pass only kinds whose first word is a copy.
ManagerCommand* ProceduralMaterialManager::findQueued(int32_t kind, InstanceId material) {
    for (ManagerCommand& command : requestQueue_) {
        if (command.kind == kind && copyOf(command.a)->materialId == material) return &command;
    }
    return nullptr;
}

bool ProceduralMaterialManager::isBusy() const {
    return pendingCommands_.load() > 0 || pendingUploadCount_.load() > 0 || pendingDeviceTokens_.load() > 0;
}

// Picks one of three paths: a material without a library instance is queued for linking, an
// immediate request recomputes the existing instance, and any other request queues a normal
// generation. Requests that repeat a queued one are merged. Broken materials are ignored and
// locked ones are refused.
void ProceduralMaterialManager::requestGeneration(GeneratedMaterial& material, bool immediate) {
    if (material.isBroken()) return;
    if (material.warnIfLocked("requestGeneration")) return;
    GenerationData& data = material.generation();
    const InstanceId id = material.getInstanceId();
    const bool globalMode = getGlobalModeFlag() != 0;
    if (data.instance == nullptr) {
        if (globalMode && (data.generationMode == kGenerationModeLazy || data.generationMode == kGenerationModeEditedLazy)) {
            // Set before newCopy() below, so that the queued copy can carry the flag too.
            data.flags |= kGenerationAfterLinking;
        }
        if (findQueued(kCommandQueueForLinking, id) != nullptr) {
            // The merged request will bring no result of its own, so its share of the pending
            // count is given back, except for stored-mode materials in global mode.
            if (!(globalMode && data.generationMode == kGenerationModeStored)) lowerPending(material);
            return;
        }
        append(requestQueue_, ManagerCommand{kCommandQueueForLinking, reinterpret_cast<uintptr_t>(newCopy(material))});
        // The next update() sees this count and queues a single batch start behind the link
        // requests gathered so far.
        linkRequests_.fetch_add(1);
        return;
    }
    if (immediate) {
        // The buffers are dropped for every registered owner of this instance, not just for this
        // material, because linked copies can share one instance.
        dropImageInputBuffers(data.instance->handle());
        for (const ManagerCommand& command : requestQueue_) {
            // Compared by instance and not by material: one recompute serves all materials sharing
            // the instance.
            if (command.kind == kCommandRecomputeInstance && copyOf(command.a)->instance == data.instance) return;
        }
        append(requestQueue_, ManagerCommand{kCommandRecomputeInstance, reinterpret_cast<uintptr_t>(newCopy(material))});
        return;
    }
    if (ManagerCommand* queued = findQueued(kCommandGenerateMaterial, id)) {
        // The queued copy is refreshed in place, so the worker computes the latest values once. If
        // three requests arrive before the hand-over, one command remains and the second and third
        // each lower the count.
        copyOf(queued->a)->captureFrom(material);
        lowerPending(material);
        return;
    }
    append(requestQueue_, ManagerCommand{kCommandGenerateMaterial, reinterpret_cast<uintptr_t>(newCopy(material))});
}

// Returns false if the material is already queued for linking, in which case no second copy is
// made.
bool ProceduralMaterialManager::requestLink(GeneratedMaterial& material) {
    if (findQueued(kCommandQueueForLinking, material.getInstanceId()) != nullptr) return false;
    append(requestQueue_, ManagerCommand{kCommandQueueForLinking, reinterpret_cast<uintptr_t>(newCopy(material))});
    linkRequests_.fetch_add(1);
    return true;
}

// A busy worker may be using the instance, so the release is queued and takes its turn on the
// worker. With the worker idle it can be done here at once.
void ProceduralMaterialManager::releaseHandle(genlib::GeneratorHandle handle) {
    if (workerBusy_.load() != 0) {
        append(requestQueue_, ManagerCommand{kCommandReleaseHandle, reinterpret_cast<uintptr_t>(handle)});
        return;
    }
    genlib::releaseGeneratorInstance(handle);
}

// Values 2 and 3 run the worker at normal priority, all others at the lowest.
void ProceduralMaterialManager::setProcessorUsage(int32_t usage) {
    processorUsage_ = usage;
    worker_.setPriority(usage == 2 || usage == 3 ? kThreadPriorityNormal : kThreadPriorityLowest);
}

// The flag drops at once, while the command that raises it again goes to the end of the queue.
// Everything queued earlier is therefore reached with generation disabled, and requests made
// afterwards run normally.
void ProceduralMaterialManager::cancelPendingGeneration() {
    generationEnabled_.exchange(0);
    append(requestQueue_, ManagerCommand{kCommandResumeGeneration});
}

// Keeps each id once, so a material gets one time step per update. Ids are stored instead of
// pointers because a material may be destroyed while listed.
void ProceduralMaterialManager::addAnimatedMaterial(GeneratedMaterial& material) {
    if (!(material.flags() & kGenerationAnimated)) return;
    const InstanceId id = material.getInstanceId();
    if (std::find(animatedMaterials_.begin(), animatedMaterials_.end(), id) == animatedMaterials_.end()) {
        animatedMaterials_.push_back(id);
    }
}

void ProceduralMaterialManager::removeAnimatedMaterial(InstanceId id) {
    auto found = std::find(animatedMaterials_.begin(), animatedMaterials_.end(), id);
    if (found != animatedMaterials_.end()) animatedMaterials_.erase(found);
}

// Takes the reply lock, sleeping while the main thread holds it. The semaphore is shared with
// texture read-backs and shut-down, so a wake proves nothing and the lock is tried again each
// time.
void ProceduralMaterialManager::lockReplies() {
    for (;;) {
        int32_t expected = 0;
        if (replyLock_.compare_exchange_strong(expected, 1)) return;
        // Announce the wait, then try once more. If the main thread released the lock between the
        // first try and this store, it saw no waiter and will not signal; the second try catches
        // that case.
        replyWaiter_.store(1);
        expected = 0;
        if (replyLock_.compare_exchange_strong(expected, 1)) return;
        // A wake at shut-down only retries: the main thread holds the lock
        // inside its frame step, never across the manager's destruction.
        replySemaphore_.wait();
    }
}

void ProceduralMaterialManager::postReply(const ManagerCommand& command) {
    lockReplies();
    append(replyQueue_, command);
    unlockReplies();
}

// The text is copied because the command is run later, when the caller's string may be gone. The
// copy belongs to the command and is freed when the error is reported, or by the destructor. A
// null text becomes an empty one.
void ProceduralMaterialManager::postLibraryError(InstanceId material, int32_t code, const char* text) {
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    auto* copy = static_cast<char*>(memAllocate(length + 1, 16, kMemProcedural, 0, ENGINE_MEM_SITE));
    if (length) std::memcpy(copy, text, length);
    copy[length] = 0;
    postReply(ManagerCommand{kCommandReportLibraryError, static_cast<uintptr_t>(material), static_cast<uintptr_t>(code),
                             reinterpret_cast<uintptr_t>(copy)});
}

// Hands the worker's results back to the live material and frees the copy in either case. Null
// means the material no longer exists, so the caller has nothing to continue with.
GeneratedMaterial* ProceduralMaterialManager::returnGenerationData(GenerationData* copy) {
    GeneratedMaterial* material = liveMaterial(copy->materialId);
    if (material != nullptr) material->acceptGenerationData(*copy);
    destroyCopy(copy);
    return material;
}

// Runs one command on the thread that drains its queue. Each case must use up whatever its command
// owns, since processCommands drops the command afterwards.
void ProceduralMaterialManager::execute(const ManagerCommand& command) {
    switch (command.kind) {
        case kCommandImageInputDelivered:
            imageInputOwners_[reinterpret_cast<genlib::GeneratorHandle>(command.a)].erase(static_cast<InstanceId>(command.b));
            break;
        case kCommandRecomputeInstance:
            if (steps_ != nullptr) steps_->recomputeInstance(*this, copyOf(command.a));
            // The recompute step leaves the copy to this function, unlike generateMaterial and
            // startGenerationBatch, which take their copies over.
            destroyCopy(copyOf(command.a));
            break;
        case kCommandReportLibraryError: {
            GeneratedMaterial* material = liveMaterial(static_cast<InstanceId>(command.a));
            const char* text = reinterpret_cast<const char*>(command.c);
            const StdString message =
                formatString("Texture generation failed: %s (material '%s', code %d)", text ? text : "",
                             material != nullptr ? material->getName() : kMissingMaterialName,
                             static_cast<int32_t>(command.b));
            reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError, material ? material->getInstanceId() : 0);
            memFree(reinterpret_cast<void*>(command.c), kMemProcedural);
            break;
        }
        case kCommandStartGenerationBatch:
            if (steps_ != nullptr) {
                steps_->startGenerationBatch(*this, linkList_);
            } else {
                for (GenerationData* copy : linkList_) destroyCopy(copy);
            }
            // The list now holds pointers it no longer owns; keeping them would make the next
            // batch or the destructor use them again.
            linkList_.clear();
            break;
        case kCommandResumeGeneration: generationEnabled_.store(1); break;
        case kCommandGenerateMaterial:
            if (steps_ != nullptr) {
                steps_->generateMaterial(*this, copyOf(command.a));
            } else {
                destroyCopy(copyOf(command.a));
            }
            break;
        case kCommandRequestImmediateGeneration:
            if (GeneratedMaterial* material = liveMaterial(static_cast<InstanceId>(command.a))) {
                requestGeneration(*material, true);
            }
            break;
        // The copy moves from the command to linkList_, where it waits for a batch start, even if
        // that comes in a later hand-over.
        case kCommandQueueForLinking: linkList_.push_back(copyOf(command.a)); break;
        case kCommandReturnThenGenerate:
            if (GeneratedMaterial* material = returnGenerationData(copyOf(command.a))) requestGeneration(*material, false);
            break;
        case kCommandReleaseHandle: genlib::releaseGeneratorInstance(reinterpret_cast<genlib::GeneratorHandle>(command.a)); break;
        case kCommandReturnGenerationData: returnGenerationData(copyOf(command.a)); break;
        // Unpacks the image description: width and height are the low and high halves of d, and
        // format and mip count are bytes 0 and 2 of e. For example, d = 0x01000200 gives 512 x
        // 256, and e = 0x000A0000 gives format 0 with 10 mips. The pixels in c now belong to
        // pendingUploads_.
        case kCommandTextureResultReady: {
            GeneratedImage image;
            image.pixels = reinterpret_cast<void*>(command.c);
            image.width = static_cast<uint16_t>(command.d & 0xFFFFu);
            image.height = static_cast<uint16_t>((command.d >> 16) & 0xFFFFu);
            image.format = static_cast<uint8_t>(command.e & 0xFFu);
            image.mipCount = static_cast<uint8_t>((command.e >> 16) & 0xFFu);
            pendingUploads_[static_cast<InstanceId>(command.a)].push_back({static_cast<InstanceId>(command.b), image});
            pendingUploadCount_.fetch_add(1);
            break;
        }
        case kCommandReleaseDeviceResource:
            if (tokens_ != nullptr) tokens_->releaseToken(command.a);
            pendingDeviceTokens_.fetch_sub(1);
            break;
        case kCommandGenerationSkipped:
            // A missing material has no count to lower, so it is not worth loading for this.
            if (GeneratedMaterial* material = registeredMaterial(static_cast<InstanceId>(command.a))) lowerPending(*material);
            break;
        default: break;
    }
}

void ProceduralMaterialManager::processCommands(DynamicArray<ManagerCommand>& queue) {
    int32_t held = 0;
    for (int32_t i = 0; i < queue.size(); ++i) {
        // Taken by value, because a command that grows this same queue could move its storage.
        const ManagerCommand command = queue[i];
        execute(command);
        // Lowered after the command has run, so follow-up work is counted first. With one command
        // left that posts a reply, the count goes 1, 2, 1 and isBusy() never sees a false zero.
        pendingCommands_.fetch_sub(1);
        held = std::max(held, queue.size());
    }
    // A queue that stayed small is just cleared. One that grew past kQueueKeepCount trades its
    // storage for an empty array's, so a single burst does not hold memory for good.
    if (held <= kQueueKeepCount || !queue.ownsStorage()) {
        queue.clear();
    } else {
        DynamicArray<ManagerCommand> freed(kMemSmallArray);
        queue.swap(freed);
        queue.setLabel(freed.label());
    }
}

// The main thread's step: start a link batch, run replies, hand requests to the worker, answer a
// read-back, move animations on and upload images. Replies run before the hand-over so that
// requests they cause can leave in the same step.
void ProceduralMaterialManager::update(bool skipAnimated) {
    if (linkRequests_.exchange(0) > 0) append(requestQueue_, ManagerCommand{kCommandStartGenerationBatch});

    int32_t expected = 0;
    // A single try, never a wait: if the worker is posting a reply, the replies stay queued until
    // the next update.
    if (replyLock_.compare_exchange_strong(expected, 1)) {
        processCommands(replyQueue_);
        // Release first, then look for a waiter. lockReplies() does the opposite, raising its flag
        // and then trying the lock, so at least one side notices the other and no wake is lost.
        replyLock_.exchange(0);
        int32_t waiter = 1;
        if (replyWaiter_.compare_exchange_strong(waiter, 0)) replySemaphore_.signal();
    }

    if (!requestQueue_.empty()) {
        int32_t idle = 0;
        // Claiming the idle worker makes workerBatch_ ours to swap. If it is still busy, requests
        // go on gathering and can still be merged.
        if (workerBusy_.compare_exchange_strong(idle, 1)) {
            requestQueue_.swap(workerBatch_);
            if (threaded_) requestSemaphore_.signal();
            // The reply lock was released above, and must be: commands run here post replies,
            // which would otherwise wait on this same thread.
            if (inlineWorker_) runWorkerBatch();
        }
    }

    serviceTextureReadback();

    // Animations rest while a wait is running, so their time steps cannot keep feeding the queues
    // the wait is trying to drain.
    if (!waiting_ && !skipAnimated && getGlobalModeFlag() != 0) {
        const TimeKeeper* keeper = getTimeKeeper();
        const double now = keeper != nullptr ? keeper->timeSinceSceneLoad() : 0.0;
        for (size_t i = 0; i < animatedMaterials_.size();) {
            GeneratedMaterial* material = liveMaterial(animatedMaterials_[i]);
            if (material == nullptr) {
                // After an erase the next id sits at i, so i does not advance.
                animatedMaterials_.erase(animatedMaterials_.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            material->updateAnimationTime(static_cast<float>(now));
            ++i;
        }
    }

    stepUploads();
}

// Uploads the finished images of at most uploadsPerFrame_ materials, which spreads a large batch
// over several updates. With 10 materials waiting and a limit of 4, it takes 4, 4 and 2.
void ProceduralMaterialManager::stepUploads() {
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(pendingUploads_.size()), uploadsPerFrame_);
    for (int32_t i = 0; i < n; ++i) {
        auto entry = pendingUploads_.begin();
        const InstanceId materialId = entry->first;
        // The images are moved out and the entry erased before any upload, so nothing below
        // depends on the map staying unchanged.
        std::vector<std::pair<InstanceId, GeneratedImage>> images = std::move(entry->second);
        pendingUploads_.erase(entry);
        GeneratedMaterial* material = registeredMaterial(materialId);
        for (auto& [texture, image] : images) {
            if (material != nullptr) {
                ReflectedObject* object = findLiveObject(texture);
                if (object != nullptr && object->isDerivedFrom(*GeneratedTexture::staticDescriptor()))
                    static_cast<GeneratedTexture*>(object)->uploadGenerated(image);
            }
            // Counted down for every image, also when its material or texture is gone; otherwise
            // isBusy() would stay true forever.
            pendingUploadCount_.fetch_sub(1);
        }
        if (material != nullptr) {
            GenerationData& data = material->generation();
            if (data.flags & kGenerationPendingInstance) {
                data.flags &= ~kGenerationPendingInstance;
                if (data.instance != nullptr) data.instance->endPendingGeneration();
            }
            // Once per material, not per image: all its images here count as one finished
            // generation.
            lowerPending(*material);
        }
        for (auto& [texture, image] : images) freePixels(nullptr, image.pixels);
    }
    if (n > 0 && pendingUploadCount_.load() == 0) {
        // Raised before the command is queued and lowered when the token is released, so the
        // manager stays busy until the release command has run, even when tokens_ is null and the
        // token is 0.
        pendingDeviceTokens_.fetch_add(1);
        const uintptr_t token = tokens_ != nullptr ? tokens_->acquireToken() : 0;
        append(requestQueue_, ManagerCommand{kCommandReleaseDeviceResource, token});
    }
}

// Drives update() itself, because replies, read-backs and uploads need the main thread; merely
// sleeping would leave the worker waiting for answers.
void ProceduralMaterialManager::waitUntilIdle() {
    waiting_ = true;
    while (isBusy()) {
        update(false);
        if (!threaded_) {
            runWorkerBatch();
        } else {
            sleepFor(kWaitSleepSeconds);
        }
    }
    waiting_ = false;
}

void ProceduralMaterialManager::waitForMaterial(GeneratedMaterial& material) {
    waiting_ = true;
    const InstanceId id = material.getInstanceId();
    // Looked up again each round, since update() may run code that destroys the material. The loop
    // also ends when the manager is idle, as no result could then lower the count any further.
    while (GeneratedMaterial* live = liveMaterial(id)) {
        if (live->pendingGenerations() == 0 || !isBusy()) break;
        update(false);
        if (!threaded_) {
            runWorkerBatch();
        } else {
            sleepFor(kWaitSleepSeconds);
        }
    }
    waiting_ = false;
}

// ---- Image inputs ----

void ProceduralMaterialManager::addImageInputOwner(genlib::GeneratorHandle handle, InstanceId material) {
    imageInputOwners_[handle].insert(material);
}

void ProceduralMaterialManager::onInputChanged(GeneratedMaterial& material, InputRecord& input, const InputValue& value) {
    if (material.isBroken()) return;
    material.applyInputValue(input, value);
}

// Asks each material registered for this instance to drop its image buffers. A handle without
// owners is left alone, and find() avoids creating an entry for it.
void ProceduralMaterialManager::dropImageInputBuffers(genlib::GeneratorHandle handle) {
    auto found = imageInputOwners_.find(handle);
    if (found == imageInputOwners_.end()) return;
    // Ids, not iterators: a load may register or erase owners.
    const std::vector<InstanceId> owners(found->second.begin(), found->second.end());
    for (InstanceId id : owners) {
        if (GeneratedMaterial* material = liveMaterial(id)) material->generation().dropImageInputBuffers();
    }
}

void ProceduralMaterialManager::postImageInputDelivered(genlib::GeneratorHandle handle, InstanceId material) {
    postReply(ManagerCommand{kCommandImageInputDelivered, reinterpret_cast<uintptr_t>(handle), static_cast<uintptr_t>(material)});
}

// Reached from the library's image callback, which names no material; currentCopy_ tells whose
// inputs are meant. Without a current copy the request goes unanswered.
void ProceduralMaterialManager::onImageRequest(uintptr_t inputIndex, uintptr_t request) {
    if (currentCopy_ == nullptr || request == 0) return;
    supplyInputImage(*currentCopy_, static_cast<uint32_t>(inputIndex), reinterpret_cast<const uint8_t*>(request));
}

// Answers the library's request for an input image: find the binding, prepare buffers of the
// requested size and format, read the texture through the main thread and convert the pixels.
// Requests that cannot be met are reported and left unanswered.
void ProceduralMaterialManager::supplyInputImage(GenerationData& copy, uint32_t inputIndex, const uint8_t* request) {
    size_t i = 0;
    const InputRecord* input = nullptr;
    for (const InputRecord& each : copy.inputs) {
        if (each.libraryIndex == inputIndex) {
            input = &each;
            break;
        }
        // Counts the image inputs passed so far, because imageInputs has entries for those alone.
        // With inputs number, image, image, a match on the third leaves i at 1, the second
        // binding.
        if (each.type == kInputImage) ++i;
    }
    if (input == nullptr || i >= copy.imageInputs.size()) {
        postLibraryError(copy.materialId, 0, "the library asked for the image of an input that has no image binding");
        return;
    }
    // The request is read as raw bytes: width at 12, height at 16, format at 20 and mip count at
    // 21.
    const int32_t width = static_cast<int32_t>(readWord(request, 12));
    const int32_t height = static_cast<int32_t>(readWord(request, 16));
    const uint8_t format = request[20];
    int32_t readChannels = 0;
    int32_t delivered = 0;
    if (!requestChannels(format, &readChannels, &delivered)) {
        const StdString text = formatString("The library asked for image input '%s' in format %u, which is not one of 0, 8, 12, 16, 24, 28",
                                            input->identifier.c_str(), unsigned(format));
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, copy.materialId);
        return;
    }
    // The record holds 16-bit sides: a larger or empty request cannot be answered.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
        const StdString text = formatString("The library asked for image input '%s' at %d x %d, which cannot be delivered",
                                            input->identifier.c_str(), width, height);
        postLibraryError(copy.materialId, 0, text.c_str());
        return;
    }
    const bool wide = (format & kRequestWide) != 0;
    const bool oneChannel = (format & kRequestOneChannelMask) == kRequestOneChannelMask;
    // Wide formats use two bytes per channel: format 8 gives 3 bytes per pixel, 24 gives 6, 16
    // gives 8 and 28 gives 2.
    const int32_t bytesPerPixel = delivered * (wide ? 2 : 1);
    const int32_t readFormat = readChannels == 4 ? kTexFormatRGBA32 : kTexFormatRGB24;
    ImageInputBinding& binding = copy.imageInputs[i];
    // The buffers are reused when size and format match the last request. This saves the
    // allocation only; the pixels are read again below.
    const bool reuse = binding.requestWidth == width && binding.requestHeight == height &&
                       binding.requestFormat == format && binding.readback != nullptr &&
                       binding.readback->format == readFormat && binding.readback->pixels != nullptr;
    // Widened before multiplying, because 65535 x 65535 pixels already overflow a 32-bit int.
    const size_t deliveredBytes = size_t(uint32_t(width)) * size_t(uint32_t(height)) * size_t(bytesPerPixel);
    if (!reuse) {
        binding.image.width = static_cast<uint16_t>(width);
        binding.image.height = static_cast<uint16_t>(height);
        binding.image.format = format;
        binding.image.reserved0 = 0;
        binding.image.mipCount = request[21];
        binding.requestWidth = width;
        binding.requestHeight = height;
        binding.requestFormat = format;
        std::memcpy(binding.requestTail, request + 21, sizeof binding.requestTail);
        ImageBuffer* image = binding.readbackImage(width, height, readFormat);
        if (binding.wideBuffer != nullptr) memFree(binding.wideBuffer, kMemProcedural);
        binding.wideBuffer = nullptr;
        binding.image.pixels = nullptr;
        if (wide) binding.wideBuffer = memAllocate(deliveredBytes, 16, kMemProcedural, kAllocQuiet, ENGINE_MEM_SITE);
        if (image == nullptr || image->pixels == nullptr || (wide && binding.wideBuffer == nullptr)) {
            binding.dropBuffers();
            // A zero size cannot equal a later valid request, so the next one allocates afresh
            // instead of reusing dropped buffers.
            binding.requestWidth = binding.requestHeight = 0;
            postLibraryError(copy.materialId, 0, "out of memory for an image input");
            return;
        }
        // Wide requests deliver from the separate buffer, the others straight from the read-back
        // image.
        binding.image.pixels = wide ? binding.wideBuffer : image->pixels;
    }
    if (binding.texture != 0) {
        // The result can be ignored: a failed read-back has filled the image with the failure
        // colour, which is converted like any other content.
        requestTextureReadback(copy.materialId, binding.texture, binding.readback);
        binding.convertReadback(oneChannel, wide, bytesPerPixel);
    } else {
        ImageBuffer& image = *binding.readback;
        // An input without a texture is delivered as zeros. The size comes from rowBytes, so any
        // padding at the end of a row is covered as well.
        std::memset(image.pixels, 0, size_t(image.rowBytes) * size_t(image.height));
        if (wide) std::memset(binding.wideBuffer, 0, deliveredBytes);
    }
    genlib::GeneratorHandle handle = copy.instance != nullptr ? copy.instance->handle() : nullptr;
    // The stand-in library takes the delivered RGBA pixels through its own answer call.
    if (handle != nullptr && format == 0)
        genlib::supplyInputImage(handle, inputIndex, static_cast<const uint8_t*>(binding.image.pixels),
                                 binding.image.width, binding.image.height);
    // Tells the main thread to take this material off the instance's owner set.
    postImageInputDelivered(handle, copy.materialId);
}

// Fills the image from a texture by having the main thread read it, and blocks until that is done.
// There is one slot, so only one read-back may be under way. Returns false if the read failed or
// the manager is stopping, with the failure colour in the image; a null image is refused.
bool ProceduralMaterialManager::requestTextureReadback(InstanceId material, InstanceId texture, ImageBuffer* image) {
    if (image == nullptr) return false;
    if (stopping_.load() == 0) {
        readbackMaterial_ = material;
        readbackTexture_ = texture;
        readbackImage_ = image;
        readbackDone_.store(0);
        // Set last, since it publishes the request: the main thread may read the fields above as
        // soon as this word is 1.
        readbackWord_.exchange(1);
        // Steps run on the main thread (a stepped worker) would wait for themselves.
        if (std::this_thread::get_id() == mainThread_) {
            serviceTextureReadback();
            // Takes back the signal just raised by the service call, so it does not wake a later
            // waiter for nothing.
            replySemaphore_.tryWait();
            return readbackResult_.load() != 0;
        }
        for (;;) {
            replySemaphore_.wait();
            // The semaphore also wakes for the reply lock and for shut-down, so only this flag
            // shows that the answer is there.
            if (readbackDone_.load() != 0) return readbackResult_.load() != 0;
            if (stopping_.load() == 0) continue;
            int32_t pending = 1;
            // Taken by the main thread already: its answer is on the way.
            if (readbackWord_.compare_exchange_strong(pending, 0)) break;
        }
    }
    fillImage(*image, kReadbackFailColor, kFillAllChannels);
    return false;
}

void ProceduralMaterialManager::serviceTextureReadback() {
    int32_t pending = 1;
    // Taking the word from 1 to 0 claims the request, so it is served once and the worker can no
    // longer withdraw it.
    if (!readbackWord_.compare_exchange_strong(pending, 0)) return;
    ImageBuffer& image = *readbackImage_;
    GeneratedMaterial* material = liveMaterial(readbackMaterial_);
    ReflectedObject* object = resolveInstanceId(readbackTexture_);
    bool read = false;
    int32_t usage = 0;
    // Generated textures are tested before flat ones, and each is read through its own method. An
    // object of any other class leaves read false and ends in the failure colour.
    if (object != nullptr && object->isDerivedFrom(*GeneratedTexture::staticDescriptor())) {
        auto* texture = static_cast<GeneratedTexture*>(object);
        usage = texture->usageMode();
        read = texture->readPixelsInto(image, kReadbackBlitMode);
    } else if (object != nullptr && object->isDerivedFrom(*FlatTexture::staticDescriptor())) {
        auto* texture = static_cast<FlatTexture*>(object);
        usage = texture->usageMode();
        read = texture->copyToImage(image, kReadbackBlitMode, true, 0);
    }
    if (read) {
        if (usage == kUsagePackedNormal && image.format == kTexFormatRGBA32)
            expandPackedNormals(image.pixels, image.width * image.height);
        // Reverses the row order before the image is delivered; the failure fill is one colour
        // throughout and needs no flip.
        flipImageVertically(image);
    } else {
        // A texture that no longer resolves gets the failure colour without an error; one that
        // exists but cannot be read is reported.
        if (object != nullptr) {
            const StdString text = formatString("The image input texture of generated material '%s' could not be read",
                                                material != nullptr ? material->getName() : kMissingMaterialName);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, readbackMaterial_);
        }
        fillImage(image, kReadbackFailColor, kFillAllChannels);
    }
    // The order matters: result first, then the done flag, then the wake, so a worker that sees
    // the flag finds the result already in place.
    readbackResult_.store(read ? 1 : 0);
    readbackDone_.store(1);
    replySemaphore_.signal();
}

}  // namespace engine
