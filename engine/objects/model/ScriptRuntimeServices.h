#pragma once
// What the object model needs of the script runtime: strong handles on script
// objects, detaching a script object from its native counterpart, and the
// class and instance size of a script object (schema generation describes the
// script-side data of script components with them). The script runtime
// installs its implementation at start-up; without one, objects keep script
// handle 0, nothing is detached and schemas describe no script-side data.
//
// Threads: installed on the main thread before scripts run; the operations are
// called where the script counterpart of an object changes (the main thread)
// and by schema generation on the thread that generates.

#include <cstdint>

#include "objects/model/InstanceId.h"

namespace engine {

struct ClassDescriptor;

// The script-side counterpart of an engine object and its class; opaque to the object model.
class ScriptObject;
class ScriptClass;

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
    // The class of a script object; null when unknown.
    virtual ScriptClass* getScriptObjectClass(ScriptObject* scriptObject) {
        (void)scriptObject;
        return nullptr;
    }
    // The bytes of an instance's data, which begins at the script object's
    // address; 0 when unknown.
    virtual int32_t getScriptClassInstanceSize(ScriptClass* scriptClass) {
        (void)scriptClass;
        return 0;
    }

protected:
    ~ScriptRuntimeServices() = default;
};

// Null until the script runtime installs itself.
ScriptRuntimeServices* getScriptRuntimeServices();
void installScriptRuntimeServices(ScriptRuntimeServices* services);

}  // namespace engine
