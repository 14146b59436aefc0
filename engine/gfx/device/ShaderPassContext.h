#pragma once
// The state handed to every application of a shader pass: a value, the keyword
// set, a property table and two flags. The global context (ShaderRuntime.h)
// holds the global shader values and keywords for the whole run; materials add
// their keywords for the length of a pass and take values they lack from its
// table, and render paths that need a private context copy it.
//
// Threads: the global context is written on the main thread. Memory: the
// context is allocated with the label it records; its table allocates with
// kMemShaderRuntime and is freed with the context.

#include <cstdint>

#include "core/memory/MemoryLabel.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/KeywordRegistry.h"

namespace engine {

struct ShaderPassContext {
    ShaderPassContext() : properties(kMemShaderRuntime) {}
    ShaderPassContext(const ShaderPassContext&) = delete;
    ShaderPassContext& operator=(const ShaderPassContext&) = delete;

    // Takes the value, the keywords, the table's entries and both flags; the
    // table keeps its own label, the context its own memory label.
    void copyFrom(const ShaderPassContext& other) {
        value = other.value;
        keywords = other.keywords;
        properties.copyFrom(other.properties);
        applyStencilState = other.applyStencilState;
        strictVariants = other.strictVariants;
        parallelRecording = other.parallelRecording;
        commandListActive = other.commandListActive;
    }

    int32_t value = 0;
    KeywordSet keywords;
    PropertyTable properties;
    // Set: the stencil state is applied with the reference; clear: only the reference.
    uint8_t applyStencilState = 1;
    // Set: material passes skip their pass cache and warn about excluded variants.
    uint8_t strictVariants = 0;
    // Set: work drawn with this context may be recorded on several threads.
    uint8_t parallelRecording = 0;
    // Set while command lists replay into this context.
    uint8_t commandListActive = 0;
    // The label the context was allocated with.
    MemoryLabel memoryLabel = kMemShaderRuntime;
};

// ORs a keyword set into a context's keywords for its lifetime; the saved set
// is written back when it ends.
class PassKeywordScope {
public:
    PassKeywordScope(const KeywordSet& added, ShaderPassContext& context) : context_(context) {
        uint32_t any = 0;
        for (uint32_t word : added.words) any |= word;
        changed_ = any != 0;
        if (!changed_) return;
        saved_ = context.keywords;
        for (int32_t i = 0; i < 8; ++i) context.keywords.words[i] |= added.words[i];
    }
    ~PassKeywordScope() {
        if (changed_) context_.keywords = saved_;
    }
    PassKeywordScope(const PassKeywordScope&) = delete;
    PassKeywordScope& operator=(const PassKeywordScope&) = delete;

private:
    KeywordSet saved_;
    ShaderPassContext& context_;
    bool changed_ = false;
};

}  // namespace engine
