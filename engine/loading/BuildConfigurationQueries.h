#pragma once
// What the loaders read of the build configuration, which lives in the
// application layer above them: the full scene path of a scene name and the
// type hashes the build recorded. The build configuration implements this and
// installs itself once it is loaded; until then the getter gives null, scene
// texts are used as given and every expected hash is 16 zero bytes.
//
// Threads: installed on the main thread during start-up and shut-down, while
// no load runs; read from any thread afterwards. The slot does not own the object.

#include <cstdint>
#include <string_view>

#include "core/memory/LabelAllocator.h"
#include "loading/Identifier16.h"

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
    // The scenes in build order, for the scene list. The bodies answer as a
    // build without scenes.
    virtual int32_t sceneCount() const { return 0; }
    // The build index of the scene a path or bare name names; -1 when none.
    virtual int32_t sceneIndexForPath(std::string_view text) const {
        (void)text;
        return -1;
    }
    // Empty for an index outside the list.
    virtual StdString scenePathAt(int32_t index) const {
        (void)index;
        return StdString();
    }
    virtual StdString sceneFileNameAt(int32_t index) const {
        (void)index;
        return StdString();
    }

protected:
    ~BuildConfigurationQueries() = default;
};

BuildConfigurationQueries* getBuildConfigurationQueries();
void setBuildConfigurationQueries(BuildConfigurationQueries* queries);

}  // namespace engine
