#include "app/input/InputAxisManager.h"

#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine {

namespace {

ClassDescriptor gInputAxisManagerDescriptor;
constexpr int32_t kInputAxisManagerSlot = 1;

}  // namespace

InputAxisManager::~InputAxisManager() { unregisterGlobalManager(this); }

ClassDescriptor* InputAxisManager::staticDescriptor() { return &gInputAxisManagerDescriptor; }
const ClassDescriptor* InputAxisManager::classDescriptor() const { return &gInputAxisManagerDescriptor; }

InputAxisManager* getInputAxisManager() {
    return static_cast<InputAxisManager*>(getGlobalManagerOfClass(kInputAxisManagerSlot, gInputAxisManagerDescriptor));
}

void registerInputAxisManagerClass() {
    registerClassRecord(makeClassRegistration(&gInputAxisManagerDescriptor, GlobalManagerBase::staticDescriptor(),
                                              &createObjectFactory<InputAxisManager>, kClassNameInputAxisManager,
                                              kClassIdInputAxisManager, sizeof(InputAxisManager), false));
}

}  // namespace engine
