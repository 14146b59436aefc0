// The sample data with a cube script that stores fields of every kind: the
// engine starts on it as the player does, the first scene loads through the
// loading thread, the script's references come back as the wrappers of the
// loaded objects, and the loaded objects written again by the same writer
// give the scene file's bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/services/CommandLine.h"
#include "gfx/device/DeviceCreation.h"
#include "loading/PreloadQueue.h"
#include "math/Color.h"
#include "math/KeyframeCurve.h"
#include "math/Vector3.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/CurveTransfers.h"
#include "objects/serialize/SerializeTestHelpers.h"
#include "objects/transform/TransformComponent.h"
#include "sampledata/SampleData.h"
#include "sampledata/SampleScene.h"
#include "script/runtime/ScriptAsset.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMemberCollection.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"
#include "shell/ApplicationState.h"
#include "shell/EngineEntry.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;
using tools::Bytes;

constexpr const char kScriptClassName[] = "FieldKeeper";
constexpr const char kTargetEntityName[] = "Target";

// The scene's objects at their local ids, in the file's order. The script's
// asset comes last, after its component (the sample stores it before): the
// component's read needs its class, and no object is loaded while its file is
// being read, so the loader must read the file's script assets first.
constexpr int64_t kCubeId = 1;
constexpr int64_t kCubeTransformId = 2;
constexpr int64_t kScriptId = 4;
constexpr int64_t kTargetId = 5;
constexpr int64_t kTargetTransformId = 6;
constexpr int64_t kAssetId = 7;

// A reference to an object of the same file: file id 0 and the local id.
ByteBuilder& reference(ByteBuilder& b, int64_t localId) { return b.u32(0).u64(uint64_t(localId)); }

KeyframeCurve easeCurve() {
    KeyframeCurve curve;
    curve.addKey(Keyframe(0.0f, 1.0f, 0.0f, 0.5f));
    curve.addKey(Keyframe(2.0f, 3.0f, -0.5f, 0.0f));
    return curve;
}

// The curve as the engine's own transfer stores it.
Bytes curveBytes(const KeyframeCurve& curve) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    {
        ByteArrayPageSink sink(&bytes);
        ArchiveWriter writer(0);
        writer.stream.attach(&sink);
        writeField(writer, curve);
        writer.stream.finish();
    }
    return Bytes(bytes.begin(), bytes.end());
}

// FieldKeeper's stored fields in declaration order.
Bytes scriptFieldBytes() {
    ByteBuilder b;
    b.u32(7);                                     // count
    b.f32(2.5f);                                  // speed
    b.u8(1).align();                              // active
    b.text("spinner").align();                    // label
    b.u32(3).u32(4).u32(5).u32(6);                // steps
    b.f32(0.25f).f32(-1.0f).f32(8.0f);            // offset
    b.f32(0.1f).f32(0.2f).f32(0.3f).f32(0.75f);   // tint
    const Bytes curve = curveBytes(easeCurve());  // ease
    b.bytes.insert(b.bytes.end(), curve.begin(), curve.end());
    reference(b, kTargetTransformId);  // target
    b.u32(2);                          // links
    reference(b.u32(11), kTargetTransformId);
    reference(b.u32(12), kCubeTransformId);
    return b.bytes;
}

void addInOrder(tools::ObjectFileWriter& writer, const std::map<int64_t, ReflectedObject*>& objects,
                const std::map<InstanceId, StoredObjectReference>& references, const Bytes* scriptTail) {
    for (const auto& [localId, object] : objects) {
        Bytes bytes = tools::writeObjectBytes(object, references);
        if (localId == kScriptId && scriptTail != nullptr)
            bytes.insert(bytes.end(), scriptTail->begin(), scriptTail->end());
        writer.addObject(localId, writer.addType(object->classDescriptor()->classId), bytes);
    }
}

std::map<InstanceId, StoredObjectReference> referencesOf(const std::map<int64_t, ReflectedObject*>& objects) {
    std::map<InstanceId, StoredObjectReference> references;
    for (const auto& [localId, object] : objects)
        references[object->getInstanceId()] = StoredObjectReference{0, localId};
    return references;
}

// The first scene: the cube with its script, the target entity and the script's asset.
Bytes writeFieldScene() {
    auto* asset = static_cast<ScriptAsset*>(
        createObjectOfClass(ScriptAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    asset->resetToDefaults();
    asset->setName(kScriptClassName);
    asset->setup("", kScriptClassName, tools::kSampleGameNamespace, tools::kSampleGameAssemblyName, 0);
    GameEntity* cube = createEntityWithComponents(tools::kSampleMeshEntityName, "TransformComponent", nullptr);
    GameEntity* target = createEntityWithComponents(kTargetEntityName, "TransformComponent", nullptr);
    target->getTransform()->setLocalPosition(Vector3(2.0f, 0.0f, 1.0f));
    auto* script = static_cast<ScriptComponent*>(
        createObjectOfClass(ScriptComponent::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    script->resetToDefaults();
    script->scriptReference().instanceId = asset->getInstanceId();
    script->setEnabled(1);
    cube->addComponent(script);
    const std::map<int64_t, ReflectedObject*> objects = {
        {kCubeId, cube},     {kCubeTransformId, cube->getTransform()},     {kScriptId, script},
        {kTargetId, target}, {kTargetTransformId, target->getTransform()}, {kAssetId, asset},
    };
    tools::ObjectFileWriter writer;
    const Bytes tail = scriptFieldBytes();
    addInOrder(writer, objects, referencesOf(objects), &tail);
    destroyObjectChecked(cube, true);
    destroyObjectChecked(target, true);
    destroyObjectIgnoringFiles(asset);
    return writer.build();
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SampleDataFolder {
public:
    SampleDataFolder() {
        std::random_device random;
        path = fs::temp_directory_path() / ("engine-field-scene-" + std::to_string(random()));
        fs::create_directories(path / kScriptAssemblyFolder);
    }
    ~SampleDataFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

ScriptField* fieldNamed(ScriptClass* scriptClass, const char* name) {
    for (ScriptClass* at = scriptClass; at != nullptr; at = getScriptClassParent(at)) {
        ScriptFieldList fields;
        collectScriptFields(at, &fields);
        for (ScriptField* field : fields) {
            if (std::strcmp(getScriptFieldName(field), name) == 0) return field;
        }
    }
    return nullptr;
}

template <typename T>
T fieldValue(ScriptObject* object, const char* name) {
    T value{};
    ScriptField* field = fieldNamed(getScriptObjectClass(object), name);
    EXPECT_NE(field, nullptr) << name;
    if (field != nullptr)
        std::memcpy(&value, reinterpret_cast<uint8_t*>(object) + getScriptFieldOffset(field), sizeof(T));
    return value;
}

GameEntity* loadedEntity(const char* name) {
    DynamicArray<ReflectedObject*> entities(kMemDefault);
    collectObjectsOfType(GameEntity::staticDescriptor(), entities, false);
    for (ReflectedObject* entity : entities) {
        if (std::strcmp(entity->getName(), name) == 0) return static_cast<GameEntity*>(entity);
    }
    return nullptr;
}

// The first scene as the engine loaded it, against the scene file's bytes.
void checkLoadedScene(const Bytes& scene, const fs::path& folder) {
    ASSERT_TRUE(firstSceneLoaded());
    ASSERT_NE(getPreloadQueue(), nullptr);
    EXPECT_TRUE(getPreloadQueue()->isLoadingThreadRunning()) << "the scene was read by the loading thread";

    GameEntity* cube = loadedEntity(tools::kSampleMeshEntityName);
    GameEntity* target = loadedEntity(kTargetEntityName);
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(target, nullptr);
    auto* script = static_cast<ScriptComponent*>(cube->queryComponent(*ScriptComponent::staticDescriptor()));
    ASSERT_NE(script, nullptr);
    ScriptObject* instance = script->scriptInstance();
    ASSERT_NE(instance, nullptr) << "the cube's script was made from the stored fields";

    EXPECT_EQ(fieldValue<int32_t>(instance, "count"), 7);
    EXPECT_EQ(fieldValue<float>(instance, "speed"), 2.5f);
    EXPECT_EQ(fieldValue<uint8_t>(instance, "active"), 1);
    ScriptString* label = fieldValue<ScriptString*>(instance, "label");
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(convertScriptStringToUtf8(label).c_str(), "spinner");
    ScriptArray* steps = fieldValue<ScriptArray*>(instance, "steps");
    ASSERT_NE(steps, nullptr);
    ASSERT_EQ(getScriptArrayLengthDirect(steps), 3);
    EXPECT_EQ(*static_cast<int32_t*>(getScriptArrayElementAddress(steps, 2, 4)), 6);
    const Vector3 offset = fieldValue<Vector3>(instance, "offset");
    EXPECT_EQ(offset.y, -1.0f);
    const ColorRGBAf tint = fieldValue<ColorRGBAf>(instance, "tint");
    EXPECT_EQ(tint.a, 0.75f);
    EXPECT_NE(fieldValue<ScriptObject*>(instance, "ease"), nullptr);

    // References: the wrappers of the loaded transforms, not new objects.
    ScriptObject* targetWrapper = getOrCreateScriptWrapper(target->getTransform());
    ScriptObject* cubeWrapper = getOrCreateScriptWrapper(cube->getTransform());
    ASSERT_NE(targetWrapper, nullptr);
    EXPECT_EQ(fieldValue<ScriptObject*>(instance, "target"), targetWrapper);
    ScriptObject* links = fieldValue<ScriptObject*>(instance, "links");
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(fieldValue<int32_t>(links, "_size"), 2);
    ScriptField* itemsField = getScriptListItemsField(getScriptObjectClass(links));
    ASSERT_NE(itemsField, nullptr);
    ScriptArray* items = fieldValue<ScriptArray*>(links, getScriptFieldName(itemsField));
    ASSERT_NE(items, nullptr);
    ASSERT_GE(getScriptArrayLengthDirect(items), 2);
    struct LinkValues {
        int32_t id;
        ScriptObject* target;
    };
    // A struct of an int and a reference: the reference at pointer alignment.
    const int32_t linkSize = int32_t(sizeof(LinkValues));
    LinkValues first;
    LinkValues second;
    std::memcpy(&first, getScriptArrayElementAddress(items, 0, linkSize), sizeof first);
    std::memcpy(&second, getScriptArrayElementAddress(items, 1, linkSize), sizeof second);
    EXPECT_EQ(first.id, 11);
    EXPECT_EQ(first.target, targetWrapper);
    EXPECT_EQ(second.id, 12);
    EXPECT_EQ(second.target, cubeWrapper);

    // The loaded objects written again, in the file's order under its local
    // ids. The scene's objects are instances in an id range of their own and
    // keep no file id once the file closes, so they are matched to the file's
    // objects by what they are.
    ReflectedObject* asset = resolveInstanceId(script->scriptReference().instanceId);
    ASSERT_NE(asset, nullptr);
    const std::map<int64_t, ReflectedObject*> loaded = {
        {kCubeId, cube},     {kCubeTransformId, cube->getTransform()},     {kAssetId, asset}, {kScriptId, script},
        {kTargetId, target}, {kTargetTransformId, target->getTransform()},
    };
    tools::ObjectFileWriter writer;
    addInOrder(writer, loaded, referencesOf(loaded), nullptr);
    const Bytes written = writer.build();
    const Bytes onDisk = readFile(folder / kFirstSceneFilePath);
    ASSERT_EQ(onDisk, scene);
    EXPECT_EQ(written.size(), onDisk.size());
    EXPECT_TRUE(written == onDisk) << "the loaded scene writes back its file's bytes";
}

TEST(SampleScriptFieldsScene, LoadsOnTheLoadingThreadResolvesItsReferencesAndWritesBackByteIdentical) {
    SampleDataFolder data;
    tools::startSampleDataClasses();
    tools::SampleDataOptions options;
    options.folder = data.path.string();
    ASSERT_TRUE(tools::writeSampleData(options));
    const Bytes scene = writeFieldScene();
    tools::stopSampleDataClasses();
    ASSERT_TRUE(tools::writeBytesToFile(scene, (data.path / kFirstSceneFilePath).string()));
    fs::copy_file(fs::path(ENGINE_SCRIPT_ASSEMBLY_FOLDER) / "Engine.dll",
                  data.path / kScriptAssemblyFolder / "Engine.dll");
    fs::copy_file(ENGINE_SAMPLE_FIELD_GAME, data.path / kScriptAssemblyFolder / "Game.dll");

    // The module initialisers ran when the data was written; the object
    // registry's is the one the start cannot do without.
    startProcessServices();
    initObjectRegistry();
    static const char* arguments[] = {"engine-tests", "-batch", "-headless"};
    setCommandLine(3, arguments);
    setNullDeviceWithoutGraphicsOutput(true);
    const bool started = startEngineFromDataFolder(data.path.c_str(), data.path.c_str()) && startEngineServices(0);
    EXPECT_TRUE(started);
    if (started) {
        applyStoredScreenSize();
        EXPECT_EQ(startFirstScene(false), nullptr);
        checkLoadedScene(scene, data.path);
    }
    requestQuit(true);
    releaseProcessServices();
}

}  // namespace
}  // namespace engine::test
