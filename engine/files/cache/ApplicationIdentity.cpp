/*
 * Holds one process-wide pointer to the installed identity and answers each text query through it,
 * or with an empty string when none is set. The release store and acquire load let a thread that
 * sees the pointer also see the finished object.
 */
#include "files/cache/ApplicationIdentity.h"

#include <atomic>

namespace engine::cache {

namespace {

std::atomic<ApplicationIdentity*> gIdentity{nullptr};

}  // namespace

void setApplicationIdentity(ApplicationIdentity* identity) { gIdentity.store(identity, std::memory_order_release); }

ApplicationIdentity* getApplicationIdentity() { return gIdentity.load(std::memory_order_acquire); }

EngineString identityFolderGroupName() {
    // Loaded once, so the null test and the call use the same pointer. Nothing here keeps the
    // object alive, so its owner must.
    ApplicationIdentity* identity = getApplicationIdentity();
    return identity != nullptr ? identity->folderGroupName() : EngineString();
}

EngineString identityFolderApplicationName() {
    ApplicationIdentity* identity = getApplicationIdentity();
    return identity != nullptr ? identity->folderApplicationName() : EngineString();
}

EngineString identityApplicationTag() {
    ApplicationIdentity* identity = getApplicationIdentity();
    return identity != nullptr ? identity->applicationTag() : EngineString();
}

EngineString identityDataFolderPath() {
    ApplicationIdentity* identity = getApplicationIdentity();
    return identity != nullptr ? identity->dataFolderPath() : EngineString();
}

}  // namespace engine::cache
