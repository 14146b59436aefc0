// The worker's steps over the stand-in library: a link makes one instance
// per copy from its package bytes and generator name; a generation pushes
// the inputs, computes every output and answers with the images.

#include <cstring>

#include "core/text/Format.h"
#include "procedural/manager/ProceduralMaterialManager.h"

namespace engine {

namespace {

// Has no data members, so the one static object can serve whichever manager is passed in. What a
// run needs to remember lives in a Computation on the stack of compute.
class StandInWorkerSteps final : public ProceduralWorkerSteps {
public:
    // A copy that already has an instance skips linking and goes straight on to generation. A
    // failed link gives two replies, the skip and then the return of the copy, and the loop
    // carries on with the next one.
    void startGenerationBatch(ProceduralMaterialManager& manager, std::vector<GenerationData*>& list) override {
        for (GenerationData* copy : list) {
            if (copy->instance == nullptr && !link(manager, *copy)) {
                // The skip carries only the material id and is posted first, because once the
                // copy's own reply is queued the main thread may run it and destroy the copy.
                manager.postReply(ManagerCommand{kCommandGenerationSkipped, static_cast<uintptr_t>(copy->materialId)});
                manager.postReply(ManagerCommand{kCommandReturnGenerationData, reinterpret_cast<uintptr_t>(copy)});
                continue;
            }
            manager.postReply(ManagerCommand{kCommandReturnThenGenerate, reinterpret_cast<uintptr_t>(copy)});
        }
    }

    // Whatever happens, the copy ends in a return reply. With generation disabled, compute is not
    // called, images stays 0, and the replies are a skip followed by the return. When outputs were
    // computed, their texture replies were already posted from inside compute, so they precede the
    // return.
    void generateMaterial(ProceduralMaterialManager& manager, GenerationData* copy) override {
        int32_t images = 0;
        if (copy->instance != nullptr && manager.generationEnabled()) images = compute(manager, *copy);
        if (images == 0) {
            manager.postReply(ManagerCommand{kCommandGenerationSkipped, static_cast<uintptr_t>(copy->materialId)});
        }
        // The change marks are cleared before the reply is posted, since the copy belongs to the
        // reply from then on.
        copy->flags &= ~kGenerationRegenerateAll;
        for (InputRecord& input : copy->inputs) input.flags &= ~(kInputChanged | kInputDirty);
        manager.postReply(ManagerCommand{kCommandReturnGenerationData, reinterpret_cast<uintptr_t>(copy)});
    }

    // These steps never set instance options, so there is nothing to raise again; the caller still
    // destroys the copy.
    void recomputeInstance(ProceduralMaterialManager&, GenerationData*) override {}

private:
    // Passed as the untyped state of the output handler. It sits on the stack of compute, so the
    // handler must be removed before that function returns.
    struct Computation {
        ProceduralMaterialManager* manager;
        GenerationData* copy;
        int32_t images;
    };

    static void error(ProceduralMaterialManager& manager, const GenerationData& copy, int32_t code, const char* what) {
        manager.postLibraryError(copy.materialId, code, what);
    }

    // Each library call runs only while result is still 0, so the first failing code is the one
    // reported and the clean-up after the chain is reached either way.
    bool link(ProceduralMaterialManager& manager, GenerationData& copy) {
        if (copy.packageData == nullptr || copy.packageData->packageBytes.empty()) {
            error(manager, copy, genlib::kLibraryBadPackage, "the material has no package data");
            return false;
        }
        genlib::LinkerContext context = nullptr;
        genlib::Linker linker = nullptr;
        int32_t result = genlib::createLinkerContext(&context, genlib::kLinkerVersion, 19);
        if (result == 0) result = genlib::createLinker(&linker, context);
        const DynamicArray<uint8_t>& bytes = copy.packageData->packageBytes;
        if (result == 0) result = genlib::linkerAddPackage(linker, bytes.data(), static_cast<size_t>(bytes.size()));
        if (result == 0) result = genlib::linkerSelectGenerator(linker, copy.generatorName.data(), copy.generatorName.size());
        const void* linked = nullptr;
        size_t size = 0;
        if (result == 0) result = genlib::linkerLink(linker, &linked, &size);
        genlib::GeneratorHandle handle = nullptr;
        // The instance is made while the linker that produced the linked data still exists;
        // releasing the linker has to wait until after this call.
        if (result == 0) result = genlib::createGeneratorInstance(&handle, manager.context(), linked, size, 0);
        // The null checks cover a chain that stopped early. The linker goes before the context it
        // was created from.
        if (linker != nullptr) genlib::releaseLinker(linker);
        if (context != nullptr) genlib::releaseLinkerContext(context);
        if (result != 0) {
            error(manager, copy, result, "linking failed");
            return false;
        }
        GeneratorInstance* instance = createGeneratorInstanceHolder(handle);
        if (instance == nullptr) return false;
        copy.setInstance(instance);
        // This function gives up its own share only after the copy has been given the instance.
        instance->releaseShared();
        // Inputs find their library index by uid; outputs take the instance's in order.
        const uint32_t inputCount = genlib::instanceInputCount(handle);
        for (InputRecord& input : copy.inputs) {
            // The search does not stop at a match, so with duplicate uids the last index wins. An
            // input without a match keeps the libraryIndex it had.
            for (uint32_t i = 0; i < inputCount; ++i) {
                genlib::InputDescriptor descriptor;
                if (genlib::getInstanceInput(handle, i, &descriptor) == 0 && descriptor.uid == input.uid) {
                    input.libraryIndex = i;
                    input.linkedUid = descriptor.uid;
                }
            }
        }
        // Matching is by position: output 0 of the copy takes the uid of the instance's output 0.
        // Where the library has no descriptor for an index, the old uid stays. Both compute and
        // onOutput rely on these uids.
        for (size_t i = 0; i < copy.outputs.size(); ++i) {
            genlib::OutputDescriptor descriptor;
            if (genlib::getInstanceOutput(handle, static_cast<uint32_t>(i), &descriptor) == 0) copy.outputs[i].uid = descriptor.uid;
        }
        return true;
    }

    // Called through the manager's output handler while computeInstance runs. An early return
    // leaves the image count alone, so if every output fails here the count is 0 and
    // generateMaterial posts a skip.
    static void onOutput(void* state, uintptr_t a, uintptr_t b) {
        auto* run = static_cast<Computation*>(state);
        genlib::OutputDescriptor descriptor;
        if (genlib::getComputedOutput(a, b, &descriptor) != 0) return;
        genlib::LibraryImage image;
        auto* handle = reinterpret_cast<genlib::GeneratorHandle>(a);
        if (genlib::takeOutputImage(handle, 2, descriptor.uid, 1, &image) != 0) return;
        InstanceId texture = 0;
        for (const OutputRecord& output : run->copy->outputs) {
            if (output.uid == descriptor.uid) texture = output.textureId;
        }
        // Two values share one payload word, the first in the low 16 bits: 256 by 128 becomes 256
        // + 128 * 65536 = 8388864. Each side must therefore stay below 65536. The pixels travel as
        // a pointer, not as a copy.
        const uintptr_t size = uintptr_t(image.width) | (uintptr_t(image.height) << 16);
        const uintptr_t format = uintptr_t(image.format) | (uintptr_t(image.mipCount) << 16);
        run->manager->postReply(ManagerCommand{kCommandTextureResultReady, static_cast<uintptr_t>(run->copy->materialId),
                                               static_cast<uintptr_t>(texture), reinterpret_cast<uintptr_t>(image.pixels),
                                               size, format});
        ++run->images;
    }

    int32_t compute(ProceduralMaterialManager& manager, GenerationData& copy) {
        genlib::GeneratorHandle handle = copy.instance->handle();
        for (const InputRecord& input : copy.inputs) {
            const int32_t n = componentCountOfInputType(input.type);
            // Input types that report no components have no numbers to push and are passed over.
            if (n <= 0) continue;
            float values[4] = {};
            for (int32_t i = 0; i < n; ++i) {
                values[i] = input.value.components[i];
                // Integer types lose their fraction towards zero, so 2.7 is pushed as 2 and -2.7
                // as -2.
                if (isIntegerInputType(input.type)) values[i] = static_cast<float>(static_cast<int32_t>(values[i]));
            }
            genlib::setInstanceInput(handle, 0, input.libraryIndex, static_cast<uint32_t>(input.type), values, 0);
        }
        std::vector<uint32_t> uids;
        for (const OutputRecord& output : copy.outputs) uids.push_back(static_cast<uint32_t>(output.uid));
        int32_t result = genlib::queueInstanceOutputs(handle, 0, uids.data(), static_cast<uint32_t>(uids.size()), 0);
        Computation run{&manager, &copy, 0};
        // Set just before the computation and cleared right after it, because it holds the address
        // of a local.
        manager.setOutputHandler(&StandInWorkerSteps::onOutput, &run);
        if (result == 0) result = genlib::computeInstance(handle, 0);
        manager.setOutputHandler(nullptr, nullptr);
        genlib::finishInstance(handle);
        // An error does not undo images already posted. If two outputs arrived before the failure,
        // the result is 2 and no skip follows.
        if (result != 0) error(manager, copy, result, "computing the outputs failed");
        return run.images;
    }
};

StandInWorkerSteps gStandInSteps;

}  // namespace

// The object is static and stays owned here; the interface's protected destructor keeps callers
// from deleting it.
ProceduralWorkerSteps* getStandInWorkerSteps() { return &gStandInSteps; }

}  // namespace engine
