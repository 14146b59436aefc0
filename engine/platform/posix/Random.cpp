/*
 * Fills a buffer from getrandom, looping over short reads and signal interruptions; on false, part
 * of the buffer may already be written.
 */
#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace platform {

bool fillRandomBytes(void* buffer, size_t size) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t count = getrandom(out + done, size - done, 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

}  // namespace platform
