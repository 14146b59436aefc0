/*
 * Holds the installed function table in one static value whose entries start null, so readers get
 * a valid reference before any installation.
 */
#include "gfx/device/shaders/ShaderRuntimeServices.h"

namespace engine {

namespace {

ShaderRuntimeServices installedServices = {};

}  // namespace

void setShaderRuntimeServices(const ShaderRuntimeServices* services) {
    installedServices = services != nullptr ? *services : ShaderRuntimeServices{};
}

const ShaderRuntimeServices& shaderRuntimeServices() { return installedServices; }

}  // namespace engine
