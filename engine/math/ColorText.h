#pragma once
// Colours from text: one of the engine's colour names (any ASCII case) or
// #RGB, #RGBA, #RRGGBB, #RRGGBBAA. Pure computation: any thread, no reports;
// the caller decides how to report a refusal.

#include <cstdint>

#include "math/Color.h"

namespace engine {

// out is opaque white first; false for a null, unknown or malformed text (out stays white).
bool parseColorString(const char* text, ColorRGBA32& out);

// min(((pixel & mask) >> shift)·factor / 510, 255) << shift, the scaling of one
// channel of a packed pixel (factor = 2·alpha multiplies by alpha/255). A shift
// of 32 or more selects no channel and gives 0.
uint32_t scaleColorChannel(uint32_t pixel, uint32_t factor, uint32_t mask, uint32_t shift);

}  // namespace engine
