/*
 * Keeps an asset's name in an interned string that is released with the object, and registers the
 * class under ContentObject.
 */
#include "objects/entities/NamedAsset.h"

#include <cstring>

#include "core/log/Report.h"
#include "objects/model/ClassIds.h"

namespace engine {

namespace {

ClassDescriptor gNamedAssetDescriptor;

}  // namespace

NamedAsset::NamedAsset(MemoryLabel label, int32_t mode) : ContentObject(label, mode) { name_.resetToEmpty(); }

NamedAsset::~NamedAsset() { name_.release(); }

ClassDescriptor* NamedAsset::staticDescriptor() { return &gNamedAssetDescriptor; }
const ClassDescriptor* NamedAsset::classDescriptor() const { return &gNamedAssetDescriptor; }

// Callers get a non-null text even when the string holds none, which the strcmp in setName relies
// on.
const char* NamedAsset::getName() const { return name_.text() != nullptr ? name_.text() : ""; }

void NamedAsset::setName(const char* text) {
    if (text == nullptr) {
        reportError("An asset's name cannot be set to a null text", 0, __FILE__, __LINE__, kReportError,
                    getInstanceId());
        return;
    }
    if (std::strcmp(getName(), text) == 0) return;
    name_.assignText(text, getMemoryLabel());
}

void registerNamedAssetClass() {
    // The null argument is the factory's place: the class is abstract, so there is no function to
    // create one.
    registerClassRecord(makeClassRegistration(&gNamedAssetDescriptor, ContentObject::staticDescriptor(), nullptr,
                                              kClassNameNamedAsset, kClassIdNamedAsset, sizeof(NamedAsset), true));
}

}  // namespace engine
