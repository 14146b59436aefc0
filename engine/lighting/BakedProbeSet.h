#pragma once
// The baked probe set lives with the other probe code now; this header keeps
// older includes building.
#include "lighting/probes/BakedProbeSet.h"
