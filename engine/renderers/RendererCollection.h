#pragma once
// The renderers made at run time: every registered renderer, of every renderer
// class, that no object file stores, for the passes that visit each of them
// once (such as offsetting their indices after a scene is merged in).
//
// Threads: main thread (walks the object registry).

#include "core/containers/DynamicArray.h"

namespace engine {

class RendererBase;

// Appends each registered renderer whose persistent bit is clear, in the
// registry's collection order; `out` keeps the elements it had.
void collectNonPersistentRenderers(DynamicArray<RendererBase*>& out);

}  // namespace engine
