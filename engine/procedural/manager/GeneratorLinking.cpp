/*
 * Turns a batch of queued generator copies into one linked program and one shared instance.
 * linkQueuedGenerators runs the whole path: it adds packages to a linker, declares and selects
 * outputs, links or takes a cached program, then attaches the instance to the copies that passed
 * each step. While packages are added, the linker reports uid changes through a callback that
 * finds its target in the file-level pointer gLinkingCopy, so only one linking run may be active
 * at a time. A copy that fails is marked broken and reported, and the others usually go on.
 */
#include "procedural/manager/GeneratorLinking.h"

#include <cstring>

#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "procedural/manager/ProceduralMaterialManager.h"

namespace engine {

namespace {

constexpr uint32_t kLinkerMode = 19;
constexpr uint32_t kDeclareArgument = 2;
constexpr uint32_t kSelectClear = 2;
constexpr uint32_t kSelectAdd = 1;
// With this texture format the alpha entry comes first in the channel block and the colours follow
// it.
constexpr int32_t kTextureFormatAlphaFirst = 5;
constexpr int32_t kMappingFour = 4;
constexpr int32_t kMappingThree = 3;

// The copy the linker's uid callback updates.
GenerationData* gLinkingCopy = nullptr;

// The broken flag outlasts this call: linkQueuedGenerators skips a copy that carries it, so the
// copy is not linked again while the flag is set.
void fail(ProceduralMaterialManager& manager, GenerationData& copy, int32_t code, const char* what) {
    copy.flags |= kGenerationBroken;
    const StdString text = formatString("Linking generator '%s' failed: %s (code %d)", copy.generatorName.c_str(), what, code);
    manager.postLibraryError(copy.materialId, code, text.c_str());
}

void failAll(ProceduralMaterialManager& manager, std::vector<GenerationData*>& copies, int32_t code, const char* what) {
    for (GenerationData* copy : copies) fail(manager, *copy, code, what);
}

// Step 2: the uids of the package's inputs, from a link of the package alone.
bool resolveInputUids(ProceduralMaterialManager& manager, GenerationData& copy) {
    // Uses a linker of its own with no uid callback, so this trial link can't trigger
    // linkerUidRemapCallback and alter the copy being prepared.
    genlib::LinkerContext context = nullptr;
    genlib::Linker linker = nullptr;
    const DynamicArray<uint8_t>& bytes = copy.packageData->packageBytes;
    int32_t result = genlib::createLinkerContext(&context, genlib::kLinkerVersion, kLinkerMode);
    if (result == 0) result = genlib::createLinker(&linker, context);
    if (result == 0) result = genlib::linkerAddPackage(linker, bytes.data(), static_cast<size_t>(bytes.size()));
    const void* data = nullptr;
    size_t size = 0;
    if (result == 0) result = genlib::linkerLink(linker, &data, &size);
    // Creation can stop at any step, so each handle is tested before release. The linker goes
    // before the context it was made from.
    if (result != 0) {
        if (linker != nullptr) genlib::releaseLinker(linker);
        if (context != nullptr) genlib::releaseLinkerContext(context);
        fail(manager, copy, result, "the package's inputs could not be resolved");
        return false;
    }
    genlib::GeneratorHandle handle = nullptr;
    // A temporary instance, made only to read input descriptors. It is created before the linker
    // is released because data was handed out by that linker.
    if (genlib::createGeneratorInstance(&handle, manager.context(), data, size, 0) == 0) {
        for (InputRecord& input : copy.inputs) {
            genlib::InputDescriptor descriptor;
            if (genlib::getInstanceInput(handle, input.libraryIndex, &descriptor) == 0) input.uid = descriptor.uid;
        }
        genlib::releaseGeneratorInstance(handle);
    }
    genlib::releaseLinker(linker);
    genlib::releaseLinkerContext(context);
    return true;
}

// Step 10: every input finds its index in the instance by its linked uid.
bool resolveLibraryIndices(ProceduralMaterialManager& manager, GenerationData& copy, genlib::GeneratorHandle handle) {
    const uint32_t count = genlib::instanceInputCount(handle);
    for (InputRecord& input : copy.inputs) {
        // All bits set means not found. The old index is dropped first because positions in the
        // linked program need not match those used before.
        input.libraryIndex = static_cast<uint32_t>(-1);
        for (uint32_t i = 0; i < count; ++i) {
            genlib::InputDescriptor descriptor;
            if (genlib::getInstanceInput(handle, i, &descriptor) == 0 && descriptor.uid == input.linkedUid) {
                input.libraryIndex = i;
                break;
            }
        }
        if (input.libraryIndex != static_cast<uint32_t>(-1)) continue;
        // An input linked in as a constant may be absent from the instance. It is accepted and
        // keeps the not-found index, so code using libraryIndex must expect that value.
        if ((copy.flags & kGenerationLinkedConstants) != 0 && isLinkedConstantInput(input)) continue;
        const StdString text = formatString("input '%s' is not in the linked program", input.identifier.c_str());
        fail(manager, copy, genlib::kLibraryBadIndex, text.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Unlisted formats give 0, the library's RGBA8 code. That includes format 5, whose alpha-first
// order reaches the linker only through the order of the channel entries.
uint32_t libraryFormatOfTexture(int32_t textureFormat) {
    switch (textureFormat) {
        case 10: return 1;
        case 12: return 17;
        case 32:
        case 33: return 7;
        case 34: return 11;
        default: return 0;
    }
}

// Stops at the first refused output and returns its code; outputs declared before it keep their
// new ids. The uids must already have been through the linker's callback, since their low words
// name the channel sources.
int32_t declareLinkOutputs(genlib::Linker linker, GenerationData& copy) {
    genlib::LinkChannelBlock block{};
    for (OutputRecord& output : copy.outputs) {
        // Saved before setOutputId records the new uid, because linkQueuedGenerators later selects
        // outputs by this source word.
        const uint32_t d = OutputRecord::lowWord(output.uid);
        output.declaredSourceUid = d;
        const bool alphaFirst = output.textureFormat == kTextureFormatAlphaFirst;
        // Picks the slots once so the mappings below can ignore channel order. Normally colours
        // use entries 0, 1, 2 and alpha 3; with alpha first, alpha uses 0 and colours 1, 2, 3.
        genlib::LinkChannelEntry* colour[3] = {&block.entries[alphaFirst ? 1 : 0], &block.entries[alphaFirst ? 2 : 1],
                                               &block.entries[alphaFirst ? 3 : 2]};
        genlib::LinkChannelEntry* alpha = &block.entries[alphaFirst ? 0 : 3];
        const auto source = static_cast<int32_t>(d);
        auto set = [](genlib::LinkChannelEntry* entry, int32_t uid, int32_t channel) {
            entry->sourceUid = uid;
            entry->sourceChannel = channel;
        };
        auto range = [](genlib::LinkChannelEntry* entry, float low, float high) {
            entry->low = low;
            entry->high = high;
        };
        // Channels map straight through, but the second colour's range runs from 1 to 0 while the
        // other three run from 0 to 1.
        if (output.channelMapping == kMappingFour) {
            set(colour[0], source, 0), range(colour[0], 0.0f, 1.0f);
            set(colour[1], source, 1), range(colour[1], 1.0f, 0.0f);
            set(colour[2], source, 2), range(colour[2], 0.0f, 1.0f);
            set(alpha, source, 3), range(alpha, 0.0f, 1.0f);
            block.rangesUsed = 1;
        } else if (output.channelMapping == kMappingThree) {
            // All three colours read source channel 1 with the range 1 to 0, and alpha reads
            // channel 0 with the range 0 to 1.
            for (genlib::LinkChannelEntry* entry : colour) set(entry, source, 1), range(entry, 1.0f, 0.0f);
            set(alpha, source, 0), range(alpha, 0.0f, 1.0f);
            block.rangesUsed = 1;
        } else {
            for (int32_t c = 0; c < 3; ++c) set(colour[c], source, c);
            const uint32_t alphaLow = OutputRecord::lowWord(output.alphaUid);
            // Alpha comes from another output only when both a source id and a linked uid are
            // present; otherwise it comes from this output's own source.
            const uint32_t alphaSource = output.alphaSourceId != 0 && alphaLow != 0 ? alphaLow : d;
            set(alpha, static_cast<int32_t>(alphaSource), output.alphaFromChannel0 ? 0 : 3);
            // Only alpha gets the reversed range here; the colours keep 0 to 1.
            if (output.invertedRanges) {
                for (genlib::LinkChannelEntry* entry : colour) range(entry, 0.0f, 1.0f);
                range(alpha, 1.0f, 0.0f);
                block.rangesUsed = 1;
            } else {
                // The block is shared by all outputs of the loop, so it may still hold ranges from
                // an earlier one. This must be reset to mark them as unused.
                block.rangesUsed = 0;
            }
        }
        uint32_t newUid = 0;
        const int32_t result = genlib::linkerDeclareOutput(linker, &newUid, libraryFormatOfTexture(output.textureFormat),
                                                           output.sourceUid, kDeclareArgument, &block);
        if (result != 0) return result;
        output.setOutputId(newUid);
        if (output.alphaSourceId != 0) {
            const uint32_t alphaKey = OutputRecord::highWord(output.alphaUid);
            for (InputRecord& input : copy.inputs) {
                // An input that affects the output supplying alpha also affects this output, so
                // this output's key joins the input's set.
                if (input.affectedOutputs.count(alphaKey) != 0) input.affectedOutputs.insert(output.key());
            }
        }
    }
    return 0;
}

// Matches outputs by the high word and writes only the low word, so the original uid survives.
// With high word 7, a change from 7 to 9 leaves 7 high and 9 low, and a later link can start from
// 7 again.
void linkerUidRemapCallback(void*, uint32_t kind, uint32_t oldUid, uint32_t newUid) {
    GenerationData* copy = gLinkingCopy;
    // No copy is being prepared, as during the final link, so there is nothing to update.
    if (copy == nullptr) return;
    if (kind == 1) {
        for (InputRecord& input : copy->inputs) {
            if (input.uid == oldUid) {
                input.linkedUid = newUid;
                break;
            }
        }
    } else if (kind == 0) {
        for (OutputRecord& output : copy->outputs) {
            if (OutputRecord::highWord(output.uid) == oldUid) output.uid = OutputRecord::withLowWord(output.uid, newUid);
            if (OutputRecord::highWord(output.alphaUid) == oldUid) {
                output.alphaUid = OutputRecord::withLowWord(output.alphaUid, newUid);
            }
        }
    }
}

// Every exit after the linker is made must release the linker and context, and every exit after
// the first loop must also clear the packages' link marks.
void linkQueuedGenerators(ProceduralMaterialManager& manager, std::vector<GenerationData*>& list) {
    if (list.empty()) return;
    genlib::LinkerContext context = nullptr;
    genlib::Linker linker = nullptr;
    int32_t result = genlib::createLinkerContext(&context, genlib::kLinkerVersion, kLinkerMode);
    if (result == 0) result = genlib::setLinkerCallback(context, genlib::kLinkerCallbackUidChanged, &linkerUidRemapCallback, nullptr);
    if (result == 0) result = genlib::createLinker(&linker, context);
    if (result != 0) {
        if (context != nullptr) genlib::releaseLinkerContext(context);
        failAll(manager, list, result, "no linker could be made");
        return;
    }
    auto releaseLinking = [&]() {
        if (linker != nullptr) genlib::releaseLinker(linker);
        if (context != nullptr) genlib::releaseLinkerContext(context);
        linker = nullptr;
        context = nullptr;
    };

    std::vector<GenerationData*> accepted;
    for (GenerationData* copy : list) {
        if ((copy->flags & kGenerationBroken) != 0 || copy->generationMode == kGenerationModeStored) continue;
        if (copy->packageData == nullptr) {
            fail(manager, *copy, genlib::kLibraryBadPackage, "the material has no package data");
            continue;
        }
        // Must be set before linkerAddPackage, so that uid changes reported during the add reach
        // this copy.
        gLinkingCopy = copy;
        // Puts the low words back to the original ids, dropping what an earlier link wrote. An
        // output the callback doesn't mention then keeps its own id.
        for (OutputRecord& output : copy->outputs) {
            output.uid = OutputRecord::withLowWord(output.uid, output.key());
            output.alphaUid = OutputRecord::withLowWord(output.alphaUid, OutputRecord::highWord(output.alphaUid));
        }
        // A zero uid on the first input stands for all inputs being unresolved. This has to
        // precede the copy into linkedUid and the callback, which finds inputs by uid.
        if (!copy->inputs.empty() && copy->inputs[0].uid == 0 && !resolveInputUids(manager, *copy)) continue;
        for (InputRecord& input : copy->inputs) input.linkedUid = input.uid;

        GeneratorPackageData& package = *copy->packageData;
        // Copies of different generators share one added package, but a repeated name adds it
        // again. For copies A, B, A of one package, the first A adds it, B reuses it and the
        // second A adds it once more.
        if (package.added == 0 || package.linkNames.count(copy->generatorName) == 1) {
            const DynamicArray<uint8_t>& bytes = package.packageBytes;
            result = genlib::linkerAddPackage(linker, bytes.data(), static_cast<size_t>(bytes.size()));
            if (result != 0) {
                fail(manager, *copy, result, "the package could not be added");
                continue;
            }
            package.added = 1;
        }
        package.linkNames.insert(copy->generatorName);
        // The linked program holds the generator of the first accepted copy.
        if (accepted.empty()) genlib::linkerSelectGenerator(linker, copy->generatorName.data(), copy->generatorName.size());

        result = declareLinkOutputs(linker, *copy);
        if (result != 0) {
            fail(manager, *copy, result, "an output could not be declared");
            continue;
        }
        // Constants are addressed by linkedUid, since the callback may have given the input a new
        // uid. Values go in as 32-bit integers, so any fraction is cut off.
        if ((copy->flags & kGenerationLinkedConstants) != 0) {
            for (const InputRecord& input : copy->inputs) {
                if (!isLinkedConstantInput(input)) continue;
                int32_t values[4];
                for (int c = 0; c < 4; ++c) values[c] = static_cast<int32_t>(input.value.components[c]);
                if (genlib::linkerSetConstantInput(linker, input.linkedUid, values) != 0) break;
            }
        }
        accepted.push_back(copy);
    }
    gLinkingCopy = nullptr;

    // The marks describe this linker only. If added stayed 1, the next run would skip adding the
    // package to its new linker. The whole list is cleared, as rejected copies may have added
    // packages too.
    auto clearPackages = [&]() {
        for (GenerationData* copy : list) {
            if (copy->packageData == nullptr) continue;
            copy->packageData->added = 0;
            copy->packageData->linkNames.clear();
        }
    };
    if (accepted.empty()) {
        clearPackages();
        releaseLinking();
        return;
    }
    result = genlib::linkerSelectOutputs(linker, kSelectClear, 0);
    if (result != 0) {
        failAll(manager, accepted, result, "the outputs could not be selected");
        clearPackages();
        releaseLinking();
        return;
    }
    // Walks backwards so that erasing an entry doesn't move those still to be visited. Erasing
    // index 1 of three leaves index 0 in place.
    for (size_t i = accepted.size(); i-- > 0;) {
        GenerationData& copy = *accepted[i];
        for (const OutputRecord& output : copy.outputs) {
            result = genlib::linkerSelectOutputs(linker, kSelectAdd, output.declaredSourceUid);
            if (result != 0) break;
        }
        if (result != 0) {
            fail(manager, copy, result, "an output could not be selected");
            accepted.erase(accepted.begin() + static_cast<ptrdiff_t>(i));
        }
    }
    if (accepted.empty()) {
        clearPackages();
        releaseLinking();
        return;
    }

    GeneratorInstance* instance = createGeneratorInstanceHolder(nullptr);
    if (instance == nullptr) {
        failAll(manager, accepted, genlib::kLibraryNoMemory, "no memory for the instance");
        clearPackages();
        releaseLinking();
        return;
    }
    auto abandon = [&](int32_t code, const char* what) {
        failAll(manager, accepted, code, what);
        clearPackages();
        releaseLinking();
        instance->releaseShared();
    };

    GenerationData& first = *accepted[0];
    // The cache is keyed by generator name alone, so it is used only when the program holds a
    // single copy and that copy asks for reuse.
    const bool single = accepted.size() == 1 && (first.flags & kGenerationReuseCachedLink) != 0;
    const void* data = nullptr;
    size_t size = 0;
    if (single && first.packageData->hasLinked(first.generatorName)) {
        // The stand-in reads the program with its size (the cached size).
        data = first.packageData->findLinked(first.generatorName);
        size = first.packageData->linkedSize(first.generatorName);
        // The instance borrows these bytes from the package data, which must therefore outlive its
        // use of them.
        instance->setLinkedData(data, false);
    } else {
        result = genlib::linkerLink(linker, &data, &size);
        if (result != 0) {
            const StdString text = formatString("the program of material %d could not be linked", first.materialId);
            abandon(result, text.c_str());
            return;
        }
        if (single) {
            if (!first.packageData->hasLinked(first.generatorName)) {
                first.packageData->storeLinked(first.generatorName, data, size);
            }
            // Reads the pointer back from the cache so the instance refers to the stored bytes. If
            // nothing was stored, linkedData stays null and the block below makes an owned copy.
            const uint8_t* cached = first.packageData->findLinked(first.generatorName);
            if (cached != nullptr) {
                data = cached;
                instance->setLinkedData(data, false);
            }
        }
        if (instance->linkedData() == nullptr) {
            // Asks for at least one byte, so a null block means a failed allocation even when the
            // program is empty.
            void* block = memAllocate(size != 0 ? size : 1, kGeneratorInstanceAlignment, kMemProcedural, kAllocQuiet,
                                      ENGINE_MEM_SITE);
            if (block == nullptr) {
                abandon(genlib::kLibraryNoMemory, "no memory for the linked program");
                return;
            }
            if (size != 0) std::memcpy(block, data, size);
            data = block;
            instance->setLinkedData(block, true);
        }
    }
    // From here data points to cached bytes or to the instance's own block, so the linker can go.
    clearPackages();
    releaseLinking();

    genlib::GeneratorHandle handle = nullptr;
    result = genlib::createGeneratorInstance(&handle, manager.context(), data, size, 0);
    if (result != 0) {
        failAll(manager, accepted, result, "no instance could be made from the linked program");
        instance->releaseShared();
        return;
    }
    instance->setHandle(handle);
    for (GenerationData* copy : accepted) {
        // A copy with an unmatched input is marked broken and left out, while the remaining copies
        // still share the instance.
        if (!resolveLibraryIndices(manager, *copy, handle)) continue;
        // A program copied into the instance's own block stays owned even for
        // a copy with the reuse flag: marking it borrowed would leak it.
        instance->beginPendingGeneration();
        copy->flags |= kGenerationPendingInstance;
        copy->setInstance(instance);
    }
    // Reached even when no copy took the instance. Each path after the holder is made ends in one
    // such release.
    instance->releaseShared();
}

}  // namespace engine
