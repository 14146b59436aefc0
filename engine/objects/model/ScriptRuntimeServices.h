#pragma once
// What the object model needs of the script runtime: strong handles on script
// objects and detaching a script object from its native counterpart. The
// script runtime installs its implementation at start-up; without one, objects
// keep script handle 0 and nothing is detached.
//
// Threads: installed on the main thread before scripts run; the operations are
// called where the script counterpart of an object changes (the main thread).

#include <cstdint>

#include "objects/model/InstanceId.h"

namespace engine {

struct ClassDescriptor;

// The script-side counterpart of an engine object; opaque to the object model.
class ScriptObject;

class ScriptRuntimeServices {
public:
    // A strong handle that keeps the script object alive; -1 for a null object.
    virtual int32_t newScriptHandle(ScriptObject* scriptObject) = 0;
    // Releases a handle; -1 is ignored.
    virtual void freeScriptHandle(int32_t handle) = 0;
    // The script object no longer has a native counterpart (the runtime clears its native pointer).
    virtual void detachScriptObject(ScriptObject* scriptObject, int32_t mode) = 0;
    // The load-integration bucket the runtime's class-index table gives a class
    // index; 14 (no bucket of its own) by default.
    virtual int32_t integrationBucketForClass(int32_t classIndex) {
        (void)classIndex;
        return 14;
    }
    // The order key of a queued object in the script bucket: a script component's
    // execution order, else its class's order key. Smaller keys run first.
    virtual int32_t integrationOrderKey(InstanceId id, const ClassDescriptor* type) {
        (void)id;
        (void)type;
        return 0;
    }

protected:
    ~ScriptRuntimeServices() = default;
};

// Null until the script runtime installs itself.
ScriptRuntimeServices* getScriptRuntimeServices();
void installScriptRuntimeServices(ScriptRuntimeServices* services);

}  // namespace engine
