/*
 * Computes simple lighting for systems and probe sets from albedo, emission, lights and an
 * environment mean. The encoders store image addresses in input objects, and the step later reads
 * those objects through the system's input words, so the texels must still be there at that time.
 * A system takes part once it is created, has an output attached and is activated; its output then
 * turns ready with the first step that finds an encoded albedo. The lists of systems and probe
 * sets have no lock: pool threads read them while the step waits, so nothing may change them
 * during a batch.
 */
#include "gi/library/GIUpdateManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "gi/library/GILibrary.h"

namespace engine::gi {
namespace {

// Read once in each manager's constructor, so a later change leaves existing managers as they are.
std::atomic<bool> asynchronousOption{true};
std::atomic<int32_t> prepareCalls{0};

// The words at the start of an encoded input.
struct EncodedInput {
    uint32_t size;
    uint32_t kind;
    int32_t width;
    int32_t height;
    int32_t rowPitch;
    float scale;
    const uint8_t* texels;
};
// The fixed part of an encoded input; the assertion stops the build if the struct outgrows it,
// since encode would then write past the smallest object.
constexpr size_t kEncodedHeaderBytes = 32;
static_assert(sizeof(EncodedInput) <= kEncodedHeaderBytes);

// The words of an input state.
struct InputState {
    uint32_t size;
    uint32_t kind;
    uint32_t combineCount;
    uint32_t emissionKey;
    float emissionColour[4];
};

// One item's part of a batch: it handles every index that leaves the remainder share when divided
// by shares.
struct StepShare {
    GILibraryUpdateManager* manager;
    int32_t share;
    int32_t shares;
};

bool encode(void* object, const GIInputImage& image, float scale) {
    if (!object || !image.texels || image.width < 1 || image.height < 1) return false;
    // The product is taken in 64 bits: a width of 600,000,000 needs 2,400,000,000 bytes a row,
    // which does not fit in int32_t.
    if (static_cast<int64_t>(image.rowPitch) < static_cast<int64_t>(image.width) * 4) return false;
    EncodedInput input;
    std::memcpy(&input, object, sizeof(input));
    // The size word must already be there, so the object has to be constructed before it is
    // encoded. Size and kind are written back unchanged below.
    if (input.size < kEncodedHeaderBytes) return false;
    input.width = image.width;
    input.height = image.height;
    input.rowPitch = image.rowPitch;
    input.scale = scale;
    input.texels = static_cast<const uint8_t*>(image.texels);
    std::memcpy(object, &input, sizeof(input));
    return true;
}

// The word is an object's address held as an integer, 0 for no object. A constructed object that
// was not encoded still has null texels and also gives false, though out has been filled by then.
bool readEncoded(uintptr_t word, EncodedInput* out) {
    if (!word) return false;
    std::memcpy(out, reinterpret_cast<const void*>(word), sizeof(*out));
    return out->texels != nullptr;
}

bool readInputState(void* object, InputState* out) {
    if (!object) return false;
    // Reads the size word alone first, so that an object shorter than InputState is not read past
    // its end.
    std::memcpy(out, object, sizeof(uint32_t));
    if (out->size < sizeof(InputState)) return false;
    std::memcpy(out, object, sizeof(*out));
    return true;
}

// Clamping keeps the product within 0 to 255 before the narrowing cast. Halves round away from
// zero: 0.5 gives 127.5 and so 128.
uint8_t toByte(float value) {
    value = std::clamp(value, 0.0f, 1.0f);
    return static_cast<uint8_t>(std::lround(value * 255.0f));
}

// Runs on a pool thread when the step is split. Without an encoded albedo it returns early,
// leaving pending work, the new mark and readiness as they were; emission is optional.
void writeSystemOutput(GISystem& system, const float* light) {
    EncodedInput albedo;
    EncodedInput emission;
    if (!readEncoded(system.inputWords[2], &albedo)) return;
    bool hasEmission = readEncoded(system.inputWords[3], &emission);
    for (GIOutputHolderBase* holder : system.outputSet->holders) {
        GIOutputDescriptorBase* target = holder ? holder->descriptorBase() : nullptr;
        if (!target || !target->outputHandle_) continue;
        // Clips to the smaller of target and albedo; target texels outside that area keep their
        // old bytes.
        int32_t width = std::min(target->width_, albedo.width);
        int32_t height = std::min(target->height_, albedo.height);
        auto* destination = static_cast<uint8_t*>(target->outputHandle_);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* a = albedo.texels + static_cast<ptrdiff_t>(y) * albedo.rowPitch;
            // Emission may be smaller than the albedo: rows and columns beyond it add nothing.
            const uint8_t* e = hasEmission && y < emission.height
                                   ? emission.texels + static_cast<ptrdiff_t>(y) * emission.rowPitch
                                   : nullptr;
            // For system outputs this descriptor field holds the row pitch in bytes, not a texture
            // id.
            uint8_t* out = destination + static_cast<ptrdiff_t>(y) * target->gpuTextureId_;
            for (int32_t x = 0; x < width; ++x) {
                for (int32_t c = 0; c < 3; ++c) {
                    // With an albedo byte of 128, light 0.5, an emission byte of 51 and scale 2,
                    // the value is 0.251 + 0.4 = 0.651, stored as 166.
                    float value = a[x * 4 + c] / 255.0f * light[c];
                    if (e && x < emission.width) value += e[x * 4 + c] / 255.0f * emission.scale;
                    out[x * 4 + c] = toByte(value);
                }
                out[x * 4 + 3] = 255;
            }
        }
    }
    system.pendingWork = 0;
    system.output.markNew();
    // Set last and with release order, so that a thread that sees ready through giLibraryIsReady
    // also sees the texels written above.
    system.readiness.ready.store(true, std::memory_order_release);
}

template <typename Object>
bool eraseObject(DynamicArray<Object*>& objects, Object* object) {
    auto at = std::find(objects.begin(), objects.end(), object);
    if (at == objects.end()) return false;
    objects.erase(at);
    return true;
}

}  // namespace

// The step function of each batch item. Its context has one step, so every share runs once per
// batch.
void giUpdateManagerStepItem(void* argument) {
    auto* share = static_cast<StepShare*>(argument);
    share->manager->stepShare(share->share, share->shares);
}

void giLibraryUseAsynchronousUpdateThread(bool asynchronous) { asynchronousOption.store(asynchronous); }

void giLibraryReleaseSystemOutput(GISystemOutputSet* output) {
    if (!output) return;
    for (GIOutputHolderBase* holder : output->holders) {
        if (holder) holder->release();
    }
    // The set was built with placement new in a library block, so its destructor is called by hand
    // before the block is freed.
    output->~GISystemOutputSet();
    giLibraryFree(output, __FILE__, __LINE__, "GI system output");
}

GILibraryUpdateManager::GILibraryUpdateManager(const GIUpdateManagerDesc& desc, int32_t)
    : pool_(desc.pool),
      updateThread_(asynchronousOption.load()),
      created_(kMemSmallArray),
      probeSets_(kMemSmallArray),
      liveHandles_(kMemSmallArray) {
    if (pool_) pool_->start();
}

// Removing systems and probe sets and stopping the pool is the work of shutdown, not of this
// destructor.
GILibraryUpdateManager::~GILibraryUpdateManager() = default;

void GILibraryUpdateManager::flush() { updateThread_.flush(); }

// Each pass of the first loop removes the last system, because removeSystem picks the last match
// for an id, so systems sharing an id are all reached. The pool stops after both loops.
void GILibraryUpdateManager::shutdown() {
    flush();
    while (!created_.empty()) removeSystem(created_.back()->id, 0);
    while (!probeSets_.empty()) removeProbeSet(probeSets_.back()->id, 0);
    if (pool_) pool_->shutdown();
}

// True while a step is past its flush, or while a test holds it.
bool GILibraryUpdateManager::isBusy() { return busy_.load() || holdBusy_.load(); }

// A system that is in the table but not activated counts as not in use.
bool GILibraryUpdateManager::isSystemInUse(const Hash128& systemHash) {
    GISystem* system = updateThread_.findSystem(systemHash);
    return system && system->active;
}

void GILibraryUpdateManager::lightSum(float* out) const {
    out[0] = out[1] = out[2] = 0.0f;
    for (const GILightRecord& light : updateThread_.lights()) {
        int32_t kind = 0;
        std::memcpy(&kind, light.descriptor, sizeof(kind));
        // The descriptor must reach 12 bytes past the colour's start: 60 bytes for kind 0 and 44
        // for the others. Shorter ones are left out of the sum.
        size_t at = kind == 0 ? 48 : 32;
        if (light.descriptorSize < static_cast<int32_t>(at + 12)) continue;
        float colour[3];
        std::memcpy(colour, light.descriptor + at, sizeof(colour));
        for (int32_t c = 0; c < 3; ++c) out[c] += colour[c];
    }
}

// The light is summed once, before any share runs, so all shares read the same stepLight_ and none
// writes it.
void GILibraryUpdateManager::step() {
    flush();
    busy_.store(true);
    float lights[3];
    lightSum(lights);
    for (int32_t c = 0; c < 3; ++c) stepLight_[c] = (environmentSet_ ? environmentMean_[c] : 0.0f) + lights[c];
    int32_t shares = pool_ ? std::max(1, pool_->threadCount()) : 1;
    // With one system or probe set or none, the pool's threads would only be
    // woken to wait for one another (and spin for a while after): the step
    // runs here, with the same results.
    if (!pool_ || created_.size() + probeSets_.size() <= 1) {
        stepShare(0, 1);
    } else {
        DynamicArray<GIWorkContext> contexts(kMemSmallArray);
        DynamicArray<StepShare> arguments(kMemSmallArray);
        DynamicArray<GIWorkItem> items(kMemSmallArray);
        // All three arrays get their full size before any address is taken, since a later resize
        // could move the elements the items point to.
        contexts.resize(shares);
        arguments.resize(shares);
        items.resize(shares);
        for (int32_t i = 0; i < shares; ++i) {
            contexts[i] = GIWorkContext{&giUpdateManagerStepItem, 1};
            arguments[i] = StepShare{this, i, shares};
            items[i] = GIWorkItem{&contexts[i], nullptr, &arguments[i]};
        }
        // Blocks until every thread has finished its item, which is why the arrays may live in
        // this scope.
        pool_->runParallel(items.data());
    }
    // Runs after the batch so that notifications come one at a time on the calling thread, in
    // creation order.
    for (GISystem* system : created_) {
        if (system->active) system->checkOutput();
    }
    ++steps_;
    busy_.store(false);
}

// With 5 systems and 2 shares, share 0 takes systems 0, 2 and 4 and share 1 takes 1 and 3. No
// index falls in two shares, so the lists need no lock here.
void GILibraryUpdateManager::stepShare(int32_t share, int32_t shares) {
    for (int32_t i = share; i < created_.size(); i += shares) {
        GISystem* system = created_[i];
        if (system->active && system->outputSet) writeSystemOutput(*system, stepLight_);
    }
    for (int32_t i = share; i < probeSets_.size(); i += shares) {
        GIProbeSet* probeSet = probeSets_[i];
        if (!probeSet->active || !probeSet->results) continue;
        for (int32_t probe = 0; probe < probeSet->probeCount; ++probe) {
            // Each probe owns 27 floats, 9 per colour channel, so probe 2 starts at float 54.
            float* coefficients = probeSet->results + static_cast<ptrdiff_t>(probe) * 27;
            std::fill(coefficients, coefficients + 27, 0.0f);
            for (int32_t c = 0; c < 3; ++c) coefficients[c * 9] = environmentSet_ ? environmentMean_[c] : 0.0f;
        }
        probeSet->fresh.store(true);
    }
}

// On success the set owns both holders; on a null return they are still the caller's to release.
GISystemOutputSet* GILibraryUpdateManager::createSystemOutput(const GIRecordV37* record, GIOutputHolderBase* first,
                                                              GIOutputHolderBase* second, int32_t) {
    if (!record || !first || !second) return nullptr;
    void* memory = giLibraryAllocate(sizeof(GISystemOutputSet), alignof(GISystemOutputSet), __FILE__, __LINE__,
                                     "GI system output");
    if (!memory) return nullptr;
    auto* output = new (memory) GISystemOutputSet();
    std::memcpy(output->systemId.bytes, record->header, sizeof(output->systemId.bytes));
    giLibraryAtlasSize(record, 1, &output->width, &output->height);
    output->holders[0] = first;
    output->holders[1] = second;
    return output;
}

GISystem* GILibraryUpdateManager::createSystem(const GIRecordV16* record, const void* sizedPayload, int32_t) {
    if (!record) return nullptr;
    GISystem* system = newSystemObject();
    if (!system) return nullptr;
    // The record and payload are kept by address, so both must outlive the system.
    system->record = record;
    system->sizedPayload = sizedPayload;
    system->handles[0] = nextHandle_++;
    system->handleCount = 1;
    system->handleIndex = 0;
    // The system starts without an output, and giLibraryAttachOutput later gives it its id.
    liveHandles_.push_back(system->handles[0]);
    created_.push_back(system);
    return system;
}

GIProbeSet* GILibraryUpdateManager::createProbeSet(const GIRecordV30* record, int32_t, const Hash128* probes,
                                                   int32_t probeCount, int32_t, float* results) {
    // Zero probes are accepted with null arrays. Otherwise results must hold 27 floats per probe,
    // so 4 probes need 108; the memory stays the caller's and each step writes to it once the set
    // is active.
    if (!record || probeCount < 0 || (probeCount > 0 && (!probes || !results))) return nullptr;
    void* memory = giLibraryAllocate(sizeof(GIProbeSet), alignof(GIProbeSet), __FILE__, __LINE__, "GI probe set");
    if (!memory) return nullptr;
    auto* probeSet = new (memory) GIProbeSet();
    std::memcpy(probeSet->id.bytes, record->header, sizeof(probeSet->id.bytes));
    probeSet->results = results;
    probeSet->probeCount = probeCount;
    // The set is not listed yet: activateProbeSet enters it in the manager's list and the update
    // thread's table.
    return probeSet;
}

void GILibraryUpdateManager::setSceneLightingParams(const GISceneLightingParams* params) {
    // Copies the values, so the caller's struct may go afterwards; null keeps the earlier ones.
    if (params) sceneParams_ = *params;
}

bool GILibraryUpdateManager::activateSystem(GISystem* system) {
    // Looks the pointer up by value before touching it, so one that is not in the list is refused
    // without being read.
    if (!system || std::find(created_.begin(), created_.end(), system) == created_.end()) return false;
    system->active = true;
    system->readiness.ready.store(false);
    return true;
}

bool GILibraryUpdateManager::activateProbeSet(GIProbeSet* probeSet) {
    if (!probeSet || probeSet->active) return false;
    flush();
    probeSet->active = true;
    probeSets_.push_back(probeSet);
    updateThread_.addProbeSet(probeSet);
    return true;
}

// Flushes first so that commands already committed are carried out before the system goes.
void GILibraryUpdateManager::removeSystem(const Hash128& systemHash, int32_t) {
    flush();
    GISystem* system = nullptr;
    for (GISystem* candidate : created_) {
        if (candidate->id == systemHash) system = candidate;
    }
    if (!system) return;
    // The table entry is removed only when it points to this system, as another system may be
    // registered under the same id.
    if (updateThread_.findSystem(systemHash) == system) updateThread_.removeSystem(systemHash);
    eraseObject(created_, system);
    // Detached before the system is destroyed, because the field cannot be read afterwards; the
    // output itself is released last.
    GISystemOutputSet* output = system->outputSet;
    system->outputSet = nullptr;
    destroySystemObject(system);
    giLibraryReleaseSystemOutput(output);
}

void GILibraryUpdateManager::removeProbeSet(const Hash128& id, int32_t) {
    flush();
    GIProbeSet* probeSet = updateThread_.findProbeSet(id);
    if (!probeSet) return;
    updateThread_.removeProbeSet(id);
    eraseObject(probeSets_, probeSet);
    probeSet->destroy();
}

void GILibraryUpdateManager::removeLight(Hash128 hash) {
    flush();
    updateThread_.removeLight(hash);
}

void GILibraryUpdateManager::clearEnvironment(const int64_t* environmentId) {
    if (environmentId) std::memcpy(environmentId_, environmentId, sizeof(environmentId_));
    // From here steps use 0 for the environment, while lights still count. A null id keeps the
    // stored one.
    environmentSet_ = false;
    std::fill(environmentMean_, environmentMean_ + 3, 0.0f);
}

void GILibraryUpdateManager::releaseHandles(const uint32_t* handles, int32_t count) {
    if (!handles) return;
    for (int32_t i = 0; i < count; ++i) {
        auto at = std::find(liveHandles_.begin(), liveHandles_.end(), handles[i]);
        // Handles that are not in the live set are skipped, so giving one twice does no harm.
        if (at != liveHandles_.end()) liveHandles_.erase(at);
    }
}

bool GILibraryUpdateManager::setEnvironment(const int64_t* environmentId, int32_t faceSize, const float* texels) {
    if (!texels || faceSize < 1 || faceSize > 4096) return false;
    double sum[3] = {0, 0, 0};
    // Counted in 64 bits and summed in double: a face of 4096 gives 100,663,296 texels, where a
    // float sum would lose small terms. A face of 2 gives 24 texels, read as 96 floats with every
    // fourth ignored.
    int64_t count = 6ll * faceSize * faceSize;
    for (int64_t i = 0; i < count; ++i) {
        for (int32_t c = 0; c < 3; ++c) sum[c] += texels[i * 4 + c];
    }
    for (int32_t c = 0; c < 3; ++c) environmentMean_[c] = static_cast<float>(sum[c] / static_cast<double>(count));
    if (environmentId) std::memcpy(environmentId_, environmentId, sizeof(environmentId_));
    environmentSet_ = true;
    return true;
}

void GILibraryUpdateManager::refreshEnvironment() {}

void GILibraryUpdateManager::invalidate(int32_t) {
    ++invalidations_;
    for (GISystem* system : created_) {
        if (system->active) system->readiness.ready.store(false);
    }
}

void giLibraryAttachOutput(GILibraryUpdateManager& manager, GISystem* system, GISystemOutputSet* output) {
    if (!system || !output) return;
    manager.flush();
    // Releases an earlier output, but not when the same one is attached again, since it is about
    // to be used.
    if (system->outputSet && system->outputSet != output) giLibraryReleaseSystemOutput(system->outputSet);
    system->outputSet = output;
    // A system attached again under another id leaves no entry behind.
    if (manager.updateThread().findSystem(system->id) == system) manager.updateThread().removeSystem(system->id);
    system->id = output->systemId;
    manager.updateThread().addSystem(system);
}

bool giLibraryIsReady(const GIReadiness* readiness) {
    // No readiness object counts as ready. The acquire load pairs with the release store in
    // writeSystemOutput.
    return !readiness || readiness->ready.load(std::memory_order_acquire);
}

// Returns a new library block that the caller must free: the cluster count in the first 16 bytes,
// then four floats per cluster. Without an encoded albedo the colours stay 0; null means the
// allocation failed.
void* GISystem::clusterResults() {
    int32_t count = giLibraryClusterCount(record);
    size_t bytes = 16 + static_cast<size_t>(count) * 16;
    auto* results = static_cast<uint8_t*>(giLibraryAllocate(bytes, 16, __FILE__, __LINE__, "GI cluster results"));
    if (!results) return nullptr;
    std::memset(results, 0, bytes);
    std::memcpy(results, &count, sizeof(count));
    EncodedInput albedo;
    if (!readEncoded(inputWords[2], &albedo)) return results;
    int64_t texels = static_cast<int64_t>(albedo.width) * albedo.height;
    auto* colours = reinterpret_cast<float*>(results + 16);
    for (int32_t cluster = 0; cluster < count; ++cluster) {
        double sum[4] = {0, 0, 0, 0};
        for (int64_t t = static_cast<int64_t>(cluster) * 16; t < (cluster + 1ll) * 16 && t < texels; ++t) {
            const uint8_t* texel = albedo.texels + (t / albedo.width) * albedo.rowPitch + (t % albedo.width) * 4;
            for (int32_t c = 0; c < 4; ++c) sum[c] += texel[c];
        }
        // The divisor stays 16 for a short last run: with 20 white texels, cluster 1 covers 4 of
        // them and gets 0.25.
        for (int32_t c = 0; c < 4; ++c) colours[cluster * 4 + c] = static_cast<float>(sum[c] / 16.0 / 255.0);
    }
    return results;
}

bool giLibraryEncodeAlbedo(void* inputState, const GIRecordV12* layout, const GIInputImage& image, int32_t,
                           void* albedoInput) {
    return inputState && layout && encode(albedoInput, image, 1.0f);
}

bool giLibraryEncodeEmission(void* inputState, const GIRecordV12* layout, const GIInputImage& image, float scale,
                             int32_t, void* emissionInput) {
    return inputState && layout && encode(emissionInput, image, scale);
}

bool giLibraryPrepareInput() {
    prepareCalls.fetch_add(1);
    return true;
}
int32_t giLibraryPrepareCount() { return prepareCalls.load(); }

// Changes just the counter; the emission object is checked for null and not read.
bool giLibraryCombineInput(void* inputState, const GIRecordV12* layout, void* emissionInput) {
    InputState state;
    if (!layout || !emissionInput || !readInputState(inputState, &state)) return false;
    ++state.combineCount;
    std::memcpy(inputState, &state, sizeof(state));
    return true;
}

size_t giLibraryInstanceEmissionScratchSize(const GIRecordV12*) { return 16; }

bool giLibraryBeginInstanceEmission(void* inputState, const GIRecordV12* layout, uint32_t rendererKey,
                                    const float* first, const float* second, void* scratch) {
    InputState state;
    if (!layout || !first || !second || !scratch || !readInputState(inputState, &state)) return false;
    std::memset(scratch, 0, 16);
    std::memcpy(scratch, &rendererKey, sizeof(rendererKey));
    return true;
}

// Must follow giLibraryBeginInstanceEmission with the same scratch block and key, since the key
// stored there is compared. Each success replaces the previous key and colour.
bool giLibrarySetInstanceEmission(void* inputState, const GIRecordV12* layout, uint32_t rendererKey,
                                  const float* first, const float* second, void* scratch, const float* linearColour) {
    InputState state;
    if (!layout || !first || !second || !scratch || !linearColour || !readInputState(inputState, &state)) return false;
    uint32_t began = 0;
    std::memcpy(&began, scratch, sizeof(began));
    if (began != rendererKey) return false;
    state.emissionKey = rendererKey;
    std::memcpy(state.emissionColour, linearColour, sizeof(state.emissionColour));
    std::memcpy(inputState, &state, sizeof(state));
    return true;
}

int32_t giLibraryClusterCount(const GIRecordV16* record) {
    if (!record) return 0;
    int32_t size = record->blocks[2].size;
    // A partial entry is dropped: 100 bytes give 6 clusters.
    return size > 0 ? size / 16 : 0;
}

bool giLibraryClusterData(const GIRecordV16* record, int32_t index, GIClusterRecord* out) {
    if (!out || index < 0 || index >= giLibraryClusterCount(record)) return false;
    *out = GIClusterRecord{static_cast<uint32_t>(index), {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
    return true;
}

bool giLibraryClusterColour(const GIRecordV16* record, int32_t index, const void* results, float* outColour) {
    if (!outColour || !results || index < 0 || index >= giLibraryClusterCount(record)) return false;
    int32_t count = 0;
    std::memcpy(&count, results, sizeof(count));
    std::fill(outColour, outColour + 4, 0.0f);
    // The record bounds the index, while the count stored in the results bounds the copy. An index
    // valid for the record but past that count gives a zero colour and still returns true.
    if (index < count) std::memcpy(outColour, static_cast<const uint8_t*>(results) + 16 + index * 16, 16);
    return true;
}

// Builds the table in the caller's memory, which must hold 64 bytes with suitable alignment;
// nothing is allocated here.
GIFalloffTable* giLibraryConstructFalloffTable(void* memory) {
    if (!memory) return nullptr;
    return new (memory) GIFalloffTable{{0, 0}, {}, 0};
}

}  // namespace engine::gi
