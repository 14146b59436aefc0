/*
 * Bundles the registration of five loading classes into one function and hands that function to
 * the engine's class registration at most once per process.
 */
#include "files/loading/LoadingClasses.h"

#include "files/loading/AssetCollection.h"
#include "files/loading/IdentifierTableAsset.h"
#include "files/loading/ResourceIdGroups.h"
#include "files/loading/SceneManagementAsset.h"
#include "files/loading/SceneLoadMethodTable.h"
#include "objects/model/EngineClasses.h"

namespace engine {

namespace {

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
    // The flag is a plain bool without a lock, so calls must not overlap.
    gRegistrationAdded = true;
    addClassRegistrationFunction(&registerLoadingClasses);
}

}  // namespace engine
