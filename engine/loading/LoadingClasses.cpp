/*
 * Bundles the registration of the loading classes into one function and hands that function, not
 * the classes themselves, to the engine's class registration.
 */
#include "loading/LoadingClasses.h"

#include "loading/AssetCollection.h"
#include "loading/IdentifierTableAsset.h"
#include "loading/ResourceIdGroups.h"
#include "loading/SceneLoadMethodTable.h"
#include "loading/SceneManagementAsset.h"
#include "objects/entities/EngineClasses.h"

namespace engine {

namespace {

// Never reset, so the function is added at most once per process.
bool gRegistrationAdded = false;

}  // namespace

void registerLoadingClasses() {
    registerIdentifierTableAssetClass();
    registerResourceIdGroupsClass();
    registerSceneLoadMethodTableClass();
    registerAssetCollectionClass();
    registerSceneManagementAssetClass();
}

void addLoadingClassRegistration() {
    if (gRegistrationAdded) return;
    gRegistrationAdded = true;
    addClassRegistrationFunction(&registerLoadingClasses);
}

}  // namespace engine
