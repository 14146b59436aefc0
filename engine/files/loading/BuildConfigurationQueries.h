#pragma once
// What the loaders read of the build configuration, which lives in the
// application layer above them: the full scene path of a scene name and the
// type hashes the build recorded. The build configuration implements this and
// installs itself once it is loaded; until then the getter gives null, scene
// texts are used as given and every expected hash is 16 zero bytes.
//
// Threads: installed on the main thread during start-up and shut-down, while
// no load runs; read from any thread afterwards. The slot does not own the object.

#include <string_view>

#include "core/memory/LabelAllocator.h"
#include "files/loading/Identifier16.h"

namespace engine {

struct ClassDescriptor;

class BuildConfigurationQueries {
public:
    // The name with the scene folder prefix in front and the scene file
    // extension behind, each only when missing (both compared ignoring ASCII
    // case), so a complete scene path comes back unchanged.
    virtual StdString completeScenePath(std::string_view name) const = 0;
    // The hash recorded for a native class, or for a script type by its
    // 16-byte key; 16 zero bytes when none is recorded.
    virtual Identifier16 lookupClassTypeHash(const ClassDescriptor* type) const = 0;
    virtual Identifier16 lookupScriptTypeHash(const Identifier16& key) const = 0;

protected:
    ~BuildConfigurationQueries() = default;
};

BuildConfigurationQueries* getBuildConfigurationQueries();
void setBuildConfigurationQueries(BuildConfigurationQueries* queries);

}  // namespace engine
