#pragma once
// The draw state of tests that draw flat geometry: both faces, no depth test
// and no depth writes.

#include "gfx/gl/GlDevice.h"

namespace engine::test {

inline void setFlatDrawState(GraphicsDevice& device) {
    RasterDescriptor raster;
    raster.cullMode = 0;
    device.setRasterState(device.createRasterState(&raster));
    DepthDescriptor depth;
    depth.compareFunction = 0;
    depth.writeEnabled = 0;
    device.setDepthState(device.createDepthState(&depth));
}

}  // namespace engine::test
