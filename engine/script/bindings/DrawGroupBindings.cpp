// The draw group module: the ordered draw groups of the tag and layer manager.

#include "core/containers/DynamicArray.h"
#include "objects/entities/TagLayerManager.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/runtime/ScriptWrappers.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/bindings/ScriptTagNames.h"
#include "script/runtime/ScriptManager.h"

namespace engine {
namespace {

// Returns the group ids in the manager's index order, so element 0 is the id at index 0.
ScriptArray* drawGroupIdsThunk() {
    return callStatic([]() -> ScriptArray* {
        TagLayerManager* manager = scriptTagLayerManager();
        // Without a manager the count is 0, which also keeps the loop below from using the null
        // pointer; the script then gets an empty array rather than null.
        const int32_t count = manager != nullptr ? manager->getDrawGroupCount() : 0;
        // A copy first: the array's allocation may run the collector, never the manager.
        DynamicArray<int32_t> ids(kMemScratch);
        // Room for all ids is reserved up front, so the pushes do not need to grow the buffer.
        ids.reserve(uint32_t(count));
        for (int32_t i = 0; i < count; ++i) ids.push_back(manager->getDrawGroupIdAt(i));
        ScriptManager* scripts = getScriptManager();
        ScriptClass* intClass = scripts != nullptr ? scripts->commonClasses().int32Class : nullptr;
        // The length is the count read at the start, the same one that filled ids, so the copy
        // below stays within both.
        ScriptArray* array = newScriptArray(intClass, int32_t(sizeof(int32_t)), count);
        if (array == nullptr) return nullptr;
        for (int32_t i = 0; i < count; ++i) {
            *static_cast<int32_t*>(getScriptArrayElementAddress(array, i, int32_t(sizeof(int32_t)))) = ids[i];
        }
        return array;
    });
}

// The group's position relative to the default group; 0 when absent.
int32_t drawGroupPositionThunk(ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callStatic([&text] {
        TagLayerManager* manager = scriptTagLayerManager();
        // The 0 for a missing manager looks the same to scripts as the position of the default
        // group.
        return manager != nullptr ? manager->getDrawGroupOrderForName(text) : 0;
    });
}

// 0 when absent or empty.
int32_t drawGroupIdThunk(ScriptString* name) {
    // Converted before callStatic; the lambda only borrows the native text, which lives until the
    // thunk returns.
    const EngineString text = ScriptStringArg(name).asStdString();
    return callStatic([&text] {
        TagLayerManager* manager = scriptTagLayerManager();
        return manager != nullptr ? manager->findDrawGroupId(text) : 0;
    });
}

ScriptString* drawGroupNameThunk(int32_t id) {
    return callStatic([id] {
        TagLayerManager* manager = scriptTagLayerManager();
        // A missing manager gives an empty script string, not null.
        return newScriptStringUtf8(manager != nullptr ? manager->getDrawGroupName(id) : "");
    });
}

// Each name is bound to the function at the same index in the next table, and both end with a null
// entry; change the two together.
constexpr const char* kDrawGroupCallNames[] = {
    "Engine.DrawGroups::GetIds",
    "Engine.DrawGroups::PositionOf",
    "Engine.DrawGroups::IdOf",
    "Engine.DrawGroups::NameOf",
    nullptr,
};
// The functions are stored without their types, so a mismatch with the name table or with the
// script declaration shows only at run time.
const void* const kDrawGroupCallFunctions[] = {
    reinterpret_cast<const void*>(&drawGroupIdsThunk),
    reinterpret_cast<const void*>(&drawGroupPositionThunk),
    reinterpret_cast<const void*>(&drawGroupIdThunk),
    reinterpret_cast<const void*>(&drawGroupNameThunk),
    nullptr,
};

}  // namespace

void registerDrawGroupBindings() { registerInternalCalls(kDrawGroupCallNames, kDrawGroupCallFunctions); }

}  // namespace engine
