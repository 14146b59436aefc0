/*
 * Wraps the managed runtime's calls, reached through scriptApi(). The queries about a class,
 * method, field or type answer null themselves with a neutral result, so lookups can be chained
 * without tests in between. Objects are made in steps: allocate, bind to the engine object through
 * the seam, then run the constructor. Type names, converted text and attribute records that the
 * runtime hands out are used and then freed here. A few reads of strings, arrays and type objects
 * go by fixed offsets into the object instead of a runtime call, which ties them to the runtime's
 * memory layout.
 */
#include "script/runtime/ScriptWrappers.h"

#include <cstring>

#include "core/log/Log.h"
#include "core/text/Format.h"
#include "core/text/Utf8.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptRuntimeSeam.h"

namespace engine {

namespace {

// The runtime's name of instance constructors.
constexpr const char* kConstructorName = ".ctor";
// The core library's growable list class; its item array is its second field.
constexpr const char* kCoreListNamespace = "System.Collections.Generic";
// The backtick and digit belong to the runtime's name for a generic class with one type parameter;
// without them the comparison in isScriptCoreListClass would not match.
constexpr const char* kCoreListName = "List`1";

// Keeps null out of strcmp and %s formatting, where it would be undefined behaviour.
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

ScriptMethodSignature* signatureOf(ScriptMethodRef method) {
    return method.method != nullptr ? scriptApi().methodSignature(method.method) : nullptr;
}

// An array of rank 2 or 3 with the lengths in order and no lower bounds.
ScriptArray* newRankedArray(ScriptClass* elementClass, uintptr_t* lengths, uint32_t rank) {
    if (elementClass == nullptr) return nullptr;
    // The runtime call below takes the class of the whole array, while newArray in newScriptArray
    // takes the class of the elements. The caller's lengths must hold rank entries.
    ScriptClass* arrayClass = scriptApi().arrayClass(elementClass, rank);
    if (arrayClass == nullptr) return nullptr;
    return scriptApi().newArrayWithLengths(getScriptDomain(), arrayClass, lengths, nullptr);
}

}  // namespace

// Asked anew on each call instead of being cached, so objects, arrays and type objects are created
// in whatever domain is current at that moment.
ScriptDomain* getScriptDomain() { return scriptApi().currentDomain(); }

ScriptImage* getScriptCoreImage() { return scriptApi().coreImage(); }

// A null namespace is searched as an empty one, while a null image or name ends the search with
// null.
ScriptClass* getScriptClassFromNameRaw(ScriptImage* image, const char* namespaceName, const char* name) {
    if (image == nullptr || name == nullptr) return nullptr;
    return scriptApi().classFromName(image, orEmpty(namespaceName), name);
}

const char* getScriptClassName(ScriptClass* scriptClass) {
    return scriptClass != nullptr ? orEmpty(scriptApi().className(scriptClass)) : "";
}

const char* scriptClassNamespace(ScriptClass* scriptClass) {
    return scriptClass != nullptr ? orEmpty(scriptApi().classNamespace(scriptClass)) : "";
}

// Needs no test of scriptClass: getScriptClassImage turns a null class into a null image, which
// ends here as an empty name.
const char* getScriptClassImageName(ScriptClass* scriptClass) {
    ScriptImage* image = getScriptClassImage(scriptClass);
    return image != nullptr ? orEmpty(scriptApi().imageName(image)) : "";
}

ScriptClass* getScriptClassParent(ScriptClass* scriptClass) {
    return scriptClass != nullptr ? scriptApi().classParent(scriptClass) : nullptr;
}

ScriptClass* getScriptNestingClass(ScriptClass* scriptClass) {
    return scriptClass != nullptr ? scriptApi().classNesting(scriptClass) : nullptr;
}

uint32_t getScriptClassFlags(ScriptClass* scriptClass) {
    return scriptClass != nullptr ? scriptApi().classFlags(scriptClass) : 0;
}

ScriptImage* getScriptClassImage(ScriptClass* scriptClass) {
    return scriptClass != nullptr ? scriptApi().classImage(scriptClass) : nullptr;
}

ScriptType* getScriptClassType(ScriptClass* scriptClass) {
    return scriptClass != nullptr ? scriptApi().classType(scriptClass) : nullptr;
}

ScriptType* getScriptEnumBaseType(ScriptClass* scriptClass) {
    return scriptClass != nullptr ? scriptApi().classEnumBaseType(scriptClass) : nullptr;
}

bool isScriptEnumClass(ScriptClass* scriptClass) {
    return scriptClass != nullptr && scriptApi().classIsEnum(scriptClass);
}

bool isScriptValueTypeClass(ScriptClass* scriptClass) {
    return scriptClass != nullptr && scriptApi().classIsValueType(scriptClass);
}

bool isScriptInterfaceClass(ScriptClass* scriptClass) {
    return scriptClass != nullptr && scriptApi().classIsInterface(scriptClass);
}

bool scriptClassTestA(ScriptClass* scriptClass) { return scriptClass != nullptr && scriptApi().classTestA(scriptClass); }
bool scriptClassTestB(ScriptClass* scriptClass) { return scriptClass != nullptr && scriptApi().classTestB(scriptClass); }
bool scriptClassTestC(ScriptClass* scriptClass) { return scriptClass != nullptr && scriptApi().classTestC(scriptClass); }

// With true as the last argument interfaces count too, so a class that implements the interface
// base passes here but not in isScriptSubclassOfNoInterfaces.
bool isScriptSubclassOf(ScriptClass* scriptClass, ScriptClass* base) {
    return scriptClass != nullptr && base != nullptr && scriptApi().classIsSubclassOf(scriptClass, base, true);
}

bool isScriptSubclassOfNoInterfaces(ScriptClass* scriptClass, ScriptClass* base) {
    return scriptClass != nullptr && base != nullptr && scriptApi().classIsSubclassOf(scriptClass, base, false);
}

ScriptClass* getScriptArrayClass(ScriptClass* elementClass, int32_t rank) {
    // The rank is tested while still signed: -1 cast to uint32_t would ask for an array of rank
    // 4294967295.
    if (elementClass == nullptr || rank < 1) return nullptr;
    return scriptApi().arrayClass(elementClass, uint32_t(rank));
}

int32_t getScriptClassArrayElementSize(ScriptClass* scriptClass) {
    return scriptClass != nullptr ? scriptApi().classArrayElementSize(scriptClass) : 0;
}

int32_t getScriptArrayClassElementSize(ScriptClass* arrayClass) {
    return arrayClass != nullptr ? scriptApi().arrayClassElementSize(arrayClass) : 0;
}

ScriptClass* getScriptClassOfTypeHandle(ScriptType* type) {
    return type != nullptr ? scriptApi().classOfType(type) : nullptr;
}

ScriptClass* getScriptClassFromType(ScriptTypeObject* typeObject) {
    if (typeObject == nullptr) return nullptr;
    ScriptType* type;
    // The type object is a managed object that carries its type handle at a fixed offset. Copying
    // the bytes out avoids reading the object through an unrelated pointer type; the offset must
    // match the runtime's layout.
    std::memcpy(&type, reinterpret_cast<const char*>(typeObject) + kScriptTypeObjectTypeOffset, sizeof type);
    return getScriptClassOfTypeHandle(type);
}

ScriptClass* getScriptTypeElementClass(ScriptType* type) {
    return type != nullptr ? scriptApi().typeElementClass(type) : nullptr;
}

// The way back from getScriptClassFromType: from the class to its type, and from there to the type
// object in the current domain.
ScriptTypeObject* getScriptTypeObject(ScriptClass* scriptClass) {
    if (scriptClass == nullptr) return nullptr;
    return scriptApi().typeObject(getScriptDomain(), scriptApi().classType(scriptClass));
}

uint32_t getScriptClassCopyInfo(ScriptClass* scriptClass) {
    return scriptClass != nullptr ? scriptApi().classCopyInfo(scriptClass) : 0;
}

namespace {

// Takes ownership of info and frees it on every path where it is not null, also when
// attributeClass is null and the answer is false without a search. Callers must not use info
// afterwards. A null info counts as having no attributes.
bool hasAttributeAndFree(ScriptAttributeInfo* info, ScriptClass* attributeClass) {
    if (info == nullptr) return false;
    const bool has = attributeClass != nullptr && scriptApi().attributesHave(info, attributeClass);
    scriptApi().freeAttributeInfo(info);
    return has;
}

}  // namespace

bool scriptMethodHasAttribute(ScriptMethod* method, ScriptClass* attributeClass) {
    return method != nullptr && hasAttributeAndFree(scriptApi().methodAttributes(method), attributeClass);
}

bool scriptFieldHasAttribute(ScriptClass* scriptClass, ScriptField* field, ScriptClass* attributeClass) {
    return scriptClass != nullptr && field != nullptr &&
           hasAttributeAndFree(scriptApi().fieldAttributes(scriptClass, field), attributeClass);
}

bool scriptClassHasAttribute(ScriptClass* scriptClass, ScriptClass* attributeClass) {
    return scriptClass != nullptr && hasAttributeAndFree(scriptApi().classAttributes(scriptClass), attributeClass);
}

bool isScriptCoreListClass(ScriptClass* scriptClass) {
    if (scriptClass == nullptr) return false;
    // Names alone would also match a class that a script assembly declares under the same
    // namespace and name, so the image must be the core library's as well.
    return std::strcmp(getScriptClassName(scriptClass), kCoreListName) == 0 &&
           std::strcmp(scriptClassNamespace(scriptClass), kCoreListNamespace) == 0 &&
           getScriptClassImage(scriptClass) == getScriptCoreImage();
}

ScriptField* getScriptListItemsField(ScriptClass* scriptClass) {
    if (!isScriptCoreListClass(scriptClass)) return nullptr;
    void* iterator = nullptr;
    // The iterator starts null and is advanced by each call. The first field is fetched only to
    // step over it, and a class without one ends the search; the second call returns the item
    // array's field.
    if (scriptApi().classNextField(scriptClass, &iterator) == nullptr) return nullptr;
    return scriptApi().classNextField(scriptClass, &iterator);
}

// Reads the signature once and keeps what calls need beside the method pointer. A method whose
// signature can't be loaded has its loader error logged and yields the same empty reference as a
// null method, so callers test the method pointer for both.
ScriptMethodRef makeScriptMethodRef(ScriptMethod* method) {
    if (method == nullptr) return {};
    ScriptMethodSignature* signature = scriptApi().methodSignature(method);
    if (signature == nullptr) {
        logScriptException(reinterpret_cast<ScriptObject*>(scriptApi().methodLoaderError(method)), 0, nullptr);
        return {};
    }
    const int32_t count = scriptApi().signatureParamCount(signature);
    // The count is stored in 16 bits: 3 is kept as 3, but 40000 exceeds INT16_MAX and is stored as
    // -1, which makes getScriptMethodParamCount ask the runtime again instead of returning a
    // truncated number.
    return {method, scriptApi().signatureNeedsTarget(signature), int16_t(count >= 0 && count <= INT16_MAX ? count : -1)};
}

bool scriptMethodNeedsTarget(ScriptMethodRef method) { return method.needsTarget; }

const char* getScriptMethodName(ScriptMethodRef method) {
    return method.method != nullptr ? orEmpty(scriptApi().methodName(method.method)) : "";
}

ScriptClass* getScriptMethodClass(ScriptMethodRef method) {
    return method.method != nullptr ? scriptApi().methodClass(method.method) : nullptr;
}

// Uses the count stored by makeScriptMethodRef when there is one and falls back to the signature
// otherwise. The result -1 means that no signature was available, as distinct from 0 for a method
// without parameters.
int32_t getScriptMethodParamCount(ScriptMethodRef method) {
    if (method.method != nullptr && method.parameterCount >= 0) return method.parameterCount;
    ScriptMethodSignature* signature = signatureOf(method);
    return signature != nullptr ? scriptApi().signatureParamCount(signature) : -1;
}

ScriptType* getScriptMethodReturnType(ScriptMethodRef method) {
    ScriptMethodSignature* signature = signatureOf(method);
    return signature != nullptr ? scriptApi().signatureReturnType(signature) : nullptr;
}

ScriptType* getScriptMethodParamType(ScriptMethodRef method, int32_t index) {
    if (index < 0) return nullptr;
    ScriptMethodSignature* signature = signatureOf(method);
    if (signature == nullptr) return nullptr;
    void* iterator = nullptr;
    ScriptType* type = nullptr;
    // Parameters can only be walked in order, so index 0 takes one step and index 2 takes three.
    // Running out before the index is reached gives null.
    for (int32_t step = 0; step <= index; ++step) {
        type = scriptApi().signatureNextParam(signature, &iterator);
        if (type == nullptr) return nullptr;
    }
    return type;
}

ScriptMethodRef getScriptVirtualMethod(ScriptObject* object, ScriptMethodRef method) {
    if (object == nullptr || method.method == nullptr) return {};
    // The method found for the object's class may be a different one from the method passed in, so
    // a new reference is built with its own target flag and parameter count.
    return makeScriptMethodRef(scriptApi().virtualMethod(object, method.method));
}

const char* getScriptFieldName(ScriptField* field) {
    return field != nullptr ? orEmpty(scriptApi().fieldName(field)) : "";
}

ScriptType* getScriptFieldType(ScriptField* field) {
    return field != nullptr ? scriptApi().fieldType(field) : nullptr;
}

uint32_t getScriptFieldFlags(ScriptField* field) { return field != nullptr ? scriptApi().fieldFlags(field) : 0; }

uint32_t getScriptFieldOffset(ScriptField* field) { return field != nullptr ? scriptApi().fieldOffset(field) : 0; }

ScriptClass* getScriptFieldParent(ScriptField* field) {
    return field != nullptr ? scriptApi().fieldParent(field) : nullptr;
}

ScriptClass* getScriptFieldClass(ScriptField* field) { return getScriptClassOfTypeHandle(getScriptFieldType(field)); }

// The low four bits are compared as one value, not tested as separate flags: 0x16 gives 6 and
// passes, while 0x7 contains the bits of 6 but gives 7 and fails.
bool isScriptFieldPublic(uint32_t fieldFlags) { return (fieldFlags & 0xF) == 6; }

EngineString formatScriptFieldDescription(ScriptField* field) {
    // The type name is an owned string, held in a local so that its c_str() stays valid while the
    // text is formatted. The other two names are plain pointers and need no such holder.
    const EngineString typeName = getScriptTypeName(getScriptFieldType(field));
    const StdString text = formatString("%s %s of %s", typeName.c_str(), getScriptFieldName(field),
                                        getScriptClassName(getScriptFieldParent(field)));
    return EngineString(text.c_str(), text.size());
}

int32_t getScriptTypeKind(ScriptType* type) { return type != nullptr ? scriptApi().typeKind(type) : 0; }

EngineString getScriptTypeName(ScriptType* type) {
    if (type == nullptr) return EngineString();
    // The runtime allocates this text for the caller. It is copied into the result first and then
    // given back through freeScriptMemory, which accepts the null that orEmpty also covers.
    char* name = scriptApi().typeName(type);
    EngineString result(orEmpty(name));
    freeScriptMemory(name);
    return result;
}

ScriptClass* getScriptObjectClass(ScriptObject* object) {
    return object != nullptr ? scriptApi().objectClass(object) : nullptr;
}

// Only allocates: no constructor has run on the result. Use newScriptObjectConstructed, or call
// runDefaultConstructor afterwards, where script code expects a constructed object.
ScriptObject* newScriptObject(ScriptClass* scriptClass) {
    if (scriptClass == nullptr) return nullptr;
    return scriptApi().newObject(getScriptDomain(), scriptClass);
}

ScriptObject* newScriptObjectFor(ScriptClass* scriptClass, ReflectedObject* engineObject) {
    ScriptObject* object = newScriptObject(scriptClass);
    // Binding is optional: while the seam has no binding function the wrapper is still returned,
    // just without its engine object. The constructor is not run here either.
    if (object != nullptr && scriptRuntimeSeam().bindWrapperToNative != nullptr)
        scriptRuntimeSeam().bindWrapperToNative(object, engineObject);
    return object;
}

// Searches the methods of the object's class for a constructor without parameters and runs the
// first one found. A class without one is left as allocated, with no report. A null exception on
// return therefore does not prove that a constructor ran: it is also the result for a null object,
// an unattached thread and a failed search.
void invokeDefaultConstructor(ScriptObject* object, ScriptObject** exception) {
    if (exception != nullptr) *exception = nullptr;
    if (object == nullptr) return;
    // Asked first: on a thread that is not attached the runtime must not be
    // touched at all, not even to read the object's class.
    if (getCurrentScriptThread() == nullptr) {
        reportError("A script constructor was not run: the calling thread is not attached to the script runtime", 0,
                    __FILE__, __LINE__, kReportError, 0);
        return;
    }
    ScriptClass* scriptClass = scriptApi().objectClass(object);
    void* iterator = nullptr;
    while (ScriptMethod* method = scriptApi().classNextMethod(scriptClass, &iterator)) {
        ScriptMethodSignature* signature = scriptApi().methodSignature(method);
        if (signature == nullptr) {
            reportErrorString(formatString("The signature of %s.%s could not be loaded; the constructor search "
                                           "skips it",
                                           getScriptClassName(scriptClass), orEmpty(scriptApi().methodName(method))),
                              0, __FILE__, __LINE__, kReportError, 0);
            continue;
        }
        // Both tests are needed: constructors with parameters share the name, and invoking one
        // with the null argument list below would leave its parameters without values.
        if (std::strcmp(orEmpty(scriptApi().methodName(method)), kConstructorName) != 0 ||
            scriptApi().signatureParamCount(signature) != 0)
            continue;
        ScriptObject* thrown = nullptr;
        // The exception is caught in a local, so a caller that passed null for exception still
        // keeps it from being thrown through the native frames; it is then dropped.
        scriptApi().invoke(method, object, nullptr, &thrown);
        if (exception != nullptr) *exception = thrown;
        return;
    }
}

// For callers that have no use for the exception: it is logged here and the object stays as the
// constructor left it.
void runDefaultConstructor(ScriptObject* object) {
    if (object == nullptr) return;
    ScriptObject* exception = nullptr;
    invokeDefaultConstructor(object, &exception);
    if (exception != nullptr) logScriptException(exception, 0, nullptr);
}

ScriptObject* newScriptObjectConstructed(ScriptClass* scriptClass, ScriptObject** exception) {
    if (exception != nullptr) *exception = nullptr;
    ScriptObject* object = newScriptObject(scriptClass);
    if (object != nullptr) invokeDefaultConstructor(object, exception);
    return object;
}

ScriptObject* newScriptObjectForConstructed(ScriptClass* scriptClass, ReflectedObject* engineObject,
                                            ScriptObject** exception) {
    if (exception != nullptr) *exception = nullptr;
    // Binding comes before the constructor, so that script code in the constructor can already
    // reach the engine object through its wrapper.
    ScriptObject* object = newScriptObjectFor(scriptClass, engineObject);
    if (object != nullptr) invokeDefaultConstructor(object, exception);
    return object;
}

namespace {

// Replaces a null string, whether from refused input or a failed runtime call, with a new empty
// one, so script code receives a string object to work with.
ScriptString* emptyOr(ScriptString* string) { return string != nullptr ? string : scriptApi().newStringUtf8(""); }

// The runtime turns some invalid bytes into text of its own: they are refused here.
bool isValidUtf8(const char* text, size_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    for (size_t at = 0; at < count;) {
        if (bytes[at] < 0x80) {
            ++at;
            continue;
        }
        char32_t codePoint;
        size_t consumed;
        // The decoder is told how many bytes remain, so a sequence cut off at the end is not read
        // past the buffer. The two bytes C3 A9 are consumed together and move the position on by
        // 2.
        if (readUtf8Sequence(bytes + at, count - at, &codePoint, &consumed) != Utf8Sequence::valid) return false;
        at += consumed;
    }
    return true;
}

}  // namespace

ScriptString* newScriptStringUtf8(const char* text) {
    // The null test must come first, since strlen may not be given null. Invalid text becomes an
    // empty string as a whole; no valid part of it is kept.
    const bool usable = text != nullptr && isValidUtf8(text, std::strlen(text));
    return emptyOr(usable ? scriptApi().newStringUtf8(text) : nullptr);
}

ScriptString* newScriptStringUtf16(const uint16_t* units) {
    return emptyOr(units != nullptr ? scriptApi().newStringUtf16(units) : nullptr);
}

// Takes the length from byteCount, so the bytes need no terminator, and zero bytes within them
// pass the check as ASCII.
ScriptString* newScriptStringWithLength(const char* bytes, uint32_t byteCount) {
    const bool usable = bytes != nullptr && isValidUtf8(bytes, byteCount);
    return emptyOr(usable ? scriptApi().newStringWithLength(getScriptDomain(), bytes, byteCount) : nullptr);
}

int32_t getScriptStringLength(ScriptString* string) {
    if (string == nullptr) return 0;
    int32_t length;
    std::memcpy(&length, reinterpret_cast<const char*>(string) + kScriptStringLengthOffset, sizeof length);
    return length;
}

uint16_t* getScriptStringChars(ScriptString* string) {
    // Points into the managed string itself: nothing is copied, and the pointer is of use only
    // while the string lives. The string must not be null, as the offset is added without a test.
    return reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(string) + kScriptStringCharsOffset);
}

// Units up to 127 have the same single byte in UTF-8, so plain narrowing is enough for them. At
// the first larger unit it gives up and leaves destination partly written, so its content counts
// only when the result is true. No terminator is written, and destination must have room for count
// characters.
bool copyUtf16ToAscii(char* destination, const uint16_t* units, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (units[i] > 127) return false;
        destination[i] = char(units[i]);
    }
    return true;
}

EngineString convertScriptStringToUtf8(ScriptString* string) {
    if (string == nullptr) return EngineString();
    const int32_t length = getScriptStringLength(string);
    // Short ASCII strings are converted on the stack, without a runtime allocation to free. The
    // buffer has one unit more than the limit for the terminator. One unit above 127, such as 233,
    // abandons the attempt, and the whole string is converted again by the runtime below.
    if (length <= kScriptStringShortUnits) {
        char buffer[kScriptStringShortUnits + 1];
        if (copyUtf16ToAscii(buffer, getScriptStringChars(string), length)) {
            buffer[length] = 0;
            return EngineString(buffer, size_t(length));
        }
    }
    char* text = scriptApi().stringToUtf8(string);
    EngineString result(orEmpty(text));
    freeScriptMemory(text);
    return result;
}

ScriptArray* newScriptArray(ScriptClass* elementClass, int32_t elementSize, int32_t length) {
    (void)elementSize;
    // A negative length must be refused before the cast: -1 as uintptr_t would be the largest
    // length there is.
    if (elementClass == nullptr || length < 0) return nullptr;
    return scriptApi().newArray(getScriptDomain(), elementClass, uintptr_t(length));
}

ScriptArray* newScriptArray2D(ScriptClass* elementClass, int32_t length0, int32_t length1) {
    // Each length is tested while still signed, as in newScriptArray. Zero is allowed, and lengths
    // 3 and 4 reach the runtime as {3, 4}, first dimension first.
    if (length0 < 0 || length1 < 0) return nullptr;
    uintptr_t lengths[2] = {uintptr_t(length0), uintptr_t(length1)};
    return newRankedArray(elementClass, lengths, 2);
}

ScriptArray* newScriptArray3D(ScriptClass* elementClass, int32_t length0, int32_t length1, int32_t length2) {
    if (length0 < 0 || length1 < 0 || length2 < 0) return nullptr;
    uintptr_t lengths[3] = {uintptr_t(length0), uintptr_t(length1), uintptr_t(length2)};
    return newRankedArray(elementClass, lengths, 3);
}

// Asks the runtime for the length, unlike getScriptArrayLengthApi, which reads it from the array's
// memory.
int32_t getScriptArrayLengthDirect(ScriptArray* array) {
    return array != nullptr ? int32_t(scriptApi().arrayLength(array)) : 0;
}

int32_t getScriptArrayLengthApi(const ScriptArray* array) {
    if (array == nullptr) return 0;
    uintptr_t length;
    // The stored length is as wide as a pointer, so a uintptr_t is copied and then narrowed.
    // Copying only an int32_t would depend on the byte order on 64-bit platforms.
    std::memcpy(&length, reinterpret_cast<const char*>(array) + kScriptArrayLengthOffset, sizeof length);
    return int32_t(length);
}

// The caller must pass an array that is not null and an index within it: a negative index would
// turn into a huge one in the cast.
void scriptArraySetRef(ScriptArray* array, int32_t index, ScriptObject* element) {
    scriptApi().arraySetRef(array, uintptr_t(index), element);
}

// Managed references are stored through the runtime rather than by plain assignment, so that its
// garbage collector can take note of the store.
void scriptStoreRef(void* slot, ScriptObject* value) { scriptApi().storeRef(slot, value); }

// For blocks that the runtime allocated, such as the text from typeName and stringToUtf8. They
// must go back to the runtime's allocator, not to the engine's memFree.
void freeScriptMemory(void* block) {
    if (block != nullptr) scriptApi().freeMemory(block);
}

ScriptHandle newScriptHandle(ScriptObject* object) {
    return object != nullptr ? ScriptHandle(scriptApi().newHandle(object, 1)) : kNoScriptHandle;
}

// Unlike a handle from newScriptHandle, a weak one does not keep the object alive, so
// getScriptHandleTarget can return null for it later. It still has to be freed with
// freeScriptHandle.
ScriptHandle newWeakScriptHandle(ScriptObject* object) {
    return object != nullptr ? ScriptHandle(scriptApi().newWeakHandle(object, 1)) : kNoScriptHandle;
}

ScriptObject* getScriptHandleTarget(ScriptHandle handle) {
    // Both values for "none" are filtered before the cast, since kNoScriptHandle would otherwise
    // reach the runtime as an ordinary unsigned handle number.
    if (handle == kNoScriptHandle || handle == 0) return nullptr;
    return scriptApi().handleTarget(uint32_t(handle));
}

void freeScriptHandle(ScriptHandle handle) {
    // 0 is what the object model stores for "none": never a live handle.
    if (handle == kNoScriptHandle || handle == 0) return;
    scriptApi().freeHandle(uint32_t(handle));
}

int32_t getScriptGcMaxGeneration() { return scriptApi().gcMaxGeneration(); }

void collectScriptGarbage(int32_t generation) { scriptApi().gcCollect(generation); }

// Without a domain nothing is attached and null is returned, which detachScriptThread accepts. A
// caller can thus pass the result back unchecked, as ScriptThreadTable does.
ScriptThread* attachScriptThread(ScriptDomain* domain) {
    return domain != nullptr ? scriptApi().attachThread(domain) : nullptr;
}

void detachScriptThread(ScriptThread* thread) {
    if (thread != nullptr) scriptApi().detachThread(thread);
}

// Null means that the calling thread is not attached; invokeDefaultConstructor relies on this
// before it touches an object.
ScriptThread* getCurrentScriptThread() { return scriptApi().currentThread(); }

}  // namespace engine
