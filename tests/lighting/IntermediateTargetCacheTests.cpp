/*
 * Exercises a cache that maps integer keys to pooled render target textures, using the pool's
 * in-use and free counts to show where each texture is. Textures come from the pool through the
 * fixture, are wrapped in records for the cache, and return either through releaseAll or by the
 * test's own release call. destroy alone hands nothing back, so releaseAll has to come first when
 * the textures should return.
 */
#include "lighting/probes/IntermediateTargetCache.h"

#include <gtest/gtest.h>

#include "gfx/textures/PooledTargetFixture.h"
#include "gfx/textures/targets/RenderTargetTexture.h"

namespace engine::test {
namespace {

// The cache against the temporary pool's counts of textures in use and free.
class IntermediateTargetCacheTest : public PooledTargetFixture {
protected:
    RenderTargetTexture* take(int32_t side) { return pool->getTemporary(side, side, 0, 0, 0, 0, 0, 1); }
};

TEST_F(IntermediateTargetCacheTest, AKeysFirstRecordWinsAndOnlyItGoesBackToThePool) {
    IntermediateTargetCache* cache = IntermediateTargetCache::create();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(IntermediateTargetCache::find(cache, 5), nullptr) << "an empty map finds nothing";
    RenderTargetTexture* first = take(16);
    RenderTargetTexture* second = take(32);
    RenderTargetTexture* other = take(64);
    ASSERT_TRUE(first && second && other);
    IntermediateTargetCache::insert(cache, ShadowMapRecord{first}, 5);
    // Key 5 is already taken, so this record is dropped and second stays the test's to release.
    IntermediateTargetCache::insert(cache, ShadowMapRecord{second}, 5);
    IntermediateTargetCache::insert(cache, ShadowMapRecord{other}, -3);
    // A null texture still makes an entry: size is 3 here, yet releaseAll returns only two
    // textures.
    IntermediateTargetCache::insert(cache, ShadowMapRecord{nullptr}, 9);
    ASSERT_NE(IntermediateTargetCache::find(cache, 5), nullptr);
    EXPECT_EQ(IntermediateTargetCache::find(cache, 5)->texture, first);
    EXPECT_EQ(IntermediateTargetCache::find(cache, -3)->texture, other);
    EXPECT_EQ(cache->size(), 3);
    ASSERT_EQ(pool->inUseCount(), 3);

    IntermediateTargetCache::releaseAll(cache);
    EXPECT_EQ(cache->size(), 0);
    EXPECT_EQ(IntermediateTargetCache::find(cache, 5), nullptr);
    EXPECT_EQ(pool->inUseCount(), 1) << "the dropped record's texture stays with its owner";
    EXPECT_EQ(pool->freeCount(), 2);
    pool->release(second);
    IntermediateTargetCache::destroy(cache);
}

TEST_F(IntermediateTargetCacheTest, DestroyingReturnsNoTexture) {
    IntermediateTargetCache* cache = IntermediateTargetCache::create();
    RenderTargetTexture* texture = take(16);
    IntermediateTargetCache::insert(cache, ShadowMapRecord{texture}, 1);
    IntermediateTargetCache::destroy(cache);
    EXPECT_EQ(pool->inUseCount(), 1);
    EXPECT_EQ(pool->freeCount(), 0);
    pool->release(texture);
    // Both calls must accept a null cache.
    IntermediateTargetCache::destroy(nullptr);
    IntermediateTargetCache::releaseAll(nullptr);
}

}  // namespace
}  // namespace engine::test
