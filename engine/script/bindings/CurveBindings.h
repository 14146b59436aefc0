#pragma once
// The curve binding module, and the key replacement it performs for scripts.
//
// Threads: the thread that runs the calling script.

#include "platform/ScriptRuntimeApi.h"

namespace engine {

class KeyframeCurve;

// Replaces the curve's keys by the script key array's (null: no keys): keys
// whose time or value is not finite are dropped, the rest sorted by time
// (equal times in no fixed order), and the segment cache reset.
void setCurveKeysFromScript(KeyframeCurve& curve, ScriptArray* keys);

void registerCurveBindings();

}  // namespace engine
