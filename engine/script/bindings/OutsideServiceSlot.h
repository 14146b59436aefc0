#pragma once
// The outside engine service that a group of script calls forwards to. Its
// operations are the installer's; the calls rely only on the shapes below
// and on the error-text convention (an empty text means success). Without a
// service installed every query reports once that the service is absent and
// answers 0, and creating an object raises.
//
// Scripts never hold the service's objects: they hold handles from a table
// the bindings keep (see OutsideServiceHandles.h). A service that destroys
// one of its objects on its own tells the table (forgetOutsideServiceObject),
// so that the object's handle becomes stale instead of dangling.
//
// Threads: main thread.

#include <cstdint>

#include "core/containers/EngineString.h"

namespace engine {

class ScriptString;

class OutsideServiceInterface {
public:
    static constexpr int32_t kObjectQueryCount = 10;
    static constexpr int32_t kObjectSetterCount = 2;
    static constexpr int32_t kGlobalQueryCount = 2;

    virtual ~OutsideServiceInterface() = default;
    virtual bool isAvailable() = 0;
    // The first word of the service's global object.
    virtual int32_t globalValue() = 0;
    virtual int32_t globalQuery(int32_t index) = 0;
    virtual intptr_t objectQuery(void* object, int32_t index) = 0;
    virtual uint8_t objectFlagByte(void* object) = 0;
    virtual int32_t objectWord(void* object) = 0;
    virtual intptr_t objectSetter(void* object, int32_t index, int32_t value) = 0;
    // A new object, or null with the reason in `error`; with a non-empty
    // error any object made is destroyed by the caller (destroyObject).
    virtual void* createObject(int32_t a, int32_t b, int32_t c, EngineString* error) = 0;
    virtual void destroyObject(void* object) = 0;
    virtual int32_t callWithError(int32_t a, int32_t b, int32_t c, EngineString* error) = 0;
    virtual int32_t callWithTextAndError(int32_t a, ScriptString* text, int32_t c, EngineString* error) = 0;
};

// Installing another service (or null) forgets every handle of the previous one.
void setOutsideServiceInterface(OutsideServiceInterface* service);
OutsideServiceInterface* getOutsideServiceInterface();
// The service destroyed the object: its handle goes stale.
void forgetOutsideServiceObject(void* object);

}  // namespace engine
