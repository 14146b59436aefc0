#pragma once
// The native object a script capability-interface object may hold in its
// first field: an object from outside the engine (a plug-in), reached only
// through these seven operations. The engine makes none; while a script
// object holds none, every call on it raises the null-reference exception.
//
// Threads: the thread of the calling script. The script object does not own it.

#include <cstdint>

namespace engine {

class NativeCapabilityObject {
public:
    virtual int32_t queryA() = 0;
    virtual int32_t queryB() = 0;
    virtual int32_t queryC() = 0;
    virtual int32_t queryD() = 0;
    // The index is 0 or above.
    virtual int32_t queryAt(int32_t index) = 0;
    virtual int32_t queryE() = 0;
    virtual int32_t applySetting(bool value) = 0;

protected:
    ~NativeCapabilityObject() = default;
};

}  // namespace engine
