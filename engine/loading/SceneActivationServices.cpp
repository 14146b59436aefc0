#include "loading/SceneActivationServices.h"

namespace engine {

namespace {

// The calls of an application that installed nothing.
class NoSceneActivationServices final : public SceneActivationServices {};

NoSceneActivationServices gDefaultServices;
SceneActivationServices* gServices = nullptr;

}  // namespace

SceneActivationServices* getSceneActivationServices() { return gServices != nullptr ? gServices : &gDefaultServices; }
void setSceneActivationServices(SceneActivationServices* services) { gServices = services; }

}  // namespace engine
