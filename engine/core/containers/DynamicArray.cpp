#include "core/containers/DynamicArray.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "core/log/Report.h"

namespace engine::detail {

void dynamicArrayCannotGrow(uint64_t elements, uint32_t elementBytes, MemoryLabel label) {
    char text[256];
    std::snprintf(text, sizeof(text),
                  "A dynamic array (memory label %d) could not grow to %" PRIu64
                  " elements of %u bytes: out of memory. Exiting.",
                  int(label), elements, unsigned(elementBytes));
    reportError(text, 0, __FILE__, __LINE__, kReportError | kReportFatal, 0);
    std::fflush(nullptr);
    // The caller is about to store into room it does not have: nothing may go on.
    std::_Exit(1);
}

}  // namespace engine::detail
