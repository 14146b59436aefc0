/*
 * Keeps one process-wide ScenePathAccess pointer; the release store pairs with the acquire load,
 * so readers see a fully built object.
 */
#include "files/loading/ScenePathAccess.h"

#include <atomic>

namespace engine {

namespace {

constinit std::atomic<ScenePathAccess*> gScenePathAccess{nullptr};

}  // namespace

ScenePathAccess* getScenePathAccess() { return gScenePathAccess.load(std::memory_order_acquire); }

void setScenePathAccess(ScenePathAccess* access) { gScenePathAccess.store(access, std::memory_order_release); }

}  // namespace engine
