#pragma once
// The one OpenGL device the GL benchmarks of this program share (Mesa's
// software rasteriser unless the caller's environment says otherwise).

#include <cstdlib>

#include "gfx/device/DeviceSlots.h"
#include "gfx/gl/GlDevice.h"

namespace engine::bench {

inline GlDevice* sharedGlDevice() {
    static GlDevice* device = [] {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        installGlBackend();
        GlDevice* made = static_cast<GlDevice*>(createGlDevice(0));
        setCurrentGraphicsDevice(made);
        setRealGraphicsDevice(made);
        return made;
    }();
    return device;
}

}  // namespace engine::bench
