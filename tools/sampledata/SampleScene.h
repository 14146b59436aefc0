#pragma once
// The renderable part of the sample scene, written after the entity
// hierarchy: the lighting environment (gradient ambient, no fog, the sky
// material), a perspective camera at (0, 2, -6) looking at the origin, a
// directional sun 50 degrees above the horizon from behind the camera's left
// with hard shadows, a red point light of range 4 at (1.5, 1, -1), and four
// drawn entities (transform, mesh slot, rigid renderer): a 10 x 10 grey
// ground plane, the white sample cube at (0, 0.5, 0), a sphere at
// (-1.5, 0.5, 0.5) wearing a generated checker and a half-transparent blue
// sphere at (0.5, 0.75, -1.5). The checker's material is a generated
// material of the checker package: loading computes its 64 x 64 output
// with its mip chain before the first frame. Meshes, materials, shaders,
// the package and the textures are assets of the scene file; a second
// textured material wears a crunched texture whose pixels, a 64 x 32
// crunched DXT1 stream of seven levels (a pattern of coloured waves), lie in
// the scene's resource file, from which the upload queue reads and decodes
// them.
//
// Tool code: single thread; needs the classes of startSampleDataClasses.

#include <cstdint>
#include <vector>

#include "core/hash/Hash128.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

namespace engine {
class MeshAsset;
}

namespace engine::tools {

class ObjectFileWriter;

constexpr const char kSampleCameraEntityName[] = "SampleCamera";
constexpr const char kSampleSunEntityName[] = "SampleSun";
constexpr const char kSamplePointLightEntityName[] = "SamplePointLight";
constexpr const char kSampleGroundEntityName[] = "SampleGround";
constexpr const char kSampleSphereEntityName[] = "SampleSphere";
constexpr const char kSampleGlassSphereEntityName[] = "SampleGlassSphere";
// The grid's cubes: "SampleGridCube" followed by the row and column ("SampleGridCube_3_7").
constexpr const char kSampleGridCubeEntityName[] = "SampleGridCube";
constexpr float kSampleGridSpacing = 1.5f;
constexpr const char kSamplePlaneMeshName[] = "SamplePlane";
constexpr const char kSampleSphereMeshName[] = "SampleSphere";
constexpr const char kSampleSphereMaterialName[] = "SampleSphereMaterial";
constexpr const char kSamplePatternTextureName[] = "SamplePattern";
constexpr const char kSamplePatternMaterialName[] = "SamplePatternMaterial";
// The left sphere's generated checker: its package, generator, output and colours.
constexpr const char kSampleCheckerPackageName[] = "SampleCheckerPackage";
constexpr const char kSampleCheckerGeneratorName[] = "checker";
constexpr const char kSampleCheckerTextureName[] = "SampleChecker";
constexpr uint32_t kSampleCheckerOutputUid = 100;
constexpr int32_t kSampleCheckerSide = 64;
constexpr Vector4 kSampleCheckerColourA{1.0f, 0.8f, 0.25f, 1.0f};
constexpr Vector4 kSampleCheckerColourB{0.1f, 0.5f, 0.45f, 1.0f};
// Beside the scene file in the data folder: the texture's stream from byte 0.
constexpr const char kSampleSceneResourceFileName[] = "scene0.resource";

struct SampleVertex {
    float position[3];
    float normal[3];
    uint8_t colour[4];
    float uv[2];
};

// A registered mesh of one triangle list over the vertices (position,
// normal, colour and UV0 channels), bounds centred at the origin.
MeshAsset* buildMeshAsset(const char* name, const std::vector<SampleVertex>& vertices,
                          const std::vector<uint16_t>& indices, const Vector3& extent);

// A 10 x 10 plane facing up and a sphere of radius 0.5 (24 rings of 48
// segments), both with the cube's vertex channels; registered, the caller
// destroys them.
MeshAsset* buildSamplePlaneMesh();
MeshAsset* buildSampleSphereMesh();

// Writes the objects from local id `firstLocalId` on; `cube` is the sample cube mesh.
// A `grid` above 0 adds grid x grid entities, each with its own transform, mesh
// slot and rigid renderer drawing the cube with its white material, on the
// ground 1.5 apart, centred on the origin (kSampleGridCubeEntityName).
//
// A spinner other than kNoSpinner gives the cube (kSampleMeshEntityName) a
// script component of the game's CubeSpinner class (kSampleSpinnerClassName,
// through a script asset of the scene) with its stored field degreesPerFrame
// = kSampleSpinnerDegreesPerFrame, enabled or stored disabled.
enum class SampleSpinner { kNoSpinner, kEnabled, kDisabled };
constexpr const char kSampleSpinnerClassName[] = "CubeSpinner";
constexpr const char kSampleGameNamespace[] = "SampleGame";
constexpr const char kSampleGameAssemblyName[] = "Game.dll";
constexpr float kSampleSpinnerDegreesPerFrame = 15.0f;
// The two-player sample. The ship prefab, from kSampleShipLocalId on in the
// settings file (scene objects are instances, not records of their file, so a
// prefab the session manager's table names lives outside the scene): the
// entity kSampleShipEntityName with a sync component observing its transform
// and the game's Ship script. The scene's Session entity: the game's Session
// script storing `port` and a reference to the prefab in the file `prefabFileId`
// of the scene's external files.
constexpr int64_t kSampleShipLocalId = 900000;
constexpr const char kSampleShipEntityName[] = "ShipPrefab";
void addShipPrefab(ObjectFileWriter& writer);
void addSessionEntity(ObjectFileWriter& writer, int64_t firstLocalId, int32_t port, int32_t prefabFileId);

void addRenderableScene(ObjectFileWriter& writer, int64_t firstLocalId, MeshAsset* cube, int32_t grid = 0,
                        SampleSpinner spinner = SampleSpinner::kNoSpinner);

// The GI sample (sampledata --gi): the camera and sun of the sample scene over
// the ground plane and the cube only, both lit by the GI lit shader
// (kSampleLitGIShaderName) and placed in one 16 x 16 atlas of one GI system
// (the plane in the left 7 columns, the cube in the right 7, two columns of
// gutter between them so neither the meta pass's wireframe edges nor the
// dilation carry one chart's colour into the other), real-time GI on, one
// probe set whose group holds the scene's four light probes, and the cube's
// material emissive in real time (kGISampleEmission). The renderers sample the
// atlas as their real-time lightmap (entry kGISampleAtlasEntry at their
// placement). The system's and probe set's data files lie in the scene's GI
// data folder (writeGISampleDataFolder, SampleData.h).
constexpr int32_t kGISampleAtlasSize = 16;
constexpr int32_t kGISampleAtlasEntry = 0;
constexpr int32_t kGISampleEmissiveOptionWord = 1;
inline const Vector4 kGISampleEmission{0.25f, 0.125f, 0.0f, 1.0f};
inline const Vector4 kGISamplePlanePlacement{7.0f / 16.0f, 1.0f, 0.0f, 0.0f};
inline const Vector4 kGISampleCubePlacement{7.0f / 16.0f, 1.0f, 9.0f / 16.0f, 0.0f};
// The GI sample's keys: giSampleHash of one of these (bytes which x 16 + i).
constexpr uint8_t kGISampleSystemHash = 1;
constexpr uint8_t kGISampleDataHash = 2;
constexpr uint8_t kGISampleAtlasKey = 3;
constexpr uint8_t kGISampleProbeSetKey = 4;
Hash128 giSampleHash(uint8_t which);
void addGISampleScene(ObjectFileWriter& writer, int64_t firstLocalId, MeshAsset* cube);

// The bytes of kSampleSceneResourceFileName: the sphere texture's crunched stream.
std::vector<uint8_t> sampleSceneResourceBytes();

}  // namespace engine::tools
