/*
 * Lets scripts read and set a wind source's fields through a table of plain functions. The mode
 * has its own pair; the float fields share one getter and one setter, chosen by index. Writes go
 * through the source's setters, so each one also raises the wind change counter.
 */
#include "wind/WindSourceScriptSettings.h"

#include "wind/WindSource.h"

namespace engine {
namespace {

const ClassDescriptor* windSourceClass() { return WindSource::staticDescriptor(); }

// The cast is unchecked: the object must already be known to be a WindSource.
WindSource& source(ReflectedObject& object) { return static_cast<WindSource&>(object); }

int32_t mode(ReflectedObject& object) { return source(object).mode(); }
void setMode(ReflectedObject& object, int32_t value) { source(object).setMode(value); }

float floatSetting(ReflectedObject& object, int32_t index) {
    WindSource& wind = source(object);
    switch (index) {
        case 0:
            return wind.radius();
        case 1:
            return wind.strength();
        case 2:
            return wind.turbulence();
        case 3:
            return wind.pulseMagnitude();
        default:
            return wind.pulseFrequency();
    }
}

// The indices must match those in floatSetting; any index outside 0 to 3 reaches the pulse
// frequency.
void setFloatSetting(ReflectedObject& object, int32_t index, float value) {
    WindSource& wind = source(object);
    switch (index) {
        case 0:
            wind.setRadius(value);
            break;
        case 1:
            wind.setStrength(value);
            break;
        case 2:
            wind.setTurbulence(value);
            break;
        case 3:
            wind.setPulseMagnitude(value);
            break;
        default:
            wind.setPulseFrequency(value);
            break;
    }
}

const ScriptSettingsReceiver kReceiver{&windSourceClass, &mode, &setMode, &floatSetting, &setFloatSetting};

}  // namespace

const ScriptSettingsReceiver& windSourceSettingsReceiver() { return kReceiver; }

}  // namespace engine
