// The line strip builder's eight-lane passes. The build compiles this file
// for AVX2 (and nothing wider, and no fused multiply-add), so the builder
// calls into it only after asking the processor.

#include "gfx/meshes/internal/LineStripLanes.h"

namespace engine {
namespace linestrip {

#if defined(__AVX2__) && !defined(__FMA__)
const LineStripLanePasses* wideLineStripPasses() { return &lanePasses<Lanes8>(); }
#else
const LineStripLanePasses* wideLineStripPasses() { return nullptr; }
#endif

}  // namespace linestrip
}  // namespace engine
