#pragma once
// The engine's word per script class (the native class descriptor a script
// class stands for). This runtime keeps no user word in its class records
// (the table's classUserDataOffset answers -1), so the words live in a side
// table keyed by class, filled while the class tables are built and frozen
// after that.
//
// Threads: filled and cleared on the main thread; once frozen, read from any
// thread without a lock. Memory: kMemSmallArray.

namespace engine {

class ScriptClass;

// Before the freeze; a write after it is reported and ignored. Null classes are ignored.
void setScriptClassUserData(ScriptClass* scriptClass, void* value);
// Null for a class without a word.
void* getScriptClassUserData(ScriptClass* scriptClass);
void freezeScriptClassUserData();
// Empties and unfreezes the table (the classes are rebuilt after a reload).
void clearScriptClassUserData();

}  // namespace engine
