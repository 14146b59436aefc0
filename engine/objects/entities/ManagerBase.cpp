#include "objects/entities/ManagerBase.h"

#include "objects/model/ClassIds.h"

namespace engine {

namespace {

ClassDescriptor gManagerBaseDescriptor;
ClassDescriptor gGlobalManagerBaseDescriptor;
ClassDescriptor gPerSceneManagerBaseDescriptor;

}  // namespace

ClassDescriptor* ManagerBase::staticDescriptor() { return &gManagerBaseDescriptor; }
const ClassDescriptor* ManagerBase::classDescriptor() const { return &gManagerBaseDescriptor; }
const char* ManagerBase::getName() const { return getClassName(); }

ClassDescriptor* GlobalManagerBase::staticDescriptor() { return &gGlobalManagerBaseDescriptor; }
const ClassDescriptor* GlobalManagerBase::classDescriptor() const { return &gGlobalManagerBaseDescriptor; }

ClassDescriptor* PerSceneManagerBase::staticDescriptor() { return &gPerSceneManagerBaseDescriptor; }
const ClassDescriptor* PerSceneManagerBase::classDescriptor() const { return &gPerSceneManagerBaseDescriptor; }

void registerManagerBaseClass() {
    registerClassRecord(makeClassRegistration(&gManagerBaseDescriptor, ReflectedObject::staticDescriptor(), nullptr,
                                              kClassNameManagerBase, kClassIdManagerBase, sizeof(ManagerBase), true));
}

void registerGlobalManagerBaseClass() {
    registerClassRecord(makeClassRegistration(&gGlobalManagerBaseDescriptor, &gManagerBaseDescriptor, nullptr,
                                              kClassNameGlobalManagerBase, kClassIdGlobalManagerBase,
                                              sizeof(GlobalManagerBase), true));
}

void registerPerSceneManagerBaseClass() {
    registerClassRecord(makeClassRegistration(&gPerSceneManagerBaseDescriptor, &gManagerBaseDescriptor, nullptr,
                                              kClassNamePerSceneManagerBase, kClassIdPerSceneManagerBase,
                                              sizeof(PerSceneManagerBase), true));
}

}  // namespace engine
