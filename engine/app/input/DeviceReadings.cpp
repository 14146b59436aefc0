#include "app/input/DeviceReadings.h"

namespace engine {

const uint8_t zeroDeviceRecord[32] = {};
const float identityRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};

const StaticDeviceRecord& getStaticDeviceRecord() {
    static const StaticDeviceRecord record = {
        {0.0f, 0.0f, 0.0f, kDefaultDeviceVector[0], kDefaultDeviceVector[1], kDefaultDeviceVector[2], 0.0f}};
    return record;
}

}  // namespace engine
