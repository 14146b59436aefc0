#pragma once
// The engine's thin wrappers in front of the managed runtime's most used
// entry points (script/runtime/ScriptApi.h): null safety, -1 for "no handle",
// strings that are never null, UTF-8/UTF-16 conversion, and constructors that
// run only when asked for. They keep no state and take no lock.
//
// Threads: any thread attached to the runtime. Memory: runtime texts and
// blocks are freed with freeScriptMemory; engine strings use their own label.

#include <cstdint>

#include "core/containers/EngineString.h"
#include "platform/ScriptRuntimeApi.h"

namespace engine {

class ReflectedObject;

// A script method and whether it takes a target object; passed by value.
// The empty reference has a null method.
struct ScriptMethodRef {
    ScriptMethod* method = nullptr;
    bool needsTarget = false;
    // The parameter count when the reference was made from the method's
    // signature; -1 when not known (it is then asked of the runtime).
    int16_t parameterCount = -1;

    bool empty() const { return method == nullptr; }
};

// A handle that keeps one script object alive; -1 (and 0, which the runtime
// never hands out) stand for no handle.
using ScriptHandle = int32_t;
constexpr ScriptHandle kNoScriptHandle = -1;

// --- Domains, images and classes --------------------------------------------
ScriptDomain* getScriptDomain();
ScriptImage* getScriptCoreImage();
// Null for a null image or names.
ScriptClass* getScriptClassFromNameRaw(ScriptImage* image, const char* namespaceName, const char* name);
// "" for null.
const char* getScriptClassName(ScriptClass* scriptClass);
const char* scriptClassNamespace(ScriptClass* scriptClass);
const char* getScriptClassImageName(ScriptClass* scriptClass);
ScriptClass* getScriptClassParent(ScriptClass* scriptClass);
ScriptClass* getScriptNestingClass(ScriptClass* scriptClass);
// The type-attribute word; 0x2000 = serializable.
uint32_t getScriptClassFlags(ScriptClass* scriptClass);
ScriptImage* getScriptClassImage(ScriptClass* scriptClass);
ScriptType* getScriptClassType(ScriptClass* scriptClass);
ScriptType* getScriptEnumBaseType(ScriptClass* scriptClass);
bool isScriptEnumClass(ScriptClass* scriptClass);
bool isScriptValueTypeClass(ScriptClass* scriptClass);
bool isScriptInterfaceClass(ScriptClass* scriptClass);
bool scriptClassTestA(ScriptClass* scriptClass);
bool scriptClassTestB(ScriptClass* scriptClass);
bool scriptClassTestC(ScriptClass* scriptClass);
// A class is a subclass of itself; false when either is null.
bool isScriptSubclassOf(ScriptClass* scriptClass, ScriptClass* base);
bool isScriptSubclassOfNoInterfaces(ScriptClass* scriptClass, ScriptClass* base);
ScriptClass* getScriptArrayClass(ScriptClass* elementClass, int32_t rank);
int32_t getScriptClassArrayElementSize(ScriptClass* scriptClass);
int32_t getScriptArrayClassElementSize(ScriptClass* arrayClass);
ScriptClass* getScriptClassOfTypeHandle(ScriptType* type);
// The class inside a reflection type object; null for null.
ScriptClass* getScriptClassFromType(ScriptTypeObject* typeObject);
ScriptClass* getScriptTypeElementClass(ScriptType* type);
// Null for a null class.
ScriptTypeObject* getScriptTypeObject(ScriptClass* scriptClass);
uint32_t getScriptClassCopyInfo(ScriptClass* scriptClass);
// False when there is no attribute information; the information is freed.
bool scriptMethodHasAttribute(ScriptMethod* method, ScriptClass* attributeClass);
bool scriptFieldHasAttribute(ScriptClass* scriptClass, ScriptField* field, ScriptClass* attributeClass);
bool scriptClassHasAttribute(ScriptClass* scriptClass, ScriptClass* attributeClass);
// The core library's growable list class, and its item array field.
bool isScriptCoreListClass(ScriptClass* scriptClass);
ScriptField* getScriptListItemsField(ScriptClass* scriptClass);

// --- Methods ---------------------------------------------------------------------
// Null gives the empty reference; a method whose signature cannot be loaded is
// logged as a script exception and gives the empty reference.
ScriptMethodRef makeScriptMethodRef(ScriptMethod* method);
bool scriptMethodNeedsTarget(ScriptMethodRef method);
const char* getScriptMethodName(ScriptMethodRef method);
ScriptClass* getScriptMethodClass(ScriptMethodRef method);
// -1 for the empty reference or a signature that does not load.
int32_t getScriptMethodParamCount(ScriptMethodRef method);
ScriptType* getScriptMethodReturnType(ScriptMethodRef method);
// Parameter i's type; null for i < 0 or past the last parameter.
ScriptType* getScriptMethodParamType(ScriptMethodRef method, int32_t index);
ScriptMethodRef getScriptVirtualMethod(ScriptObject* object, ScriptMethodRef method);

// --- Fields and types ---------------------------------------------------------------
const char* getScriptFieldName(ScriptField* field);
ScriptType* getScriptFieldType(ScriptField* field);
// 0x10 static, 0x20 init-only, 0x80 not serialized.
uint32_t getScriptFieldFlags(ScriptField* field);
uint32_t getScriptFieldOffset(ScriptField* field);
ScriptClass* getScriptFieldParent(ScriptField* field);
ScriptClass* getScriptFieldClass(ScriptField* field);
bool isScriptFieldPublic(uint32_t fieldFlags);
// "<type name> <field name> of <class name>".
EngineString formatScriptFieldDescription(ScriptField* field);
int32_t getScriptTypeKind(ScriptType* type);
// "" for null.
EngineString getScriptTypeName(ScriptType* type);

// --- Objects and constructors ---------------------------------------------------
ScriptClass* getScriptObjectClass(ScriptObject* object);
// No constructor runs; null for a null class.
ScriptObject* newScriptObject(ScriptClass* scriptClass);
// Also binds the new wrapper to the engine object (through the runtime seam).
ScriptObject* newScriptObjectFor(ScriptClass* scriptClass, ReflectedObject* engineObject);
// Run the class's parameterless constructor (none: the object, no exception).
ScriptObject* newScriptObjectConstructed(ScriptClass* scriptClass, ScriptObject** exception);
ScriptObject* newScriptObjectForConstructed(ScriptClass* scriptClass, ReflectedObject* engineObject,
                                            ScriptObject** exception);
// On a thread that is not attached: reported, nothing runs.
void invokeDefaultConstructor(ScriptObject* object, ScriptObject** exception);
// As above; an exception is logged. Nothing for null.
void runDefaultConstructor(ScriptObject* object);

// --- Strings ------------------------------------------------------------------------
// Never null: text the runtime refuses gives the empty string.
ScriptString* newScriptStringUtf8(const char* text);
ScriptString* newScriptStringUtf16(const uint16_t* units);
ScriptString* newScriptStringWithLength(const char* bytes, uint32_t byteCount);
// Empty for null. Short ASCII strings (at most kScriptStringShortUnits units)
// are copied without calling the runtime.
constexpr int32_t kScriptStringShortUnits = 256;
EngineString convertScriptStringToUtf8(ScriptString* string);
int32_t getScriptStringLength(ScriptString* string);
uint16_t* getScriptStringChars(ScriptString* string);
// Copies each unit's low byte; stops with false at the first unit above 127.
bool copyUtf16ToAscii(char* destination, const uint16_t* units, int32_t count);

// --- Arrays ---------------------------------------------------------------------------
// The element size is not passed on (the element class says it).
ScriptArray* newScriptArray(ScriptClass* elementClass, int32_t elementSize, int32_t length);
ScriptArray* newScriptArray2D(ScriptClass* elementClass, int32_t length0, int32_t length1);
ScriptArray* newScriptArray3D(ScriptClass* elementClass, int32_t length0, int32_t length1, int32_t length2);
// The runtime's own count.
int32_t getScriptArrayLengthDirect(ScriptArray* array);
// The count word; 0 for null.
int32_t getScriptArrayLengthApi(const ScriptArray* array);
// No bounds checks: callers check.
inline void* getScriptArrayElementAddress(ScriptArray* array, int32_t index, int32_t elementSize) {
    return reinterpret_cast<char*>(array) + kScriptArrayDataOffset + intptr_t(index) * elementSize;
}
inline ScriptObject** getScriptArrayRefAddress(ScriptArray* array, int32_t index) {
    return static_cast<ScriptObject**>(getScriptArrayElementAddress(array, index, int32_t(kScriptArrayRefSize)));
}
inline ScriptObject* getScriptArrayRef(ScriptArray* array, int32_t index) {
    return *getScriptArrayRefAddress(array, index);
}
// Stores a reference element. Arrays of references live in the collected heap:
// through the runtime's write barrier.
void scriptArraySetRef(ScriptArray* array, int32_t index, ScriptObject* element);
// Stores a reference into a field of a heap object (or of a struct inside one)
// through the runtime's write barrier.
void scriptStoreRef(void* slot, ScriptObject* value);

// Runtime texts and blocks; null is ignored.
void freeScriptMemory(void* block);

// --- Handles and collection ---------------------------------------------------------------
ScriptHandle newScriptHandle(ScriptObject* object);
ScriptHandle newWeakScriptHandle(ScriptObject* object);
ScriptObject* getScriptHandleTarget(ScriptHandle handle);
void freeScriptHandle(ScriptHandle handle);
int32_t getScriptGcMaxGeneration();
void collectScriptGarbage(int32_t generation);

// --- Threads ------------------------------------------------------------------------------------
ScriptThread* attachScriptThread(ScriptDomain* domain);
void detachScriptThread(ScriptThread* thread);
// Null when the calling thread is not attached.
ScriptThread* getCurrentScriptThread();

}  // namespace engine
