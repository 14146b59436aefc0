#pragma once
// The names of the built-in resources that code asks for by name (the rest are
// only in BuiltinResources.inc). Each resource is found by its name and its
// class; a name shared by two resources is told apart by the class.

#include <cstddef>

namespace engine {

// ShaderAsset: what a shader that cannot run is replaced by.
constexpr const char kBuiltinFallbackShaderName[] = "shader:fallback-when-broken";
// ShaderAsset: the quad the screen helpers draw where a device cannot clear part of a target.
constexpr const char kBuiltinClearQuadShaderName[] = "shader:clear-viewport";
// FlatTexture: the scene environment settings' default light texture, and the
// one resource served before the table is ready.
constexpr const char kBuiltinEnvironmentTextureName[] = "lighttex";
// The default surface: a MaterialAsset and a FlatTexture.
constexpr const char kBuiltinDefaultSurfaceName[] = "default:surface";
// MeshAsset: the meshes of the primitive objects of kinds 0 to 5.
constexpr const char* const kBuiltinPrimitiveMeshNames[6] = {
    "builtin:sphere", "builtin:capsule", "builtin:cylinder", "builtin:cube", "builtin:plane", "builtin:quad",
};
// MeshAsset: the light volumes of deferred lighting.
constexpr const char* const kBuiltinLightVolumeMeshNames[3] = {"volume:sphere", "volume:halfball", "volume:cone"};
// The engine logo: a FlatTexture and the SpriteAsset the splash screen shows.
constexpr const char kBuiltinLogoName[] = "splash:engine-emblem";

constexpr size_t builtinNameLength(const char* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// Callers pass some of these lengths.
static_assert(sizeof(kBuiltinFallbackShaderName) == 28, "the fallback shader's name has 27 characters");
static_assert(sizeof(kBuiltinClearQuadShaderName) == 22, "the clear-quad shader's name has 21 characters");
static_assert(sizeof(kBuiltinEnvironmentTextureName) == 9, "the environment texture's name has 8 characters");
static_assert(builtinNameLength(kBuiltinPrimitiveMeshNames[0]) == 14 &&
                  builtinNameLength(kBuiltinPrimitiveMeshNames[1]) == 15 &&
                  builtinNameLength(kBuiltinPrimitiveMeshNames[2]) == 16,
              "primitive kinds 0, 1 and 2 have names of 14, 15 and 16 characters");
static_assert(builtinNameLength(kBuiltinLightVolumeMeshNames[0]) == 13 &&
                  builtinNameLength(kBuiltinLightVolumeMeshNames[1]) == 15 &&
                  builtinNameLength(kBuiltinLightVolumeMeshNames[2]) == 11,
              "the light volumes have names of 13, 15 and 11 characters");
static_assert(sizeof(kBuiltinLogoName) == 21, "the logo's name has 20 characters");

}  // namespace engine
