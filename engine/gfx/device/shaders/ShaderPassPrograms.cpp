// The program side of a shader pass: the variant set of each stage, the
// keyword sets excluded after device failures, and the choice of the six
// programs for a draw.

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ProgramTypes.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/ProgramSource.h"
#include "gfx/device/shaders/ProgramVariantSet.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/ShaderRuntimeServices.h"

namespace engine {

namespace {

// The device program type of a stage-2 program that draws nothing by itself.
constexpr int32_t kPlaceholderProgramType = 6;

// Compares each set against the list as it grows, so repeats within more collapse too: a list of
// {A} given {B, A, B} ends as {A, B}. The cost is the product of both sizes, which suits short
// lists.
void appendMissing(DynamicArray<KeywordSet>& list, const DynamicArray<KeywordSet>& more) {
    for (const KeywordSet& set : more) {
        bool known = false;
        for (const KeywordSet& seen : list) known = known || seen == set;
        if (!known) list.push_back(set);
    }
}

}  // namespace

// A null set or an index outside the six stages is ignored. An unusable set only marks the pass,
// and the stage keeps the set it had.
void ShaderPass::setStage(int32_t index, ProgramVariantSet* set, const ProgramSource*) {
    if (set == nullptr || index < 0 || index >= kProgramStageCount) return;
    if (!set->isUsable()) {
        unsupported = 1;
        return;
    }
    mergeExcludedKeywords(set);
    // The new set is retained before the old one is let go, so storing the set a stage already
    // holds cannot give up its last reference in between.
    set->retain();
    if (stages[index] != nullptr) stages[index]->releaseDefault();
    stages[index] = set;
    set->updateReservedKeywordFlag();
}

void ShaderPass::mergeExcludedKeywords(ProgramVariantSet* set) {
    if (set == nullptr) return;
    DynamicArray<KeywordSet> excluded(kMemSmallArray);
    // The set's list is copied out before the pass's lock is taken, so the writer hold covers only
    // the merge and the new count.
    set->copyExcluded(excluded);
    if (excluded.empty()) return;
    excludedLock.lockWrite();
    appendMissing(excludedKeywords, excluded);
    excludedCount.store(excludedKeywords.size(), std::memory_order_release);
    excludedLock.unlockWrite();
}

// True only while some stage's set still holds a program for an excluded keyword set. A list with
// entries is not enough: once dropExcludedVariants has removed those programs the answer is false,
// which ends the loop in selectPrograms.
bool ShaderPass::hasExcludedVariants() {
    if (excludedCount.load(std::memory_order_acquire) == 0) return false;
    excludedLock.lockRead();
    bool found = false;
    if (!excludedKeywords.empty()) {
        for (ProgramVariantSet* set : stages) {
            if (set != nullptr && set->hasProgramIn(excludedKeywords)) {
                found = true;
                break;
            }
        }
    }
    excludedLock.unlockRead();
    return found;
}

void ShaderPass::dropExcludedVariants(const ProgramSource*) {
    if (!hasExcludedVariants()) return;
    // Works on a copy, so the reader hold ends before the sets remove programs. A set left without
    // anything usable marks the whole pass unsupported, and selectPrograms turns that into the
    // fallback programs.
    DynamicArray<KeywordSet> excluded(kMemSmallArray);
    excludedLock.lockRead();
    excluded = excludedKeywords;
    excludedLock.unlockRead();
    for (ProgramVariantSet* set : stages) {
        if (set == nullptr) continue;
        set->removePrograms(excluded);
        if (!set->isUsable()) unsupported = 1;
    }
}

// Excludes the requested keywords as well as those the failing variant reported, since the two can
// differ. All stages get both, so no stage keeps offering a variant that another has given up. The
// array is cleared because its earlier entries were chosen before the exclusion.
void ShaderPass::excludeFailedVariant(const KeywordSet& requested, const KeywordSet& failedKeywords,
                                      GpuProgram** programs) {
    for (ProgramVariantSet* set : stages) {
        if (set == nullptr) continue;
        set->exclude(requested);
        set->exclude(failedKeywords);
    }
    for (int32_t i = 0; i < kProgramStageCount; ++i) programs[i] = nullptr;
}

// Any failure sends the choice back to stage 0, because the exclusion changes what every stage may
// answer. Starting from attempts 0, failures one to nine restart and the tenth returns true. The
// loop then still walks the later stages, but the caller replaces the whole array with fallback
// programs.
bool ShaderPass::chooseStagePrograms(const KeywordSet& requested, GpuProgram** programs, int32_t* attempts,
                                     bool* failed) {
    bool error = false;
    KeywordSet failedKeywords;
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
        ProgramVariantSet* set = stages[stage];
        if (set == nullptr) {
            programs[stage] = nullptr;
            continue;
        }
        int32_t status = kProgramStatusFine;
        programs[stage] = set->getProgram(requested, &failedKeywords, &status);
        if (status != kProgramStatusFailed) continue;
        *failed = true;
        excludeFailedVariant(requested, failedKeywords, programs);
        if (++*attempts < kMaxProgramSelectionAttempts) {
            stage = -1;  // start again with stage 0
        } else {
            error = true;
        }
    }
    return error;
}

// The fallback is needed when stage 1 has no program and stage 2 holds only the placeholder. A
// pass with no stage-2 program, or one without a device program, answers false and keeps its
// choice.
bool ShaderPass::needsFallbackPrograms(GpuProgram* const* programs) {
    if (programs[1] != nullptr) return false;
    const DeviceProgram* stage2 = programs[2] != nullptr ? programs[2]->deviceProgram() : nullptr;
    return stage2 != nullptr && stage2->programType == kPlaceholderProgramType;
}

void ShaderPass::selectPrograms(const ProgramSource* shader, const ShaderPassContext& context,
                                GpuProgram** programs) {
    const KeywordSet& requested = context.keywords;
    int32_t attempts = 0;
    bool failed = false;
    // The common case, one look-up per stage: no variant excluded and none failing now.
    if (unsupported == 0 && excludedCount.load(std::memory_order_acquire) == 0) {
        KeywordSet failedKeywords;
        int32_t stage = 0;
        for (; stage < kProgramStageCount; ++stage) {
            ProgramVariantSet* set = stages[stage];
            if (set == nullptr) {
                programs[stage] = nullptr;
                continue;
            }
            int32_t status = kProgramStatusFine;
            programs[stage] = set->getProgram(requested, &failedKeywords, &status);
            if (status == kProgramStatusFailed) break;
        }
        if (stage == kProgramStageCount) {
            // Nothing failed on this path, so false queues the shader for the fallback and not for
            // a recheck.
            if (needsFallbackPrograms(programs)) bindFallbackPrograms(shader, programs, false);
            return;
        }
        failed = true;
        excludeFailedVariant(requested, failedKeywords, programs);
        // The failure just found counts as the first attempt, so the loop below gives up at its
        // ninth failure instead of its tenth.
        attempts = 1;
    }

    bool error = false;
    // Each round after the first follows a drop of excluded variants, which
    // leaves none behind; the bound only guards against a set that keeps some.
    for (int32_t round = 0; round < kMaxProgramSelectionAttempts; ++round) {
        error = chooseStagePrograms(requested, programs, &attempts, &failed) || error;
        if (failed) {
            // excludeFailedVariant writes to the sets alone. Their lists are merged into the pass
            // here, before hasExcludedVariants reads the pass's own list.
            for (ProgramVariantSet* set : stages) mergeExcludedKeywords(set);
        }
        if (!hasExcludedVariants()) break;
        // A strict context leaves before the drop, so the sets keep their programs and the choice
        // just made stands.
        if (context.strictVariants != 0) {
            const StdString message = formatString(
                "Shader '%s', pass '%s': variants that failed on the device are excluded; a strict context keeps them",
                shader != nullptr ? shader->programSourceName() : "", name.c_str());
            reportOnce(message.c_str(), kReportWarning, shader != nullptr ? shader->programSourceInstanceId() : 0);
            break;
        }
        dropExcludedVariants(shader);
        if (attempts > kMaxProgramSelectionAttempts - 1) break;
    }
    // Read again here because dropExcludedVariants may have set it during the loop.
    if (unsupported != 0) error = true;
    if (error || needsFallbackPrograms(programs)) bindFallbackPrograms(shader, programs, failed);
}

void ShaderPass::bindFallbackPrograms(const ProgramSource* shader, GpuProgram** programs, bool failed) {
    takeFallbackPrograms(programs);
    const ShaderRuntimeServices& services = shaderRuntimeServices();
    if (failed) {
        if (services.queueShaderRecheck != nullptr) services.queueShaderRecheck(shader);
    } else if (services.queueShaderFallback != nullptr) {
        services.queueShaderFallback(shader);
    }
}

void ShaderPass::takeFallbackPrograms(GpuProgram** programs) {
    // Cleared first, so a missing fallback runtime, subshader or pass leaves six nulls and no
    // leftovers of the failed choice.
    for (int32_t i = 0; i < kProgramStageCount; ++i) programs[i] = nullptr;
    const ShaderRuntimeServices& services = shaderRuntimeServices();
    ShaderRuntime* fallback = services.fallbackRuntime != nullptr ? services.fallbackRuntime() : nullptr;
    const SubShaderRuntime* subShader = fallback != nullptr ? fallback->activeSubShaderRuntime() : nullptr;
    if (subShader == nullptr || subShader->passes.empty()) return;
    const ShaderPass* first = subShader->passes[0];
    for (int32_t i = 0; i < kProgramStageCount; ++i) {
        ProgramVariantSet* set = first->stages[i];
        // Takes the program at position 0 whatever keywords were requested. Its device program is
        // created on first use.
        GpuProgram* program = set != nullptr ? set->programAt(0) : nullptr;
        if (program != nullptr && program->deviceProgram() == nullptr) program->ensureCreated();
        programs[i] = program;
    }
}

}  // namespace engine
