#pragma once
// The bases of managers, which are singletons reached through the global
// manager table: project-wide ones (GlobalManagerBase) and per-scene ones
// (PerSceneManagerBase). All three are abstract and have no fields; a manager
// answers getName with its class name.

#include "objects/model/ReflectedObject.h"

namespace engine {

class ManagerBase : public ReflectedObject {
public:
    ManagerBase(MemoryLabel label, int32_t mode) : ReflectedObject(label, mode) {}

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    const char* getName() const override;
};

class GlobalManagerBase : public ManagerBase {
public:
    GlobalManagerBase(MemoryLabel label, int32_t mode) : ManagerBase(label, mode) {}

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Called by the quit sequence once the quit message went to every object,
    // and by the frame for the managers it updates; both do nothing here.
    virtual void onApplicationQuit() {}
    virtual void update() {}
};

class PerSceneManagerBase : public ManagerBase {
public:
    PerSceneManagerBase(MemoryLabel label, int32_t mode) : ManagerBase(label, mode) {}

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
};

void registerManagerBaseClass();
void registerGlobalManagerBaseClass();
void registerPerSceneManagerBaseClass();

}  // namespace engine
