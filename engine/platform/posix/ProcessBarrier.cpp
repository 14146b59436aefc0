/*
 * Runs a memory barrier on all running threads of the process through membarrier;
 * processWideBarrier fails until enableProcessWideBarrier has registered the process.
 */
#include "platform/ProcessBarrier.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

bool enableProcessWideBarrier() {
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

bool processWideBarrier() { return syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0; }

}  // namespace platform
