#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "core/containers/DynamicArray.h"
#include "core/log/Log.h"
#include "core/memory/AllocatorBase.h"
#include "core/memory/GlobalAllocator.h"

namespace engine {
namespace {

// Counts live instances so that every construction is matched by one destruction.
struct Counted {
    static int live;
    static int constructed;
    int value = 0;
    std::string payload;  // makes the type non-trivial and lets ASan see leaks

    Counted() : payload("default") {
        ++live;
        ++constructed;
    }
    explicit Counted(int v) : value(v), payload(std::to_string(v)) {
        ++live;
        ++constructed;
    }
    Counted(const Counted& other) : value(other.value), payload(other.payload) {
        ++live;
        ++constructed;
    }
    Counted(Counted&& other) noexcept : value(other.value), payload(std::move(other.payload)) {
        ++live;
        ++constructed;
    }
    Counted& operator=(const Counted&) = default;
    Counted& operator=(Counted&&) = default;
    ~Counted() { --live; }
};
int Counted::live = 0;
int Counted::constructed = 0;

class DynamicArrayLifetimes : public ::testing::Test {
protected:
    void SetUp() override {
        Counted::live = 0;
        Counted::constructed = 0;
    }
    void TearDown() override { EXPECT_EQ(Counted::live, 0); }
};

std::string valuesOf(const DynamicArray<Counted>& array) {
    std::string text;
    for (const Counted& item : array) {
        text += std::to_string(item.value);
        EXPECT_EQ(item.payload, std::to_string(item.value));
    }
    return text;
}

TEST(DynamicArray, AppendingDoublesTheCapacity) {
    DynamicArray<int32_t> array(kMemSerialization);
    const uint32_t expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; ++i) {
        array.push_back(i);
        EXPECT_EQ(array.capacity(), expected[i]) << "after " << i + 1 << " appends";
    }
    EXPECT_EQ(array.size(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(array[i], i);
    EXPECT_EQ(array.label(), kMemSerialization);
}

TEST(DynamicArray, AppendingAnElementOfItselfSurvivesTheGrowth) {
    DynamicArray<std::string> array;
    array.push_back(std::string(40, 'x'));
    for (int i = 0; i < 6; ++i) array.push_back(array[0]);  // reallocates at 2 and 4
    for (const std::string& text : array) EXPECT_EQ(text, std::string(40, 'x'));
}

TEST(DynamicArray, ResizeZeroedAdoptsTheLabelOnlyWithoutStorage) {
    DynamicArray<int32_t> empty;
    empty.resizeZeroed(5, kMemFiles);
    EXPECT_EQ(empty.label(), kMemFiles);
    EXPECT_EQ(empty.capacity(), 5u);
    for (int32_t v : empty) EXPECT_EQ(v, 0);

    empty[4] = 7;
    empty.resizeZeroed(3, kMemSchema);  // has storage: keeps its label
    EXPECT_EQ(empty.label(), kMemFiles);
    empty.resizeZeroed(6, kMemSchema);
    EXPECT_EQ(empty[3], 0);
    EXPECT_EQ(empty[4], 0) << "elements beyond the old size are zeroed again";
    EXPECT_EQ(empty.capacity(), 6u) << "reserves exactly n";
}

// The unfilled resize keeps the elements below the old size, grows and
// adopts a label as resizeZeroed does, and leaves the new elements alone.
TEST(DynamicArray, ResizeUnfilledKeepsTheHeldElementsAndWritesNoNewOnes) {
    DynamicArray<int32_t> array;
    array.resizeUnfilled(4, kMemFiles);
    EXPECT_EQ(array.label(), kMemFiles);
    EXPECT_EQ(array.size(), 4);
    EXPECT_EQ(array.capacity(), 4u);
    for (int32_t i = 0; i < 4; ++i) array[i] = 100 + i;

    array.resizeUnfilled(2, kMemSchema);  // shrinking keeps the storage and its label
    EXPECT_EQ(array.label(), kMemFiles);
    EXPECT_EQ(array.capacity(), 4u);
    array.resizeUnfilled(4, kMemSchema);  // within the capacity: the old values show through
    EXPECT_EQ(array[2], 102) << "no fill within the capacity";

    array.resizeUnfilled(9, kMemSchema);  // grows: the held elements move along
    EXPECT_EQ(array.capacity(), 9u);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(array[i], 100 + i);
    array.resizeUnfilled(-3, kMemSchema);
    EXPECT_EQ(array.size(), 0);
}

TEST(DynamicArray, BorrowedStorageIsUsedInPlaceAndCopiedOnGrowth) {
    int32_t outside[4] = {10, 20, 30, 99};
    {
        DynamicArray<int32_t> array(kMemSchema);
        array.assignBorrowed(outside, 3, 4);
        EXPECT_FALSE(array.ownsStorage());
        EXPECT_EQ(array.capacityWord(), 0x80000004u);
        EXPECT_EQ(array.capacity(), 4u);

        array.push_back(40);  // room left: stays borrowed
        EXPECT_EQ(array.data(), outside);
        EXPECT_EQ(outside[3], 40);

        array.push_back(50);  // grows: copied into owned storage
        EXPECT_TRUE(array.ownsStorage());
        EXPECT_NE(array.data(), outside);
        EXPECT_EQ(array.capacity(), 8u);
        array[0] = -1;
        const int32_t expected[] = {-1, 20, 30, 40, 50};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(array[i], expected[i]);
    }
    // The destructor freed only the owned copy (a free of the stack buffer would fault under ASan).
    EXPECT_EQ(outside[0], 10);
}

// A writer that lets its staging array point at a caller's bytes first gives
// the array's own storage back, and after the empty range the array holds
// nothing it would free; a growth then takes storage of its own.
TEST(DynamicArray, BorrowingFreesOwnedStorageAndTheEmptyRangeBorrowsNothing) {
    uint8_t outside[3] = {7, 8, 9};
    DynamicArray<uint8_t> array(kMemFiles);
    array.push_back(1);
    array.assignBorrowed(outside, 3, 3);  // the owned byte goes back (a leak would show under ASan)
    EXPECT_EQ(array.data(), outside);
    EXPECT_EQ(array.size(), 3);
    EXPECT_EQ(array.capacityWord(), 0x80000003u);

    array.assignBorrowed(nullptr, 0, 0);
    EXPECT_EQ(array.data(), nullptr);
    EXPECT_EQ(array.size(), 0);
    EXPECT_EQ(array.capacityWord(), 0x80000000u);
    EXPECT_EQ(outside[0], 7);
    array.push_back(5);  // takes storage of its own
    EXPECT_TRUE(array.ownsStorage());
    EXPECT_EQ(array[0], 5);
}

TEST(DynamicArray, ReserveOfBorrowedStorageAlwaysTakesOwnership) {
    int32_t outside[4] = {1, 2, 3, 4};
    struct Case {
        uint32_t request;
        uint32_t capacity;
    };
    // Equal to the borrowed capacity, smaller, and smaller than the size.
    const Case cases[] = {{4, 4}, {3, 4}, {1, 4}, {0, 4}};
    for (const Case& c : cases) {
        DynamicArray<int32_t> array;
        array.assignBorrowed(outside, 4, 4);
        array.reserve(c.request);
        EXPECT_TRUE(array.ownsStorage()) << c.request;
        EXPECT_EQ(array.capacityWord(), c.capacity) << c.request;
        EXPECT_NE(array.data(), outside);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(array[i], i + 1);
    }
}

// An array's first storage, whichever call grows it, is the block a
// reallocation of nothing under the array's label gives for the same size:
// the same allocator and the same usable size (small, heap-page and large
// requests; a label served by the size classes and one that is not).
TEST(DynamicArray, FirstStorageOfEveryGrowthPathIsTheSameRequestsBlock) {
    GlobalAllocator& memory = GlobalAllocator::instance();
    if (!memory.isReady()) initMainThreadMemory();  // the allocator sets, as the engine runs
    auto ownerAndSize = [&](const void* block) {
        AllocatorBase* owner = memory.findOwner(block);
        return std::make_pair(owner, owner != nullptr ? owner->usableSize(block) : 0u);
    };
    const struct {
        const char* path;
        void (*grow)(DynamicArray<int32_t>&, int32_t);
    } paths[] = {
        {"reserve", [](DynamicArray<int32_t>& a, int32_t n) { a.reserve(uint32_t(n)); }},
        {"resize", [](DynamicArray<int32_t>& a, int32_t n) { a.resize(n); }},
        {"resize with fill", [](DynamicArray<int32_t>& a, int32_t n) { a.resize(n, 7); }},
        {"resizeZeroed", [](DynamicArray<int32_t>& a, int32_t n) { a.resizeZeroed(n, a.label()); }},
        {"resizeUnfilled", [](DynamicArray<int32_t>& a, int32_t n) { a.resizeUnfilled(n, a.label()); }},
    };
    for (MemoryLabel label : {kMemSchema, kMemJobs}) {
        for (int32_t count : {3, 300, 20000}) {
            void* reference = memReallocate(nullptr, size_t(count) * sizeof(int32_t), alignof(int32_t), label, 0,
                                            ENGINE_MEM_SITE);
            ASSERT_NE(reference, nullptr);
            const auto expected = ownerAndSize(reference);
            memFree(reference, label);
            for (const auto& path : paths) {
                DynamicArray<int32_t> array(label);
                path.grow(array, count);
                ASSERT_NE(array.data(), nullptr) << path.path;
                EXPECT_EQ(array.capacity(), uint32_t(count)) << path.path;
                EXPECT_EQ(array.label(), label) << path.path;
                EXPECT_EQ(ownerAndSize(array.data()), expected) << path.path << " " << count << " " << label;
                array.data()[count - 1] = count;  // the whole block is writable
            }
        }
        DynamicArray<int32_t> appended(label);
        appended.push_back(1);
        void* one = memReallocate(nullptr, sizeof(int32_t), alignof(int32_t), label, 0, ENGINE_MEM_SITE);
        EXPECT_EQ(ownerAndSize(appended.data()), ownerAndSize(one)) << label;
        memFree(one, label);
    }
}

// A growth the allocator refuses must not leave the array pointing at nothing
// with the new capacity: the next store would land outside any storage. The
// array says why and the process ends with a failure code instead.
TEST(DynamicArrayDeathTest, AGrowthTheAllocatorRefusesEndsTheProcessWithAReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto toStandardError = [] {
        setPrintHook([](int32_t, const char* format, va_list arguments) {
            std::vfprintf(stderr, format, arguments);
            return false;
        });
    };
    constexpr uint32_t kTooMany = 0x7fffffffu;  // 16 GiB of 8-byte elements
    EXPECT_EXIT(
        {
            toStandardError();
            DynamicArray<uint64_t> array(kMemSchema);
            array.push_back(1);
            array.reserve(kTooMany);  // owned storage, reallocated
        },
        ::testing::ExitedWithCode(1), "memory label .* could not grow to 2147483647 elements of 8 bytes");
    EXPECT_EXIT(
        {
            toStandardError();
            DynamicArray<Counted> array(kMemSchema);
            array.resize(kTooMany);  // elements that must be moved one by one
        },
        ::testing::ExitedWithCode(1), "could not grow to 2147483647 elements");
    EXPECT_EXIT(
        {
            toStandardError();
            uint64_t outside[2] = {};  // (a macro argument: no comma in the braces)
            DynamicArray<uint64_t> array(kMemSchema);
            array.assignBorrowed(outside, 2, 2);
            array.resizeZeroed(int32_t(kTooMany), kMemSchema);  // borrowed storage, copied out
        },
        ::testing::ExitedWithCode(1), "could not grow to 2147483647 elements of 8 bytes");
}

TEST(DynamicArray, ShrinkToSizeTrimsOwnedStorageOnly) {
    DynamicArray<int32_t> owned(kMemSchema);
    for (int32_t i = 0; i < 100; ++i) owned.push_back(i);
    owned.resizeZeroed(37, kMemSchema);
    owned.shrinkToSize();
    EXPECT_EQ(owned.capacity(), 37u);
    EXPECT_EQ(owned.size(), 37);
    EXPECT_EQ(owned.label(), kMemSchema);
    for (int32_t i = 0; i < 37; ++i) ASSERT_EQ(owned[i], i);
    owned.push_back(37);  // still grows by doubling from the trimmed capacity
    EXPECT_EQ(owned.capacity(), 74u);

    owned.clear();
    owned.shrinkToSize();  // empty: the storage goes back
    EXPECT_EQ(owned.data(), nullptr);
    EXPECT_EQ(owned.capacity(), 0u);
    EXPECT_EQ(owned.label(), kMemSchema);

    int32_t outside[4] = {1, 2, 3, 4};
    DynamicArray<int32_t> borrowed;
    borrowed.assignBorrowed(outside, 2, 4);
    borrowed.shrinkToSize();
    EXPECT_EQ(borrowed.data(), outside);
    EXPECT_EQ(borrowed.capacityWord(), 0x80000004u);
}

TEST(DynamicArray, CopyOfBorrowedStorageOwnsItsElements) {
    int32_t outside[2] = {5, 6};
    DynamicArray<int32_t> borrowed(kMemSchema);
    borrowed.assignBorrowed(outside, 2, 2);
    DynamicArray<int32_t> copy(borrowed);
    EXPECT_TRUE(copy.ownsStorage());
    EXPECT_EQ(copy.label(), kMemSchema);
    copy[0] = 0;
    EXPECT_EQ(outside[0], 5);

    DynamicArray<int32_t> target(kMemFiles);
    target.push_back(1);
    target = borrowed;
    EXPECT_EQ(target.label(), kMemFiles) << "assignment keeps the target's label";
    EXPECT_TRUE(target.ownsStorage());
    EXPECT_EQ(target.size(), 2);
    EXPECT_EQ(target[1], 6);
}

TEST(DynamicArray, MoveTakesStorageAndLabel) {
    DynamicArray<int32_t> source(kMemFiles);
    source.push_back(3);
    const int32_t* storage = source.data();
    DynamicArray<int32_t> moved(std::move(source));
    EXPECT_EQ(moved.data(), storage);
    EXPECT_EQ(moved.label(), kMemFiles);
    EXPECT_EQ(source.size(), 0);
    EXPECT_EQ(source.data(), nullptr);

    DynamicArray<int32_t> other(kMemSchema);
    other.push_back(1);
    other = std::move(moved);
    EXPECT_EQ(other.data(), storage);
    EXPECT_EQ(other.label(), kMemFiles);
}

TEST_F(DynamicArrayLifetimes, GrowthMovesEveryElementOnce) {
    {
        DynamicArray<Counted> array;
        for (int i = 0; i < 5; ++i) array.emplace_back(i);
        EXPECT_EQ(Counted::live, 5);
        EXPECT_EQ(valuesOf(array), "01234");
    }
}

TEST_F(DynamicArrayLifetimes, InsertAndEraseKeepOrderAndCounts) {
    DynamicArray<Counted> array;
    for (int i = 0; i < 4; ++i) array.emplace_back(i);
    array.insert(array.begin() + 1, Counted(7));
    EXPECT_EQ(valuesOf(array), "07123");
    array.insert(array.end(), Counted(8));
    array.insert(array.begin(), Counted(9));
    EXPECT_EQ(valuesOf(array), "9071238");
    EXPECT_EQ(Counted::live, 7);

    array.erase(array.begin() + 2);
    EXPECT_EQ(valuesOf(array), "901238");
    array.erase(array.begin() + 1, array.begin() + 4);
    EXPECT_EQ(valuesOf(array), "938");
    array.erase(array.begin(), array.begin());
    EXPECT_EQ(Counted::live, 3);
    array.pop_back();
    EXPECT_EQ(valuesOf(array), "93");
    EXPECT_EQ(Counted::live, 2);
}

TEST_F(DynamicArrayLifetimes, ResizeConstructsAndDestroys) {
    DynamicArray<Counted> array;
    array.resize(3);
    EXPECT_EQ(Counted::live, 3);
    EXPECT_EQ(array[2].payload, "default");
    array.resize(5, Counted(4));
    EXPECT_EQ(Counted::live, 5);
    EXPECT_EQ(array[4].value, 4);
    array.resize(1);
    EXPECT_EQ(Counted::live, 1);
    array.resize(6, array[0]);  // the fill is an element of the array that is about to grow
    EXPECT_EQ(array[5].payload, "default");
    array.clear();
    EXPECT_EQ(Counted::live, 0);
    EXPECT_GE(array.capacity(), 6u);
}

TEST_F(DynamicArrayLifetimes, CopiesAndAssignmentsBalance) {
    DynamicArray<Counted> a;
    for (int i = 0; i < 3; ++i) a.emplace_back(i);
    DynamicArray<Counted> b(a);
    DynamicArray<Counted> c;
    c.emplace_back(9);
    c = a;
    EXPECT_EQ(valuesOf(c), "012");
    c = std::move(b);
    EXPECT_EQ(valuesOf(c), "012");
    EXPECT_EQ(Counted::live, 6);
    DynamicArray<Counted> list{Counted(1), Counted(2)};
    EXPECT_EQ(valuesOf(list), "12");
}

}  // namespace
}  // namespace engine
