/*
 * Checks the slots that hold the current, main and real graphics device, and which thread sees
 * what. The current device belongs to one thread; the main device is shared and steps in where a
 * thread has none of its own or where no real device is set. The real device also has an owner
 * thread. Answers from a second thread come through a helper that runs a probe there and waits.
 */
#include "gfx/device/DeviceSlots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gfx/device/DeviceTestSupport.h"

namespace {

using namespace engine;

// The probe must return a default-constructible value. Joining before the return makes the answer
// complete, and each call starts a new thread, whose current-device slot is empty.
template <typename Probe>
auto onOtherThread(Probe probe) {
    decltype(probe()) answer{};
    std::thread thread([&] { answer = probe(); });
    thread.join();
    return answer;
}

TEST(DeviceSlots, ThreadsSeeTheirOwnDeviceAndFallBackToTheMainOne) {
    test::NullDeviceScope mainDevice;  // current on this thread only
    EXPECT_EQ(onOtherThread([] { return getCurrentGraphicsDevice(); }), nullptr);
    EXPECT_EQ(onOtherThread([] { return getCurrentOrMainGraphicsDevice(); }), nullptr);

    setMainGraphicsDevice(mainDevice.get());
    EXPECT_TRUE(hasGraphicsDevice());
    EXPECT_EQ(getCurrentGraphicsDevice(), mainDevice.get());
    EXPECT_EQ(onOtherThread([] { return getCurrentGraphicsDevice(); }), nullptr);
    EXPECT_EQ(onOtherThread([] { return getCurrentOrMainGraphicsDevice(); }), mainDevice.get());

    // This second scope takes over the current slot of this thread, as the last check shows.
    test::NullDeviceScope own;
    GraphicsDevice* ownDevice = own.get();
    EXPECT_EQ(onOtherThread([ownDevice] {
                  setCurrentGraphicsDevice(ownDevice);
                  return getCurrentOrMainGraphicsDevice();
              }),
              ownDevice);
    clearMainGraphicsDevice();
    EXPECT_FALSE(hasGraphicsDevice());
    EXPECT_EQ(getCurrentGraphicsDevice(), own.get());  // clearing the main slot leaves the thread's own
}

TEST(DeviceSlots, RealDeviceBelongsToItsOwnerThread) {
    test::NullDeviceScope mainDevice;
    setMainGraphicsDevice(mainDevice.get());
    EXPECT_EQ(getRealGraphicsDevice(), mainDevice.get());
    EXPECT_TRUE(isOnRealDeviceThread());
    // While no real device is set, a thread other than the main device's also gets true.
    EXPECT_TRUE(onOtherThread([] { return isOnRealDeviceThread(); }));

    GraphicsDevice* real = createNullDevice(0);
    // Setting the real device also makes the calling thread its owner. The 0 is there because the
    // helper needs a value to return.
    onOtherThread([real] {
        setRealGraphicsDevice(real);
        return 0;
    });
    EXPECT_EQ(getRealGraphicsDevice(), real);
    EXPECT_FALSE(isOnRealDeviceThread());
    setRealDeviceOwnerThread();
    EXPECT_TRUE(isOnRealDeviceThread());
    EXPECT_FALSE(onOtherThread([] { return isOnRealDeviceThread(); }));

    destroyRealGraphicsDevice();
    EXPECT_EQ(getRealGraphicsDevice(), mainDevice.get());
    destroyRealGraphicsDevice();  // nothing left: does nothing
    clearMainGraphicsDevice();
    setCurrentGraphicsDevice(mainDevice.get());
}

TEST(DeviceSlots, ManyThreadsKeepSeparateCurrentDevices) {
    test::NullDeviceScope mainDevice;
    setMainGraphicsDevice(mainDevice.get());
    constexpr int kThreads = 6;
    GraphicsDevice* devices[kThreads];
    test::NullDeviceScope pool[kThreads];
    for (int i = 0; i < kThreads; ++i) devices[i] = pool[i].get();
    // Creating the pool changed this thread's current device, since each scope installs its own.
    setCurrentGraphicsDevice(mainDevice.get());

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 1000; ++round) {
                // In round 0 the new thread still falls back to the main device; from round 1 on
                // it must read back what it set a round earlier.
                if (getCurrentOrMainGraphicsDevice() != (round == 0 ? mainDevice.get() : devices[i])) {
                    mismatches.fetch_add(1);
                }
                setCurrentGraphicsDevice(devices[i]);
                if (getRealGraphicsDevice() != mainDevice.get() || !isOnRealDeviceThread()) mismatches.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    clearMainGraphicsDevice();
    setCurrentGraphicsDevice(mainDevice.get());
}

TEST(DeviceSlots, RendererKindNamesFallBackOutsideTheKnownRange) {
    EXPECT_STREQ(getRendererKindName(4), "null renderer");
    EXPECT_STREQ(getRendererKindName(22), getRendererKindName(1000));
    EXPECT_STREQ(getRendererKindName(-1), getRendererKindName(22));
    EXPECT_STRNE(getRendererKindName(21), getRendererKindName(22));
}

}  // namespace
