#pragma once
// Loads in the background the asset (or every asset) of one asset collection
// that matches a path and a script type, with everything the matches need,
// and hands the matches to script code as script objects.
//
// Gathering: the entries under the requested path (every entry for an empty
// one) whose recorded class has a script class of the requested type or one
// derived from it; script components match whatever their type, as only the
// result step can test their script class. Without the all flag the first
// match by type ends the gathering. What is already loaded is only held;
// the rest is queued, or the operation completes at once when nothing is left.
//
// Threads: as AsyncOperation; gathering and results on the main thread.
// Registered with the path registry from construction to destruction, so the
// unreferenced-object collection keeps what it holds.
// Memory: the operation under the files label, the ids to load under the job
// label, the ids already loaded under the small-array label.

#include <cstdint>
#include <map>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "core/text/InternedString.h"
#include "loading/AsyncLoadOperation.h"
#include "objects/serialize/ValueRecords.h"

namespace engine {

class AssetCollection;
class ScriptObject;

class AssetCollectionLoadOperation final : public AsyncLoadOperation {
public:
    using ResultMap = std::map<StdString, AssetCollectionEntry, std::less<StdString>,
                               LabelAllocator<std::pair<const StdString, AssetCollectionEntry>, kMemFiles>>;

    // Stores the request and registers with the path registry (created when
    // missing); create() gathers and queues.
    AssetCollectionLoadOperation(MemoryLabel label, const AssetCollection* collection, const char* requestedName,
                                 ScriptObject* requestedType);
    ~AssetCollectionLoadOperation() override;

    // Constructs, gathers, then queues the operation, or completes it at once
    // when it has nothing to load. The caller owns the returned reference.
    static AssetCollectionLoadOperation* create(const AssetCollection* collection, const char* requestedName,
                                                ScriptObject* requestedType, bool all);

    // Main thread. A collection that is not live is reported as a warning and
    // nothing is gathered.
    void gatherEntries(bool all);
    // Both lists in load order through the collection, then the ordinary load.
    void executeOnLoadingThread() override;
    // Loads at once what a not yet completed operation still misses.
    void ensureLoaded();
    // Replaces `out` with the script objects of the results whose script class
    // is the requested type or derives from it; with firstOnly at most one.
    void getResults(DynamicArray<ScriptObject*>& out, bool firstOnly);

    InstanceId collectionId() const { return collectionId_; }
    const InternedString& collectionName() const { return collectionName_; }
    const ResultMap& results() const { return results_; }
    const DynamicArray<InstanceId>& idsToLoad() const { return idsToLoad_; }
    const DynamicArray<InstanceId>& idsAlreadyLoaded() const { return idsAlreadyLoaded_; }

private:
    InstanceId collectionId_ = 0;
    InternedString collectionName_;
    StdString requestedName_;
    ScriptObject* requestedType_ = nullptr;
    ResultMap results_;
    DynamicArray<InstanceId> idsToLoad_ = DynamicArray<InstanceId>(kMemJobs);
    DynamicArray<InstanceId> idsAlreadyLoaded_ = DynamicArray<InstanceId>(kMemSmallArray);
};

}  // namespace engine
