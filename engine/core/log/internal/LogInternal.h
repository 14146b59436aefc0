#pragma once
// Shared between the files of the log folder only.

#include <cstdint>

#include "core/log/Log.h"

namespace engine::log_internal {

// Frees the log path (final release).
void shutdownLogStream();

}  // namespace engine::log_internal
