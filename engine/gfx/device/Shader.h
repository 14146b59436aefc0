#pragma once
// A shader as the device layer knows it so far: its name and whether it is the
// built-in fallback. The shader assets, their passes and programs come with
// the shader code; until then only the fallback shader exists.

#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

class Shader {
public:
    explicit Shader(const char* name) : name_(name) {}

    const char* name() const { return name_; }
    int32_t passCount() const { return 0; }
    MemoryLabel memoryLabel() const { return kMemShaderRuntime; }

private:
    const char* name_;
};

}  // namespace engine
