#include "sampledata/SampleData.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <algorithm>

#include "app/AppClasses.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/SplashSettings.h"
#include "app/settings/BuildConfiguration.h"
#include "app/settings/QualitySettings.h"
#include "core/memory/GlobalAllocator.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/meshes/sprites/SpriteAsset.h"
#include "loading/BuiltinResourceNames.h"
#include "objects/files/ObjectFileConstants.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "gfx/gl/GlBackend.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshClasses.h"
#include "gfx/meshes/renderers/RigidMeshRenderer.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/images/TextureFormat.h"
#include "lighting/LightingClasses.h"
#include "loading/SceneManagementAsset.h"
#include "math/Vector3.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objectfiles/StoredBuildConfiguration.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "render/ScreenTextureDrawing.h"
#include "sampledata/SampleShaders.h"
#include "shell/DataFolder.h"
#include "shell/splash/SplashScreen.h"
#include "shell/EngineEntry.h"

namespace engine::tools {

namespace {

// Every slot of the first settings file; the build configuration's own bytes
// take slot 10.
constexpr int32_t kSettingsSlots[] = {0, 1, 2, 4, 6, 7, 8, 10, 11, 12, 19};
constexpr int32_t kApplicationSettingsSlot = 0;
constexpr int32_t kShaderNameListSlot = 4;
constexpr int32_t kQualityLevelsSlot = 11;
// The built-in file's objects the sample adds: the engine logo's texture and
// sprite at the ids the built-in table gives them, the screen shaders at ids
// of their own (found by name through the settings' shader-name list).
constexpr int64_t kLogoTextureLocalId = 10403;
constexpr int64_t kLogoSpriteLocalId = 10404;
constexpr int64_t kSplashShaderLocalId = 10500;
constexpr int64_t kGuiTextureShaderLocalId = 10501;
// The settings file's first external file is the built-in resource file.
constexpr int32_t kBuiltinFileIndex = 1;
// The engine logo stays up far longer than any run of the sample.
constexpr float kSampleLogoSeconds = 600.0f;
constexpr int32_t kLogoWidth = 64;
constexpr int32_t kLogoHeight = 32;
constexpr int32_t kChildrenPerParent = 9;
constexpr int32_t kParentsPerRow = 100;

// The object as a new project has it: its class's defaults.
void addDefaultObject(ObjectFileWriter& writer, int64_t localId, const ClassDescriptor& type,
                      void (*adjust)(ReflectedObject*) = nullptr) {
    ReflectedObject* object = createObjectOfClass(&type, 0, kMemDefault, kCreateRegisterLocked);
    object->resetToDefaults();
    if (adjust != nullptr) adjust(object);
    writer.addObject(localId, writer.addType(type.classId), writeObjectBytes(object));
    destroyObjectIgnoringFiles(object);
}

// The current quality level without vertical sync: the null device has no
// display to wait for, so frames run back to back instead of at the refresh rate.
void removeVerticalSync(ReflectedObject* object) { static_cast<QualityLevelManager*>(object)->setVSyncCount(0); }

bool writeFile(ObjectFileWriter& writer, const std::string& folder, const char* name) {
    writer.sortObjectsByPathId();
    const std::string path = folder + "/" + name;
    if (writeBytesToFile(writer.build(), path)) return true;
    std::fprintf(stderr, "The sample data file '%s' cannot be written\n", path.c_str());
    return false;
}

// Objects that stand for objects of the built-in file in references.
struct BuiltinStandIns {
    std::map<InstanceId, StoredObjectReference> references;
    std::vector<ReflectedObject*> made;

    InstanceId add(const ClassDescriptor* type, int64_t localId) {
        ReflectedObject* object = createObjectOfClass(type, 0, kMemDefault, kCreateRegisterLocked);
        made.push_back(object);
        references[object->getInstanceId()] = StoredObjectReference{kBuiltinFileIndex, localId};
        return object->getInstanceId();
    }
    ~BuiltinStandIns() {
        for (ReflectedObject* object : made) destroyObjectIgnoringFiles(object);
    }
};

// The splash shows the engine logo, listed for a long time, without animation.
void addApplicationSettings(ObjectFileWriter& writer, const ClassDescriptor& type) {
    BuiltinStandIns standIns;
    auto* settings = static_cast<ApplicationSettings*>(createObjectOfClass(&type, 0, kMemDefault, kCreateRegisterLocked));
    settings->resetToDefaults();
    SplashSettings& splash = settings->splashSettings;
    splash.showSplash = 1;
    splash.showEngineLogo = 1;
    splash.animationMode = kSplashAnimationNone;
    SplashLogoEntry logo;
    logo.sprite.instanceId = standIns.add(SpriteAsset::staticDescriptor(), kLogoSpriteLocalId);
    logo.duration = kSampleLogoSeconds;
    splash.logos.push_back(logo);
    writer.addObject(kApplicationSettingsSlot + 1, writer.addType(type.classId),
                     writeObjectBytes(settings, standIns.references));
    destroyObjectIgnoringFiles(settings);
}

void addShaderNameList(ObjectFileWriter& writer, const ClassDescriptor& type) {
    BuiltinStandIns standIns;
    auto* list = static_cast<ShaderNameRegistry*>(createObjectOfClass(&type, 0, kMemDefault, kCreateRegisterLocked));
    list->resetToDefaults();
    list->setShaderName(standIns.add(ShaderAsset::staticDescriptor(), kSplashShaderLocalId), kSplashShaderName);
    list->setShaderName(standIns.add(ShaderAsset::staticDescriptor(), kGuiTextureShaderLocalId),
                        kGuiTextureShaderName);
    writer.addObject(kShaderNameListSlot + 1, writer.addType(type.classId), writeObjectBytes(list, standIns.references));
    destroyObjectIgnoringFiles(list);
}

bool writeSettingsFile(const SampleDataOptions& options) {
    ObjectFileWriter writer;
    WrittenExternal builtin;
    std::copy(kBuiltinResourceIdentifier, kBuiltinResourceIdentifier + 4, builtin.identifier);
    builtin.path = kBuiltinResourceFileName;
    writer.externals.push_back(builtin);
    for (int32_t slot : kSettingsSlots) {
        if (slot == kBuildConfigurationSlot) {
            StoredBuildConfiguration build;
            build.scenes = {kSampleScenePath};
            build.deviceKinds = {kGlRendererKind, kNullRendererKind};
            if (!options.dataVersion.empty()) build.dataVersion = options.dataVersion;
            writer.addObject(slot + 1, writer.addType(kClassIdBuildConfiguration), build.bytes());
            continue;
        }
        const ClassDescriptor* type = getGlobalManagerExpectedClass(slot);
        if (type == nullptr) {
            std::fprintf(stderr, "The class of manager slot %d is not registered\n", slot);
            return false;
        }
        if (slot == kApplicationSettingsSlot) {
            addApplicationSettings(writer, *type);
        } else if (slot == kShaderNameListSlot) {
            addShaderNameList(writer, *type);
        } else {
            addDefaultObject(writer, slot + 1, *type, slot == kQualityLevelsSlot ? &removeVerticalSync : nullptr);
        }
    }
    return writeFile(writer, options.folder, kSettingsFileName);
}

// The engine logo: a white ring and a bar beside it on transparent texels.
FlatTexture* buildLogoTexture() {
    auto* texture = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    texture->resetToDefaults();
    texture->setName(kBuiltinLogoName);
    if (!texture->create(kLogoWidth, kLogoHeight, kTexFormatRGBA32, 0, 1, 1, nullptr)) return texture;
    uint8_t* rgba = texture->imageData()->bytes();
    for (int32_t y = 0; y < kLogoHeight; ++y) {
        for (int32_t x = 0; x < kLogoWidth; ++x) {
            const float dx = float(x) + 0.5f - 16.0f;
            const float dy = float(y) + 0.5f - 16.0f;
            const float distanceSquared = dx * dx + dy * dy;
            const bool ring = distanceSquared <= 14.0f * 14.0f && distanceSquared >= 8.0f * 8.0f;
            const bool bar = x >= 36 && x < 60 && y >= 12 && y < 20;
            uint8_t* texel = rgba + (size_t(y) * kLogoWidth + size_t(x)) * 4;
            texel[0] = texel[1] = texel[2] = 255;
            texel[3] = ring || bar ? 255 : 0;
        }
    }
    return texture;
}

void addEngineLogo(ObjectFileWriter& writer) {
    FlatTexture* texture = buildLogoTexture();
    auto* sprite = static_cast<SpriteAsset*>(
        createObjectOfClass(SpriteAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    sprite->resetToDefaults();
    sprite->setName(kBuiltinLogoName);
    const float rect[4] = {0.0f, 0.0f, float(kLogoWidth), float(kLogoHeight)};
    const float pivot[2] = {0.5f, 0.5f};
    const float border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    sprite->initialize(texture, rect, pivot, 100.0f, 0, 0, border, 0.0f, false, nullptr);
    std::map<InstanceId, StoredObjectReference> references;
    references[texture->getInstanceId()] = StoredObjectReference{0, kLogoTextureLocalId};
    references[sprite->getInstanceId()] = StoredObjectReference{0, kLogoSpriteLocalId};
    writer.addObject(kLogoTextureLocalId, writer.addType(kClassIdFlatTexture), writeObjectBytes(texture, references));
    writer.addObject(kLogoSpriteLocalId, writer.addType(SpriteAsset::staticDescriptor()->classId),
                     writeObjectBytes(sprite, references));
    destroyObjectIgnoringFiles(sprite);
    destroyObjectIgnoringFiles(texture);
}

bool writeBuiltinResourceFile(const SampleDataOptions& options) {
    ObjectFileWriter writer;
    addBuiltinShaders(writer);
    addSplashShader(writer, kSplashShaderLocalId);
    addGuiTextureShader(writer, kGuiTextureShaderLocalId);
    addEngineLogo(writer);
    return writeFile(writer, options.folder, kBuiltinResourceFileInFolder);
}

bool writeSecondSettingsFile(const SampleDataOptions& options) {
    ObjectFileWriter writer;
    addDefaultObject(writer, 1, *SceneManagementAsset::staticDescriptor());
    return writeFile(writer, options.folder, kSecondSettingsFileName);
}

GameEntity* addEntity(std::vector<GameEntity*>& entities, const char* name, GameEntity* parent, const Vector3& at) {
    GameEntity* entity = createEntityWithComponents(name, "TransformComponent", nullptr);
    if (parent != nullptr) entity->getTransform()->setParent(parent->getTransform(), 0);
    entity->getTransform()->setLocalPosition(at);
    entities.push_back(entity);
    return entity;
}

// Root, children and grandchildren of the default scene; the peer-shaped grid with an entity count.
std::vector<GameEntity*> buildScene(int32_t count) {
    std::vector<GameEntity*> entities;
    GameEntity* root = addEntity(entities, "Root", nullptr, Vector3(0, 0, 0));
    char name[32];
    if (count < 0) {
        for (int32_t i = 0; i < 3; ++i) {
            std::snprintf(name, sizeof(name), "Child%d", i);
            GameEntity* child = addEntity(entities, name, root, Vector3(float(i), 0, 0));
            for (int32_t j = 0; j < 2; ++j) {
                std::snprintf(name, sizeof(name), "Child%d_%d", i, j);
                addEntity(entities, name, child, Vector3(0, float(j), 0));
            }
        }
        return entities;
    }
    for (int32_t i = 0; i < count / (kChildrenPerParent + 1); ++i) {
        std::snprintf(name, sizeof(name), "P%d", i);
        GameEntity* parent =
            addEntity(entities, name, root, Vector3(float(i % kParentsPerRow), 0, float(i / kParentsPerRow)));
        for (int32_t j = 0; j < kChildrenPerParent; ++j) {
            std::snprintf(name, sizeof(name), "C%d", j);
            addEntity(entities, name, parent, Vector3(0, float(j), 0));
        }
    }
    return entities;
}

// Local ids of the mesh's objects after the entities' (the mesh's entity takes
// four from entityFirst on).
struct SampleMeshIds {
    int64_t shader, texture, material, mesh, entityFirst;
};

SampleMeshIds sampleMeshIds(int64_t entityObjects) {
    const int64_t first = entityObjects + 1;
    return {first, first + 1, first + 2, first + 3, first + 4};
}

// The sample texture: 4 x 4 texels in two-by-two squares of two colours.
FlatTexture* buildSampleTexture() {
    auto* texture = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    texture->resetToDefaults();
    texture->setName(kSampleTextureName);
    if (!texture->create(4, 4, kTexFormatRGBA32, 0, 1, 1, nullptr)) return texture;
    TextureImageData* store = texture->imageData();
    for (uint32_t texel = 0; texel < store->dataSize() / 4; ++texel) {
        const bool light = ((texel % 4) / 2 + (texel / 4) / 2) % 2 == 0;
        uint8_t* rgba = store->bytes() + texel * 4;
        rgba[0] = light ? 240 : 40;
        rgba[1] = light ? 200 : 90;
        rgba[2] = light ? 60 : 200;
        rgba[3] = 255;
    }
    return texture;
}

// The material, the texture and the shader that the mesh's renderer draws
// with, before the mesh; returns the material for the renderer.
MaterialAsset* addSampleMaterial(ObjectFileWriter& writer, const SampleMeshIds& ids,
                                 std::map<InstanceId, StoredObjectReference>& references,
                                 std::vector<ReflectedObject*>& made) {
    addUnlitTexturedShader(writer, ids.shader);
    // Stands for the shader written above: the material refers to it by id.
    ReflectedObject* shader =
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked);
    FlatTexture* texture = buildSampleTexture();
    auto* material = static_cast<MaterialAsset*>(
        createObjectOfClass(MaterialAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    material->resetToDefaults();
    material->setName(kSampleMaterialName);
    material->setShader(static_cast<ShaderAsset*>(shader));
    material->savedProperties().textures[propertyIdOf(kUnlitTexturedTextureName)].texture.instanceId =
        texture->getInstanceId();
    references[shader->getInstanceId()] = StoredObjectReference{0, ids.shader};
    references[texture->getInstanceId()] = StoredObjectReference{0, ids.texture};
    references[material->getInstanceId()] = StoredObjectReference{0, ids.material};
    writer.addObject(ids.texture, writer.addType(kClassIdFlatTexture), writeObjectBytes(texture, references));
    writer.addObject(ids.material, writer.addType(kClassIdMaterialAsset), writeObjectBytes(material, references));
    made.insert(made.end(), {material, texture, shader});
    return material;
}

// The entity that draws the sample mesh, after it: the entity, its transform,
// its mesh slot (naming the mesh) and its rigid renderer (drawing with the
// sample material).
void addMeshEntity(ObjectFileWriter& writer, MeshAsset* mesh, const SampleMeshIds& ids) {
    std::map<InstanceId, StoredObjectReference> references;
    std::vector<ReflectedObject*> made;
    MaterialAsset* material = addSampleMaterial(writer, ids, references, made);
    writer.addObject(ids.mesh, writer.addType(kClassIdMeshAsset), writeObjectBytes(mesh));
    GameEntity* entity = createEntityWithComponents(kSampleMeshEntityName, "TransformComponent", "MeshSlotComponent",
                                                    "RigidMeshRenderer", nullptr);
    entity->getTransform()->setLocalPosition(Vector3(0, 2, 0));
    auto* slot = static_cast<MeshSlotComponent*>(entity->queryComponent(*MeshSlotComponent::staticDescriptor()));
    auto* renderer = static_cast<RigidMeshRenderer*>(entity->queryComponent(*RigidMeshRenderer::staticDescriptor()));
    slot->setMeshObject(mesh);
    renderer->setMaterialCount(1);
    ObjectReference materialReference;
    materialReference.instanceId = material->getInstanceId();
    renderer->setMaterialAt(materialReference, 0);
    ReflectedObject* objects[4] = {entity, entity->getTransform(), slot, renderer};
    const ClassId types[4] = {kClassIdGameEntity, kClassIdTransformComponent, kClassIdMeshSlotComponent,
                              kClassIdRigidMeshRenderer};
    references[mesh->getInstanceId()] = StoredObjectReference{0, ids.mesh};
    for (int64_t i = 0; i < 4; ++i) references[objects[i]->getInstanceId()] = StoredObjectReference{0, ids.entityFirst + i};
    for (int64_t i = 0; i < 4; ++i) {
        writer.addObject(ids.entityFirst + i, writer.addType(types[i]), writeObjectBytes(objects[i], references));
    }
    destroyObjectChecked(entity, true);
    for (ReflectedObject* object : made) destroyObjectIgnoringFiles(object);
}

bool writeSceneFile(const SampleDataOptions& options) {
    const std::vector<GameEntity*> entities = buildScene(options.entities);
    ObjectFileWriter writer;
    addEntities(writer, entities);
    // Destroying the root takes its hierarchy with it.
    destroyObjectChecked(entities.front(), true);
    MeshAsset* mesh = buildSampleMesh();
    addMeshEntity(writer, mesh, sampleMeshIds(2 * static_cast<int64_t>(entities.size())));
    destroyObjectIgnoringFiles(mesh);
    return writeFile(writer, options.folder, kFirstSceneFilePath);
}

}  // namespace

MeshAsset* buildSampleMesh() {
    auto* mesh = static_cast<MeshAsset*>(
        createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    mesh->setName(kSampleMeshName);
    const uint32_t mask = channelBit(kChannelPosition) | channelBit(kChannelNormal) | channelBit(kChannelColor) |
                          channelBit(kChannelUV0);
    MeshSharedData& shared = *mesh->sharedData();
    VertexData& vertices = shared.vertexData;
    vertices.resize(24, mask, 0, defaultStreamMasks, defaultChannelFormats);
    // Four vertices per face, counter-clockwise seen from outside; each face
    // coloured by its axis.
    static constexpr float kAxes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static constexpr float kCorners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    uint16_t indices[36];
    for (uint32_t face = 0; face < 6; ++face) {
        const float* n = kAxes[face];
        // Two directions across the face with u x v = n.
        const int32_t axis = n[0] != 0 ? 0 : (n[1] != 0 ? 1 : 2);
        const float sign = n[axis];
        const int32_t uAxis = (axis + 1) % 3;
        const int32_t vAxis = (axis + 2) % 3;
        for (uint32_t corner = 0; corner < 4; ++corner) {
            const uint32_t v = face * 4 + corner;
            float position[3] = {};
            position[axis] = 0.5f * sign;
            position[uAxis] = kCorners[corner][0] * sign;
            position[vAxis] = kCorners[corner][1];
            std::memcpy(vertices.getChannelIterator(kChannelPosition, v).pointer, position, 12);
            std::memcpy(vertices.getChannelIterator(kChannelNormal, v).pointer, n, 12);
            const uint8_t color[4] = {static_cast<uint8_t>(n[0] != 0 ? 255 : 64),
                                      static_cast<uint8_t>(n[1] != 0 ? 255 : 64),
                                      static_cast<uint8_t>(n[2] != 0 ? 255 : 64), 255};
            std::memcpy(vertices.getChannelIterator(kChannelColor, v).pointer, color, 4);
            const float uv[2] = {kCorners[corner][0] + 0.5f, kCorners[corner][1] + 0.5f};
            std::memcpy(vertices.getChannelIterator(kChannelUV0, v).pointer, uv, 8);
        }
        const uint16_t first = static_cast<uint16_t>(face * 4);
        const uint16_t quad[6] = {first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2), first,
                                  static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 3)};
        std::memcpy(indices + face * 6, quad, sizeof(quad));
    }
    shared.indexBytes.resizeZeroed(static_cast<int32_t>(sizeof(indices)), kMemMesh);
    std::memcpy(shared.indexBytes.data(), indices, sizeof(indices));
    SubMeshRecord& subMesh = shared.subMeshes[0];
    subMesh.firstByte = 0;
    subMesh.indexCount = 36;
    subMesh.topology = kTopologyTriangles;
    subMesh.firstVertex = 0;
    subMesh.vertexCount = 24;
    subMesh.localBounds = AABB{Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f)};
    mesh->setBounds(Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f));
    return mesh;
}

void startSampleDataClasses() {
    GlobalAllocator::instance();
    addAppClassRegistrations();
    addDeviceClassRegistrations();
    addTextureClassRegistrations();
    addLightingClassRegistrations();
    addMeshClassRegistrations();
    initObjectRegistry();
    registerAllClasses();
    getTypeRegistry()->finalize();
    initGlobalManagerTable();
    createPropertyNameRegistry();
    initShaderRegistries();
}

void stopSampleDataClasses() {
    shutdownShaderRegistries();
    destroyPropertyNameRegistry();
    shutdownObjectRegistry();
}

bool writeSampleData(const SampleDataOptions& options) {
    return writeSettingsFile(options) && writeSecondSettingsFile(options) && writeBuiltinResourceFile(options) &&
           writeSceneFile(options);
}

}  // namespace engine::tools
