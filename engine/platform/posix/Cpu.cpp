/*
 * Runs the x86 instructions that report processor features, and gives zeros on other
 * architectures.
 */
#include "platform/Cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

CpuidResult cpuid(uint32_t leaf, uint32_t subLeaf) {
    CpuidResult result{0, 0, 0, 0};
#if defined(__x86_64__) || defined(__i386__)
    __cpuid_count(leaf, subLeaf, result.eax, result.ebx, result.ecx, result.edx);
#else
    (void)leaf;
    (void)subLeaf;
#endif
    return result;
}

// On x86, xgetbv faults unless the system has enabled XSAVE, so check the OSXSAVE bit (cpuid leaf
// 1, ECX bit 27) first.
uint64_t readExtendedControlRegister(uint32_t index) {
#if defined(__x86_64__) || defined(__i386__)
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(index));
    return (static_cast<uint64_t>(high) << 32) | low;
#else
    (void)index;
    return 0;
#endif
}

}  // namespace platform
