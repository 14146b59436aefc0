#pragma once
// The stored fields of script objects: the six transfers a script component
// (or any owner of a script object) runs after its own fields, and the
// building of the command lists they run.
//
// Which fields take part, in order: the fields of the base classes, base-most
// first (the walk stops at the engine's script base classes), then the
// class's own fields in declaration order. Static, init-only and
// not-serialized fields never take part; a public field does, a private one
// only when it carries Engine.StoredAttribute or its class carries
// Engine.StoreAllFieldsAttribute. A class implementing Engine.IStoreCallbacks
// has BeforeStore called before a streamed write and AfterLoad after a read.
//
// Threads: any thread attached to the runtime (the loading thread included).
// Failure: bad stored data (a count the bytes left cannot hold) is reported
// naming the field and its class and fails the read like a short stream; the
// field keeps its value.

#include "script/runtime/serialization/ScriptTransferCommands.h"

namespace engine {

class ArchiveReader;
class ArchiveWriter;
class ConvertingReader;
class ReferenceRemapper;
class SchemaTreeBuilder;
struct ScriptClassBinding;

// `binding` may be null: the list is then built for the call.
void writeScriptObjectFields(ArchiveWriter& archive, ScriptObject* object, ScriptClass* scriptClass,
                             ScriptClassBinding* binding);
void readScriptObjectFields(ArchiveReader& archive, ScriptObject* object, ScriptClass* scriptClass,
                            ScriptClassBinding* binding);
void readScriptObjectFieldsSwapped(ArchiveReader& archive, ScriptObject* object, ScriptClass* scriptClass,
                                   ScriptClassBinding* binding);
void readScriptObjectFieldsConverting(ConvertingReader& archive, ScriptObject* object, ScriptClass* scriptClass,
                                      ScriptClassBinding* binding);
void transferScriptObjectSchema(SchemaTreeBuilder& archive, ScriptObject* object, ScriptClass* scriptClass,
                                ScriptClassBinding* binding);
void remapScriptObjectFields(ReferenceRemapper& archive, ScriptObject* object, ScriptClass* scriptClass,
                             ScriptClassBinding* binding);

// Appends the commands of `scriptClass` for `mode` at nesting depth `depth`
// (0 for the class of the object transferred).
void buildScriptFieldCommands(ScriptClass* scriptClass, ScriptTransferMode mode, int32_t depth,
                              ScriptTransferCommandList* list);

// Hands the internal calls of the engine assembly's record wrapper classes
// (their native records' creation and release) to `add`; the runtime's set-up
// registers them before any assembly loads.
void registerScriptValueRecordCalls(void (*add)(const char* name, const void* function));

// Fields nested deeper than this are left out (one warning per list).
constexpr int32_t kScriptFieldDepthLimit = 7;

}  // namespace engine
