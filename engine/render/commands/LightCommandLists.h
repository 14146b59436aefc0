#pragma once
// Hands the lighting library the making, copying and freeing of a light's
// per-event command lists, which live with the render command stream.
// Called once while the render classes are added; lights made before then
// hold no lists.

namespace engine {

void installLightCommandLists();

}  // namespace engine
