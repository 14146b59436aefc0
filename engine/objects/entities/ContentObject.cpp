/*
 * Holds the single descriptor of ContentObject, which both accessors return, and registers the
 * class under ReflectedObject. It is registered as abstract and with a null factory, so it serves
 * only as a base.
 */
#include "objects/entities/ContentObject.h"

#include "objects/model/ClassIds.h"

namespace engine {

namespace {

ClassDescriptor gContentObjectDescriptor;

}  // namespace

ClassDescriptor* ContentObject::staticDescriptor() { return &gContentObjectDescriptor; }
const ClassDescriptor* ContentObject::classDescriptor() const { return &gContentObjectDescriptor; }

void registerContentObjectClass() {
    registerClassRecord(makeClassRegistration(&gContentObjectDescriptor, ReflectedObject::staticDescriptor(), nullptr,
                                              kClassNameContentObject, kClassIdContentObject, sizeof(ContentObject),
                                              true));
}

}  // namespace engine
