#pragma once
// The table of entry points through which the engine reaches the embedded
// managed runtime. The host fills it once (platform/mono fills it for the Mono
// runtime) before the script runtime starts, and it stays valid until the
// runtime has been shut down; nothing else of the engine includes the
// runtime's own headers.
//
// Every handle is an opaque pointer owned by the runtime. The engine never
// frees one, except the texts and blocks that the runtime allocates for it
// (freeMemory) and custom-attribute information (freeAttributeInfo).
//
// Threads: an entry may be called from any thread that is attached to the
// runtime (attachThread); the start-up, configuration and shut-down entries
// from the thread that starts the runtime.

#include <cstddef>
#include <cstdint>

namespace engine {

class ScriptDomain;
class ScriptAssembly;
class ScriptAssemblyName;
class ScriptImage;
class ScriptClass;
class ScriptMethod;
class ScriptMethodSignature;
class ScriptField;
class ScriptType;
class ScriptTypeObject;
class ScriptObject;
class ScriptThread;
class ScriptException;
class ScriptString;
class ScriptArray;
class ScriptAttributeInfo;
class ScriptCodeInfo;

// Layouts of runtime objects that the engine reads directly. Every object
// starts with a header of two pointers owned by the runtime.
constexpr size_t kScriptObjectHeaderSize = 2 * sizeof(void*);
// An engine wrapper's first field: the engine object it stands for.
constexpr size_t kScriptWrapperNativeOffset = kScriptObjectHeaderSize;
// A reflection type object's runtime type.
constexpr size_t kScriptTypeObjectTypeOffset = kScriptObjectHeaderSize;
// A string's length in UTF-16 units (int32), then its units.
constexpr size_t kScriptStringLengthOffset = kScriptObjectHeaderSize;
constexpr size_t kScriptStringCharsOffset = kScriptObjectHeaderSize + 4;
// An array's bounds pointer (multi-dimensional arrays only), its
// pointer-sized element count, then its elements.
constexpr size_t kScriptArrayBoundsOffset = kScriptObjectHeaderSize;
constexpr size_t kScriptArrayLengthOffset = kScriptObjectHeaderSize + sizeof(void*);
constexpr size_t kScriptArrayDataOffset = kScriptObjectHeaderSize + 2 * sizeof(void*);
// A reference element of an array.
constexpr size_t kScriptArrayRefSize = sizeof(void*);

static_assert(sizeof(void*) != 8 || (kScriptWrapperNativeOffset == 16 && kScriptStringCharsOffset == 20 &&
                                     kScriptArrayLengthOffset == 24 && kScriptArrayDataOffset == 32 &&
                                     kScriptArrayRefSize == 8),
              "64-bit runtime objects: header of 16 bytes, string units at 20, array count at 24, elements at 32");

// The heap walk's callback: one object, its class, its size, and the objects
// it references (offsets into the object alongside). Returns non-zero to stop.
using ScriptHeapReferences = int32_t (*)(ScriptObject* object, ScriptClass* objectClass, uintptr_t size,
                                         uintptr_t referenceCount, ScriptObject** references, uintptr_t* offsets,
                                         void* userData);
// The native-library fallback hooks: load a library by name (flags, error
// text out), find a symbol in it, close it.
using ScriptNativeLoad = void* (*)(const char* name, int32_t flags, char** errorText, void* userData);
using ScriptNativeSymbol = void* (*)(void* library, const char* name, char** errorText, void* userData);
using ScriptNativeClose = void* (*)(void* library, void* userData);
// Called by the runtime for an exception that no script caught on a thread
// that the runtime started.
using ScriptUnhandledHook = void (*)(ScriptObject* exception, void* userData);

// The record that the sixth configuration call hands to the runtime.
struct ScriptRuntimeHookRecord {
    ScriptUnhandledHook unhandledException;
    void* userData;
};

struct ScriptRuntimeApi {
    // --- Domains, start-up and configuration ---------------------------------
    // Starts the runtime; null on failure. Once per process: the runtime
    // cannot start again after its clean-up.
    ScriptDomain* (*initRuntime)(const char* rootDomainName, const char* runtimeVersion);
    ScriptDomain* (*rootDomain)();
    ScriptDomain* (*currentDomain)();
    // A child domain of the root domain. Scripts run in one: the runtime hands
    // back an assembly already loaded in a domain under the same name, so new
    // code only loads into a new domain.
    ScriptDomain* (*createChildDomain)(const char* name);
    // Makes the domain the calling thread's current one; false when it is
    // being unloaded.
    bool (*setCurrentDomain)(ScriptDomain* domain);
    // Unloads a child domain with everything loaded into it; the calling
    // thread must not be inside it (the root domain is current).
    void (*unloadChildDomain)(ScriptDomain* domain);
    // The four shut-down calls, in this order, before cleanUp: the root
    // domain becomes the current one, a full collection, the finalizer
    // thread is woken for the pending finalizers, then the runtime enters its
    // shutting-down state. (The clean-up itself stops the runtime's own threads.)
    void (*shutdownEnterRoot)();
    void (*shutdownCollect)();
    void (*shutdownFinalize)();
    void (*shutdownBegin)();
    // The last call into the runtime.
    void (*cleanUp)(ScriptDomain* rootDomain);
    // UTF-8 texts with forward slashes. The assembly folder is the folder of
    // the runtime's own framework assemblies (runtimeAssemblyFolder).
    void (*setFolders)(const char* assemblyFolder, const char* configurationFolder);
    void (*setAssemblySearchPath)(const char* folderList);
    // Where the runtime's own libraries and configuration lie on this machine
    // (the defaults the runtime would take itself); callable before initRuntime.
    const char* (*runtimeAssemblyFolder)();
    const char* (*runtimeConfigurationFolder)();
    void (*setMainThread)(ScriptThread* thread);
    // The byte offset of a user word inside each class record, -1 when the
    // runtime keeps none (this runtime keeps none: the engine's side table
    // holds what it would store there).
    int32_t (*classUserDataOffset)();
    void (*setNativeLibraryHooks)(ScriptNativeLoad load, ScriptNativeSymbol symbol, ScriptNativeClose close,
                                  void* userData);
    // The seven configuration calls, in the order the script set-up makes them:
    // 1 crash chaining (0 = the runtime's crash report stays its own),
    // 2 signal chaining (1 = signals the runtime does not handle go on to the
    //   handlers installed before it),
    // 3 the debug-symbol format for a kind (0 = the runtime's own symbol files),
    // 4 debug symbols on, in that format (file and line in stack traces),
    // 5 the runtime's option texts (each a space-separated list; empty = none),
    // 6 the unhandled-exception hook record,
    // 7 the runtime's own trace level (0 = errors only).
    void (*configCrashChaining)(int32_t enabled);
    void (*configSignalChaining)(int32_t enabled);
    int32_t (*configDebugFormat)(int32_t kind);
    void (*configDebugSymbols)(int32_t reserved, int32_t format, int32_t reserved2);
    void (*configOptions)(const char* optionsA, const char* optionsB, int32_t reserved);
    void (*configUnhandledHook)(const ScriptRuntimeHookRecord* record);
    void (*configTraceLevel)(int32_t level);
    // Registers a native function as the body of a script method declared
    // with the internal-call attribute; `name` is "Namespace.Class::Method".
    // Before the assemblies that declare such methods are loaded.
    void (*addInternalCall)(const char* name, const void* function);

    // --- Assemblies and images -----------------------------------------------
    // Null (or a non-zero status) on failure.
    ScriptImage* (*openImageFromMemory)(const char* bytes, uint32_t size, int32_t copy, int32_t* status,
                                        int32_t referenceOnly, const char* name);
    ScriptAssembly* (*loadAssemblyFromImage)(ScriptImage* image, const char* name, int32_t* status,
                                             int32_t referenceOnly);
    void (*closeImage)(ScriptImage* image);
    // Null for a text that is no assembly name; freed with freeAssemblyName.
    ScriptAssemblyName* (*parseAssemblyName)(const char* text);
    void (*freeAssemblyName)(ScriptAssemblyName* name);
    ScriptAssembly* (*loadAssemblyByName)(ScriptAssemblyName* name);
    ScriptImage* (*assemblyImage)(ScriptAssembly* assembly);
    ScriptImage* (*coreImage)();
    const char* (*imageName)(ScriptImage* image);
    const char* (*imageFileName)(ScriptImage* image);

    // --- Classes ---------------------------------------------------------------
    ScriptClass* (*classFromName)(ScriptImage* image, const char* namespaceName, const char* name);
    const char* (*className)(ScriptClass* scriptClass);
    const char* (*classNamespace)(ScriptClass* scriptClass);
    ScriptClass* (*classParent)(ScriptClass* scriptClass);
    ScriptClass* (*classNesting)(ScriptClass* scriptClass);
    uint32_t (*classFlags)(ScriptClass* scriptClass);
    ScriptImage* (*classImage)(ScriptClass* scriptClass);
    ScriptType* (*classType)(ScriptClass* scriptClass);
    ScriptType* (*classEnumBaseType)(ScriptClass* scriptClass);
    bool (*classIsEnum)(ScriptClass* scriptClass);
    bool (*classIsValueType)(ScriptClass* scriptClass);
    bool (*classIsInterface)(ScriptClass* scriptClass);
    // A: a delegate class; B: an abstract class; C: a sealed class.
    bool (*classTestA)(ScriptClass* scriptClass);
    bool (*classTestB)(ScriptClass* scriptClass);
    bool (*classTestC)(ScriptClass* scriptClass);
    // A class counts as a subclass of itself.
    bool (*classIsSubclassOf)(ScriptClass* scriptClass, ScriptClass* base, bool includeInterfaces);
    // Iterations: the iterator word starts at null; null ends them.
    ScriptMethod* (*classNextMethod)(ScriptClass* scriptClass, void** iterator);
    ScriptField* (*classNextField)(ScriptClass* scriptClass, void** iterator);
    ScriptClass* (*classNextNested)(ScriptClass* scriptClass, void** iterator);
    ScriptClass* (*arrayClass)(ScriptClass* elementClass, uint32_t rank);
    int32_t (*classArrayElementSize)(ScriptClass* scriptClass);
    int32_t (*arrayClassElementSize)(ScriptClass* arrayClass);
    ScriptClass* (*arrayElementClass)(ScriptClass* arrayClass);
    // The class of a type (the array class for array types).
    ScriptClass* (*classOfType)(ScriptType* type);
    // The class a type names (the element class for single-dimensional arrays).
    ScriptClass* (*typeElementClass)(ScriptType* type);
    ScriptTypeObject* (*typeObject)(ScriptDomain* domain, ScriptType* type);
    uint32_t (*classCopyInfo)(ScriptClass* scriptClass);
    // Attribute information, null when there is none; freed with freeAttributeInfo.
    ScriptAttributeInfo* (*methodAttributes)(ScriptMethod* method);
    ScriptAttributeInfo* (*fieldAttributes)(ScriptClass* scriptClass, ScriptField* field);
    ScriptAttributeInfo* (*classAttributes)(ScriptClass* scriptClass);
    bool (*attributesHave)(ScriptAttributeInfo* info, ScriptClass* attributeClass);
    void (*freeAttributeInfo)(ScriptAttributeInfo* info);
    int32_t (*classInstanceSize)(ScriptClass* scriptClass);

    // --- Methods and signatures ----------------------------------------------
    // Null when the signature cannot be loaded.
    ScriptMethodSignature* (*methodSignature)(ScriptMethod* method);
    // The exception that tells why the method's signature did not load.
    ScriptException* (*methodLoaderError)(ScriptMethod* method);
    bool (*signatureNeedsTarget)(ScriptMethodSignature* signature);
    int32_t (*signatureParamCount)(ScriptMethodSignature* signature);
    ScriptType* (*signatureReturnType)(ScriptMethodSignature* signature);
    ScriptType* (*signatureNextParam)(ScriptMethodSignature* signature, void** iterator);
    const char* (*methodName)(ScriptMethod* method);
    ScriptClass* (*methodClass)(ScriptMethod* method);
    // A runtime text (freeMemory): "Namespace.Class:Method (parameter types)".
    char* (*methodFullName)(ScriptMethod* method, int32_t withSignature);
    // First: an abstract method. Second: a method whose body the runtime supplies.
    bool (*methodTestA)(ScriptMethod* method);
    bool (*methodTestB)(ScriptMethod* method);
    ScriptMethod* (*virtualMethod)(ScriptObject* object, ScriptMethod* method);
    // The one road by which engine code runs script code. `exception` is
    // cleared by the caller and set by the runtime when the method threw.
    ScriptObject* (*invoke)(ScriptMethod* method, void* target, void** arguments, ScriptObject** exception);
    ScriptObject* (*invokeSecond)(ScriptMethod* method, void* target, void** arguments, ScriptObject** exception);
    ScriptCodeInfo* (*codeInfo)(ScriptDomain* domain, const void* address);
    ScriptMethod* (*codeInfoMethod)(ScriptCodeInfo* info);
    const void* (*codeInfoStart)(ScriptCodeInfo* info);
    // The source file (a runtime text, freeMemory) and line of the code at
    // `offset` bytes into the method's native code; null when unknown.
    char* (*debugLocation)(ScriptMethod* method, uint32_t offset, ScriptDomain* domain, int32_t* line);

    // --- Fields and types ------------------------------------------------------
    const char* (*fieldName)(ScriptField* field);
    ScriptType* (*fieldType)(ScriptField* field);
    uint32_t (*fieldFlags)(ScriptField* field);
    uint32_t (*fieldOffset)(ScriptField* field);
    ScriptClass* (*fieldParent)(ScriptField* field);
    // The type's element-type code of the common type system.
    int32_t (*typeKind)(ScriptType* type);
    // A runtime text (freeMemory).
    char* (*typeName)(ScriptType* type);

    // --- Objects, strings and arrays -------------------------------------------
    ScriptClass* (*objectClass)(ScriptObject* object);
    // No constructor runs.
    ScriptObject* (*newObject)(ScriptDomain* domain, ScriptClass* scriptClass);
    // Null when the runtime refuses the text; this runtime also accepts some
    // bytes that are not UTF-8, so the engine's wrappers check the text first.
    ScriptString* (*newStringUtf8)(const char* text);
    ScriptString* (*newStringUtf16)(const uint16_t* units);
    ScriptString* (*newStringWithLength)(ScriptDomain* domain, const char* bytes, uint32_t byteCount);
    // A runtime text (freeMemory); null when the string holds invalid UTF-16.
    char* (*stringToUtf8)(ScriptString* string);
    int32_t (*stringLength)(ScriptString* string);
    uint16_t* (*stringChars)(ScriptString* string);
    ScriptArray* (*newArray)(ScriptDomain* domain, ScriptClass* elementClass, uintptr_t length);
    ScriptArray* (*newArrayWithLengths)(ScriptDomain* domain, ScriptClass* arrayClass, uintptr_t* lengths,
                                        intptr_t* lowerBounds);
    uintptr_t (*arrayLength)(ScriptArray* array);
    char* (*arrayElementAddress)(ScriptArray* array, int32_t elementSize, uintptr_t index);
    // Stores a reference element through the collector's write barrier.
    void (*arraySetRef)(ScriptArray* array, uintptr_t index, ScriptObject* element);
    // Stores a reference into a field of an object in the collected heap (or
    // of a struct inside one) through the collector's write barrier.
    void (*storeRef)(void* slot, ScriptObject* value);
    void (*freeMemory)(void* block);

    // --- Handles, collection and the heap walk ---------------------------------
    // The runtime's handles are never 0.
    uint32_t (*newHandle)(ScriptObject* object, int32_t pinned);
    uint32_t (*newWeakHandle)(ScriptObject* object, int32_t trackResurrection);
    ScriptObject* (*handleTarget)(uint32_t handle);
    void (*freeHandle)(uint32_t handle);
    int32_t (*gcMaxGeneration)();
    void (*gcCollect)(int32_t generation);
    // Calls back once per live object with what it references; the world is
    // stopped meanwhile, so the callback may not call the runtime.
    int32_t (*walkHeap)(ScriptHeapReferences callback, void* userData);

    // --- Exceptions --------------------------------------------------------------
    ScriptException* (*exceptionFromName)(ScriptImage* image, const char* namespaceName, const char* name,
                                          const char* message);
    ScriptException* (*argumentNullException)(const char* parameterName);
    // Throws at once, unwinding through the caller's frames; the engine uses
    // setPendingException instead (raising from an internal call).
    void (*raiseException)(ScriptException* exception);
    // The exception is thrown when the running internal call returns to the script.
    void (*setPendingException)(ScriptException* exception);

    // --- Threads -------------------------------------------------------------------
    ScriptThread* (*attachThread)(ScriptDomain* domain);
    void (*detachThread)(ScriptThread* thread);
    // Null when the calling thread is not attached.
    ScriptThread* (*currentThread)();
};

}  // namespace engine
