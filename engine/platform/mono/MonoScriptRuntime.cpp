#include "platform/mono/MonoScriptRuntime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>
#include <mono/metadata/threads.h>
#include <mono/utils/mono-dl-fallback.h>
#include <mono/utils/mono-error.h>
#include <mono/utils/mono-logger.h>

#include "platform/ScriptRuntimeApi.h"

namespace platform {

namespace {

using namespace engine;

// The engine's opaque handles are Mono's own pointers.
template <typename To, typename From>
To* as(From* pointer) {
    return reinterpret_cast<To*>(pointer);
}

constexpr uint32_t kTypeAttributeInterface = 0x20;
constexpr uint32_t kTypeAttributeAbstract = 0x80;
constexpr uint32_t kTypeAttributeSealed = 0x100;
constexpr uint32_t kMethodAttributeAbstract = 0x0400;
constexpr uint32_t kMethodImplRuntime = 0x0003;
constexpr uint32_t kMethodImplInternalCall = 0x1000;

// What the calling thread last did through the table.
enum ThreadState : uint8_t { kThreadUnknown, kThreadAttached, kThreadDetached };
thread_local ThreadState threadState = kThreadUnknown;

// The unhandled-exception record lives with the caller (a static record).
const ScriptRuntimeHookRecord* unhandledRecord = nullptr;

void forwardUnhandled(MonoObject* exception, void*) {
    if (unhandledRecord != nullptr && unhandledRecord->unhandledException != nullptr)
        unhandledRecord->unhandledException(as<ScriptObject>(exception), unhandledRecord->userData);
}

// Splits a space-separated option text into the runtime's argument vector.
void parseOptionText(const char* text) {
    if (text == nullptr || text[0] == 0) return;
    char buffer[1024];
    std::strncpy(buffer, text, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = 0;
    char* arguments[64];
    int count = 0;
    for (char* token = std::strtok(buffer, " "); token != nullptr && count < 64; token = std::strtok(nullptr, " "))
        arguments[count++] = token;
    if (count > 0) mono_jit_parse_options(count, arguments);
}

// The framework's folder below the runtime's root.
constexpr const char kFrameworkSuffix[] = "/mono/4.5";

void fillStartUp(ScriptRuntimeApi* api) {
    api->initRuntime = [](const char* name, const char* version) {
        // The runtime's own configuration first: it maps the core library's
        // native helpers (number formatting, files) to their shared libraries.
        mono_config_parse(nullptr);
        // Threads are suspended for the collector by signal, unless the
        // environment chooses otherwise. Under the cooperative policies a
        // thread waiting inside the runtime at start-up was seen to take a
        // contended runtime lock once more and abort the process ("Cannot
        // transition thread ... from STATE_BLOCKING with DO_BLOCKING");
        // signal suspension keeps no such per-thread states.
        setenv("MONO_THREADS_SUSPEND", "preemptive", 0);
        return as<ScriptDomain>(mono_jit_init_version(name, version));
    };
    api->rootDomain = [] { return as<ScriptDomain>(mono_get_root_domain()); };
    api->currentDomain = [] { return as<ScriptDomain>(mono_domain_get()); };
    api->createChildDomain = [](const char* name) {
        return as<ScriptDomain>(mono_domain_create_appdomain(const_cast<char*>(name), nullptr));
    };
    api->setCurrentDomain = [](ScriptDomain* domain) { return mono_domain_set(as<MonoDomain>(domain), false) != 0; };
    api->unloadChildDomain = [](ScriptDomain* domain) { mono_domain_unload(as<MonoDomain>(domain)); };
    api->shutdownEnterRoot = [] { mono_domain_set(mono_get_root_domain(), false); };
    api->shutdownCollect = [] { mono_gc_collect(mono_gc_max_generation()); };
    // The runtime's finalizer thread runs them: running them here as well
    // races with it (the collector asserts on a finalizer it has not queued yet).
    api->shutdownFinalize = [] { mono_gc_finalize_notify(); };
    api->shutdownBegin = [] { mono_runtime_set_shutting_down(); };
    api->cleanUp = [](ScriptDomain* domain) { mono_jit_cleanup(as<MonoDomain>(domain)); };
    // The engine names the framework folder (<root>/mono/4.5); the runtime wants its root.
    api->setFolders = [](const char* assemblies, const char* configuration) {
        std::string root(assemblies != nullptr ? assemblies : "");
        const size_t suffix = std::strlen(kFrameworkSuffix);
        if (root.size() > suffix && root.compare(root.size() - suffix, suffix, kFrameworkSuffix) == 0) {
            root.resize(root.size() - suffix);
        }
        mono_set_dirs(root.c_str(), configuration);
    };
    api->setAssemblySearchPath = [](const char* folders) { mono_set_assemblies_path(folders); };
    api->runtimeAssemblyFolder = [] {
        if (mono_assembly_getrootdir() == nullptr) mono_set_rootdir();
        // A fixed buffer: the text lives as long as the process, outside the engine's memory.
        static char framework[4096];
        std::snprintf(framework, sizeof framework, "%s%s", mono_assembly_getrootdir(), kFrameworkSuffix);
        return static_cast<const char*>(framework);
    };
    api->runtimeConfigurationFolder = [] {
        if (mono_assembly_getrootdir() == nullptr) mono_set_rootdir();
        return mono_get_config_dir();
    };
    api->setMainThread = [](ScriptThread* thread) { mono_thread_set_main(as<MonoThread>(thread)); };
    api->classUserDataOffset = [] { return int32_t(-1); };
    api->setNativeLibraryHooks = [](ScriptNativeLoad load, ScriptNativeSymbol symbol, ScriptNativeClose close,
                                    void* userData) { mono_dl_fallback_register(load, symbol, close, userData); };
    api->configCrashChaining = [](int32_t enabled) { mono_set_crash_chaining(enabled != 0); };
    api->configSignalChaining = [](int32_t enabled) { mono_set_signal_chaining(enabled != 0); };
    api->configDebugFormat = [](int32_t kind) {
        return int32_t(kind == 0 ? MONO_DEBUG_FORMAT_MONO : MONO_DEBUG_FORMAT_NONE);
    };
    api->configDebugSymbols = [](int32_t, int32_t format, int32_t) {
        if (format != MONO_DEBUG_FORMAT_NONE) mono_debug_init(static_cast<MonoDebugFormat>(format));
    };
    api->configOptions = [](const char* optionsA, const char* optionsB, int32_t) {
        parseOptionText(optionsA);
        parseOptionText(optionsB);
    };
    api->configUnhandledHook = [](const ScriptRuntimeHookRecord* record) {
        unhandledRecord = record;
        mono_install_unhandled_exception_hook(&forwardUnhandled, nullptr);
    };
    api->configTraceLevel = [](int32_t level) {
        static const char* const names[] = {"error", "critical", "warning", "message", "info", "debug"};
        mono_trace_set_level_string(names[level < 0 ? 0 : level > 5 ? 5 : level]);
    };
    api->addInternalCall = [](const char* name, const void* function) { mono_add_internal_call(name, function); };
}

void fillAssemblies(ScriptRuntimeApi* api) {
    api->openImageFromMemory = [](const char* bytes, uint32_t size, int32_t copy, int32_t* status,
                                  int32_t referenceOnly, const char* name) {
        MonoImageOpenStatus openStatus = MONO_IMAGE_OK;
        MonoImage* image = mono_image_open_from_data_with_name(const_cast<char*>(bytes), size, copy != 0,
                                                               &openStatus, referenceOnly != 0, name);
        if (status != nullptr) *status = int32_t(openStatus);
        return as<ScriptImage>(image);
    };
    api->loadAssemblyFromImage = [](ScriptImage* image, const char* name, int32_t* status, int32_t referenceOnly) {
        MonoImageOpenStatus loadStatus = MONO_IMAGE_OK;
        MonoAssembly* assembly =
            mono_assembly_load_from_full(as<MonoImage>(image), name, &loadStatus, referenceOnly != 0);
        if (status != nullptr) *status = int32_t(loadStatus);
        return as<ScriptAssembly>(assembly);
    };
    api->closeImage = [](ScriptImage* image) { mono_image_close(as<MonoImage>(image)); };
    api->parseAssemblyName = [](const char* text) { return as<ScriptAssemblyName>(mono_assembly_name_new(text)); };
    api->freeAssemblyName = [](ScriptAssemblyName* name) {
        if (name == nullptr) return;
        mono_assembly_name_free(as<MonoAssemblyName>(name));
        mono_free(name);
    };
    api->loadAssemblyByName = [](ScriptAssemblyName* name) {
        MonoImageOpenStatus status = MONO_IMAGE_OK;
        return as<ScriptAssembly>(mono_assembly_load(as<MonoAssemblyName>(name), nullptr, &status));
    };
    api->assemblyImage = [](ScriptAssembly* assembly) {
        return as<ScriptImage>(mono_assembly_get_image(as<MonoAssembly>(assembly)));
    };
    api->coreImage = [] { return as<ScriptImage>(mono_get_corlib()); };
    api->imageName = [](ScriptImage* image) { return mono_image_get_name(as<MonoImage>(image)); };
    api->imageFileName = [](ScriptImage* image) { return mono_image_get_filename(as<MonoImage>(image)); };
}

void fillClasses(ScriptRuntimeApi* api) {
    api->classFromName = [](ScriptImage* image, const char* namespaceName, const char* name) {
        return as<ScriptClass>(mono_class_from_name(as<MonoImage>(image), namespaceName, name));
    };
    api->className = [](ScriptClass* c) { return mono_class_get_name(as<MonoClass>(c)); };
    api->classNamespace = [](ScriptClass* c) { return mono_class_get_namespace(as<MonoClass>(c)); };
    api->classParent = [](ScriptClass* c) { return as<ScriptClass>(mono_class_get_parent(as<MonoClass>(c))); };
    api->classNesting = [](ScriptClass* c) {
        return as<ScriptClass>(mono_class_get_nesting_type(as<MonoClass>(c)));
    };
    api->classFlags = [](ScriptClass* c) { return uint32_t(mono_class_get_flags(as<MonoClass>(c))); };
    api->classImage = [](ScriptClass* c) { return as<ScriptImage>(mono_class_get_image(as<MonoClass>(c))); };
    api->classType = [](ScriptClass* c) { return as<ScriptType>(mono_class_get_type(as<MonoClass>(c))); };
    api->classEnumBaseType = [](ScriptClass* c) {
        return as<ScriptType>(mono_class_enum_basetype(as<MonoClass>(c)));
    };
    api->classIsEnum = [](ScriptClass* c) { return mono_class_is_enum(as<MonoClass>(c)) != 0; };
    api->classIsValueType = [](ScriptClass* c) { return mono_class_is_valuetype(as<MonoClass>(c)) != 0; };
    api->classIsInterface = [](ScriptClass* c) {
        return (mono_class_get_flags(as<MonoClass>(c)) & kTypeAttributeInterface) != 0;
    };
    api->classTestA = [](ScriptClass* c) { return mono_class_is_delegate(as<MonoClass>(c)) != 0; };
    api->classTestB = [](ScriptClass* c) {
        return (mono_class_get_flags(as<MonoClass>(c)) & kTypeAttributeAbstract) != 0;
    };
    api->classTestC = [](ScriptClass* c) {
        return (mono_class_get_flags(as<MonoClass>(c)) & kTypeAttributeSealed) != 0;
    };
    api->classIsSubclassOf = [](ScriptClass* c, ScriptClass* base, bool interfaces) {
        return mono_class_is_subclass_of(as<MonoClass>(c), as<MonoClass>(base), interfaces) != 0;
    };
    api->classNextMethod = [](ScriptClass* c, void** iterator) {
        return as<ScriptMethod>(mono_class_get_methods(as<MonoClass>(c), iterator));
    };
    api->classNextField = [](ScriptClass* c, void** iterator) {
        return as<ScriptField>(mono_class_get_fields(as<MonoClass>(c), iterator));
    };
    api->classNextNested = [](ScriptClass* c, void** iterator) {
        return as<ScriptClass>(mono_class_get_nested_types(as<MonoClass>(c), iterator));
    };
    api->arrayClass = [](ScriptClass* element, uint32_t rank) {
        return as<ScriptClass>(mono_array_class_get(as<MonoClass>(element), rank));
    };
    api->classArrayElementSize = [](ScriptClass* c) { return int32_t(mono_class_array_element_size(as<MonoClass>(c))); };
    api->arrayClassElementSize = [](ScriptClass* c) { return int32_t(mono_array_element_size(as<MonoClass>(c))); };
    api->arrayElementClass = [](ScriptClass* c) {
        return as<ScriptClass>(mono_class_get_element_class(as<MonoClass>(c)));
    };
    api->classOfType = [](ScriptType* type) { return as<ScriptClass>(mono_class_from_mono_type(as<MonoType>(type))); };
    api->typeElementClass = [](ScriptType* type) { return as<ScriptClass>(mono_type_get_class(as<MonoType>(type))); };
    api->typeObject = [](ScriptDomain* domain, ScriptType* type) {
        return as<ScriptTypeObject>(mono_type_get_object(as<MonoDomain>(domain), as<MonoType>(type)));
    };
    api->classCopyInfo = [](ScriptClass* c) { return uint32_t(mono_class_get_type_token(as<MonoClass>(c))); };
    api->methodAttributes = [](ScriptMethod* method) {
        return as<ScriptAttributeInfo>(mono_custom_attrs_from_method(as<MonoMethod>(method)));
    };
    api->fieldAttributes = [](ScriptClass* c, ScriptField* field) {
        return as<ScriptAttributeInfo>(mono_custom_attrs_from_field(as<MonoClass>(c), as<MonoClassField>(field)));
    };
    api->classAttributes = [](ScriptClass* c) {
        return as<ScriptAttributeInfo>(mono_custom_attrs_from_class(as<MonoClass>(c)));
    };
    api->attributesHave = [](ScriptAttributeInfo* info, ScriptClass* attribute) {
        return mono_custom_attrs_has_attr(as<MonoCustomAttrInfo>(info), as<MonoClass>(attribute)) != 0;
    };
    api->freeAttributeInfo = [](ScriptAttributeInfo* info) { mono_custom_attrs_free(as<MonoCustomAttrInfo>(info)); };
    api->classInstanceSize = [](ScriptClass* c) { return int32_t(mono_class_instance_size(as<MonoClass>(c))); };
}

void fillMethods(ScriptRuntimeApi* api) {
    api->methodSignature = [](ScriptMethod* method) {
        return as<ScriptMethodSignature>(mono_method_signature(as<MonoMethod>(method)));
    };
    api->methodLoaderError = [](ScriptMethod* method) {
        char message[512];
        std::snprintf(message, sizeof message, "The signature of %s could not be loaded",
                      mono_method_get_name(as<MonoMethod>(method)));
        return as<ScriptException>(mono_exception_from_name_msg(mono_get_corlib(), "System", "TypeLoadException", message));
    };
    api->signatureNeedsTarget = [](ScriptMethodSignature* s) {
        return mono_signature_is_instance(as<MonoMethodSignature>(s)) != 0;
    };
    api->signatureParamCount = [](ScriptMethodSignature* s) {
        return int32_t(mono_signature_get_param_count(as<MonoMethodSignature>(s)));
    };
    api->signatureReturnType = [](ScriptMethodSignature* s) {
        return as<ScriptType>(mono_signature_get_return_type(as<MonoMethodSignature>(s)));
    };
    api->signatureNextParam = [](ScriptMethodSignature* s, void** iterator) {
        return as<ScriptType>(mono_signature_get_params(as<MonoMethodSignature>(s), iterator));
    };
    api->methodName = [](ScriptMethod* method) { return mono_method_get_name(as<MonoMethod>(method)); };
    api->methodClass = [](ScriptMethod* method) {
        return as<ScriptClass>(mono_method_get_class(as<MonoMethod>(method)));
    };
    api->methodFullName = [](ScriptMethod* method, int32_t signature) {
        return mono_method_full_name(as<MonoMethod>(method), signature != 0);
    };
    api->methodTestA = [](ScriptMethod* method) {
        uint32_t implementation = 0;
        return (mono_method_get_flags(as<MonoMethod>(method), &implementation) & kMethodAttributeAbstract) != 0;
    };
    api->methodTestB = [](ScriptMethod* method) {
        uint32_t implementation = 0;
        mono_method_get_flags(as<MonoMethod>(method), &implementation);
        return (implementation & kMethodImplRuntime) == kMethodImplRuntime ||
               (implementation & kMethodImplInternalCall) != 0;
    };
    api->virtualMethod = [](ScriptObject* object, ScriptMethod* method) {
        return as<ScriptMethod>(mono_object_get_virtual_method(as<MonoObject>(object), as<MonoMethod>(method)));
    };
    api->invoke = [](ScriptMethod* method, void* target, void** arguments, ScriptObject** exception) {
        return as<ScriptObject>(mono_runtime_invoke(as<MonoMethod>(method), target, arguments,
                                                    reinterpret_cast<MonoObject**>(exception)));
    };
    api->invokeSecond = api->invoke;
    api->codeInfo = [](ScriptDomain* domain, const void* address) {
        return as<ScriptCodeInfo>(mono_jit_info_table_find(as<MonoDomain>(domain), const_cast<void*>(address)));
    };
    api->codeInfoMethod = [](ScriptCodeInfo* info) {
        return as<ScriptMethod>(mono_jit_info_get_method(as<MonoJitInfo>(info)));
    };
    api->codeInfoStart = [](ScriptCodeInfo* info) {
        return static_cast<const void*>(mono_jit_info_get_code_start(as<MonoJitInfo>(info)));
    };
    api->debugLocation = [](ScriptMethod* method, uint32_t offset, ScriptDomain* domain, int32_t* line) -> char* {
        MonoDebugSourceLocation* location =
            mono_debug_lookup_source_location(as<MonoMethod>(method), offset, as<MonoDomain>(domain));
        if (location == nullptr) return nullptr;
        // The file text is the runtime's own allocation: taken over, freed by the caller.
        char* file = location->source_file;
        location->source_file = nullptr;
        if (line != nullptr) *line = int32_t(location->row);
        mono_debug_free_source_location(location);
        return file;
    };
}

void fillFieldsAndObjects(ScriptRuntimeApi* api) {
    api->fieldName = [](ScriptField* field) { return mono_field_get_name(as<MonoClassField>(field)); };
    api->fieldType = [](ScriptField* field) { return as<ScriptType>(mono_field_get_type(as<MonoClassField>(field))); };
    api->fieldFlags = [](ScriptField* field) { return uint32_t(mono_field_get_flags(as<MonoClassField>(field))); };
    api->fieldOffset = [](ScriptField* field) { return uint32_t(mono_field_get_offset(as<MonoClassField>(field))); };
    api->fieldParent = [](ScriptField* field) {
        return as<ScriptClass>(mono_field_get_parent(as<MonoClassField>(field)));
    };
    api->typeKind = [](ScriptType* type) { return int32_t(mono_type_get_type(as<MonoType>(type))); };
    api->typeName = [](ScriptType* type) { return mono_type_get_name(as<MonoType>(type)); };

    api->objectClass = [](ScriptObject* object) {
        return as<ScriptClass>(mono_object_get_class(as<MonoObject>(object)));
    };
    api->newObject = [](ScriptDomain* domain, ScriptClass* c) {
        return as<ScriptObject>(mono_object_new(as<MonoDomain>(domain), as<MonoClass>(c)));
    };
    api->newStringUtf8 = [](const char* text) {
        // Null for bytes that are not valid UTF-8.
        return as<ScriptString>(mono_string_new(mono_domain_get(), text));
    };
    api->newStringUtf16 = [](const uint16_t* units) {
        return as<ScriptString>(mono_string_from_utf16(const_cast<mono_unichar2*>(units)));
    };
    api->newStringWithLength = [](ScriptDomain* domain, const char* bytes, uint32_t count) {
        return as<ScriptString>(mono_string_new_len(as<MonoDomain>(domain), bytes, count));
    };
    api->stringToUtf8 = [](ScriptString* string) -> char* {
        MonoError error;
        char* text = mono_string_to_utf8_checked(as<MonoString>(string), &error);
        if (!mono_error_ok(&error)) {
            mono_error_cleanup(&error);
            return nullptr;
        }
        return text;
    };
    api->stringLength = [](ScriptString* string) { return int32_t(mono_string_length(as<MonoString>(string))); };
    api->stringChars = [](ScriptString* string) {
        return reinterpret_cast<uint16_t*>(mono_string_chars(as<MonoString>(string)));
    };
    api->newArray = [](ScriptDomain* domain, ScriptClass* element, uintptr_t length) {
        return as<ScriptArray>(mono_array_new(as<MonoDomain>(domain), as<MonoClass>(element), length));
    };
    api->newArrayWithLengths = [](ScriptDomain* domain, ScriptClass* arrayClass, uintptr_t* lengths,
                                  intptr_t* lowerBounds) {
        return as<ScriptArray>(mono_array_new_full(as<MonoDomain>(domain), as<MonoClass>(arrayClass), lengths, lowerBounds));
    };
    api->arrayLength = [](ScriptArray* array) { return uintptr_t(mono_array_length(as<MonoArray>(array))); };
    api->arrayElementAddress = [](ScriptArray* array, int32_t size, uintptr_t index) {
        return mono_array_addr_with_size(as<MonoArray>(array), size, index);
    };
    api->arraySetRef = [](ScriptArray* array, uintptr_t index, ScriptObject* element) {
        MonoArray* monoArray = as<MonoArray>(array);
        void** slot = reinterpret_cast<void**>(mono_array_addr_with_size(monoArray, sizeof(void*), index));
        mono_gc_wbarrier_set_arrayref(monoArray, slot, as<MonoObject>(element));
    };
    api->storeRef = [](void* slot, ScriptObject* value) {
        mono_gc_wbarrier_generic_store(slot, as<MonoObject>(value));
    };
    api->freeMemory = [](void* block) { mono_free(block); };
}

void fillHandlesExceptionsThreads(ScriptRuntimeApi* api) {
    api->newHandle = [](ScriptObject* object, int32_t pinned) {
        return uint32_t(mono_gchandle_new(as<MonoObject>(object), pinned != 0));
    };
    api->newWeakHandle = [](ScriptObject* object, int32_t track) {
        return uint32_t(mono_gchandle_new_weakref(as<MonoObject>(object), track != 0));
    };
    api->handleTarget = [](uint32_t handle) { return as<ScriptObject>(mono_gchandle_get_target(handle)); };
    api->freeHandle = [](uint32_t handle) { mono_gchandle_free(handle); };
    api->gcMaxGeneration = [] { return int32_t(mono_gc_max_generation()); };
    api->gcCollect = [](int32_t generation) { mono_gc_collect(generation); };
    api->walkHeap = [](ScriptHeapReferences callback, void* userData) {
        return int32_t(mono_gc_walk_heap(0, reinterpret_cast<MonoGCReferences>(callback), userData));
    };

    api->exceptionFromName = [](ScriptImage* image, const char* namespaceName, const char* name, const char* message) {
        return as<ScriptException>(mono_exception_from_name_msg(as<MonoImage>(image), namespaceName, name, message));
    };
    api->argumentNullException = [](const char* parameter) {
        return as<ScriptException>(mono_get_exception_argument_null(parameter));
    };
    api->raiseException = [](ScriptException* exception) { mono_raise_exception(as<MonoException>(exception)); };
    api->setPendingException = [](ScriptException* exception) {
        mono_runtime_set_pending_exception(as<MonoException>(exception), false);
    };

    api->attachThread = [](ScriptDomain* domain) {
        threadState = kThreadAttached;
        return as<ScriptThread>(mono_thread_attach(as<MonoDomain>(domain)));
    };
    api->detachThread = [](ScriptThread* thread) {
        mono_thread_detach(as<MonoThread>(thread));
        threadState = kThreadDetached;
    };
    // A thread that never attached has no current domain; one that detached
    // keeps its domain in the runtime's thread state, so its detach is
    // remembered here.
    api->currentThread = []() -> ScriptThread* {
        if (threadState == kThreadDetached || mono_domain_get() == nullptr) return nullptr;
        return as<ScriptThread>(mono_thread_current());
    };
}

}  // namespace

void fillMonoScriptRuntimeApi(engine::ScriptRuntimeApi* api) {
    fillStartUp(api);
    fillAssemblies(api);
    fillClasses(api);
    fillMethods(api);
    fillFieldsAndObjects(api);
    fillHandlesExceptionsThreads(api);
}

}  // namespace platform
