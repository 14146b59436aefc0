/*
 * Implements the script binding services on top of the managed runtime: creating arrays and
 * strings, reaching array elements, finding element classes and raising errors. One stateless
 * object does the work, and the install function hands out its address, after which engine code
 * reaches the runtime through the interface alone.
 */
#include "script/bindings/ScriptArrayServices.h"

#include "gfx/meshes/script/ScriptBindingServices.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {
namespace {

class RuntimeArrayServices final : public ScriptBindingServices {
public:
    ScriptArray* newScriptArray(ScriptClass* elementClass, int32_t elementSize, int32_t length) override {
        // A null class, as scriptElementClass can return, gives a null array here.
        if (elementClass == nullptr) return nullptr;
        // The engine:: prefix is needed: without it the name would find this member and call
        // itself forever.
        return engine::newScriptArray(elementClass, elementSize, length);
    }
    int32_t getScriptArrayLength(const ScriptArray* array) override { return getScriptArrayLengthApi(array); }
    void* getScriptArrayElementPtr(ScriptArray* array, int32_t index) override {
        // Element 0 starts at the same address whatever the element size, so the class lookup is
        // skipped.
        if (index == 0) return getScriptArrayElementAddress(array, 0, 0);
        const int32_t size = getScriptArrayClassElementSize(getScriptObjectClass(reinterpret_cast<ScriptObject*>(array)));
        return getScriptArrayElementAddress(array, index, size);
    }
    ScriptString* newScriptStringUtf8(const char* text) override { return engine::newScriptStringUtf8(text); }
    // The message goes through "%s" so that a percent sign in it is not read as a format.
    void raiseScriptIndexError(const char* message) override { raiseScriptIndexOutOfRangeError("%s", message); }
    void raiseScriptArgumentError(const char* message) override { raiseScriptInvalidArgumentError("%s", message); }
    ScriptClass* scriptElementClass(ScriptElementClass kind) override {
        if (kind == kScriptElementInt || kind == kScriptElementFloat) {
            ScriptManager* manager = getScriptManager();
            if (manager == nullptr) return nullptr;
            return kind == kScriptElementInt ? manager->commonClasses().int32Class
                                             : manager->commonClasses().singleClass;
        }
        // The element kind is the index, so the order must follow the enum. The two -1 entries are
        // never used, because int and float returned above.
        static const int32_t kCacheIndex[kScriptElementClassCount] = {
            -1, -1, kScriptCacheVector2Class, kScriptCacheVector3Class, kScriptCacheVector4Class,
            kScriptCacheColorClass, kScriptCachePackedColorClass, kScriptCacheMatrixClass};
        ScriptClassCache* cache = getScriptClassCache();
        if (cache == nullptr || kind < 0 || kind >= kScriptElementClassCount) return nullptr;
        return cache->classAt(kCacheIndex[kind]);
    }
};

RuntimeArrayServices gRuntimeArrayServices;

}  // namespace

void installScriptArrayServices() { installScriptBindingServices(&gRuntimeArrayServices); }

}  // namespace engine
