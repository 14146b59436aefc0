/*
 * Checks the map from device object keys to values, which has to be created before use, and the
 * hash function declared with it.
 */
#include "gfx/device/DeviceObjectMap.h"

#include <gtest/gtest.h>

#include "support/ReportCapture.h"

namespace {

using namespace engine;

TEST(DeviceObjectMap, RegisterReplaceAndErase) {
    createDeviceObjectMap();
    registerDeviceObject(7, 70);
    // A second value for key 7 replaces 70, so the count below is 2 and not 3.
    registerDeviceObject(7, 71);
    registerDeviceObject(-3, 30);
    int32_t value = 0;
    EXPECT_TRUE(findDeviceObject(7, &value));
    EXPECT_EQ(value, 71);
    EXPECT_EQ(deviceObjectCount(), 2);
    unregisterDeviceObject(7);
    unregisterDeviceObject(8);
    EXPECT_FALSE(findDeviceObject(7, &value));
    EXPECT_TRUE(findDeviceObject(-3, nullptr));
    destroyDeviceObjectMap();
    EXPECT_FALSE(deviceObjectMapExists());
}

TEST(DeviceObjectMap, ReservedKeysAndAMissingMapAreReported) {
    engine::test::ReportCapture capture;
    registerDeviceObject(1, 1);  // no map yet
    createDeviceObjectMap();
    registerDeviceObject(kDeviceObjectEmptyKey, 1);
    registerDeviceObject(kDeviceObjectDeletedKey, 1);
    // One report for the missing map and one for each reserved key; none of the three calls stored
    // anything.
    EXPECT_EQ(capture.count(), 3u);
    EXPECT_EQ(deviceObjectCount(), 0);
    EXPECT_FALSE(findDeviceObject(kDeviceObjectEmptyKey, nullptr));
    destroyDeviceObjectMap();
}

TEST(DeviceObjectMap, JenkinsHashKnownValues) {
    EXPECT_EQ(jenkinsHash32(0), 0x6b4ed927u);
    EXPECT_NE(jenkinsHash32(1), jenkinsHash32(2));
}

}  // namespace
