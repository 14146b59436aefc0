#pragma once
// The root of content: entities, components and assets. Abstract, no fields.

#include "objects/model/ReflectedObject.h"

namespace engine {

class ContentObject : public ReflectedObject {
public:
    ContentObject(MemoryLabel label, int32_t mode) : ReflectedObject(label, mode) {}

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
};

void registerContentObjectClass();

}  // namespace engine
