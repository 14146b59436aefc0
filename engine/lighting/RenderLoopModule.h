#pragma once
// The render loop's module entries as the code below the renderer reaches
// them: the built-in shader table's class hooks start and stop the loop, and
// the loop (the camera manager and the glow manager) lives in the renderer.
// The renderer installs its entries when its classes join the registration
// list, before any class hook runs; until then both calls do nothing.
//
// Declared where it is called (the lighting library's shader table),
// declarations only with the slot inline; the renderer above fills it.
// Threads: the main thread, during start-up and shut-down.

namespace engine {

struct RenderLoopModuleEntries {
    void (*start)() = nullptr;
    void (*stop)() = nullptr;
};

inline RenderLoopModuleEntries gRenderLoopModuleEntries;

inline void installRenderLoopModuleEntries(const RenderLoopModuleEntries& entries) {
    gRenderLoopModuleEntries = entries;
}
inline void callRenderLoopModuleStart() {
    if (gRenderLoopModuleEntries.start != nullptr) gRenderLoopModuleEntries.start();
}
inline void callRenderLoopModuleStop() {
    if (gRenderLoopModuleEntries.stop != nullptr) gRenderLoopModuleEntries.stop();
}

}  // namespace engine
