/*
 * Defines the shared conversion tables; constinit rules out run-time initialisation.
 */
#include "math/HalfFloat.h"

namespace engine {

constinit const HalfFloatTables gHalfFloatTables = buildHalfFloatTables();

}  // namespace engine
