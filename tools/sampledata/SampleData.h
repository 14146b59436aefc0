#pragma once
// The player's sample data folder: the first settings file with the core
// managers (each at local id slot + 1) and the shader-name list, time keeper,
// scheduled calls, tags and resource groups at theirs; the second settings
// file with its scene-management asset; the built-in resource file with the
// fallback, clear-quad, splash, GUI texture, texture copy and screen-space
// shadow shaders (SampleShaders.h) and the cube-map blend, filter and copy
// shaders (shaders/CubemapShaders.h), the GI debug view's three shaders
// (SampleShaders.h), the scene's shaders (SampleScene.h), the default light
// texture and the engine logo's texture and sprite; the build's one scene
// file and its resource file (kSampleSceneResourceFileName).
//
// The application settings' splash lists the engine logo for ten minutes
// without animation, and the shader-name list names the splash, GUI texture,
// texture copy, cube-map and GI debug shaders of the built-in file.
//
// After the entities the scene file holds the renderable scene
// (SampleScene.h): its shaders, materials and meshes, among them the sample
// mesh (kSampleMeshName), a unit cube of 24 vertices (position, normal,
// colour, UV0) and 36 indices drawn by kSampleMeshEntityName with the white
// material kSampleMaterialName, its camera, lights and environment.
//
// The application settings ask for a 320 x 240 window in gamma colour space;
// the current quality level for two pixel lights and hard shadows in two
// cascades out to 40, without antialiasing; every tier of the shader table
// for the forward path with cascades allowed.
//
// The scene is a root with three children of two children each, or, with an
// entity count, a root whose children are parents of nine children each (one
// parent per ten entities), laid out on a grid.
//
// Tool code: single thread; needs the object registry with the engine's, the
// application layer's and the lighting classes (startSampleDataClasses).

#include <cstdint>
#include <string>
#include <vector>

namespace engine {
class MeshAsset;
}

namespace engine::tools {

struct SampleDataOptions {
    std::string folder;
    // Below 0: the small default scene.
    int32_t entities = -1;
    // Empty: the runtime's current data version.
    std::string dataVersion;
    // Above 0: grid x grid more white unit cubes (SampleScene.h).
    int32_t grid = 0;
    // The GI sample scene (SampleScene.h) in place of the sample scene, with
    // its GI data folder.
    bool gi = false;
    // The small default scene's cube turns through its script component
    // (SampleScene.h); off: the component is stored disabled.
    bool spinnerEnabled = true;
    // Above 0: the two-player sample (SampleScene.h addMultiplayerObjects) on
    // this 127.0.0.1 port, and the session manager's slot, whose prefab table
    // names the scene's ship prefab under kSampleShipAsset.
    int32_t multiplayerPort = 0;
};

constexpr uint32_t kSampleShipAsset[4] = {0x5a11, 0x0002, 0x0003, 0x0004};

// The scene path the build configuration lists as scene 0.
constexpr const char kSampleScenePath[] = "Content/Sample.scene";

constexpr const char kSampleMeshName[] = "SampleCube";
constexpr const char kSampleMeshEntityName[] = "Cube";
constexpr const char kSampleMaterialName[] = "SampleCubeMaterial";

void startSampleDataClasses();
// The sample mesh, registered; the caller destroys it.
MeshAsset* buildSampleMesh();
void stopSampleDataClasses();

// Writes the five files into the existing folder; false (with a line on
// standard error) when a file cannot be written.
bool writeSampleData(const SampleDataOptions& options);

// The scene's GI data folder under the data folder, and the GI sample's
// system and probe-set files written there by the GI data writer (false,
// with a line on standard error, when they cannot be written).
std::string giSampleDataFolder(const std::string& folder);
bool writeGISampleDataFolder(const std::string& folder);

// The built-in resource file's bytes as writeSampleData writes them.
std::vector<uint8_t> buildBuiltinResourceFile();

}  // namespace engine::tools
