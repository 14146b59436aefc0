// The layer module: layer names and numbers of the tag and layer manager.

#include "objects/entities/TagLayerManager.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/runtime/ScriptWrappers.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/bindings/ScriptTagNames.h"

namespace engine {
namespace {

// A layer outside 0..31 is reported by the manager and has the empty name.
ScriptString* layerNameThunk(int32_t layer) {
    return callStatic([layer] {
        TagLayerManager* manager = scriptTagLayerManager();
        return newScriptStringUtf8(manager != nullptr ? manager->getLayerName(layer).c_str() : "");
    });
}

// -1 when no layer has the name.
int32_t layerNumberThunk(ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callStatic([&text] {
        TagLayerManager* manager = scriptTagLayerManager();
        return manager != nullptr ? manager->layerIndexForName(text) : -1;
    });
}

constexpr const char* kLayerCallNames[] = {
    "Engine.Layers::LayerToName",
    "Engine.Layers::NameToLayer",
    nullptr,
};
const void* const kLayerCallFunctions[] = {
    reinterpret_cast<const void*>(&layerNameThunk),
    reinterpret_cast<const void*>(&layerNumberThunk),
    nullptr,
};

}  // namespace

void registerLayerBindings() { registerInternalCalls(kLayerCallNames, kLayerCallFunctions); }

}  // namespace engine
