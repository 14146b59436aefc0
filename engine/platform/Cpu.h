#pragma once
// Processor identification instructions.

#include <cstdint>

namespace platform {

struct CpuidResult {
    uint32_t eax, ebx, ecx, edx;
};

CpuidResult cpuid(uint32_t leaf, uint32_t subLeaf = 0);
// Extended control register `index` read with XGETBV; call only when OSXSAVE is set.
uint64_t readExtendedControlRegister(uint32_t index);

}  // namespace platform
