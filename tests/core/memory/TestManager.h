#pragma once
// A memory manager of the test's own over its own arena, so that tests see the
// real allocators in every build (the process's manager forwards to the
// system heap in sanitizer builds), and the fixture that builds its default
// sets for the tests of routed paths.

#include <gtest/gtest.h>

#include <memory>

#include "core/memory/AllocatorBase.h"
#include "core/memory/GlobalAllocator.h"

namespace engine::test {

class TestManager {
public:
    TestManager() : arena_(new Arena), manager_(new GlobalAllocator(arena_->bytes, sizeof(arena_->bytes))) {}
    ~TestManager() {
        manager_.reset();
    }
    GlobalAllocator* operator->() { return manager_.get(); }
    GlobalAllocator& operator*() { return *manager_; }
    GlobalAllocator* get() { return manager_.get(); }

private:
    struct alignas(64) Arena {
        unsigned char bytes[GlobalAllocator::kArenaSize];
    };
    std::unique_ptr<Arena> arena_;
    std::unique_ptr<GlobalAllocator> manager_;
};

// A test manager with its default allocator sets built.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override { manager_->createAllocators(); }
    TestManager manager_;
};

// Always refuses: stands in for an exhausted allocator.
class RefusingAllocator : public AllocatorBase {
public:
    RefusingAllocator() : AllocatorBase("Refusing") {}
    void* allocate(size_t, size_t) override { return nullptr; }
    void* reallocate(void*, size_t, size_t) override { return nullptr; }
    void deallocate(void*) override {}
    bool owns(const void*) const override { return false; }
    uint32_t usableSize(const void*) const override { return 0; }
};

}  // namespace engine::test
