/*
 * Runs class registration as one sequence: primitive types, the built-in classes, the functions
 * collected in a fixed array, and last an optional hook. Functions and hook have to be set before
 * registerAllClasses is called, since it reads them just once.
 */
#include "objects/entities/EngineClasses.h"

#include "core/log/Report.h"
#include "objects/entities/ContentObject.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/ManagerBase.h"
#include "objects/entities/NamedAsset.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/entities/TagLayerManager.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/entities/TransformLinks.h"
#include "objects/model/PrimitiveTypes.h"

namespace engine {

namespace {

// Zero-initialised static storage: registrars may add to it before main.
ClassRegistrationFunction gRegistrationFunctions[kMaxClassRegistrationFunctions];
int32_t gRegistrationFunctionCount;
EngineStartupHook gEngineStartupHook;

}  // namespace

void addClassRegistrationFunction(ClassRegistrationFunction function) {
    if (function == nullptr) return;
    // The test precedes the store: the 512th function still goes into slot 511, and a 513th is
    // reported and dropped.
    if (gRegistrationFunctionCount == kMaxClassRegistrationFunctions) {
        reportError("The list of class registration functions is full; a library's classes will not register", 0,
                    __FILE__, __LINE__, kReportError, 0);
        return;
    }
    gRegistrationFunctions[gRegistrationFunctionCount++] = function;
}

// There is one slot, so a later call replaces the earlier hook.
void setEngineStartupHook(EngineStartupHook hook) { gEngineStartupHook = hook; }

void registerAllClasses() {
    registerPrimitiveTypes();
    // In the order of the engine's class list; the order decides only which of
    // two registrations of one id wins.
    registerToggleableComponentClass();
    registerScheduledCallManagerClass();
    registerContentObjectClass();
    registerGameEntityClass();
    registerManagerBaseClass();
    registerGlobalManagerBaseClass();
    registerPerSceneManagerBaseClass();
    registerNamedAssetClass();
    registerTagLayerManagerClass();
    registerTransformComponentClass();
    registerRectLayoutTransformClass();
    registerEntityComponentClass();
    // The count is read on each turn, so a function added by one that is running here is still
    // called in this loop.
    for (int32_t i = 0; i < gRegistrationFunctionCount; ++i) gRegistrationFunctions[i]();
    // The hook comes last and can count on the registrations above having been made.
    if (gEngineStartupHook != nullptr) gEngineStartupHook();
}

}  // namespace engine
