#pragma once
// The wind source as the receiver of the scripts' settings setters: its mode,
// then radius, strength, turbulence, pulse magnitude and pulse frequency.

#include "script/bindings/SettingsReceiverSlot.h"

namespace engine {

const ScriptSettingsReceiver& windSourceSettingsReceiver();

}  // namespace engine
