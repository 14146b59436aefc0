// Reads arbitrary bytes as the session manager's stored form (log level, send
// rate, then the asset prefab table), natively, byte-swapped or through the
// converting read, then writes the manager again and rebuilds its prefab
// lookup. Whatever the bytes, the read must end without a crash, an
// out-of-bounds access or an allocation the bytes could not pay for.
//
// Input: one selector byte (bit 0: byte-swapped; bits 1-3, when not 0, the
// stored version of a converting read), then the stream.
// Seeds: the streams of a default manager and of one with a filled table.

#include <cstdint>

#include "net/NetClasses.h"
#include "net/session/NetSessionManager.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

using namespace engine;
using engine::net::AssetId;
using engine::net::NetSessionManager;

namespace {

NetSessionManager* newManager() {
    static const bool ready = [] {
        addNetClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        return true;
    }();
    (void)ready;
    return static_cast<NetSessionManager*>(
        createObjectOfClass(NetSessionManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

}  // namespace

void writeFuzzSeeds() {
    NetSessionManager* empty = newManager();
    fuzz::addStreamSeeds("default-session-manager", 0, empty);
    destroyObjectIgnoringFiles(empty);
    NetSessionManager* filled = newManager();
    filled->setLogLevel(2);
    filled->setSendRate(30.0f);
    filled->assetPrefabs()[AssetId{{1, 2, 3, 4}}] = ObjectReference{42};
    filled->assetPrefabs()[AssetId{{0x80000000u, 0, 0, 1}}] = ObjectReference{0};
    fuzz::addStreamSeeds("session-manager-with-prefabs", 0, filled);
    fuzz::addStreamSeeds("session-manager-with-prefabs-converted", 1, filled);
    destroyObjectIgnoringFiles(filled);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NetSessionManager* manager = newManager();
    fuzz::readBySelector(manager, data, size);
    manager->rebuildPrefabLookup();
    destroyObjectIgnoringFiles(manager);
    return 0;
}
