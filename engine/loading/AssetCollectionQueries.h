#pragma once
// Synchronous loads from a loaded asset collection by path and script type,
// the load of its main asset, and the check of its stored version. The
// objects an entry needs are loaded in load order (PathRegistry.h): the
// entry's script assets first, so that the script classes exist for the type
// test, then the rest for the entries that match.
//
// Main thread. Objects that cannot be loaded are skipped; types that do not
// match are skipped silently. Without a script runtime nothing has a script
// class, so nothing matches a type.

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "loading/AssetCollection.h"

namespace engine {

class ReflectedObject;
class ScriptObject;

// Loads what the instance-id map does not hold of the entry's preload range,
// in load order, script assets only with scriptsOnly.
void loadEntryObjects(const AssetCollection& collection, const AssetCollectionEntry& entry, bool scriptsOnly);
// Appends the main object of each entry in [first, end) whose script wrapper's
// class is the wanted type or derives from it; with stopAtFirst at most one.
void loadAssetsOfScriptType(ScriptObject* wantedType, const AssetCollection& collection,
                            StringToEntryMultimap::const_iterator first, StringToEntryMultimap::const_iterator end,
                            DynamicArray<ReflectedObject*>& out, bool stopAtFirst);
// The first asset under the name or path (AssetCollectionLookup::findEntryByPath) of the type; null when none.
ReflectedObject* loadAssetFromCollection(const AssetCollection& collection, const char* name, ScriptObject* type);
// Every asset of the type under the name or path; every entry for an empty name.
void loadAllAssetsFromCollection(const AssetCollection& collection, const char* name, ScriptObject* type,
                                 DynamicArray<ReflectedObject*>& out);
// The main asset, loaded with its preload range when it is not live; null
// when the collection has none.
ReflectedObject* loadMainAssetOfCollection(const AssetCollection& collection);

// False, with a message naming the collection in `errorText`, for a stored
// version below 1; true with `errorText` emptied otherwise.
bool checkCollectionVersion(const AssetCollection& collection, const char* collectionName, StdString* errorText);
// True when the object file carries its schema trees (stored data is then
// converted by name; files before format version 13 always do), or when every
// type of its type table has the hash the build configuration records for it
// (by script type key for script components, by class for the rest; 16 zero
// bytes expected where nothing is recorded). The first mismatch, or a file
// that cannot be opened, gives false and a message naming the collection.
bool checkTypeHashes(const char* objectFilePath, const char* collectionName, StdString* errorText);
// Closes each object file (its exclusions freed) through the object-file manager.
void closeObjectFiles(const DynamicArray<StdString>& paths);

}  // namespace engine
