#pragma once
// The application's identity as the layers above the files know it: the two
// texts that name its per-user folders, the tag that qualifies its download
// cache entries, and its data folder. Start-up installs the object that reads
// them from the application settings and the data folder; until then, and
// after it is taken out, every text is empty.
//
// Threads: installed and removed on the main thread while no cache work runs;
// the texts may be asked from any thread. The slot does not own the object.

#include "core/containers/EngineString.h"

namespace engine::cache {

class ApplicationIdentity {
public:
    virtual ~ApplicationIdentity() = default;

    virtual EngineString folderGroupName() = 0;
    virtual EngineString folderApplicationName() = 0;
    virtual EngineString applicationTag() = 0;
    virtual EngineString dataFolderPath() = 0;
};

// Null takes the installed object out.
void setApplicationIdentity(ApplicationIdentity* identity);
ApplicationIdentity* getApplicationIdentity();

// The texts of the installed identity, empty without one.
EngineString identityFolderGroupName();
EngineString identityFolderApplicationName();
EngineString identityApplicationTag();
EngineString identityDataFolderPath();

}  // namespace engine::cache
