#pragma once
// Taking loaded objects away again: the objects of the scenes a replacing
// load removes, the refresh of engine-wide state after a scene was
// activated, and every object of one object file.
//
// Main thread. Ids that no longer resolve are skipped everywhere.

#include "core/containers/DynamicArray.h"
#include "objects/model/InstanceId.h"

namespace engine {

class AssetCollection;

// Flags-word marks of objects that survive unloadCurrentSceneObjects.
constexpr uint32_t kObjectProtectedBit = 0x8000u;

// Every entity neither persistent nor protected: roots first (an entity
// without a transform counts as one), then what is left; then the scene
// list's unloadAll and the hub's list 3.
void unloadCurrentSceneObjects();
// Appends the id of every entity with neither mark.
void collectUnprotectedEntityIds(DynamicArray<InstanceId>& out);
// Hub list 8, the render targets unused this frame, the device, the report-once
// memory, the script collection, the pre-render updates, global manager 9's
// set-up, the scheduled calls of mask 16 and the quality level.
void finishSceneActivation();
// Destroys in ascending id order under the object lock, then the file's ids are forgotten.
void unloadObjectFileObjects(const char* path);
// Unloads a collection that came from a container: its registrations, the
// objects of its object files (or only their ids, without destroyObjects), the
// collection object, the files, the container and its reader. A folder of the
// download cache is left to the cache; only a temporary folder the collection
// owns is deleted, and only a memory-backend user it holds is released. A
// collection without a container is reported and keeps everything but its
// registrations.
void unloadAssetCollection(AssetCollection* collection, bool destroyObjects);

}  // namespace engine
