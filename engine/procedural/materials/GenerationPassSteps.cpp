// GenerationData's generation pass: inputs handed over in two passes (the
// values, then the cache marks), outputs chosen from the inputs' affected
// keys and queued, the computation run when anything changed.

#include <vector>

#include "procedural/materials/GeneratedMaterial.h"
#include "procedural/materials/ProceduralTextureCache.h"

namespace engine {

namespace {

// Passed with every call of the second input pass, whatever the input's type. It is also the bit
// by which the two queue modes differ: 0x802 is 0x800 | 2.
constexpr uint32_t kImageInputFlag = 0x800;
constexpr uint32_t kQueueModeFirst = 2;
constexpr uint32_t kQueueModeSecond = 0x802;

}  // namespace

// Returns false only when nothing was computed because nothing had changed. A broken copy returns
// true with the results untouched and its input marks kept.
bool GenerationData::generate(GenerationPassHost& host, GenerationResults& results) {
    if ((flags & kGenerationBroken) != 0) return true;
    // Outputs the disk cache serves are not computed; all of them served, nothing is.
    OutputKeySet loaded;
    if (ProceduralTextureCache::loadAll(*this, results, loaded)) {
        // No input pass runs on this path, so the dirty marks are cleared here; left set, they
        // would count as changes again next time. kInputChanged stays, so a value marked that way
        // still reaches the library in a later pass.
        for (InputRecord& input : inputs) input.flags &= ~kInputDirty;
        flags &= ~kGenerationRegenerateAll;
        return true;
    }
    host.activateInstance(instance);
    OutputKeySet altered;
    // Read before the flag is cleared, so one request forces one pass.
    const bool forceAll = (flags & kGenerationRegenerateAll) != 0;
    flags &= ~kGenerationRegenerateAll;
    bool changed = false;
    pushInputs(host, 0, changed, altered);
    const bool readable = (flags & kGenerationReadable) != 0;
    // Has to sit between the first input pass and the first queueing, which picks outputs by these
    // keys. Outputs already served by the cache are still left out through the loaded set.
    if (readable || forceAll) {
        for (const OutputRecord& output : outputs) altered.insert(output.key());
    }
    queueOutputs(host, 0, changed, altered, loaded);
    // This pass adds no keys, so the second queueing works on the set the first one left, which is
    // empty if that one found nothing to queue.
    pushInputs(host, 1, changed, altered);
    queueOutputs(host, 1, changed, altered, loaded);
    genlib::GeneratorHandle handle = instance != nullptr ? instance->handle() : nullptr;
    if (!readable && !forceAll && !changed) {
        genlib::finishInstance(handle);
        return false;
    }
    const int32_t result = genlib::computeInstance(handle, 0);
    if (result != 0) host.reportPassError(materialId, result, "computing the outputs failed");
    genlib::finishInstance(handle);
    // The results are filled by the host's output-ready callback.
    ProceduralTextureCache::storeAll(*this, results, loaded);
    return true;
}

// Pass 0 hands over values and collects the affected output keys; pass 1 sends null values as
// marks and clears kInputChanged and kInputDirty. The marks must survive pass 0, because pass 1
// picks its inputs by them.
void GenerationData::pushInputs(GenerationPassHost& host, int32_t pass, bool& changed, OutputKeySet& altered) {
    genlib::GeneratorHandle handle = instance != nullptr ? instance->handle() : nullptr;
    // Image inputs are bound by their position among the images, not by libraryIndex: for float,
    // image, float, image the two images use 0 and 1.
    uint32_t imageIndex = 0;
    for (InputRecord& input : inputs) {
        const bool special = (flags & kGenerationLinkedConstants) != 0 && isLinkedConstantInput(input);
        const bool wasDirty = (input.flags & kInputDirty) != 0;
        if (wasDirty) changed = true;
        if (special && !wasDirty) continue;
        if (pass == 1) {
            if ((input.flags & (kInputChanged | kInputCached)) != 0) {
                if ((input.flags & kInputExemptFromSecondPass) == 0) {
                    const int32_t result =
                        genlib::setInstanceInput(handle, kImageInputFlag, input.libraryIndex, static_cast<uint32_t>(input.type), nullptr, 0);
                    if (result != 0) host.reportPassError(materialId, result, "marking an input as cached failed");
                }
                changed = true;
                input.flags &= ~kInputChanged;
            }
            if (wasDirty) {
                changed = true;
                input.flags &= ~kInputDirty;
            }
            if (input.type == kInputImage) ++imageIndex;
            continue;
        }
        // Images go on even when unmarked, so their record is handed over in each computed pass
        // and the index keeps counting.
        if ((input.flags & kInputChanged) == 0 && !wasDirty && input.type != kInputImage) continue;
        if (!special) {
            int32_t result = 0;
            float values[4] = {};
            const int32_t components = componentCountOfInputType(input.type);
            if (input.type == kInputImage) {
                const genlib::LibraryImage* image = host.imageInputRecord(materialId, imageIndex);
                if (image == nullptr) {
                    host.reportPassError(materialId, 0, "an image input has no image binding");
                } else {
                    result = genlib::setInstanceInput(handle, 0, input.libraryIndex, static_cast<uint32_t>(input.type),
                                                      reinterpret_cast<const float*>(image), 0);
                }
            } else if (components > 0) {
                for (int c = 0; c < 4; ++c) {
                    values[c] = input.value.components[c];
                    // Integer inputs travel as floats with the fraction cut off toward zero: 2.7
                    // becomes 2 and -2.7 becomes -2.
                    if (isIntegerInputType(input.type)) values[c] = static_cast<float>(static_cast<int32_t>(values[c]));
                }
                result = genlib::setInstanceInput(handle, 0, input.libraryIndex, static_cast<uint32_t>(input.type), values, 0);
            } else {
                host.reportPassError(materialId, 0, "an input has an invalid type");
            }
            if (result != 0) host.reportPassError(materialId, 0, "the library rejected an input value");
        }
        // A dirty linked constant skips the library call above but still lands here, so the
        // outputs that depend on it are recomputed.
        for (uint32_t key : input.affectedOutputs) altered.insert(key);
        if (input.type == kInputImage) ++imageIndex;
    }
}

void GenerationData::queueOutputs(GenerationPassHost& host, int32_t pass, bool& changed, OutputKeySet& altered,
                                  const OutputKeySet& loaded) {
    if (pass == 0) {
        for (const OutputRecord& output : outputs) {
            // An output that has a texture but no valid result is computed even if no input
            // changed.
            if (output.textureId == 0 || output.valid != 0) continue;
            altered.insert(output.key());
            changed = true;
        }
    }
    const uint32_t mode = pass == 0 ? kQueueModeFirst : kQueueModeSecond;
    std::map<uint32_t, OutputRecord>& inFlight = host.outputsInFlight();
    inFlight.clear();
    std::vector<uint32_t> ids;
    for (const OutputRecord& output : outputs) {
        if (output.textureId == 0 || altered.count(output.key()) == 0 || loaded.count(output.key()) != 0) continue;
        // Selection goes by key(), but the library knows an output by the low word of its uid, so
        // the in-flight map uses that word. It holds a copy of the record, taken now.
        const uint32_t id = OutputRecord::lowWord(output.uid);
        inFlight[id] = output;
        ids.push_back(id);
    }
    // With nothing to queue, the inputs' changes no longer count: clearing changed lets generate
    // skip the computation unless the data is readable or a full regeneration was asked for.
    if (ids.empty()) {
        altered.clear();
        changed = false;
        return;
    }
    genlib::GeneratorHandle handle = instance != nullptr ? instance->handle() : nullptr;
    const int32_t result = genlib::queueInstanceOutputs(handle, mode, ids.data(), static_cast<uint32_t>(ids.size()), 0);
    if (result != 0) host.reportPassError(materialId, result, "queueing the outputs failed");
}

}  // namespace engine
