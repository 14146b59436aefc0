#pragma once
// Rectangles in pixels for viewports and scissors.

#include <cstdint>

namespace engine {

// {x, y, width, height} rounded to whole pixels: the corners round (x and y to
// nearest, the far corner half up), the size follows from them. (0.5, 0.5,
// 10, 10) gives (1, 1, 10, 10); (-1.5, 0, 3, 2) gives (-2, 0, 4, 2).
void roundRectToPixels(const float rect[4], int32_t out[4]);

}  // namespace engine
