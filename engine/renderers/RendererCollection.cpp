#include "renderers/RendererCollection.h"

#include "objects/model/ObjectRegistry.h"
#include "renderers/RendererBase.h"

namespace engine {

void collectNonPersistentRenderers(DynamicArray<RendererBase*>& out) {
    DynamicArray<ReflectedObject*> found(kMemScratch);
    collectObjectsOfType(RendererBase::staticDescriptor(), found, false);
    if (out.capacity() < static_cast<uint32_t>(found.size())) out.reserve(static_cast<uint32_t>(found.size()));
    for (ReflectedObject* object : found) {
        if (object->isPersistent()) continue;
        out.push_back(static_cast<RendererBase*>(object));
    }
}

}  // namespace engine
