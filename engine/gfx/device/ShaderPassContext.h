#pragma once
// The state handed to every application of a shader pass. For now the value
// and the two flags; the keyword set and the property table join when the
// shader code arrives. The global context is allocated with the label it
// records and lives from the second start-up phase to the shut-down.

#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

struct ShaderPassContext {
    int32_t value = 0;
    // Set: the stencil state is applied with the reference; clear: only the reference.
    uint8_t applyStencilState = 1;
    // Set: material passes skip their pass cache and warn about excluded variants.
    uint8_t strictVariants = 0;
    // The label the context was allocated with.
    MemoryLabel memoryLabel = kMemShaderRuntime;
};

}  // namespace engine
