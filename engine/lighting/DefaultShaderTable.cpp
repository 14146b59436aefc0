#include "lighting/DefaultShaderTable.h"

#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine {

namespace {

ClassDescriptor gDefaultShaderTableDescriptor;
constexpr int32_t kDefaultShaderTableSlot = 6;

}  // namespace

DefaultShaderTable::~DefaultShaderTable() { unregisterGlobalManager(this); }

ClassDescriptor* DefaultShaderTable::staticDescriptor() { return &gDefaultShaderTableDescriptor; }
const ClassDescriptor* DefaultShaderTable::classDescriptor() const { return &gDefaultShaderTableDescriptor; }

DefaultShaderTable* getDefaultShaderTable() {
    return static_cast<DefaultShaderTable*>(
        getGlobalManagerOfClass(kDefaultShaderTableSlot, gDefaultShaderTableDescriptor));
}

void registerDefaultShaderTableClass() {
    registerClassRecord(makeClassRegistration(&gDefaultShaderTableDescriptor, GlobalManagerBase::staticDescriptor(),
                                              &createObjectFactory<DefaultShaderTable>, kClassNameDefaultShaderTable,
                                              kClassIdDefaultShaderTable, sizeof(DefaultShaderTable), false));
}

}  // namespace engine
