#include "sampledata/SampleScene.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "app/settings/SceneTextureSettings.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/TextureSizes.h"
#include "genpackage/PackageWriter.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/probes/BakedProbeSet.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "procedural/materials/GeneratedMaterial.h"
#include "procedural/materials/GeneratedTexture.h"
#include "procedural/materials/GeneratorPackage.h"
#include "render/camera/CameraComponent.h"
#include "renderers/RigidMeshRenderer.h"
#include "net/sync/NetSyncComponent.h"
#include "script/runtime/ScriptAsset.h"
#include "script/runtime/ScriptComponent.h"
#include "sampledata/SampleData.h"
#include "sampledata/SampleShaders.h"

namespace engine::tools {

namespace {

// Single precision is enough here: the value feeds the sun's angle and the sphere's vertices.
constexpr float kPi = 3.14159265358979f;
constexpr int32_t kSphereRings = 24;
constexpr int32_t kSphereSegments = 48;
// Half the side length, so the ground reaches from -5 to 5 in x and z.
constexpr float kGroundHalfSize = 5.0f;
constexpr int32_t kHardShadows = 1;
constexpr float kSunElevationDegrees = 50.0f;

// The sphere's texture: 64 x 32 texels, the full chain of seven levels.
constexpr uint8_t kPatternStream[] = {
#include "SamplePatternStream.inc"
};
constexpr int32_t kPatternWidth = 64;
constexpr int32_t kPatternHeight = 32;
// The longer side sets the count: 64, 32, 16, 8, 4, 2, 1 makes seven levels. It has to change
// together with the width, the height and the stream.
constexpr int32_t kPatternLevels = 7;

// The scene's objects with the local ids they get; written once every
// reference among them is known.
class SceneObjects {
public:
    // Ids are handed out upwards from firstLocalId without gaps, so the caller must keep that
    // range free of other objects in the same file.
    SceneObjects(ObjectFileWriter& writer, int64_t firstLocalId) : writer_(writer), nextId_(firstLocalId) {}
    ~SceneObjects() {
        // Components passed to addEntity() are not in made_ and are left to the destruction of
        // their entity. Objects given straight to add(), such as the meshes, are in neither list
        // and stay the caller's to destroy.
        for (GameEntity* entity : entities_) destroyObjectChecked(entity, true);
        for (ReflectedObject* object : made_) destroyObjectIgnoringFiles(object);
    }

    void add(ReflectedObject* object) {
        // File id 0 stands for the file being written, as opposed to the prefab reference in
        // addSessionEntity(), which carries a real file id. Adding one object twice would store it
        // twice and point its references at the later id.
        references_[object->getInstanceId()] = StoredObjectReference{0, nextId_};
        // The id used here is the one just put into references_; the increment comes after both
        // uses, so the two stay equal.
        objects_.push_back({object, nextId_++});
    }
    // An object made here, destroyed with the list.
    template <typename T>
    T* make(const ClassDescriptor* type) {
        auto* object = static_cast<T*>(createObjectOfClass(type, 0, kMemDefault, kCreateRegisterLocked));
        object->resetToDefaults();
        made_.push_back(object);
        add(object);
        return object;
    }
    // A shader written as stored bytes: a stand-in takes its id in references.
    ShaderAsset* addShader(void (*write)(ObjectFileWriter&, int64_t)) {
        auto* standIn = static_cast<ShaderAsset*>(
            createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        made_.push_back(standIn);
        references_[standIn->getInstanceId()] = StoredObjectReference{0, nextId_};
        write(writer_, nextId_++);
        return standIn;
    }
    void addEntity(GameEntity* entity, std::initializer_list<ReflectedObject*> components) {
        // Takes over the entity, which the destructor destroys. Ids follow the order of the calls:
        // an entity with first id 20 and two components gets 20, its transform 21 and the
        // components 22 and 23.
        entities_.push_back(entity);
        add(entity);
        add(entity->getTransform());
        for (ReflectedObject* component : components) add(component);
    }
    // Bytes stored after the object's own (a script component's script fields).
    void addTrailingBytes(ReflectedObject* object, const Bytes& bytes) { trailing_[object] = bytes; }
    // Call this once, after the last object has been added and linked. Object state is read here
    // and not in add(), so changes made to an object after it was listed still reach the file.
    void write() {
        for (const auto& [object, localId] : objects_) {
            Bytes bytes = writeObjectBytes(object, references_);
            const auto trailing = trailing_.find(object);
            // The extra bytes must directly follow the object's own, with no padding put between
            // them here.
            if (trailing != trailing_.end()) bytes.insert(bytes.end(), trailing->second.begin(), trailing->second.end());
            writer_.addObject(localId, writer_.addType(object->classDescriptor()->classId), bytes);
        }
    }

private:
    ObjectFileWriter& writer_;
    int64_t nextId_;
    // Keyed by the instance id an object has in memory, giving the id it has in the file;
    // writeObjectBytes() receives the whole map.
    std::map<InstanceId, StoredObjectReference> references_;
    // Kept in the order of adding, which is also the order of ascending ids and of writing.
    std::vector<std::pair<ReflectedObject*, int64_t>> objects_;
    std::vector<ReflectedObject*> made_;
    std::vector<GameEntity*> entities_;
    std::map<ReflectedObject*, Bytes> trailing_;

public:
    // Entities stand in the order they were added. Callers rely on this to fetch one that
    // addDrawnEntity() has just made, as that method returns nothing.
    const std::vector<GameEntity*>& entities() const { return entities_; }
};

MaterialAsset* addMaterial(SceneObjects& scene, const char* name, ShaderAsset* shader, const Vector4& colour) {
    auto* material = scene.make<MaterialAsset>(MaterialAsset::staticDescriptor());
    material->setName(name);
    material->setShader(shader);
    material->savedProperties().colors[propertyIdOf(kSampleColorPropertyName)] = colour;
    return material;
}

// The entity is not yet part of a scene; the caller passes it on to addEntity() with its
// components. The component name may be null, as in addSessionEntity(), which wants an entity with
// nothing but its transform.
GameEntity* placedEntity(const char* name, const Vector3& at, const char* component, const char* second = nullptr) {
    GameEntity* entity = createEntityWithComponents(name, "TransformComponent", component, second, nullptr);
    entity->getTransform()->setLocalPosition(at);
    return entity;
}

// Uses four local ids: entity, transform, mesh slot and renderer. The mesh and the material must
// also be added to the same scene before write(), or their instance ids have no entry in the
// reference map.
void addDrawnEntity(SceneObjects& scene, const char* name, const Vector3& at, MeshAsset* mesh,
                    MaterialAsset* material) {
    GameEntity* entity = placedEntity(name, at, "MeshSlotComponent", "RigidMeshRenderer");
    auto* slot = static_cast<MeshSlotComponent*>(entity->queryComponent(*MeshSlotComponent::staticDescriptor()));
    auto* renderer = static_cast<RigidMeshRenderer*>(entity->queryComponent(*RigidMeshRenderer::staticDescriptor()));
    slot->setMeshObject(mesh);
    // Makes room for slot 0, which setMaterialAt() fills below.
    renderer->setMaterialCount(1);
    ObjectReference reference;
    reference.instanceId = material->getInstanceId();
    renderer->setMaterialAt(reference, 0);
    scene.addEntity(entity, {slot, renderer});
}

// A texture of the scene file whose pixels lie in the scene's resource file:
// the store has the stream's sizes and no bytes.
FlatTexture* addPatternTexture(SceneObjects& scene) {
    auto* texture = scene.make<FlatTexture>(FlatTexture::staticDescriptor());
    texture->setName(kSamplePatternTextureName);
    texture->initialize(kPatternWidth, kPatternHeight, kTexFormatCrunchedDXT1, int32_t{sizeof(kPatternStream)},
                        kFlatTextureMips | kFlatTextureNoFill, 1, kPatternLevels);
    // Offset and size describe the whole of what sampleSceneResourceBytes() returns. If other data
    // were put in front of the stream there, the offset here would have to move by the same number
    // of bytes.
    StreamedDataInfo where;
    where.offset = 0;
    where.size = uint32_t{sizeof(kPatternStream)};
    where.path = kSampleSceneResourceFileName;
    texture->setStreamedData(where);
    return texture;
}

void setMainTexture(MaterialAsset* material, ReflectedObject* texture) {
    // A fresh property replaces an existing entry as a whole, so anything set earlier on that
    // entry besides the texture is lost.
    SavedTextureProperty property;
    property.texture.instanceId = texture->getInstanceId();
    material->savedProperties().textures[propertyIdOf(kSampleMainTexturePropertyName)] = property;
}

// The left sphere's material: the sample package's checker of two colours,
// computed when the scene loads into its one output texture, which the
// material shows as its main texture.
GeneratedMaterial* addCheckerMaterial(SceneObjects& scene, ShaderAsset* shader) {
    // The three objects made here take ids in the order package, material, texture. They refer to
    // each other by instance id, so each must exist before its id is read.
    auto* package = scene.make<GeneratorPackage>(GeneratorPackage::staticDescriptor());
    package->setName(kSampleCheckerPackageName);
    const std::vector<uint8_t> bytes = genpackage::sampleScenePackage();
    package->setBytes(bytes.data(), bytes.size());

    auto* material = scene.make<GeneratedMaterial>(GeneratedMaterial::staticDescriptor());
    material->setName(kSampleSphereMaterialName);
    material->setShader(shader);
    material->savedProperties().colors[propertyIdOf(kSampleColorPropertyName)] = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    material->package().instanceId = package->getInstanceId();
    material->generation().generatorName = kSampleCheckerGeneratorName;
    material->setGenerationMode(kGenerationModeOnLoad);
    // The identifiers and uids name inputs of the generator package, so they must agree with what
    // sampleScenePackage() describes.
    const struct {
        const char* identifier;
        uint32_t uid;
        Vector4 colour;
    } colours[] = {{"colorA", 1, kSampleCheckerColourA}, {"colorB", 2, kSampleCheckerColourB}};
    for (const auto& c : colours) {
        InputRecord input;
        input.identifier = c.identifier;
        input.label = c.identifier;
        input.type = kInputFloat4;
        // The uid ties this value to an input of the package; the position in the list does not
        // carry that link.
        input.uid = c.uid;
        input.value.components[0] = c.colour.x;
        input.value.components[1] = c.colour.y;
        input.value.components[2] = c.colour.z;
        input.value.components[3] = c.colour.w;
        material->generation().inputs.push_back(input);
    }

    auto* texture = scene.make<GeneratedTexture>(GeneratedTexture::staticDescriptor());
    texture->setName(kSampleCheckerTextureName);
    // The link runs both ways: the texture names its owner here, and the material lists the
    // texture among its outputs below.
    texture->owner().instanceId = material->getInstanceId();
    // The same uid fills the upper and the lower 32 bits; a uid of 3 would give
    // 0x0000000300000003. The cast to 64 bits must come before the shift, since shifting a 32-bit
    // value by 32 is undefined.
    texture->outputRecord().uid = (uint64_t(kSampleCheckerOutputUid) << 32) | kSampleCheckerOutputUid;
    texture->outputRecord().sourceUid = kSampleCheckerOutputUid;
    texture->outputRecord().imageKind = 1;  // colour, 32-bit RGBA
    material->outputTextures().push_back(ObjectReference{texture->getInstanceId()});
    setMainTexture(material, texture);
    return material;
}

// The up vector is fixed to +y, so forward must not point straight up or down: the roll around it
// would then be undetermined. The length of forward does not matter, as it is normalised first.
Quaternion lookingAlong(const Vector3& forward) {
    Quaternion rotation;
    lookRotationQuaternion(normalizeSafe(forward), Vector3(0, 1, 0), rotation);
    return rotation;
}

// The camera at (0, 2, -6) looking at the origin and the sun 50 degrees up
// from behind the camera's left (-x, -z), shining towards +x and +z.
LightComponent* addCameraAndSun(SceneObjects& scene) {
    GameEntity* cameraEntity = placedEntity(kSampleCameraEntityName, Vector3(0, 2, -6), "CameraComponent");
    // The direction is the origin minus the camera's position, (0, 0, 0) - (0, 2, -6). Moving the
    // camera means changing this vector as well.
    cameraEntity->getTransform()->setLocalRotation(lookingAlong(Vector3(0, -2, 6)));
    auto* camera = static_cast<CameraComponent*>(cameraEntity->queryComponent(*CameraComponent::staticDescriptor()));
    camera->setFieldOfView(60.0f);
    camera->setNearClipPlane(0.3f);
    camera->setFarClipPlane(100.0f);
    camera->setClearFlags(kCameraClearSkybox);
    camera->renderPathSetting = -1;
    scene.addEntity(cameraEntity, {camera});

    const float elevation = kSunElevationDegrees * kPi / 180.0f;
    // The horizontal part of the direction is shared equally between x and z. At 50 degrees cos is
    // about 0.643, times 0.707 gives 0.455, so the direction is (0.455, -0.766, 0.455), which has
    // length 1.
    const float across = std::cos(elevation) * std::sqrt(0.5f);
    // A directional light shines by its rotation alone, so this position does not affect the
    // lighting.
    GameEntity* sunEntity = placedEntity(kSampleSunEntityName, Vector3(0, 3, 0), "LightComponent");
    sunEntity->getTransform()->setLocalRotation(lookingAlong(Vector3(across, -std::sin(elevation), across)));
    auto* sun = static_cast<LightComponent*>(sunEntity->queryComponent(*LightComponent::staticDescriptor()));
    sun->setLightType(kLightDirectional);
    sun->setColor(ColorRGBAf(1.0f, 0.96f, 0.88f, 1.0f));
    sun->setShadowType(kHardShadows);
    scene.addEntity(sunEntity, {sun});
    return sun;
}

// Gradient ambient, no fog, the sky material and the sun.
void addSampleEnvironment(SceneObjects& scene, MaterialAsset* sky, LightComponent* sun) {
    auto* environment = scene.make<SceneEnvironmentSettings>(SceneEnvironmentSettings::staticDescriptor());
    environment->setFogEnabled(false);
    environment->setAmbientMode(kAmbientGradient);
    environment->setAmbientSkyColour(ColorRGBAf(0.36f, 0.42f, 0.52f, 1.0f));
    environment->setAmbientEquatorColour(ColorRGBAf(0.28f, 0.28f, 0.3f, 1.0f));
    environment->setAmbientGroundColour(ColorRGBAf(0.14f, 0.13f, 0.12f, 1.0f));
    environment->setSkyboxMaterial(sky);
    environment->setSunLight(sun);
}

}  // namespace

// Expects geometry centred on the origin, because the bounds are set from extent, the half size
// along each axis, and are not computed from the vertices. Indices have 16 bits, so no more than
// 65536 vertices can be addressed. The returned mesh belongs to the caller.
MeshAsset* buildMeshAsset(const char* name, const std::vector<SampleVertex>& vertices,
                          const std::vector<uint16_t>& indices, const Vector3& extent) {
    auto* mesh = static_cast<MeshAsset*>(
        createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    mesh->setName(name);
    const uint32_t mask = channelBit(kChannelPosition) | channelBit(kChannelNormal) | channelBit(kChannelColor) |
                          channelBit(kChannelUV0);
    MeshSharedData& shared = *mesh->sharedData();
    VertexData& data = shared.vertexData;
    const auto count = static_cast<uint32_t>(vertices.size());
    // The storage must have its final size and channels before the loop asks for pointers into it.
    data.resize(count, mask, 0, defaultStreamMasks, defaultChannelFormats);
    for (uint32_t v = 0; v < count; ++v) {
        // The byte counts are three floats for position and normal, four bytes for the colour and
        // two floats for the UV. They must match both SampleVertex and the default channel
        // formats, as memcpy converts nothing.
        std::memcpy(data.getChannelIterator(kChannelPosition, v).pointer, vertices[v].position, 12);
        std::memcpy(data.getChannelIterator(kChannelNormal, v).pointer, vertices[v].normal, 12);
        std::memcpy(data.getChannelIterator(kChannelColor, v).pointer, vertices[v].colour, 4);
        std::memcpy(data.getChannelIterator(kChannelUV0, v).pointer, vertices[v].uv, 8);
    }
    const auto indexBytes = static_cast<int32_t>(indices.size() * sizeof(uint16_t));
    shared.indexBytes.resizeZeroed(indexBytes, kMemMesh);
    std::memcpy(shared.indexBytes.data(), indices.data(), size_t(indexBytes));
    // One submesh covers the whole index and vertex range, so a renderer needs one material for
    // it.
    SubMeshRecord& subMesh = shared.subMeshes[0];
    subMesh.firstByte = 0;
    subMesh.indexCount = static_cast<uint32_t>(indices.size());
    subMesh.topology = kTopologyTriangles;
    subMesh.firstVertex = 0;
    subMesh.vertexCount = count;
    subMesh.localBounds = AABB{Vector3(0, 0, 0), extent};
    mesh->setBounds(Vector3(0, 0, 0), extent);
    return mesh;
}

MeshAsset* buildSamplePlaneMesh() {
    std::vector<SampleVertex> vertices;
    // Pairs of x and z signs, going round the square so that the two triangles 0-1-2 and 0-2-3
    // share the diagonal from corner 0 to corner 2.
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (const auto& corner : corners) {
        // The UV maps -1 to 0 and 1 to 1, so a texture covers the ground exactly once.
        SampleVertex v{{corner[0] * kGroundHalfSize, 0, corner[1] * kGroundHalfSize},
                       {0, 1, 0},
                       {255, 255, 255, 255},
                       {corner[0] * 0.5f + 0.5f, corner[1] * 0.5f + 0.5f}};
        vertices.push_back(v);
    }
    // The winding gives edge cross products along +y, the same side as the normals. The extent has
    // zero height because the plane is flat.
    return buildMeshAsset(kSamplePlaneMeshName, vertices, {0, 1, 2, 0, 2, 3},
                          Vector3(kGroundHalfSize, 0, kGroundHalfSize));
}

// Builds a sphere of radius 0.5 from 25 rings of 49 vertices, 1225 in all, which fits 16-bit
// indices. Raising the ring or segment count must keep the product of both counts plus one within
// 65536.
MeshAsset* buildSampleSphereMesh() {
    std::vector<SampleVertex> vertices;
    for (int32_t ring = 0; ring <= kSphereRings; ++ring) {
        const float polar = kPi * float(ring) / float(kSphereRings);
        // The last segment repeats the position of the first, but with u = 1 instead of 0. Without
        // this extra column the texture would run backwards across the final strip.
        for (int32_t segment = 0; segment <= kSphereSegments; ++segment) {
            const float azimuth = 2.0f * kPi * float(segment) / float(kSphereSegments);
            // The unit normal doubles as the position before scaling. Ring 0 is the top pole, y =
            // 1, and the last ring the bottom pole, where v has fallen from 1 to 0.
            const float n[3] = {std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth)};
            SampleVertex v{{0.5f * n[0], 0.5f * n[1], 0.5f * n[2]},
                           {n[0], n[1], n[2]},
                           {255, 255, 255, 255},
                           {float(segment) / kSphereSegments, 1.0f - float(ring) / kSphereRings}};
            vertices.push_back(v);
        }
    }
    std::vector<uint16_t> indices;
    const int32_t row = kSphereSegments + 1;
    for (int32_t ring = 0; ring < kSphereRings; ++ring) {
        for (int32_t segment = 0; segment < kSphereSegments; ++segment) {
            // a is the upper left corner of a quad and b the vertex one ring below. Ring 1,
            // segment 2 gives a = 1 * 49 + 2 = 51 and b = 100. At the poles one triangle of each
            // quad has no area, because a whole ring shares one point there.
            const auto a = static_cast<uint16_t>(ring * row + segment);
            const auto b = static_cast<uint16_t>(a + row);
            // Counter-clockwise seen from outside.
            indices.insert(indices.end(), {a, static_cast<uint16_t>(a + 1), b, static_cast<uint16_t>(a + 1),
                                           static_cast<uint16_t>(b + 1), b});
        }
    }
    return buildMeshAsset(kSampleSphereMeshName, vertices, indices, Vector3(0.5f, 0.5f, 0.5f));
}

// A script component of the game's class `className` through a script asset
// of the scene, its stored fields (`fields`) after the component's bytes.
ScriptComponent* addGameScript(SceneObjects& scene, GameEntity* entity, const char* className, bool enabled,
                               const Bytes& fields) {
    // The asset is listed before the component and so gets the lower id. Every call makes its own
    // asset, even for a class name used before.
    auto* asset = scene.make<ScriptAsset>(ScriptAsset::staticDescriptor());
    asset->setName(className);
    asset->setup("", className, kSampleGameNamespace, kSampleGameAssemblyName, 0);
    auto* script = static_cast<ScriptComponent*>(
        createObjectOfClass(ScriptComponent::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    script->resetToDefaults();
    script->scriptReference().instanceId = asset->getInstanceId();
    script->setEnabled(enabled ? 1 : 0);
    // The entity must already be in the scene. Adding the component now is early enough, since the
    // entity's bytes are not taken until write(). The component is not recorded in made_, as it
    // goes with the entity.
    entity->addComponent(script);
    scene.add(script);
    if (!fields.empty()) scene.addTrailingBytes(script, fields);
    return script;
}

// The cube's script component: a CubeSpinner, its one stored field the
// degrees per frame (a 4-byte float).
void addSpinner(SceneObjects& scene, GameEntity* cube, SampleSpinner spinner) {
    Bytes field(sizeof kSampleSpinnerDegreesPerFrame);
    std::memcpy(field.data(), &kSampleSpinnerDegreesPerFrame, field.size());
    addGameScript(scene, cube, kSampleSpinnerClassName, spinner == SampleSpinner::kEnabled, field);
}

// The cube mesh is lent by the caller: it is written with the scene but not destroyed here, unlike
// the plane and the sphere. Local ids follow the order of the calls, so a new object in the middle
// shifts the ids of everything after it.
void addRenderableScene(ObjectFileWriter& writer, int64_t firstLocalId, MeshAsset* cube, int32_t grid,
                        SampleSpinner spinner) {
    SceneObjects scene(writer, firstLocalId);
    // The four shaders take firstLocalId to firstLocalId + 3, and the ground material follows with
    // firstLocalId + 4. The lambdas fix the last argument, so that one function writes both the
    // opaque and the glass variant.
    ShaderAsset* lit = scene.addShader([](ObjectFileWriter& w, int64_t id) { addSampleLitShader(w, id, false); });
    ShaderAsset* glass = scene.addShader([](ObjectFileWriter& w, int64_t id) { addSampleLitShader(w, id, true); });
    ShaderAsset* textured = scene.addShader(&addSampleLitTexturedShader);
    ShaderAsset* skyShader = scene.addShader(&addSampleSkyShader);
    MaterialAsset* ground = addMaterial(scene, "SampleGroundMaterial", lit, Vector4(0.5f, 0.5f, 0.5f, 1.0f));
    MaterialAsset* white = addMaterial(scene, kSampleMaterialName, lit, Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    // The left sphere shows the generated checker's own colours. The crunched
    // pattern stays an asset of the scene, read and decoded by the upload queue.
    MaterialAsset* patterned = addCheckerMaterial(scene, textured);
    MaterialAsset* pattern = addMaterial(scene, kSamplePatternMaterialName, textured, Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    setMainTexture(pattern, addPatternTexture(scene));
    MaterialAsset* blue = addMaterial(scene, "SampleGlassMaterial", glass, Vector4(0.2f, 0.35f, 1.0f, 0.5f));
    MaterialAsset* sky = addMaterial(scene, "SampleSkyMaterial", skyShader, Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    MeshAsset* plane = buildSamplePlaneMesh();
    MeshAsset* sphere = buildSampleSphereMesh();
    // The meshes are shared by several entities, so they are listed once here and not in
    // addDrawnEntity().
    scene.add(plane);
    scene.add(sphere);
    scene.add(cube);

    LightComponent* sun = addCameraAndSun(scene);

    GameEntity* pointEntity = placedEntity(kSamplePointLightEntityName, Vector3(1.5f, 1.0f, -1.0f), "LightComponent");
    auto* point = static_cast<LightComponent*>(pointEntity->queryComponent(*LightComponent::staticDescriptor()));
    point->setLightType(kLightPoint);
    point->setColor(ColorRGBAf(1.0f, 0.1f, 0.05f, 1.0f));
    point->setRange(4.0f);
    scene.addEntity(pointEntity, {point});

    addDrawnEntity(scene, kSampleGroundEntityName, Vector3(0, 0, 0), plane, ground);
    addDrawnEntity(scene, kSampleMeshEntityName, Vector3(0, 0.5f, 0), cube, white);
    // Must stay directly after the cube was added, because back() is whichever entity came last.
    if (spinner != SampleSpinner::kNoSpinner) addSpinner(scene, scene.entities().back(), spinner);
    addDrawnEntity(scene, kSampleSphereEntityName, Vector3(-1.5f, 0.5f, 0.5f), sphere, patterned);
    addDrawnEntity(scene, kSampleGlassSphereEntityName, Vector3(0.5f, 0.75f, -1.5f), sphere, blue);
    // Centres the grid on the origin. With grid = 3 the first cube lies one spacing to the
    // negative side and the others at 0 and one spacing further. A grid of 0 adds no cubes, as the
    // loops do not run.
    const float gridStart = -0.5f * kSampleGridSpacing * static_cast<float>(grid - 1);
    for (int32_t row = 0; row < grid; ++row) {
        for (int32_t column = 0; column < grid; ++column) {
            char name[64];
            std::snprintf(name, sizeof(name), "%s_%d_%d", kSampleGridCubeEntityName, static_cast<int>(row),
                          static_cast<int>(column));
            // Columns run along x and rows along z; the height of 0.5 is the same as that of the
            // single cube above.
            const Vector3 at(gridStart + kSampleGridSpacing * static_cast<float>(column), 0.5f,
                             gridStart + kSampleGridSpacing * static_cast<float>(row));
            addDrawnEntity(scene, name, at, cube, white);
        }
    }

    addSampleEnvironment(scene, sky, sun);

    scene.write();
    // The two meshes may go only after write(), which still reads their data.
    destroyObjectIgnoringFiles(plane);
    destroyObjectIgnoringFiles(sphere);
}

namespace {

// Both types hold 16 raw bytes; they are copied in order, without any swapping.
Identifier16 identifierOf(const Hash128& hash) {
    Identifier16 id;
    std::memcpy(id.bytes, hash.bytes, 16);
    return id;
}

// The entity must have a RigidMeshRenderer. Index and placement are set with the same last
// argument, 1, so that they land in the same lightmap slot of the renderer.
void placeInRealtimeLightmap(GameEntity* entity, const Vector4& scaleOffset) {
    auto* renderer = static_cast<RigidMeshRenderer*>(entity->queryComponent(*RigidMeshRenderer::staticDescriptor()));
    renderer->setLightmapIndex(kGISampleAtlasEntry, 1);
    renderer->setLightmapScaleOffset(scaleOffset, 1);
}

}  // namespace

// Gives each key its own run of bytes: key 1 yields 16 to 31, key 2 yields 32 to 47. Keys 0 to 15
// are distinct; from 16 on the bytes wrap, and key 16 equals key 0.
Hash128 giSampleHash(uint8_t which) {
    Hash128 hash;
    for (int32_t i = 0; i < 16; ++i)
        hash.bytes[i] = static_cast<uint8_t>(which * 16 + i);
    return hash;
}

// Writes a scene whose renderers, probes and GI settings refer to the same hashes and atlas
// placements. The same keys must be used by whoever supplies the GI data. The cube mesh stays the
// caller's, while the plane is destroyed here after writing.
void addGISampleScene(ObjectFileWriter& writer, int64_t firstLocalId, MeshAsset* cube) {
    SceneObjects scene(writer, firstLocalId);
    ShaderAsset* lit = scene.addShader(&addSampleLitGIShader);
    ShaderAsset* skyShader = scene.addShader(&addSampleSkyShader);
    MaterialAsset* ground = addMaterial(scene, "SampleGroundMaterial", lit, Vector4(0.5f, 0.5f, 0.5f, 1.0f));
    MaterialAsset* glowing = addMaterial(scene, kSampleMaterialName, lit, Vector4(0.6f, 0.6f, 0.6f, 1.0f));
    glowing->savedProperties().colors[propertyIdOf(kSampleEmissionColorPropertyName)] = kGISampleEmission;
    glowing->setOptionWord(kGISampleEmissiveOptionWord);
    MaterialAsset* sky = addMaterial(scene, "SampleSkyMaterial", skyShader, Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    MeshAsset* plane = buildSamplePlaneMesh();
    scene.add(plane);
    scene.add(cube);

    LightComponent* sun = addCameraAndSun(scene);

    addDrawnEntity(scene, kSampleGroundEntityName, Vector3(0, 0, 0), plane, ground);
    addDrawnEntity(scene, kSampleMeshEntityName, Vector3(0, 0.5f, 0), cube, glowing);
    // The list now holds camera, sun, ground and cube, so the ground is second from the end.
    // Another entity added before these lines would make both lookups pick the wrong ones.
    GameEntity* groundEntity = scene.entities().at(scene.entities().size() - 2);
    GameEntity* cubeEntity = scene.entities().back();
    placeInRealtimeLightmap(groundEntity, kGISamplePlanePlacement);
    placeInRealtimeLightmap(cubeEntity, kGISampleCubePlacement);

    // The probes: one group of four around the cube, the GI probe set's.
    auto* probes = scene.make<BakedProbeSet>(BakedProbeSet::staticDescriptor());
    for (const Vector3& at : {Vector3(-2, 0.5f, -2), Vector3(2, 0.5f, -2), Vector3(-2, 0.5f, 2), Vector3(0, 2.5f, 0)}) {
        probes->positions().push_back(at);
    }
    // The subset starts at position 0 and spans 4 entries, so the count must follow when positions
    // are added or removed above.
    probes->data().subsets.push_back(ProbeSubset{identifierOf(giSampleHash(kGISampleProbeSetKey)), 0, 4});

    // The GI description: one system of both objects in one atlas.
    auto* settings = scene.make<SceneTextureSettings>(SceneTextureSettings::staticDescriptor());
    settings->setProbeSet(probes);
    settings->giSettings().realtimeGIEnabled = true;
    settings->giSettings().bakedGIEnabled = false;
    RealtimeGISceneData& gi = settings->realtimeGIData();
    RealtimeTextureEntry atlas;
    atlas.value = kGISampleAtlasSize;
    atlas.entryHash = identifierOf(giSampleHash(kGISampleAtlasKey));
    atlas.systemIndex = 0;
    // This is the sole entry in the list, at index 0, and the system's realtimeEntryIndex below
    // has to point to it.
    gi.realtimeTextureEntries.push_back(atlas);
    RealtimeGISystem system;
    // The system claims a run of rendererPlacements: two entries from index 0, which are the
    // ground and the cube pushed in the loop below.
    system.firstPlacement = 0;
    system.placementCount = 2;
    system.realtimeEntryIndex = kGISampleAtlasEntry;
    system.sourceHash = identifierOf(giSampleHash(kGISampleSystemHash));
    system.systemHash = identifierOf(giSampleHash(kGISampleDataHash));
    gi.systems.push_back(system);
    // These are the same scale and offset values that placeInRealtimeLightmap() gave the
    // renderers; the two copies must stay equal.
    const std::pair<GameEntity*, Vector4> placed[] = {{groundEntity, kGISamplePlanePlacement},
                                                      {cubeEntity, kGISampleCubePlacement}};
    for (const auto& [entity, scaleOffset] : placed) {
        RendererPlacement placement;
        placement.renderer.instanceId = entity->queryComponent(*RigidMeshRenderer::staticDescriptor())->getInstanceId();
        placement.atlasScaleOffset = scaleOffset;
        placement.systemIndex = 0;
        gi.rendererPlacements.push_back(placement);
    }
    // The same key as in the probe subset, which connects this entry to the probes by an equal
    // hash.
    gi.dataHashes.push_back(identifierOf(giSampleHash(kGISampleProbeSetKey)));

    addSampleEnvironment(scene, sky, sun);

    scene.write();
    destroyObjectIgnoringFiles(plane);
}

// The caller has to store these bytes under kSampleSceneResourceFileName, the path that
// addPatternTexture() puts into the texture.
std::vector<uint8_t> sampleSceneResourceBytes() {
    return std::vector<uint8_t>(std::begin(kPatternStream), std::end(kPatternStream));
}

// The entity must be the first object added, because it then gets exactly kSampleShipLocalId, the
// id by which addSessionEntity() refers to the prefab.
void addShipPrefab(ObjectFileWriter& writer) {
    SceneObjects objects(writer, kSampleShipLocalId);
    GameEntity* ship = placedEntity(kSampleShipEntityName, Vector3(0, -100, 0), "NetSyncComponent");
    auto* sync =
        static_cast<net::NetSyncComponent*>(ship->queryComponent(*net::NetSyncComponent::staticDescriptor()));
    // The component refers to the ship's own transform, which addEntity() lists, so the reference
    // resolves within this file.
    sync->setObserved(ship->getTransform());
    objects.addEntity(ship, {sync});
    addGameScript(objects, ship, "Ship", true, Bytes());
    objects.write();
}

// The fileId parameter tells in which file the prefab lies; its path id is the fixed
// kSampleShipLocalId, so the prefab must have been written by addShipPrefab().
void addSessionEntity(ObjectFileWriter& writer, int64_t firstLocalId, int32_t port, int32_t prefabFileId) {
    SceneObjects scene(writer, firstLocalId);
    GameEntity* session = placedEntity("Session", Vector3(0, 0, 0), nullptr);
    scene.addEntity(session, {});
    // port (an int), then the prefab: a stored reference (file id, path id).
    const int64_t prefab = kSampleShipLocalId;
    // 4 + 4 + 8 = 16 bytes: the port at offset 0, the file id at 4 and the path id at 8. The order
    // must match the fields of the script class, as nothing in the bytes names them.
    Bytes fields(sizeof port + sizeof prefabFileId + sizeof prefab);
    std::memcpy(fields.data(), &port, sizeof port);
    std::memcpy(fields.data() + sizeof port, &prefabFileId, sizeof prefabFileId);
    std::memcpy(fields.data() + sizeof port + sizeof prefabFileId, &prefab, sizeof prefab);
    addGameScript(scene, session, "Session", true, fields);
    scene.write();
}

}  // namespace engine::tools
