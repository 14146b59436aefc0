/*
 * Keeps one borrowed pointer to the installed sprite services; nothing here deletes the object.
 */
#include "objects/model/SpriteServices.h"

namespace engine {

namespace {

SpriteServices* gSpriteServices = nullptr;

}  // namespace

SpriteServices* getSpriteServices() { return gSpriteServices; }
void installSpriteServices(SpriteServices* services) { gSpriteServices = services; }

}  // namespace engine
