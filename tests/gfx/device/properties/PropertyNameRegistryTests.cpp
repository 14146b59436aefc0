/*
 * Checks the mapping between property names and integer ids in both directions, and the lookup by
 * name hash. Registered names take dense ids from 0 in order of first request, while built-in
 * names carry a kind tag joined with their index and take no place in that list. Requests made
 * through a variable before the registry exists wait in a bounded queue and are answered, in
 * order, when it is created. The queue tests destroy and create the registry themselves; the
 * others start with an empty one from the fixture.
 */
#include "gfx/device/properties/PropertyNameRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/hash/Hash.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/properties/PropertyTestSupport.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using PropertyNameRegistryTest = PropertyTest;

TEST_F(PropertyNameRegistryTest, NamesBuiltInsAndTheTextOfNoPropertyMapBothWays) {
    EXPECT_EQ(propertyIdOf("_Albedo"), 0);
    EXPECT_EQ(propertyIdOf("_Roughness"), 1);
    EXPECT_EQ(propertyIdOf("_Albedo"), 0) << "an existing name takes no new id";
    EXPECT_EQ(propertyIdOf("_albedo"), 2) << "names are case-sensitive";

    struct BuiltinCase {
        const char* name;
        uint32_t id;
    };
    // A built-in id is the tag of its group ORed with the index in that group, so it is known
    // without any registration.
    const BuiltinCase builtins[] = {
        {builtinVectorName(5), kPropertyIdVectorTag | 5},
        {builtinVectorName(109), kPropertyIdVectorTag | 109},
        {builtinMatrixName(3), kPropertyIdMatrixTag | 3},
        {builtinTextureName(21), kPropertyIdTextureTag | 21},
    };
    for (const BuiltinCase& c : builtins) {
        EXPECT_EQ(static_cast<uint32_t>(propertyIdOf(c.name)), c.id) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(propertyIdOf(c.name)), c.id) << "the second request comes from the map";
        EXPECT_STREQ(propertyIdToName(static_cast<PropertyNameId>(c.id)), c.name);
    }
    EXPECT_EQ(registeredPropertyNameCount(), 3) << "built-in names never enter the id list";

    EXPECT_STREQ(propertyIdToName(0), "_Albedo");
    EXPECT_STREQ(propertyIdToName(-1), kNoPropertyName);
    EXPECT_STREQ(propertyIdToName(3), kNoPropertyName) << "a registered id past the list";
    EXPECT_EQ(propertyIdOf(kNoPropertyName), -1);
    // Starting from 12 shows that -1 is written for the text of no property, rather than the
    // variable being left alone.
    PropertyNameId variable = 12;
    propertyNameToId(&variable, kNoPropertyName);
    EXPECT_EQ(variable, -1);

    // A built-in index past its group names the unknown text.
    for (uint32_t id : {kPropertyIdVectorTag | uint32_t(kBuiltinVectorCount), kPropertyIdMatrixTag | 19,
                        kPropertyIdTextureTag | uint32_t(kBuiltinTextureCount)}) {
        // For vectors and textures the index tried is the group's count, the first one past its
        // last valid index.
        EXPECT_STREQ(propertyIdToName(static_cast<PropertyNameId>(id)), kUnknownBuiltinName);
    }
}

TEST_F(PropertyNameRegistryTest, HashesFindTheLastNameInKeyOrder) {
    // The mask keeps the low 28 bits, so names whose full hashes differ just in the top four bits
    // collide.
    EXPECT_EQ(propertyNameHash("_Albedo"), hashString32("_Albedo") & 0x0FFFFFFFu);
    // These two share their 28-bit hash; the later one in byte order wins, whatever the registration order.
    const char* later = "p4420602";
    const char* earlier = "p3985819";
    // Both checks guard the premise: should the hash function change, the test stops here instead
    // of passing without a collision.
    ASSERT_EQ(propertyNameHash(later), propertyNameHash(earlier));
    ASSERT_NE(hashString32(later), hashString32(earlier));
    EXPECT_EQ(propertyIdForNameHash(propertyNameHash(later)), -1) << "only registered names are found";
    const PropertyNameId laterId = propertyIdOf(later);
    EXPECT_EQ(propertyIdForNameHash(propertyNameHash(later)), laterId);
    // The byte-wise smaller name is registered second, so a lookup that returned the latest
    // registration would fail the next check.
    propertyIdOf(earlier);
    EXPECT_EQ(propertyIdForNameHash(propertyNameHash(later)), laterId);
    EXPECT_EQ(propertyIdForNameHash(propertyNameHash("_Unregistered")), -1);
    // The low 28 bits match a registered name. Finding nothing shows that the lookup does not mask
    // its argument.
    EXPECT_EQ(propertyIdForNameHash(0xF0000000u | propertyNameHash(later)), -1) << "not a 28-bit hash";
    // Built-in names are in the map too.
    const char* builtin = builtinTextureName(0);
    propertyIdOf(builtin);
    // Index 0 adds nothing to the tag, so the id equals the tag itself.
    EXPECT_EQ(static_cast<uint32_t>(propertyIdForNameHash(propertyNameHash(builtin))), kPropertyIdTextureTag);
}

// Static ids, as the engine's translation units keep them.
PropertyNameId sFirst = -1;
PropertyNameId sBuiltin = -1;
PropertyNameId sFirstAgain = -1;
// A start value other than -1 makes the moment visible at which the queued request for no property
// is answered.
PropertyNameId sNone = 5;
PropertyNameId sSecond = -1;

TEST(PropertyNameQueueTest, RequestsBeforeCreationAreAnsweredInOrder) {
    // Resetting the statics lets the test run again in the same process.
    sFirst = sBuiltin = sFirstAgain = sSecond = -1;
    sNone = 5;
    // The registry has to be absent, or the requests below would be answered at once instead of
    // being queued.
    destroyPropertyNameRegistry();
    buildBuiltinShaderPropertyTables();  // the names are known; the registry is not there yet
    propertyNameToId(&sFirst, "_Queued");
    propertyNameToId(&sBuiltin, builtinMatrixName(2));
    propertyNameToId(&sFirstAgain, "_Queued");
    propertyNameToId(&sNone, kNoPropertyName);
    // A lookup by value has no variable to fill in later, so it returns -1 and leaves no request
    // behind.
    EXPECT_EQ(propertyIdOf("_NotQueued"), -1);
    propertyNameToId(&sSecond, "_QueuedSecond");
    EXPECT_EQ(sFirst, -1);
    EXPECT_EQ(sNone, 5) << "the variable keeps its value until the registry exists";

    // Creation works through the queue: _Queued takes 0, the built-in keeps its tagged id, the
    // repeated name gets 0 again, no property gives -1 and _QueuedSecond takes 1. Two names end up
    // registered.
    createPropertyNameRegistry();
    EXPECT_EQ(sFirst, 0);
    EXPECT_EQ(static_cast<uint32_t>(sBuiltin), kPropertyIdMatrixTag | 2);
    EXPECT_EQ(sFirstAgain, 0);
    EXPECT_EQ(sNone, -1);
    EXPECT_EQ(sSecond, 1) << "the lookup by value queued nothing";
    EXPECT_EQ(registeredPropertyNameCount(), 2);
    EXPECT_EQ(propertyIdOf("_Queued"), 0) << "the same as a later request";
    destroyPropertyNameRegistry();
}

// The queue fills these variables at creation, long after the loop that made the requests. Static
// storage keeps the variables and the name text valid until then.
PropertyNameId sQueueFill[kPendingPropertyNameCapacity];
PropertyNameId sOverflow = 42;
std::string sQueueNames[kPendingPropertyNameCapacity];

TEST(PropertyNameQueueTest, ARequestPastTheQueueIsReportedAndKeepsItsValue) {
    destroyPropertyNameRegistry();
    for (int32_t i = 0; i < kPendingPropertyNameCapacity; ++i) {
        sQueueNames[i] = "_Fill" + std::to_string(i);
        sQueueFill[i] = -1;
        propertyNameToId(&sQueueFill[i], sQueueNames[i].c_str());
    }
    {
        ReportCapture capture;
        // The queue already holds exactly its capacity. This request is dropped, not deferred, so
        // sOverflow is still 42 after creation.
        propertyNameToId(&sOverflow, "_OneTooMany");
        EXPECT_TRUE(capture.contains("_OneTooMany"));
    }
    createPropertyNameRegistry();
    for (int32_t i = 0; i < kPendingPropertyNameCapacity; ++i) EXPECT_EQ(sQueueFill[i], i);
    EXPECT_EQ(sOverflow, 42);
    // The dropped name was never registered. Ids 0 to capacity - 1 are taken, so it now gets the
    // next one.
    EXPECT_EQ(propertyIdOf("_OneTooMany"), kPendingPropertyNameCapacity);
    destroyPropertyNameRegistry();
}

TEST_F(PropertyNameRegistryTest, EightThreadsRegisteringOneSetGetOneIdPerName) {
    constexpr int32_t kThreads = 8;
    constexpr int32_t kNames = 300;
    std::vector<std::string> names;
    for (int32_t i = 0; i < kNames; ++i) names.push_back("_Shared" + std::to_string(i));
    names.push_back(builtinVectorName(7));
    std::vector<std::vector<PropertyNameId>> seen(kThreads, std::vector<PropertyNameId>(names.size(), -1));
    // Serves as a starting gate: the threads spin until all eight have arrived, so their
    // registrations overlap.
    std::atomic<int32_t> ready{0};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            // Each thread walks the names from its own start, so first registrations race.
            for (size_t k = 0; k < names.size(); ++k) {
                // Thread 2 starts at index 74 and wraps around. As k covers the full length, a
                // thread still visits each name exactly once.
                const size_t i = (k + static_cast<size_t>(t) * 37) % names.size();
                PropertyNameId id = -1;
                propertyNameToId(&id, names[i].c_str());
                // A thread writes just its own row, so the shared vector needs no lock.
                seen[t][i] = id;
                EXPECT_STREQ(propertyIdToName(id), names[i].c_str());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int32_t t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
    // Leaves out the built-in name at index kNames, whose tagged id would break the dense sequence
    // 0 to 299.
    std::vector<PropertyNameId> registered(seen[0].begin(), seen[0].begin() + kNames);
    std::sort(registered.begin(), registered.end());
    for (int32_t i = 0; i < kNames; ++i) EXPECT_EQ(registered[i], i) << "ids are dense and unique";
    EXPECT_EQ(static_cast<uint32_t>(seen[0][kNames]), kPropertyIdVectorTag | 7);
    EXPECT_EQ(registeredPropertyNameCount(), kNames);
}

}  // namespace
}  // namespace engine::test
