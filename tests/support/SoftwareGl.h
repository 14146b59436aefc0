// Tests that start OpenGL run on Mesa's software rasteriser with two threads,
// so that golden images hold on every machine. Included by one file of each
// such test program: the variables are set before main, ahead of the first EGL
// call, unless the caller's environment already names them.
#pragma once

#include <cstdlib>

namespace engine::test {

inline const bool kSoftwareGlSelected =
    (setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0) == 0) && (setenv("LP_NUM_THREADS", "2", 0) == 0);

}  // namespace engine::test
