/*
 * Holds the one shared pointer through which cloning reaches rect placement; it starts null and
 * owns nothing.
 */
#include "objects/transform/RectPlacementServices.h"

namespace engine {

namespace {

RectPlacementServices* gRectPlacementServices;

}  // namespace

void installRectPlacementServices(RectPlacementServices* services) { gRectPlacementServices = services; }

RectPlacementServices* getRectPlacementServices() { return gRectPlacementServices; }

}  // namespace engine
