/*
 * Turns a stored id into an object and filters out objects of an unexpected class; the static_cast
 * in resolveReferenceAs relies on that filter.
 */
#include "objects/serialize/TypedReference.h"

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"

namespace engine {

ReflectedObject* resolveReferenceOfType(InstanceId id, bool loadDirectly, const ClassDescriptor& type,
                                        const char* what) {
    if (id == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(id, loadDirectly);
    // Null leaves here unreported, so the error below concerns only an existing object of the
    // wrong class.
    if (object == nullptr || object->isDerivedFrom(type)) return object;
    StdString text = formatString("A stored reference names an object of class '%s', not a %s",
                                  object->getClassName(), what);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, id);
    return nullptr;
}

}  // namespace engine
