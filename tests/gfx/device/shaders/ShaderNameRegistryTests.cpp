/*
 * Checks how shaders are found by name: which of several equal names wins, how an old name leads
 * to its new one, and how a dependency list is searched or extended. It also checks how the list
 * of ids and names is stored, converted and remapped. The fixture puts one registry into the
 * global manager table, where findShaderByName can reach it. Tests mostly fill it through list(),
 * which streams hand-built bytes into it, so lookups run on an index made by loading. The same
 * builder gives the expected bytes for the writes.
 */
#include "gfx/device/shaders/ShaderNameRegistry.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/device/DeviceClasses.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "objects/serialize/SchemaTree.h"

namespace engine::test {
namespace {

// Aux flags whose bits in the flags word are exactly the mark.
constexpr uint32_t kMarkAuxFlags = kEngineMadeObjectMark >> 13;
// Shifting down loses any bit below 13. If the mark ever used one, setAuxFlags(kMarkAuxFlags)
// would set a different mark, so the build stops here instead.
static_assert((kMarkAuxFlags << 13) == kEngineMadeObjectMark);

class ShaderNameRegistryTest : public ::testing::Test {
protected:
    // Classes are registered before the type registry is finalized and before the first object is
    // created. The manager table must exist before setGlobalManager stores registry_ in it.
    void SetUp() override {
        addDeviceClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        createPropertyNameRegistry();
        registry_ = static_cast<ShaderNameRegistry*>(createObjectOfClass(
            ShaderNameRegistry::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        setGlobalManager(4, registry_);
    }
    // Live objects are gathered into an array first, so that destroying them does not disturb the
    // search. That includes registry_ and all shaders a test left behind, so tests need not free
    // theirs.
    void TearDown() override {
        DynamicArray<ReflectedObject*> live(kMemDefault);
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        shutdownObjectRegistry();
        destroyPropertyNameRegistry();
    }

    // The asset gets only a name: no parsed form and no set-up. It is unknown to registry_ until
    // list() or setShaderName enters its id.
    ShaderAsset* shader(const char* name, bool marked = false) {
        auto* asset = static_cast<ShaderAsset*>(
            createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        asset->setName(name);
        if (marked) asset->setAuxFlags(kMarkAuxFlags);
        return asset;
    }

    // The stored list: count, then (instance id, 8 zero bytes, aligned name); the flag byte.
    static std::vector<uint8_t> listBytes(const std::vector<std::pair<InstanceId, const char*>>& list, uint8_t keep,
                                          bool big = false) {
        ByteBuilder b(big);
        b.u32(static_cast<uint32_t>(list.size()));
        // Pairs are written in the order given, with no sorting, so a test can feed the reader an
        // unsorted list. For expected output the caller has to sort by instance id first.
        for (const auto& [id, name] : list) b.u32(static_cast<uint32_t>(id)).u64(0).text(name).align();
        b.u8(keep).align();
        return b.bytes;
    }

    // Fills the registry by a little-endian read with the keep flag at 0.
    void list(const std::vector<std::pair<InstanceId, const char*>>& shaders) {
        readStreamed(registry_, listBytes(shaders, 0), 0, false);
    }

    ShaderNameRegistry* registry_ = nullptr;
};

TEST_F(ShaderNameRegistryTest, OfEqualNamesTheLastUnmarkedWinsAndAllMarkedGiveTheFirst) {
    struct Case {
        bool firstMarked;
        bool secondMarked;
        int expected;  // 0 first, 1 second
    };
    // An unmarked shader beats a marked one wherever it stands. Between two unmarked ones the
    // higher id wins, between two marked ones the lower.
    const Case cases[] = {{false, true, 0}, {true, false, 1}, {false, false, 1}, {true, true, 0}};
    for (const Case& c : cases) {
        ShaderAsset* first = shader("Surface/Plain");
        ShaderAsset* second = shader("Surface/Plain");
        // The list is ordered by instance id: "first" is the lower id.
        if (second->getInstanceId() < first->getInstanceId()) std::swap(first, second);
        if (c.firstMarked) first->setAuxFlags(kMarkAuxFlags);
        if (c.secondMarked) second->setAuxFlags(kMarkAuxFlags);
        // The higher id is listed first on purpose: the expected winner follows from id order, so
        // the order in the stored list must not matter.
        list({{second->getInstanceId(), "Surface/Plain"}, {first->getInstanceId(), "Surface/Plain"}});
        EXPECT_EQ(registry_->findShader("Surface/Plain"), c.expected == 0 ? first : second)
            << c.firstMarked << c.secondMarked;
        // Both are destroyed before the next case, because they share the name that case looks up.
        destroyObjectIgnoringFiles(first);
        destroyObjectIgnoringFiles(second);
    }
}

TEST_F(ShaderNameRegistryTest, ListedIdsOfNothingOrOfAnotherClassAreSkipped) {
    ShaderAsset* real = shader("Unlit/Plain");
    // All four entries carry the same name, so a wrong pick would show. The second id belongs to a
    // live object, but it is the registry itself, not a shader; the last two lead to no object.
    list({{real->getInstanceId(), "Unlit/Plain"}, {registry_->getInstanceId(), "Unlit/Plain"}, {0, "Unlit/Plain"},
          {-77, "Unlit/Plain"}});
    EXPECT_EQ(registry_->findShader("Unlit/Plain"), real);
    EXPECT_EQ(registry_->findShader("Unlit/Other"), nullptr);
}

TEST_F(ShaderNameRegistryTest, AnOldNameFindsTheNewButTheNewDoesNotFindTheOld) {
    ShaderAsset* renamed = shader("Surface/Bumped Glossy");
    ShaderAsset* stillOld = shader("UnlitCutout");
    list({{renamed->getInstanceId(), "Surface/Bumped Glossy"}, {stillOld->getInstanceId(), "UnlitCutout"}});
    EXPECT_STREQ(lookupRenamedShaderName("SurfaceBumpedGlossy"), "Surface/Bumped Glossy");
    EXPECT_EQ(lookupRenamedShaderName("Surface/Bumped Glossy"), nullptr);
    EXPECT_EQ(registry_->findShader("SurfaceBumpedGlossy"), renamed);
    // The rename table is read from old to new only. A shader still listed as "UnlitCutout" is
    // found by that exact name, but not by the new spelling.
    EXPECT_EQ(registry_->findShader("Unlit/Cutout"), nullptr);
    EXPECT_EQ(registry_->findShader("UnlitCutout"), stillOld);
}

TEST_F(ShaderNameRegistryTest, FindShaderByNameAppendsOnceOrSearchesOnlyTheList) {
    ShaderAsset* listed = shader("Sprite/Plain");
    ShaderAsset* other = shader("Sprite/Detail");
    list({{listed->getInstanceId(), "Sprite/Plain"}, {other->getInstanceId(), "Sprite/Detail"}});
    DynamicArray<ObjectReference> dependencies(kMemShaderRuntime);
    EXPECT_EQ(findShaderByName("Sprite/Plain", dependencies, false), listed);
    // The repeated call finds the shader again but sees it already in the list, so the size stays
    // 1. A miss adds nothing either.
    EXPECT_EQ(findShaderByName("Sprite/Plain", dependencies, false), listed);
    ASSERT_EQ(dependencies.size(), 1);
    EXPECT_EQ(dependencies[0].instanceId, listed->getInstanceId());
    EXPECT_EQ(findShaderByName("Sprite/Missing", dependencies, false), nullptr);
    EXPECT_EQ(dependencies.size(), 1);

    // Only the list: the registry's other shader is not found; an old name
    // finds the listed shader of its new name; dead ids are skipped.
    dependencies.insert(dependencies.begin(), ObjectReference{0});
    // The list is now -55, 0, listed: the search has to step over two entries without an object
    // before it reaches the real one. Searching only the list adds nothing, so the size stays 3.
    dependencies.insert(dependencies.begin(), ObjectReference{-55});
    EXPECT_EQ(findShaderByName("Sprite/Plain", dependencies, true), listed);
    EXPECT_EQ(findShaderByName("SpritePlain", dependencies, true), listed);
    EXPECT_EQ(findShaderByName("Sprite/Detail", dependencies, true), nullptr);
    EXPECT_EQ(dependencies.size(), 3);
}

TEST_F(ShaderNameRegistryTest, TheStoredListRoundTripsInBothByteOrdersAndTheOptionLeavesItOut) {
    ShaderAsset* a = shader("Terrain/Plain");
    ShaderAsset* b = shader("Terrain/Detail");
    // Pairs are stored by instance id, whatever the order given.
    const std::vector<std::pair<InstanceId, const char*>> pairs = {{b->getInstanceId(), "Terrain/Detail"},
                                                                  {a->getInstanceId(), "Terrain/Plain"}};
    for (bool big : {false, true}) {
        readStreamed(registry_, listBytes(pairs, 1, big), 0, big);
        EXPECT_TRUE(registry_->keepListFlag());
        EXPECT_EQ(registry_->findShader("Terrain/Plain"), a);
        EXPECT_EQ(registry_->findShader("Terrain/Detail"), b);
    }
    std::vector<std::pair<InstanceId, const char*>> sorted = pairs;
    // The writer puts out ascending ids, so the expected bytes are built from a sorted copy of the
    // pairs.
    if (sorted[0].first > sorted[1].first) std::swap(sorted[0], sorted[1]);
    EXPECT_EQ(writeStreamed(registry_, 0), listBytes(sorted, 1));
    // The flag set keeps the list under the option.
    EXPECT_EQ(writeStreamed(registry_, kArchiveOmitsShaderList), listBytes(sorted, 1));

    // A fresh registry (flag 0) under the option: only the flag is stored and read.
    auto* fresh = static_cast<ShaderNameRegistry*>(createObjectOfClass(
        ShaderNameRegistry::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    // These four bytes are the flag and its padding; no count precedes them. A reader that
    // expected the list here would take them for a count of zero and run out of data for the flag.
    readStreamed(fresh, {0, 0, 0, 0}, kArchiveOmitsShaderList, false);
    EXPECT_TRUE(fresh->nameMap().empty());
    EXPECT_EQ(fresh->findShader("Terrain/Plain"), nullptr);
    // The map now has an entry, so the unchanged four bytes below show that the writer left the
    // list out, not that there was nothing to write.
    fresh->setShaderName(a->getInstanceId(), "Terrain/Plain");
    EXPECT_EQ(writeStreamed(fresh, kArchiveOmitsShaderList), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(ShaderNameRegistryTest, TheConvertingReadOfItsSchemaMatchesAndRemapReplacesKeys) {
    ShaderAsset* a = shader("Screen/Plain");
    ShaderAsset* b = shader("Screen/Glossy");
    list({{a->getInstanceId(), "Screen/Plain"}, {b->getInstanceId(), "Screen/Glossy"}});
    // Set to 1 because a fresh registry starts at 0; otherwise the check after the conversion
    // could pass without the flag being read.
    registry_->setKeepListFlag(true);
    StoredObject stored;
    generateSchemaForObject(registry_, &stored.tree, 0);
    stored.bytes = toByteArray(writeStreamed(registry_, 0));

    auto* read = static_cast<ShaderNameRegistry*>(createObjectOfClass(
        ShaderNameRegistry::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    EXPECT_EQ((convertObject(stored, read) + 3) & ~3u, stored.bytes.size());
    EXPECT_TRUE(read->keepListFlag());
    EXPECT_EQ(read->nameMap(), registry_->nameMap());
    EXPECT_EQ(read->findInIndex("Screen/Glossy"), b);

    // Every key goes to the functor; written back, the index follows.
    struct SwapAB final : ReferenceFunctor {
        InstanceId from, to;
        // The ids trade places, so each new key equals a key already in the map. Rewriting entries
        // in place would let one overwrite the other; both names must survive, each under the
        // other id.
        InstanceId operator()(InstanceId id, uint32_t) override { return id == from ? to : id == to ? from : id; }
    } swap;
    swap.from = a->getInstanceId();
    swap.to = b->getInstanceId();
    ReferenceRemapper remapper(0, true);
    remapper.functor = &swap;
    read->transferRemap(remapper);
    EXPECT_EQ(read->findInIndex("Screen/Glossy"), a);
    EXPECT_EQ(read->findInIndex("Screen/Plain"), b);
}

}  // namespace
}  // namespace engine::test
