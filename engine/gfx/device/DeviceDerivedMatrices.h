#pragma once
// Matrices the device derives from its view and projection: after a
// projection was set without a new view matrix, the view-projection built-in
// is computed again from the current ones.
//
// Threads: the thread that uses the device.

#include "gfx/device/GraphicsDevice.h"

namespace engine {

inline void refreshDerivedMatrices(GraphicsDevice& device) { device.getViewProjectionMatrix(); }

}  // namespace engine
