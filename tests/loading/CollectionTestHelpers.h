/*
 * Builds the surroundings that tests of asset collections run in. Collections are written straight
 * into live objects, stored objects are only announced to the fake manager, and live ones are
 * created on the spot. The two fakes answer from maps and lists that a test fills, and a missing
 * key gives an empty hash or a null class instead of a failure. The fixture does not install these
 * fakes: a test does so itself, and the teardown removes them.
 */
#pragma once
// Shared fixture of the asset-collection tests: collections built in code over
// the loading fixture's fake object-file manager, stand-in script classes
// (ScriptAsset, ScriptComponent), a scene-path completion like the build
// configuration's, and a fake script runtime whose class tree the tests set.

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/text/StringUtils.h"
#include "loading/AssetCollection.h"
#include "loading/BuildConfigurationQueries.h"
#include "loading/LoadingTestHelpers.h"
#include "loading/PathRegistry.h"
#include "objects/model/ScriptRuntimeServices.h"

namespace engine::test {

// Inline variables, so all test files that include this header share one descriptor each. The
// aliases below take its address as a template argument, so one address also means one type.
inline ClassDescriptor gTestScriptAssetDescriptor;
inline ClassDescriptor gTestScriptComponentDescriptor;
using TestScriptAsset = TestAsset<&gTestScriptAssetDescriptor>;
using TestScriptComponent = TestAsset<&gTestScriptComponentDescriptor>;

inline void registerCollectionTestClasses() {
    registerLoadingTestClass(&gTestScriptAssetDescriptor, NamedAsset::staticDescriptor(),
                             &createObjectFactory<TestScriptAsset>, "ScriptAsset", kClassIdScriptAsset,
                             sizeof(TestScriptAsset), false);
    registerLoadingTestClass(&gTestScriptComponentDescriptor, NamedAsset::staticDescriptor(),
                             &createObjectFactory<TestScriptComponent>, "ScriptComponent", kClassIdScriptComponent,
                             sizeof(TestScriptComponent), false);
}

// Scene paths complete with "Content/" in front and ".scene" behind, each when
// missing, case ignored; the type hashes are what the test sets.
class FakeBuildConfiguration final : public BuildConfigurationQueries {
public:
    // "level1" becomes "Content/level1.scene", while "content/Level1.SCENE" stays as it is, case
    // included. An empty name gives "Content/.scene".
    StdString completeScenePath(std::string_view name) const override {
        StdString path(name.data(), name.size());
        const bool hasPrefix = path.size() >= 8 && compareIgnoreCaseN(path.c_str(), "Content/", 8) == 0;
        if (!hasPrefix) path.insert(0, "Content/");
        // The length is tested first, because the comparison starts 6 characters before the end
        // and must not start before the text.
        const bool hasExtension =
            path.size() >= 6 && compareIgnoreCaseN(path.c_str() + path.size() - 6, ".scene", 6) == 0;
        if (!hasExtension) path += ".scene";
        return path;
    }
    Identifier16 lookupClassTypeHash(const ClassDescriptor* type) const override {
        auto found = classHashes.find(type);
        return found != classHashes.end() ? found->second : Identifier16{};
    }
    Identifier16 lookupScriptTypeHash(const Identifier16& key) const override {
        // A linear search that needs no more than equality of the keys. If a key is stored twice,
        // the first pair wins.
        for (const auto& [stored, hash] : scriptHashes) {
            if (stored == key) return hash;
        }
        return Identifier16{};
    }
    std::map<const ClassDescriptor*, Identifier16> classHashes;
    std::vector<std::pair<Identifier16, Identifier16>> scriptHashes;
};

// Script classes are small integers in disguise; `bases` gives each class's base.
class FakeScriptRuntime final : public ScriptRuntimeServices {
public:
    // The numbers turn into pointers that this fake compares and converts back but never
    // dereferences. Number 0 becomes the null pointer, which stands for no class.
    static ScriptClass* scriptClass(uintptr_t n) { return reinterpret_cast<ScriptClass*>(n); }
    static ScriptObject* scriptObject(uintptr_t n) { return reinterpret_cast<ScriptObject*>(n); }

    // No handle is really created: the answer is always -1, so freeing and detaching have nothing
    // to do.
    int32_t newScriptHandle(ScriptObject*) override { return -1; }
    void freeScriptHandle(int32_t) override {}
    void detachScriptObject(ScriptObject*, int32_t) override {}
    // Walks up from the class itself, so a class counts as its own subclass. With bases 3 to 2 and
    // 2 to 1, asking whether 3 derives from 1 visits 3, 2 and 1 and says yes. A class without an
    // entry ends the walk, and a null type or base gives false. The bases must not form a circle,
    // or the walk may not end.
    bool isScriptSubclassOf(const ScriptClass* type, const ScriptClass* base) override {
        for (auto n = reinterpret_cast<uintptr_t>(type); n != 0; n = bases.count(n) ? bases[n] : 0) {
            if (n == reinterpret_cast<uintptr_t>(base)) return true;
        }
        return false;
    }
    ScriptClass* scriptClassForEngineClass(ClassId classId) override {
        // Tests for the key first, because operator[] would add a missing class to the map.
        return scriptClass(engineClasses.count(classId) ? engineClasses[classId] : 0);
    }
    // A type handle n stands for class n.
    ScriptClass* scriptClassFromType(ScriptObject* type) override { return reinterpret_cast<ScriptClass*>(type); }
    // An object's wrapper is 1000 + its id; its class comes from `wrapperClasses`.
    ScriptObject* getOrCreateScriptWrapper(ReflectedObject* object) override {
        // Notes each request, repeated ones included, so a test can see which objects were wrapped
        // and how often.
        wrapped.push_back(object->getInstanceId());
        return scriptObject(1000 + static_cast<uintptr_t>(object->getInstanceId()));
    }
    ScriptClass* getScriptObjectClass(ScriptObject* wrapper) override {
        // Undoes the offset from getOrCreateScriptWrapper: the wrapper for id 5 is 1005, and 1005
        // - 1000 gives 5 again.
        const InstanceId id = static_cast<InstanceId>(reinterpret_cast<uintptr_t>(wrapper) - 1000);
        return scriptClass(wrapperClasses.count(id) ? wrapperClasses[id] : 0);
    }

    std::map<uintptr_t, uintptr_t> bases;
    std::map<ClassId, uintptr_t> engineClasses;
    std::map<InstanceId, uintptr_t> wrapperClasses;
    std::vector<InstanceId> wrapped;
};

// One line of a collection's content in a test. makeCollection copies the asset id, start and
// count unchanged, so the range has to suit the preload list passed with it.
struct CollectionEntryRow {
    const char* path;
    InstanceId asset;
    int32_t listStart;
    int32_t listCount;
};

// Adds a path registry to the loading fixture. The helpers create objects that are registered and
// live, so code under test can find them by instance id.
class CollectionFixture : public LoadingFixture {
protected:
    void SetUp() override {
        // SetUp runs once per test, but the registration function must be added once per process,
        // hence the static flag. It is added ahead of the base SetUp so that it is in the list by
        // the time that runs.
        static bool added = false;
        if (!added) {
            addClassRegistrationFunction(&registerCollectionTestClasses);
            added = true;
        }
        LoadingFixture::SetUp();
        createPathRegistry();
        registry = getPathRegistry();
    }

    void TearDown() override {
        destroyPathRegistry();
        // Fakes often live inside a test and are gone by now, so the installed pointers are
        // cleared here.
        setBuildConfigurationQueries(nullptr);
        installScriptRuntimeServices(nullptr);
        LoadingFixture::TearDown();
    }

    // A live collection with the entries and preload table given.
    AssetCollection* makeCollection(const char* name, std::initializer_list<CollectionEntryRow> entries,
                                    std::initializer_list<InstanceId> preload = {},
                                    std::initializer_list<const char*> dependencies = {}, bool scenes = false) {
        auto* collection = static_cast<AssetCollection*>(
            createObjectOfClass(AssetCollection::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        collection->setName(name);
        collection->setCollectionName(name);
        collection->setSceneCollection(scenes);
        for (const CollectionEntryRow& row : entries) {
            AssetCollectionEntry entry;
            entry.asset.instanceId = row.asset;
            entry.listStart = row.listStart;
            entry.listCount = row.listCount;
            // The path goes in exactly as written, with no change of case.
            collection->lookup().pathMap.emplace(row.path, entry);
        }
        for (InstanceId id : preload) collection->lookup().referenceList.push_back(ObjectReference{id});
        for (const char* dependency : dependencies) {
            collection->dependencyNames().emplace_back().assignText(dependency, kMemString);
        }
        // Has to come last, since the indexes are built from the entries and lists filled above.
        collection->lookup().rebuildIndexes();
        return collection;
    }

    // A stored object the fake manager knows: its class and place in its file.
    void addStored(InstanceId id, const ClassDescriptor* type, int32_t fileIndex, int64_t pathId) {
        // Creates no object: the manager just learns which class and file position the id has, for
        // a later load or query.
        manager.classes[id] = type;
        manager.locations[id] = {fileIndex, pathId};
    }

    // A live object that the instance-id map holds.
    ReflectedObject* makeLive(InstanceId id) {
        ReflectedObject* object =
            createObjectOfClass(&gTestPlainAssetDescriptor, id, kMemObjectCreation, kCreateRegisterLocked);
        return object;
    }

    // Converts to a standard vector, which tests can compare and print with the usual macros.
    static std::vector<InstanceId> idVector(const DynamicArray<InstanceId>& ids) {
        return std::vector<InstanceId>(ids.begin(), ids.end());
    }
    static DynamicArray<InstanceId> toIds(std::initializer_list<InstanceId> ids) {
        DynamicArray<InstanceId> array(kMemDefault);
        for (InstanceId id : ids) array.push_back(id);
        return array;
    }

    // Set anew in SetUp and not owned: destroyPathRegistry ends its life.
    PathRegistry* registry = nullptr;
};

}  // namespace engine::test
