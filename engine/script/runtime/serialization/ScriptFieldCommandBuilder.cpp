// Building the command list of a script class for one archive kind: the walk
// over the class and its bases, the field filter, the dispatch of each field
// to a single-value, collection or nested-struct transfer, and the hooks.

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMemberCollection.h"
#include "script/runtime/serialization/ScriptCommandListCache.h"
#include "script/runtime/serialization/ScriptFieldSerialization.h"
#include "script/runtime/serialization/internal/ScriptFieldCallbacks.h"

namespace engine {

namespace {

// The three field bits are tested together: one of them is enough to keep a field out, whatever
// its visibility or attributes say.
constexpr uint32_t kFieldStatic = 0x10;
constexpr uint32_t kFieldInitOnly = 0x20;
constexpr uint32_t kFieldNotSerialized = 0x80;
constexpr uint32_t kClassSerializable = 0x2000;
// The engine wrapper's pointer to its engine object is never stored.
constexpr const char* kReservedFieldName = "enginePointer";
// A generic dictionary of the core library is never stored.
constexpr const char* kExcludedCoreClassName = "Dictionary`2";

// The state of one level of the walk. A base class gets a copy with only `walked` changed, so
// inherited fields count at the same depth as the class's own; a nested type gets a fresh context
// one level deeper.
struct BuildContext {
    ScriptClass* walked = nullptr;
    ScriptClass* start = nullptr;
    ScriptClassCache* cache = nullptr;
    int32_t depth = 0;
    ScriptTransferMode mode = 0;
};

// One field as the walk sees it, passed to the filter and to the command makers. fieldClass stays
// null for primitives and strings, so code that uses it has to allow for null.
struct FieldDescription {
    ScriptField* field = nullptr;
    ScriptClass* fieldClass = nullptr;
    ScriptType* type = nullptr;
    int32_t typeCode = 0;
    uint32_t attributes = 0;
    const char* name = nullptr;
    ScriptTransferMode mode = 0;
    uint32_t metaFlags = 0;
    int32_t depth = 0;
    ScriptClass* declaringClass = nullptr;
    // Points to the description of the field that holds this one, a local of a caller further up
    // the recursion. The chain is valid only during the walk and must not be kept in a command.
    const FieldDescription* container = nullptr;
};

void buildClassCommands(const BuildContext& context, ScriptTransferCommandList* list, bool skipHooks,
                        const FieldDescription* container);

// Without a class cache each lookup gives null, and the tests built on it then answer no: no
// engine base, no attribute, no hooks.
ScriptClass* cachedClass(ScriptClassCache* cache, int32_t index) {
    return cache != nullptr ? cache->classAt(index) : nullptr;
}

// The walk over bases ends when a parent is one of these, so the fields of that class and of its
// own bases get no command.
bool isStopClass(ScriptClass* scriptClass, ScriptClassCache* cache) {
    return scriptClass == cachedClass(cache, kScriptCacheEngineObjectClass) ||
           scriptClass == cachedClass(cache, kScriptCacheScriptComponentClass) ||
           scriptClass == cachedClass(cache, kScriptCacheStandaloneScriptClass);
}

bool derivesFromEngineObject(ScriptClass* scriptClass, ScriptClassCache* cache) {
    ScriptClass* base = cachedClass(cache, kScriptCacheEngineObjectClass);
    return scriptClass != nullptr && base != nullptr && isScriptSubclassOf(scriptClass, base);
}

// The name alone could belong to a user's class, so the image must be the core library too.
bool isExcludedCoreClass(ScriptClass* scriptClass) {
    return scriptClass != nullptr && std::strcmp(getScriptClassName(scriptClass), kExcludedCoreClassName) == 0 &&
           getScriptClassImage(scriptClass) == getScriptCoreImage();
}

bool isExcludedFieldClass(const FieldDescription& description, ScriptClassCache* cache) {
    if (description.typeCode == kScriptTypeGenericInstance) return isExcludedCoreClass(description.fieldClass);
    if (description.typeCode != kScriptTypeClass) return false;
    // A class that derives from the dictionary is excluded as well, so the bases are searched up
    // to the first stop class. A generic instance is judged above by its own class alone.
    for (ScriptClass* walked = description.fieldClass; walked != nullptr && !isStopClass(walked, cache);
         walked = getScriptClassParent(walked)) {
        if (isExcludedCoreClass(walked)) return true;
    }
    return false;
}

// A list counts only as a generic instance of the core list class; a class derived from it has
// another type code or class and is handled as an ordinary field.
bool isArrayOrList(const FieldDescription& description) {
    return description.typeCode == kScriptTypeArray ||
           (description.typeCode == kScriptTypeGenericInstance && description.fieldClass != nullptr &&
            isScriptCoreListClass(description.fieldClass));
}

StdString qualifiedClassName(ScriptClass* scriptClass) {
    StdString name;
    const char* space = scriptClass != nullptr ? scriptClassNamespace(scriptClass) : "";
    if (space != nullptr && space[0] != '\0') {
        name = space;
        name += ".";
    }
    name += scriptClass != nullptr ? getScriptClassName(scriptClass) : "";
    return name;
}

// Prints the path from the field that went too deep out to the outermost one, following the
// containers. For a field at depth 2 held by two others the lines are numbered 2, 1, 0.
void reportDepthExceeded(const FieldDescription& description) {
    StdString text = formatString("Script fields nested deeper than %d levels are not stored:", kScriptFieldDepthLimit);
    int32_t level = description.depth;
    for (const FieldDescription* at = &description; at != nullptr; at = at->container, --level) {
        text += formatString("\n  %d: %s.%s", level, qualifiedClassName(at->declaringClass).c_str(), at->name);
    }
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
}

// Decides whether a field gets a command. The checks that rule a field out come first, so neither
// a public field nor a marked one can override them; only then does visibility or an attribute let
// it in.
bool shouldSerializeField(ScriptTransferCommandList* list, ScriptClass* walked, int32_t depth,
                          FieldDescription& description, ScriptClassCache* cache) {
    description.metaFlags = 0;
    if (description.attributes & (kFieldStatic | kFieldInitOnly | kFieldNotSerialized)) return false;
    if (isExcludedFieldClass(description, cache)) return false;
    // A class that holds a field of its own type, such as a Node with a Node next, would nest
    // without end, so the field is dropped. An engine object is stored as a reference and may
    // refer to its own class. Only the direct case is caught here: a Node array, or A holding B
    // holding A, runs on until the depth limit.
    if (description.typeCode == kScriptTypeClass && description.fieldClass == walked &&
        !derivesFromEngineObject(walked, cache)) {
        return false;
    }
    // A field at exactly the limit is still taken, one level deeper is not. Only class, array and
    // list fields are cut off, as these are the ones that can nest without end; a number, string
    // or value type passes at any depth.
    if (depth > kScriptFieldDepthLimit && (description.typeCode == kScriptTypeClass || isArrayOrList(description))) {
        // One warning per list is enough. The flag is handed down to child lists and back up, so
        // sibling branches stay quiet after the first report.
        if (!list->depthWarningReported) {
            reportDepthExceeded(description);
            list->depthWarningReported = true;
        }
        return false;
    }
    if (description.name != nullptr && std::strcmp(description.name, kReservedFieldName) == 0) return false;
    // A public field needs no mark. Any other needs the store-all attribute on the class that
    // declares it or the stored attribute on the field itself; since `walked` is the declaring
    // class, a mark on a derived class does not open up its base's private fields.
    if (isScriptFieldPublic(description.attributes)) return true;
    ScriptClass* storeAll = cachedClass(cache, kScriptCacheStoreAllFieldsAttribute);
    if (storeAll != nullptr && scriptClassHasAttribute(walked, storeAll)) return true;
    ScriptClass* stored = cachedClass(cache, kScriptCacheStoredAttribute);
    return stored != nullptr && scriptFieldHasAttribute(walked, description.field, stored);
}

// Starts from empty params, so child count, list offsets and hook method carry nothing over. The
// declared class and code begin as the field's own; addCollectionCommand replaces them with those
// of the element.
void fillFieldParams(ScriptFieldParams* params, const FieldDescription& description) {
    *params = ScriptFieldParams{};
    params->field = description.field;
    params->fieldName = description.name;
    params->typeName = description.fieldClass != nullptr ? getScriptClassName(description.fieldClass) : "";
    params->fieldClass = description.fieldClass;
    params->typeCode = description.typeCode;
    params->fieldOffset = int32_t(getScriptFieldOffset(description.field));
    params->metaFlags = description.metaFlags;
    params->declaredClass = description.fieldClass;
    params->declaredTypeCode = description.typeCode;
}

int32_t classTypeCode(ScriptClass* scriptClass) {
    return scriptClass != nullptr ? getScriptTypeKind(getScriptClassType(scriptClass)) : 0;
}

ScriptField* findField(ScriptClass* scriptClass, const char* name) {
    ScriptFieldList fields;
    collectScriptFields(scriptClass, &fields);
    for (ScriptField* field : fields) {
        if (std::strcmp(getScriptFieldName(field), name) == 0) return field;
    }
    return nullptr;
}

bool isNestedScriptType(const FieldDescription& description);
void addStructArrayCommands(const FieldDescription& description, ScriptClass* elementClass,
                            ScriptTransferCommand command, ScriptTransferCommandList* list, ScriptClassCache* cache);

// An array field's elements, or a list's items array and size.
void addCollectionCommand(const FieldDescription& description, ScriptTransferCommandList* list,
                          ScriptClassCache* cache) {
    ScriptTransferCommand command;
    // A reference into the command, so what is set through it below is already in place when the
    // command is added or handed on.
    ScriptFieldParams& params = command.params;
    fillFieldParams(&params, description);
    ScriptClass* elementClass = nullptr;
    if (description.typeCode == kScriptTypeArray) {
        elementClass = getScriptTypeElementClass(description.type);
    } else {
        ScriptField* items = getScriptListItemsField(description.fieldClass);
        ScriptField* size = findField(description.fieldClass, "_size");
        // Both offsets are needed to reach the elements, so a list class without either field gets
        // no command.
        if (items == nullptr || size == nullptr) return;
        elementClass = getScriptTypeElementClass(getScriptFieldType(items));
        params.listItemsOffset = int32_t(getScriptFieldOffset(items));
        params.listSizeOffset = int32_t(getScriptFieldOffset(size));
    }
    if (elementClass == nullptr) return;
    // From here the declared pair describes the element, while fieldClass still names the array or
    // list. ScriptCollectionAccessor::bind needs that list class to make a missing list.
    params.declaredClass = elementClass;
    params.declaredTypeCode = classTypeCode(elementClass);
    params.elementTypeName = getScriptClassName(elementClass);
    bool mayHoldReferences = false;
    params.elementTransfer =
        selectScriptElementTransfer(description.mode, params.declaredTypeCode, elementClass, &params, &mayHoldReferences);
    // Two stages: the runner fetches the array from the field and then calls elementTransfer on
    // it. The runner is set before the branch because the struct-array path takes over this
    // command.
    command.callback = scriptCollectionRunner(description.mode);
    // No element transfer means that the element is not a simple value or reference. It may still
    // be a nested struct, which needs commands of its own; other element types are left out.
    if (params.elementTransfer == nullptr) {
        if (params.declaredTypeCode == kScriptTypeClass || params.declaredTypeCode == kScriptTypeValueType) {
            addStructArrayCommands(description, elementClass, command, list, cache);
        }
        return;
    }
    // In a references-only mode a collection that cannot hold a reference, such as an array of
    // numbers, gets no command.
    if (isReferencesOnly(description.mode) && !mayHoldReferences) return;
    list->add(command);
}

// True for a type whose fields are stored in place: it must carry the serializable flag and come
// from an image that the script manager lists. Core library types are refused even with the flag,
// and without a manager nothing nests.
bool isNestedScriptType(const FieldDescription& description) {
    ScriptClass* nested = description.fieldClass;
    if (nested == nullptr || (getScriptClassFlags(nested) & kClassSerializable) == 0) return false;
    if (scriptClassTestA(nested) || isScriptInterfaceClass(nested)) return false;
    ScriptImage* image = getScriptClassImage(nested);
    if (image == getScriptCoreImage()) return false;
    ScriptManager* manager = getScriptManager();
    return manager != nullptr && indexOfScriptImage(*manager, image) != -1;
}

void addNestedCommands(const FieldDescription& description, ScriptTransferCommandList* list,
                       ScriptClassCache* cache) {
    // Children go into a list of their own first, because the head stands before them and needs
    // their count, and because the whole branch may still be dropped.
    ScriptTransferCommandList children(kMemScriptFieldCommands);
    // Carries a warning already given into the child list, so that it is not repeated there; the
    // merge after the walk carries a new one back.
    children.depthWarningReported = list->depthWarningReported;
    BuildContext context;
    context.walked = description.fieldClass;
    context.start = description.fieldClass;
    context.cache = cache;
    context.depth = description.depth + 1;
    context.mode = description.mode;
    buildClassCommands(context, &children, false, &description);
    list->depthWarningReported = list->depthWarningReported || children.depthWarningReported;
    // With no child left there is no reference inside, so the head is not needed either. Hook
    // commands count as children and keep it. In other modes an empty struct still gets its head.
    if (isReferencesOnly(description.mode) && children.size() == 0) return;
    ScriptTransferCommand head;
    fillFieldParams(&head.params, description);
    // The count covers the whole subtree, not just the direct fields: one plain field plus a
    // nested struct of three fields gives 1 + 1 + 3 = 5. The next sibling then starts six commands
    // after the head.
    head.params.childCount = children.size();
    head.callback = scriptNestedHeadCallback(description.mode);
    list->add(head);
    list->append(children);
}

// An array or list of nested structs: the command, then its element class's
// commands (hooks included), which the struct-array transfers run per element.
void addStructArrayCommands(const FieldDescription& description, ScriptClass* elementClass,
                            ScriptTransferCommand command, ScriptTransferCommandList* list, ScriptClassCache* cache) {
    // The copy stands for one element and serves only the tests below and the depth. The child
    // walk gets the collection's own description as container, so a depth report names the field
    // and not an element.
    FieldDescription element = description;
    element.fieldClass = elementClass;
    element.typeCode = command.params.declaredTypeCode;
    element.depth = description.depth + 1;
    // Elements of these kinds are never taken apart into fields; without an element transfer of
    // their own, the collection gets no command.
    if (derivesFromEngineObject(elementClass, cache) || isScriptEnumClass(elementClass)) return;
    if (!isNestedScriptType(element)) return;
    ScriptTransferCommandList children(kMemScriptFieldCommands);
    children.depthWarningReported = list->depthWarningReported;
    BuildContext context;
    context.walked = elementClass;
    context.start = elementClass;
    context.cache = cache;
    context.depth = element.depth;
    context.mode = description.mode;
    buildClassCommands(context, &children, false, &description);
    list->depthWarningReported = list->depthWarningReported || children.depthWarningReported;
    if (isReferencesOnly(description.mode) && children.size() == 0) return;
    // Fills the gap left by the failed selection in addCollectionCommand: the runner now hands the
    // array to the struct-array transfer, which finds the element's commands right behind this
    // one.
    command.params.elementTransfer = scriptStructArrayTransfer(description.mode);
    command.params.childCount = children.size();
    list->add(command);
    list->append(children);
}

// Tries the ways to store a field in order: as a collection, as a single value or reference, then
// as a nested struct. A field that fits none gets no command and is left out silently.
void addFieldCommand(const FieldDescription& description, ScriptTransferCommandList* list, ScriptClassCache* cache) {
    if (isArrayOrList(description)) {
        addCollectionCommand(description, list, cache);
        return;
    }
    ScriptTransferCommand command;
    fillFieldParams(&command.params, description);
    bool mayHoldReferences = false;
    command.callback = selectScriptFieldTransfer(description.mode, description.typeCode, description.fieldClass,
                                                 &command.params, &mayHoldReferences);
    if (command.callback != nullptr) {
        // A chosen transfer settles the field even when the mode filters it out; it must not go on
        // to the nested case.
        if (!isReferencesOnly(description.mode) || mayHoldReferences) list->add(command);
        return;
    }
    // Only these two codes can nest. A generic instance that is not a list and has no transfer of
    // its own ends here.
    if (description.typeCode != kScriptTypeClass && description.typeCode != kScriptTypeValueType) return;
    // A wrapper of an engine object is a reference (stored by the reference
    // transfers), never a nested struct; enumerations were settled above.
    if (derivesFromEngineObject(description.fieldClass, cache) || isScriptEnumClass(description.fieldClass)) return;
    if (isNestedScriptType(description)) addNestedCommands(description, list, cache);
}

constexpr const char* kBeforeStoreMethod = "BeforeStore";
constexpr const char* kAfterLoadMethod = "AfterLoad";

// The interface's own method of that name (the method lookups by name skip
// abstract methods, and every interface method is one).
ScriptMethodRef interfaceMethod(ScriptClass* callbacks, const char* name) {
    ScriptMethodRefList methods;
    collectScriptMethodRefs(callbacks, &methods);
    for (const ScriptMethodRef& method : methods) {
        if (std::strcmp(getScriptMethodName(method), name) == 0) return method;
    }
    return {};
}

// Adds a command for one of the two callbacks if the class implements the callback interface. The
// method is resolved here, once per list, so a transfer calls it without a lookup.
void addHookCommand(ScriptTransferMode mode, ScriptClass* scriptClass, ScriptClassCache* cache, const char* methodName,
                    ScriptTransferCommandList* list, bool after) {
    ScriptClass* callbacks = cachedClass(cache, kScriptCacheStoreCallbacksClass);
    if (callbacks == nullptr || !isScriptSubclassOf(scriptClass, callbacks)) return;
    const ScriptMethodRef declared = interfaceMethod(callbacks, methodName);
    if (declared.empty()) return;
    // A throw-away instance, no constructor: only its method table is asked.
    ScriptObject* probe = newScriptObject(scriptClass);
    if (probe == nullptr) return;
    // Asks the probe's class for its implementation of the interface method, so an override in the
    // most derived class is found.
    const ScriptMethodRef method = getScriptVirtualMethod(probe, declared);
    if (method.empty()) return;
    ScriptTransferCommand command;
    command.callback = scriptHookCallback(mode);
    command.params.hookMethod = method;
    // One callback serves both moments, and these flags tell it which one the command stands for.
    // The params' field stays null, which is how reportCutShortField tells a hook from a stored
    // field.
    command.params.beforeFlag = after ? 0 : 1;
    command.params.afterFlag = after ? 1 : 0;
    list->add(command);
}

// Appends the commands in the order in which transfers run them: the before hook, the bases from
// the root down, the class's own fields, the after hook. For C deriving from B the list is before,
// B's fields, C's fields, after.
void buildClassCommands(const BuildContext& context, ScriptTransferCommandList* list, bool skipHooks,
                        const FieldDescription* container) {
    if (!skipHooks) {
        addHookCommand(context.mode, context.walked, context.cache, kBeforeStoreMethod, list, false);
    }
    ScriptClass* parent = getScriptClassParent(context.walked);
    if (parent != nullptr && !isStopClass(parent, context.cache)) {
        // Bases are walked with hooks skipped. The lookup for the derived class already finds the
        // method to call, so a pair per base would run the same hooks again.
        BuildContext base = context;
        base.walked = parent;
        buildClassCommands(base, list, true, nullptr);
    }
    ScriptFieldList fields;
    collectScriptFields(context.walked, &fields);
    // Room for one command per field and the two hooks. Nested structs add more, and the array
    // then grows as usual.
    list->commands.reserve(uint32_t(list->commands.size()) + uint32_t(fields.size()) + 2);
    for (ScriptField* field : fields) {
        FieldDescription description;
        description.field = field;
        description.type = getScriptFieldType(field);
        description.typeCode = getScriptTypeKind(description.type);
        // Primitives and strings are told apart by their code alone; their
        // class is never asked, so it is not looked up.
        if (description.typeCode < kScriptTypeBool || description.typeCode > kScriptTypeString) {
            description.fieldClass = getScriptClassOfTypeHandle(description.type);
        }
        description.attributes = getScriptFieldFlags(field);
        description.name = getScriptFieldName(field);
        description.mode = context.mode;
        description.depth = context.depth;
        description.declaringClass = context.walked;
        description.container = container;
        // The filter runs before any command is made, so a refused field leaves no trace in the
        // list and takes no part in the stored layout.
        if (shouldSerializeField(list, context.walked, context.depth, description, context.cache)) {
            addFieldCommand(description, list, context.cache);
        }
    }
    // Comes last so that the method sees the object with both inherited and own fields in place.
    if (!skipHooks) {
        addHookCommand(context.mode, context.walked, context.cache, kAfterLoadMethod, list, true);
    }
}

// The class's command list for `mode`: the binding's cached one, or one built
// into `temporary`.
const ScriptTransferCommandList* commandListFor(ScriptClass* scriptClass, ScriptClassBinding* binding,
                                                ScriptTransferMode mode, ScriptTransferCommandList* temporary) {
    // The binding's lists belong to its own class; for another class, such as a base, they would
    // hold the wrong fields and a list is built instead.
    if (binding != nullptr && binding->scriptClass == scriptClass) {
        bool flag = false;
        // The swapped read has to ask for its own slot, because the entry scan never finds that
        // mode.
        const ScriptTransferCommandList* list = mode == kScriptModeReadSwapped
                                                    ? getSwappedScriptCommandList(binding)
                                                    : getScriptCommandList(binding, mode, &flag);
        if (list != nullptr) return list;
    }
    // Also reached for a mode that the cache does not hold, so the build is then repeated for each
    // transfer. The result lives in the caller's list, which must outlast its use.
    buildScriptFieldCommands(scriptClass, mode, 0, temporary);
    return temporary;
}

ScriptValueLocation objectLocation(ScriptObject* object, ScriptClass* scriptClass) {
    ScriptValueLocation location;
    location.isObject = true;
    location.base = object;
    location.scriptClass = scriptClass;
    location.offset = -1;
    return location;
}

template <typename Archive>
void runForMode(Archive& archive, ScriptObject* object, ScriptClass* scriptClass, ScriptClassBinding* binding,
                ScriptTransferMode mode) {
    // With a null object or class the archive is not touched: nothing is read, written or
    // described.
    if (object == nullptr || scriptClass == nullptr) return;
    ScriptTransferCommandList temporary(kMemScriptFieldCommands);
    const ScriptTransferCommandList* list = commandListFor(scriptClass, binding, mode, &temporary);
    runScriptTransferCommands(*list, &archive, objectLocation(object, scriptClass));
}

// A read whose stored fields ran out before their end: names the first field
// that did not fit. The fields are read once more from `start`, quietly, one
// stored field at a time; the same bytes give the same values, so the object
// ends as the first read left it, and the hooks do not run again. The stream is
// left failed where the first read left it.
void reportCutShortField(ArchiveReader& archive, uint32_t start, ScriptObject* object, ScriptClass* scriptClass,
                         ScriptClassBinding* binding, ScriptTransferMode mode) {
    PagedStream& stream = archive.stream;
    // The position where the first read stopped, kept so that the stream can be put back there
    // after the second pass.
    const uint32_t end = stream.position();
    ScriptTransferCommandList temporary(kMemScriptFieldCommands);
    const ScriptTransferCommandList* list = commandListFor(scriptClass, binding, mode, &temporary);
    const ScriptValueLocation location = objectLocation(object, scriptClass);
    const char* cutShort = nullptr;
    stream.quiet = 1;
    // The loop below runs only while the stream is not failed, so it depends on the rewind to lift
    // the failure of the first read.
    stream.rewind(start);
    const ScriptTransferCommand* const first = list->commands.data();
    const ScriptTransferCommand* const last = first + list->commands.size();
    for (const ScriptTransferCommand* command = first; command < last && !stream.failed();) {
        // Steps over a command together with its subtree: with a childCount of 5 the next field of
        // this level is six commands on. Without the children in the step, a nested field would be
        // run against the outer object.
        const ScriptTransferCommand* const next = command + 1 + command->params.childCount;
        // A hook command at this level has no field and is passed over.
        if (command->params.field != nullptr) {
            ScriptCommandCursor cursor;
            cursor.first = command;
            cursor.current = command;
            // The cursor spans one field and its children, so the failure can be pinned to the
            // field of this level. For a nested struct the outer field is named, not the one
            // inside.
            cursor.end = next < last ? next : last;
            runScriptTransferCommands(cursor, &archive, location, list->mode);
            // The stream was good before this field, so the first failure belongs to it; the loop
            // condition then ends the pass.
            if (stream.failed()) cutShort = command->params.fieldName;
        }
        command = next;
    }
    stream.rewind(end);
    // Has to follow the rewind, which would otherwise leave the stream looking good to the caller.
    // Quiet is lifted last, so this repeated failure is covered by it too.
    stream.fail();
    stream.quiet = 0;
    // The second pass met no failure in a field, so there is none to name. The stream has already
    // been put back by now.
    if (cutShort == nullptr) return;
    StdString file;
    // The source may be null; the report then shows an empty file name.
    if (stream.source != nullptr) stream.source->describe(&file);
    StdString className(scriptClassNamespace(scriptClass));
    if (!className.empty()) className += ".";
    className += getScriptClassName(scriptClass);
    const StdString text =
        formatString("The stored field '%s' of script class '%s' in '%s' ends past its object's stored bytes; the "
                     "fields from it on keep no stored value",
                     cutShort, className.c_str(), file.c_str());
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
}

template <bool Swapped>
void readFieldsReportingCutShort(ArchiveReader& archive, ScriptObject* object, ScriptClass* scriptClass,
                                 ScriptClassBinding* binding) {
    const ScriptTransferMode mode = Swapped ? kScriptModeReadSwapped : kScriptModeRead;
    // A stream that had failed before this object says nothing about its fields, so the search is
    // made only when the failure began during this read.
    const bool failedBefore = archive.stream.failed();
    // Taken before the first read, since the second pass has to begin at the same byte.
    const uint32_t start = archive.stream.position();
    runForMode(archive, object, scriptClass, binding, mode);
    if (!failedBefore && archive.stream.failed() && object != nullptr && scriptClass != nullptr) {
        reportCutShortField(archive, start, object, scriptClass, binding, mode);
    }
}

}  // namespace

// Entry point for a whole list, used by the cache and for temporary lists. Commands are appended,
// so the list should come in empty. A null class leaves it untouched, its mode included.
void buildScriptFieldCommands(ScriptClass* scriptClass, ScriptTransferMode mode, int32_t depth,
                              ScriptTransferCommandList* list) {
    if (scriptClass == nullptr) return;
    list->mode = mode;
    BuildContext context;
    context.walked = scriptClass;
    context.start = scriptClass;
    context.cache = getScriptClassCache();
    context.depth = depth;
    context.mode = mode;
    buildClassCommands(context, list, false, nullptr);
    // Runs once, on the finished list. Child lists are built through buildClassCommands and so are
    // not marked before they are joined to their parent.
    list->markInlineRuns();
}

// Unlike the two streamed reads, a write goes straight to runForMode and makes no second pass when
// the stream fails.
void writeScriptObjectFields(ArchiveWriter& archive, ScriptObject* object, ScriptClass* scriptClass,
                             ScriptClassBinding* binding) {
    runForMode(archive, object, scriptClass, binding, kScriptModeWrite);
}

void readScriptObjectFields(ArchiveReader& archive, ScriptObject* object, ScriptClass* scriptClass,
                            ScriptClassBinding* binding) {
    readFieldsReportingCutShort<false>(archive, object, scriptClass, binding);
}

void readScriptObjectFieldsSwapped(ArchiveReader& archive, ScriptObject* object, ScriptClass* scriptClass,
                                   ScriptClassBinding* binding) {
    readFieldsReportingCutShort<true>(archive, object, scriptClass, binding);
}

// The converting read has no search for a cut-short field; that second pass works on the byte
// stream of an ArchiveReader.
void readScriptObjectFieldsConverting(ConvertingReader& archive, ScriptObject* object, ScriptClass* scriptClass,
                                      ScriptClassBinding* binding) {
    runForMode(archive, object, scriptClass, binding, kScriptModeConverting);
}

// The schema comes from the same walk and filter as the read and the write, so its fields follow
// their order. It needs a live object: with a null one no field is described.
void transferScriptObjectSchema(SchemaTreeBuilder& archive, ScriptObject* object, ScriptClass* scriptClass,
                                ScriptClassBinding* binding) {
    runForMode(archive, object, scriptClass, binding, kScriptModeSchema);
}

// Changes the object only if the remapper's writeBack is set, as far as collections go; see
// runCollectionRemap.
void remapScriptObjectFields(ReferenceRemapper& archive, ScriptObject* object, ScriptClass* scriptClass,
                             ScriptClassBinding* binding) {
    runForMode(archive, object, scriptClass, binding, kScriptModeRemap);
}

}  // namespace engine
