#include "sampledata/SampleData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <system_error>
#include <vector>

#include "app/AppClasses.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/BuildConfiguration.h"
#include "app/settings/QualitySettings.h"
#include "app/settings/SplashSettings.h"
#include "core/memory/GlobalAllocator.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "gfx/gl/GlBackend.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/TextureImageData.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gi/debug/GIDebugDrawing.h"
#include "gi/manager/GIManager.h"
#include "gidata/GIDataWriter.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/LightingClasses.h"
#include "lighting/effects/TextureBlitting.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/SceneManagementAsset.h"
#include "math/Vector3.h"
#include "net/NetClasses.h"
#include "net/session/NetSessionManager.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objectfiles/StoredBuildConfiguration.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/files/ObjectFileConstants.h"
#include "objects/model/ClassIds.h"
#include "procedural/manager/ProceduralClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "render/RenderClasses.h"
#include "render/ScreenTextureDrawing.h"
#include "renderers/RendererClasses.h"
#include "renderers/RigidMeshRenderer.h"
#include "renderers/sprites/SpriteAsset.h"
#include "sampledata/SampleScene.h"
#include "sampledata/SampleShaders.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/StringPairAsset.h"
#include "shaders/CubemapShaders.h"
#include "shell/DataFolder.h"
#include "shell/EngineEntry.h"
#include "shell/splash/SplashScreen.h"

namespace engine::tools {

namespace {

// Every slot of the first settings file; the build configuration's own bytes
// take slot 10.
constexpr int32_t kSettingsSlots[] = {0, 1, 2, 4, 5, 6, 7, 8, 10, 11, 12, 19};
// A slot's object is stored under local id slot + 1, so slot 0 has id 1 and slot 19 has id 20.
constexpr int32_t kApplicationSettingsSlot = 0;
constexpr int32_t kShaderNameListSlot = 4;
constexpr int32_t kQualityLevelsSlot = 11;
constexpr int32_t kShaderTableSlot = 6;
constexpr int32_t kSampleRenderingPath = 1;
constexpr int32_t kSampleScreenWidth = 320;
constexpr int32_t kSampleScreenHeight = 240;
// The built-in file's objects the sample adds: the engine logo's texture and
// sprite at the ids the built-in table gives them, the screen shaders at ids
// of their own (found by name through the settings' shader-name list).
constexpr int64_t kLightTextureLocalId = 10001;
constexpr int32_t kLightTextureSize = 8;
constexpr int64_t kLogoTextureLocalId = 10403;
constexpr int64_t kLogoSpriteLocalId = 10404;
constexpr int64_t kSplashShaderLocalId = 10500;
constexpr int64_t kGuiTextureShaderLocalId = 10501;
// The built-in table's copy shader.
constexpr int64_t kBlitCopyShaderLocalId = 69;
// The blits' copy for texture-array sources, found by name.
constexpr int64_t kBlitCopyArrayShaderLocalId = 10506;
// The screen-space shadow shader, which the built-in shader table names.
constexpr int64_t kScreenShadowShaderLocalId = 10505;
// The cube-map passes' blend, filter and copy shaders (found by name).
constexpr int64_t kCubemapShaderLocalIds[] = {10507, 10508, 10509};
// The GI debug view's texture, colour and UV overlay shaders (found by name).
constexpr int64_t kGIDebugShaderLocalIds[] = {10510, 10511, 10512};
// Runs parallel to the id array above and the name array below: entry i of each describes the same
// shader. A new shader goes into all three at the same position, because the loops take their
// length from this one.
constexpr GIDebugShader kGIDebugShaders[] = {GIDebugShader::Texture, GIDebugShader::Colour, GIDebugShader::Overlay};
constexpr const char* kGIDebugShaderNames[] = {gi::kGIDebugTextureShaderName, gi::kGIDebugColorShaderName,
                                               gi::kGIDebugOverlayShaderName};
// Parallel to kCubemapShaderLocalIds. Both the name list and the built-in file walk the two arrays
// together, which keeps a name and its shader on the same id.
constexpr CubemapShaderKind kCubemapShaderKinds[] = {CubemapShaderKind::Blend, CubemapShaderKind::Filter,
                                                     CubemapShaderKind::Copy};
// The settings file's first external file is the built-in resource file.
constexpr int32_t kBuiltinFileIndex = 1;
// The engine logo stays up far longer than any run of the sample.
constexpr float kSampleLogoSeconds = 600.0f;
constexpr int32_t kLogoWidth = 64;
constexpr int32_t kLogoHeight = 32;
// A parent and its nine children make a block of ten, the number by which buildScene() divides the
// entity count.
constexpr int32_t kChildrenPerParent = 9;
constexpr int32_t kParentsPerRow = 100;

// The object as a new project has it: its class's defaults.
void addDefaultObject(ObjectFileWriter& writer, int64_t localId, const ClassDescriptor& type,
                      void (*adjust)(ReflectedObject*) = nullptr) {
    ReflectedObject* object = createObjectOfClass(&type, 0, kMemDefault, kCreateRegisterLocked);
    // The defaults are set before adjust runs, so the sample's own values win.
    object->resetToDefaults();
    if (adjust != nullptr) adjust(object);
    // No reference table is passed, so a link held by the object would be stored as {0, 0}.
    // Objects that need real links have functions of their own.
    writer.addObject(localId, writer.addType(type.classId), writeObjectBytes(object));
    destroyObjectIgnoringFiles(object);
}

// The current quality level without vertical sync: the null device has no
// display to wait for, so frames run back to back instead of at the refresh rate.
// The current level also keeps the sample scene's lighting: two pixel lights,
// hard shadows over two cascades out to 40, no antialiasing.
void setSampleQuality(ReflectedObject* object) {
    // The cast is unchecked. It holds because writeSettingsFile() pairs this function with the
    // quality slot alone.
    auto* quality = static_cast<QualityLevelManager*>(object);
    quality->setVSyncCount(0);
    quality->setDetailCount(2);
    quality->setShadowMode(1);
    quality->setShadowCascadeCount(2);
    quality->setShadowDistance(40.0f);
    quality->setAntiAliasingSamples(0);
}

// Every tier renders through the forward path with cascaded shadows allowed.
void setSampleShaderTable(ReflectedObject* object) {
    auto* table = static_cast<DefaultShaderTable*>(object);
    for (GraphicsTierSettings& tier : table->tierSettings) {
        tier.defaultRenderingPath = kSampleRenderingPath;
        tier.cascadedShadowsAllowed = 1;
    }
}

// Callers may add objects in any order, since the sort happens here, just before the build. The
// target folder has to exist already: opening a file for writing does not create it.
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

    // The object exists only to supply an instance id. For the logo sprite the caller puts that id
    // into its field, and the table turns it into {1, 10404} when the field is written. Each call
    // makes a new object, even for a local id used before.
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
    settings->defaultScreenWidth = kSampleScreenWidth;
    settings->defaultScreenHeight = kSampleScreenHeight;
    settings->defaultFullScreen = 0;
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

// Each name is tied to the local id that the shader has in the built-in file. A new shader that is
// found by name needs an entry here and an object with the same id in buildBuiltinResourceFile().
// The screen-space shadow shader is not listed, because the shader table refers to it directly.
void addShaderNameList(ObjectFileWriter& writer, const ClassDescriptor& type) {
    BuiltinStandIns standIns;
    auto* list = static_cast<ShaderNameRegistry*>(createObjectOfClass(&type, 0, kMemDefault, kCreateRegisterLocked));
    list->resetToDefaults();
    list->setShaderName(standIns.add(ShaderAsset::staticDescriptor(), kSplashShaderLocalId), kSplashShaderName);
    list->setShaderName(standIns.add(ShaderAsset::staticDescriptor(), kGuiTextureShaderLocalId),
                        kGuiTextureShaderName);
    list->setShaderName(standIns.add(ShaderAsset::staticDescriptor(), kBlitCopyShaderLocalId), kBlitCopyShaderName);
    for (size_t i = 0; i < std::size(kCubemapShaderKinds); ++i) {
        list->setShaderName(standIns.add(ShaderAsset::staticDescriptor(), kCubemapShaderLocalIds[i]),
                            cubemapShaderName(kCubemapShaderKinds[i]));
    }
    list->setShaderName(standIns.add(ShaderAsset::staticDescriptor(), kBlitCopyArrayShaderLocalId),
                        kBlitCopyArrayShaderName);
    for (size_t i = 0; i < std::size(kGIDebugShaders); ++i) {
        list->setShaderName(standIns.add(ShaderAsset::staticDescriptor(), kGIDebugShaderLocalIds[i]),
                            kGIDebugShaderNames[i]);
    }
    writer.addObject(kShaderNameListSlot + 1, writer.addType(type.classId), writeObjectBytes(list, standIns.references));
    destroyObjectIgnoringFiles(list);
}

// The tiers of setSampleShaderTable; the shadow collection draws with the
// built-in file's screen-space shadow shader.
void addShaderTable(ObjectFileWriter& writer, const ClassDescriptor& type) {
    BuiltinStandIns standIns;
    auto* table = static_cast<DefaultShaderTable*>(createObjectOfClass(&type, 0, kMemDefault, kCreateRegisterLocked));
    table->resetToDefaults();
    // Comes after resetToDefaults(), so the tier values set here are the ones stored.
    setSampleShaderTable(table);
    // Only the shadow collection's entry is changed; the others keep what the defaults gave them.
    table->entryForKind(kShadowCollection)->shader.instanceId =
        standIns.add(ShaderAsset::staticDescriptor(), kScreenShadowShaderLocalId);
    writer.addObject(kShaderTableSlot + 1, writer.addType(type.classId), writeObjectBytes(table, standIns.references));
    destroyObjectIgnoringFiles(table);
}

// The engine assembly, the second engine slot (unused) and the game's assembly,
// which the build compiles from tools/sampledata/scripts/.
void setSampleScriptAssemblies(ReflectedObject* object) {
    StringList& names = static_cast<ScriptManager*>(object)->assemblyNames();
    // Clearing first keeps names left by the defaults from shifting the positions below.
    names.clear();
    names.push_back(StdString(kEngineAssemblyName));
    // The empty name holds index 1, so that the game's assembly lands at index 2.
    names.push_back(StdString());
    names.push_back(StdString("Game.dll"));
}

// The session manager, its prefab table naming the ship prefab of the same file.
bool addSessionManager(ObjectFileWriter& writer) {
    // Adds the prefab to the same writer before the manager's class is looked up. If that lookup
    // fails, writeSettingsFile() returns without writing, so the half-filled writer leaves no file
    // behind.
    addShipPrefab(writer);
    const ClassDescriptor* type = getGlobalManagerExpectedClass(kNetSessionManagerSlot);
    if (type == nullptr) {
        std::fprintf(stderr, "The class of manager slot %d is not registered\n", kNetSessionManagerSlot);
        return false;
    }
    auto* manager =
        static_cast<net::NetSessionManager*>(createObjectOfClass(type, 0, kMemDefault, kCreateRegisterLocked));
    manager->resetToDefaults();
    // The prefab's stand-in: the table stores the scene file's local id in its place.
    GameEntity* standIn = createEntityWithComponents(kSampleShipEntityName, nullptr);
    net::AssetId asset;
    // The asset id is four words, copied whole, and serves as the key of the prefab table.
    std::copy(kSampleShipAsset, kSampleShipAsset + 4, asset.words);
    manager->assetPrefabs()[asset] = ObjectReference{standIn->getInstanceId()};
    // File id 0 means the file being written, so the link needs no external entry.
    const std::map<InstanceId, StoredObjectReference> references{
        {standIn->getInstanceId(), StoredObjectReference{0, kSampleShipLocalId}}};
    writer.addObject(kNetSessionManagerSlot + 1, writer.addType(type->classId), writeObjectBytes(manager, references));
    destroyObjectChecked(standIn, true);
    destroyObjectIgnoringFiles(manager);
    return true;
}

bool writeSettingsFile(const SampleDataOptions& options) {
    ObjectFileWriter writer;
    WrittenExternal builtin;
    std::copy(kBuiltinResourceIdentifier, kBuiltinResourceIdentifier + 4, builtin.identifier);
    builtin.path = kBuiltinResourceFileName;
    writer.externals.push_back(builtin);
    for (int32_t slot : kSettingsSlots) {
        // This slot has no live object: StoredBuildConfiguration produces the bytes directly,
        // little-endian like the writer's default.
        if (slot == kBuildConfigurationSlot) {
            StoredBuildConfiguration build;
            build.scenes = {kSampleScenePath};
            build.deviceKinds = {kGlRendererKind, kNullRendererKind};
            // An empty option keeps the default data version.
            if (!options.dataVersion.empty()) build.dataVersion = options.dataVersion;
            writer.addObject(slot + 1, writer.addType(kClassIdBuildConfiguration), build.bytes());
            continue;
        }
        const ClassDescriptor* type = getGlobalManagerExpectedClass(slot);
        // A class that is not registered ends the whole file, since nothing is written to disk
        // before the last line of this function.
        if (type == nullptr) {
            std::fprintf(stderr, "The class of manager slot %d is not registered\n", slot);
            return false;
        }
        if (slot == kApplicationSettingsSlot) {
            addApplicationSettings(writer, *type);
        } else if (slot == kShaderNameListSlot) {
            addShaderNameList(writer, *type);
        } else if (slot == kShaderTableSlot) {
            addShaderTable(writer, *type);
        } else {
            // Stays null for the remaining slots, which are then stored with their class's
            // defaults.
            void (*adjust)(ReflectedObject*) = nullptr;
            if (slot == kQualityLevelsSlot) adjust = &setSampleQuality;
            if (slot == kScriptManagerSlot) adjust = &setSampleScriptAssemblies;
            addDefaultObject(writer, slot + 1, *type, adjust);
        }
    }
    // Without a port the file has neither session manager nor ship prefab.
    if (options.multiplayerPort > 0 && !addSessionManager(writer)) return false;
    return writeFile(writer, options.folder, kSettingsFileName);
}

// The engine logo: a white ring and a bar beside it on transparent texels.
FlatTexture* buildLogoTexture() {
    auto* texture = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    texture->resetToDefaults();
    texture->setName(kBuiltinLogoName);
    // On failure the texture comes back without pixels rather than as null, so the caller can
    // still write and destroy it.
    if (!texture->create(kLogoWidth, kLogoHeight, kTexFormatRGBA32, 0, 1, 1, nullptr)) return texture;
    uint8_t* rgba = texture->imageData()->bytes();
    for (int32_t y = 0; y < kLogoHeight; ++y) {
        for (int32_t x = 0; x < kLogoWidth; ++x) {
            // Distances run from the texel's centre to the point (16, 16). Texel (4, 16) gives
            // 11.5 squared plus 0.5 squared, 132.5, which lies between 64 and 196 and so is on the
            // ring; texel (16, 16) gives 0.5 and stays transparent.
            const float dx = float(x) + 0.5f - 16.0f;
            const float dy = float(y) + 0.5f - 16.0f;
            const float distanceSquared = dx * dx + dy * dy;
            const bool ring = distanceSquared <= 14.0f * 14.0f && distanceSquared >= 8.0f * 8.0f;
            // Columns 36 to 59 and rows 12 to 19, a bar of 24 by 8 texels level with the ring's
            // centre.
            const bool bar = x >= 36 && x < 60 && y >= 12 && y < 20;
            uint8_t* texel = rgba + (size_t(y) * kLogoWidth + size_t(x)) * 4;
            // Transparent texels are white too, so blending between neighbours at an edge changes
            // the alpha but not the colour.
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
    // The sprite covers the whole texture, 64 by 32, with its pivot in the middle.
    const float rect[4] = {0.0f, 0.0f, float(kLogoWidth), float(kLogoHeight)};
    const float pivot[2] = {0.5f, 0.5f};
    const float border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    sprite->initialize(texture, rect, pivot, 100.0f, 0, 0, border, 0.0f, false, nullptr);
    std::map<InstanceId, StoredObjectReference> references;
    // Both ids are in the table before either object is written, so the sprite's link to its
    // texture is stored as {0, 10403}.
    references[texture->getInstanceId()] = StoredObjectReference{0, kLogoTextureLocalId};
    references[sprite->getInstanceId()] = StoredObjectReference{0, kLogoSpriteLocalId};
    writer.addObject(kLogoTextureLocalId, writer.addType(kClassIdFlatTexture), writeObjectBytes(texture, references));
    writer.addObject(kLogoSpriteLocalId, writer.addType(SpriteAsset::staticDescriptor()->classId),
                     writeObjectBytes(sprite, references));
    // The sprite goes first because it was set up with the texture, which should outlast it.
    destroyObjectIgnoringFiles(sprite);
    destroyObjectIgnoringFiles(texture);
}

// The default light texture: white, so a light without a texture of its own
// is not dimmed by it.
void addLightTexture(ObjectFileWriter& writer) {
    auto* texture = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    texture->resetToDefaults();
    texture->setName(kBuiltinEnvironmentTextureName);
    // If the pixels cannot be created, the texture is still written under its id, only without the
    // white fill.
    if (texture->create(kLightTextureSize, kLightTextureSize, kTexFormatRGBA32, 0, 1, 1, nullptr)) {
        TextureImageData* store = texture->imageData();
        // Setting each byte to 255 makes the texels white and fully opaque, since the format's
        // four channels are 8 bits each.
        std::memset(store->bytes(), 255, store->dataSize());
    }
    std::map<InstanceId, StoredObjectReference> references;
    references[texture->getInstanceId()] = StoredObjectReference{0, kLightTextureLocalId};
    writer.addObject(kLightTextureLocalId, writer.addType(kClassIdFlatTexture), writeObjectBytes(texture, references));
    destroyObjectIgnoringFiles(texture);
}

bool writeBuiltinResourceFile(const SampleDataOptions& options) {
    // The bytes arrive sorted and built, so they go straight to disk instead of through
    // writeFile().
    const std::string path = options.folder + "/" + kBuiltinResourceFileInFolder;
    if (writeBytesToFile(buildBuiltinResourceFile(), path)) return true;
    std::fprintf(stderr, "The sample data file '%s' cannot be written\n", path.c_str());
    return false;
}

bool writeSecondSettingsFile(const SampleDataOptions& options) {
    ObjectFileWriter writer;
    addDefaultObject(writer, 1, *SceneManagementAsset::staticDescriptor());
    return writeFile(writer, options.folder, kSecondSettingsFileName);
}

GameEntity* addEntity(std::vector<GameEntity*>& entities, const char* name, GameEntity* parent, const Vector3& at) {
    GameEntity* entity = createEntityWithComponents(name, "TransformComponent", nullptr);
    // The parent is set before the position, so the position is relative to that parent from the
    // start.
    if (parent != nullptr) entity->getTransform()->setParent(parent->getTransform(), 0);
    entity->getTransform()->setLocalPosition(at);
    // The place in this list decides the stored ids: addEntities() gives index i the id 2i + 1 and
    // its transform 2i + 2. The root is added first and so has id 1.
    entities.push_back(entity);
    return entity;
}

// Root, children and grandchildren of the default scene; the peer-shaped grid with an entity count.
std::vector<GameEntity*> buildScene(int32_t count) {
    std::vector<GameEntity*> entities;
    GameEntity* root = addEntity(entities, "Root", nullptr, Vector3(0, 0, 0));
    char name[32];
    // A negative count asks for the default scene: the root, 3 children and 6 grandchildren, 10
    // entities with ids 1 to 20.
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
    // The root comes on top of the count and a remainder is dropped: 250 and 257 both give 25
    // blocks, 251 entities in all. A count from 0 to 9 leaves the root alone.
    for (int32_t i = 0; i < count / (kChildrenPerParent + 1); ++i) {
        std::snprintf(name, sizeof(name), "P%d", i);
        // Parents fill rows of 100 along x and move on along z: parent 250 stands at x = 50, z =
        // 2.
        GameEntity* parent =
            addEntity(entities, name, root, Vector3(float(i % kParentsPerRow), 0, float(i / kParentsPerRow)));
        for (int32_t j = 0; j < kChildrenPerParent; ++j) {
            std::snprintf(name, sizeof(name), "C%d", j);
            addEntity(entities, name, parent, Vector3(0, float(j), 0));
        }
    }
    return entities;
}

bool writeSceneFile(const SampleDataOptions& options) {
    const std::vector<GameEntity*> entities = buildScene(options.entities);
    ObjectFileWriter writer;
    WrittenExternal builtin;
    std::copy(kBuiltinResourceIdentifier, kBuiltinResourceIdentifier + 4, builtin.identifier);
    builtin.path = kBuiltinResourceFileName;
    writer.externals.push_back(builtin);
    // Stores the entities' bytes at once, which is why the live hierarchy can be destroyed right
    // after.
    addEntities(writer, entities);
    // Destroying the root takes its hierarchy with it.
    destroyObjectChecked(entities.front(), true);
    // From here on the entity list serves only for its size, since its objects are gone.
    MeshAsset* cube = buildSampleMesh();
    if (options.gi) {
        // Passes the first free local id: 10 entities use ids 1 to 20, so the next one is 21.
        addGISampleScene(writer, 2 * static_cast<int64_t>(entities.size()) + 1, cube);
    } else {
        // The small default scene is the sample game; the speed scenes have no scripts.
        SampleSpinner spinner = SampleSpinner::kNoSpinner;
        // Scripts come only with the default entity count and no grid; asking for either leaves
        // kNoSpinner in place.
        if (options.entities < 0 && options.grid == 0) {
            spinner = options.spinnerEnabled ? SampleSpinner::kEnabled : SampleSpinner::kDisabled;
        }
        addRenderableScene(writer, 2 * static_cast<int64_t>(entities.size()) + 1, cube, options.grid, spinner);
        if (options.multiplayerPort > 0) {
            WrittenExternal settings;
            settings.path = kSettingsFileName;
            // The session entity refers to the ship prefab, which lives in the settings file, so
            // that file has to be an external of the scene.
            writer.externals.push_back(settings);
            // Externals count from 1, so the list's size right after the push is the index of the
            // one just added. Pushing another in between would change which file the number means.
            addSessionEntity(writer, kSampleShipLocalId, options.multiplayerPort,
                             static_cast<int32_t>(writer.externals.size()));
        }
    }
    destroyObjectIgnoringFiles(cube);
    if (!writeFile(writer, options.folder, kFirstSceneFilePath)) return false;
    const std::string path = options.folder + "/" + kSampleSceneResourceFileName;
    // If this second write fails, the scene file already on disk stays there.
    if (writeBytesToFile(sampleSceneResourceBytes(), path)) return true;
    std::fprintf(stderr, "The sample data file '%s' cannot be written\n", path.c_str());
    return false;
}

}  // namespace

Bytes buildBuiltinResourceFile() {
    ObjectFileWriter writer;
    addBuiltinShaders(writer);
    addSplashShader(writer, kSplashShaderLocalId);
    addGuiTextureShader(writer, kGuiTextureShaderLocalId);
    addBlitCopyShader(writer, kBlitCopyShaderLocalId);
    addBlitCopyArrayShader(writer, kBlitCopyArrayShaderLocalId);
    addScreenShadowShader(writer, kScreenShadowShaderLocalId);
    for (size_t i = 0; i < std::size(kCubemapShaderKinds); ++i) {
        // The shader's bytes come ready-made, so no live object is created or destroyed for it.
        writer.addObject(kCubemapShaderLocalIds[i], writer.addType(kClassIdShaderAsset),
                         cubemapShaderBytes(kCubemapShaderKinds[i]));
    }
    for (size_t i = 0; i < std::size(kGIDebugShaders); ++i) {
        writer.addObject(kGIDebugShaderLocalIds[i], writer.addType(kClassIdShaderAsset),
                         giDebugShaderBytes(kGIDebugShaders[i]));
    }
    addLightTexture(writer);
    addEngineLogo(writer);
    // Needed because the objects above were not added by id: the splash shader at 10500 comes
    // before the copy shader at 69.
    writer.sortObjectsByPathId();
    return writer.build();
}

// Builds a cube from -0.5 to 0.5 with 24 vertices and 36 indices. Faces do not share corners,
// because each has its own normal and texture coordinates. The caller destroys the returned mesh,
// as writeSceneFile() does.
MeshAsset* buildSampleMesh() {
    // Four vertices per face, counter-clockwise seen from outside; each face
    // coloured by its axis.
    static constexpr float kAxes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The corners go round the square in order, which lets the two triangles below share the
    // diagonal from corner 0 to corner 2.
    static constexpr float kCorners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    std::vector<SampleVertex> vertices;
    std::vector<uint16_t> indices;
    for (uint32_t face = 0; face < 6; ++face) {
        const float* n = kAxes[face];
        // Two directions across the face with u x v = n.
        const int32_t axis = n[0] != 0 ? 0 : (n[1] != 0 ? 1 : 2);
        const float sign = n[axis];
        // Taking the next two axes in cyclic order makes u x v point along the positive axis.
        const int32_t uAxis = (axis + 1) % 3;
        const int32_t vAxis = (axis + 2) % 3;
        for (uint32_t corner = 0; corner < 4; ++corner) {
            SampleVertex v{};
            v.position[axis] = 0.5f * sign;
            // The sign turns u round on negative faces, so that u x v still points outwards. On
            // face 3, with normal (0, -1, 0), u runs along -z and v along +x, and corner 0 lies at
            // (-0.5, -0.5, 0.5).
            v.position[uAxis] = kCorners[corner][0] * sign;
            v.position[vAxis] = kCorners[corner][1];
            std::memcpy(v.normal, n, 12);
            // Opposite faces look alike: both x faces get (255, 64, 64).
            for (int32_t c = 0; c < 3; ++c) v.colour[c] = static_cast<uint8_t>(n[c] != 0 ? 255 : 64);
            v.colour[3] = 255;
            // Moves the corner from the range -0.5 to 0.5 into 0 to 1, so each face shows the full
            // texture square.
            v.uv[0] = kCorners[corner][0] + 0.5f;
            v.uv[1] = kCorners[corner][1] + 0.5f;
            vertices.push_back(v);
        }
        // Face 2 starts at vertex 8 and gives the triangles 8, 9, 10 and 8, 10, 11. The highest
        // index is 23, well within 16 bits.
        const auto first = static_cast<uint16_t>(face * 4);
        indices.insert(indices.end(), {first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2), first,
                                       static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 3)});
    }
    return buildMeshAsset(kSampleMeshName, vertices, indices, Vector3(0.5f, 0.5f, 0.5f));
}

// The order matters: the modules add their registrations first, registerAllClasses() then works
// through them, and the manager table and the name and shader registries follow once the types are
// finalized. A new module's call belongs in the first group.
void startSampleDataClasses() {
    GlobalAllocator::instance();
    addAppClassRegistrations();
    addDeviceClassRegistrations();
    addTextureClassRegistrations();
    addLightingClassRegistrations();
    addRendererClassRegistrations();
    addRenderClassRegistrations();
    addScriptRuntimeClassRegistrations();
    addProceduralClassRegistrations();
    addNetClassRegistrations();
    initObjectRegistry();
    registerAllClasses();
    getTypeRegistry()->finalize();
    initGlobalManagerTable();
    createPropertyNameRegistry();
    initShaderRegistries();
}

// Takes the registries down in the reverse order of their creation. Objects made from the classes
// should be destroyed before this runs.
void stopSampleDataClasses() {
    shutdownShaderRegistries();
    destroyPropertyNameRegistry();
    shutdownObjectRegistry();
}

std::string giSampleDataFolder(const std::string& folder) {
    // A temporary returned by giSceneDataFolder() lives to the end of the full expression, long
    // enough for its characters to be copied into the result.
    return folder + "/" + gi::giSceneDataFolder(kSampleScenePath).c_str();
}

bool writeGISampleDataFolder(const std::string& folder) {
    const std::string root = giSampleDataFolder(folder);
    std::error_code error;
    // The overload with an error code reports failure instead of throwing, and a folder that
    // already exists is no error. Missing parent folders are created as well.
    std::filesystem::create_directories(root, error);
    gi::tools::GISystemContents contents;
    contents.systemHash = giSampleHash(kGISampleSystemHash);
    contents.atlasWidth = kGISampleAtlasSize;
    contents.atlasHeight = kGISampleAtlasSize;
    // The tests run left to right and stop at the first failure: without the folder neither write
    // is tried, and the probe set is written only after the system files.
    const bool written =
        !error &&
        gi::tools::writeGISystemFiles(root, giSampleHash(kGISampleDataHash), contents, gi::tools::kGINoKind,
                                      gi::tools::kGINoKind, gi::tools::GIDamage::None) &&
        gi::tools::writeGIProbeSetFiles(root, giSampleHash(kGISampleProbeSetKey), gi::tools::kGINoKind,
                                        gi::tools::kGINoKind, gi::tools::GIDamage::None);
    if (!written) std::fprintf(stderr, "The GI sample's data folder '%s' cannot be written\n", root.c_str());
    return written;
}

bool writeSampleData(const SampleDataOptions& options) {
    // The first four steps do not create options.folder, so it has to exist before the call. The
    // GI folder is written last, and only when asked for; without it the result depends on the
    // four files' steps alone.
    return writeSettingsFile(options) && writeSecondSettingsFile(options) && writeBuiltinResourceFile(options) &&
           writeSceneFile(options) && (!options.gi || writeGISampleDataFolder(options.folder));
}

}  // namespace engine::tools
