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

GraphicsTierSettings getGraphicsTierSettings(int32_t tier) {
    const DefaultShaderTable* table = getDefaultShaderTable();
    if (table == nullptr) return GraphicsTierSettings{};
    const int32_t index = tier < 0 ? 0 : (tier >= kGraphicsTierCount ? kGraphicsTierCount - 1 : tier);
    return table->tierSettings[index];
}

void registerDefaultShaderTableClass() {
    registerClassRecord(makeClassRegistration(&gDefaultShaderTableDescriptor, GlobalManagerBase::staticDescriptor(),
                                              &createObjectFactory<DefaultShaderTable>, kClassNameDefaultShaderTable,
                                              kClassIdDefaultShaderTable, sizeof(DefaultShaderTable), false));
}

}  // namespace engine
