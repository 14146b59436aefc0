#pragma once
// Static methods of the game's scripts that the engine calls whenever a scene
// load of mode 2 or 4 finishes: one group just before the loaded objects are
// set up (hub list 5), another just after (hub list 6), each group as two
// index lists run one after the other. The methods are named, not referenced:
// assembly, namespace, class and method names are resolved through the script
// runtime each time they run. A global manager (slot 19) loaded with the first
// group of settings managers.
//
// Failures: a class or method the runtime does not know is skipped silently;
// an index outside its list skips that entry with one report; without a
// script runtime nothing runs. Main thread only (the scene loader fires the
// lists there); no lock.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "objects/entities/ManagerBase.h"
#include "objects/serialize/ContainerTransfers.h"

namespace engine {

class LoadIntegrationQueue;

struct MethodClassRecord {
    static constexpr const char* kTypeName = "MethodClass";
    // Two indices, the name's length, two values and the aligned flag.
    static constexpr uint32_t kMinimumStoredSize = 24;
    int32_t assemblyIndex = 0;
    int32_t namespaceIndex = 0;
    StdString className;
    // Stored, read by nothing.
    int32_t firstValue = 0;
    int32_t secondValue = 0;
    uint8_t flag = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("assembly", assemblyIndex);
        kind.field("namespace", namespaceIndex);
        kind.field("className", className);
        kind.align();
        kind.field("firstValue", firstValue);
        kind.field("secondValue", secondValue);
        kind.field("flag", flag);
        kind.align();
    }
};

struct MethodRecord {
    static constexpr const char* kTypeName = "Method";
    static constexpr uint32_t kMinimumStoredSize = 12;
    int32_t classIndex = 0;
    StdString methodName;
    int32_t value = 0;  // stored, read by nothing

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("classIndex", classIndex);
        kind.field("methodName", methodName);
        kind.align();
        kind.field("value", value);
    }
};

class SceneLoadMethodTable : public GlobalManagerBase {
public:
    SceneLoadMethodTable(MemoryLabel label, int32_t mode);
    ~SceneLoadMethodTable() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Runs the methods the list names, in order, on a copy of the list.
    void invokeMethods(const DynamicArray<int32_t>& indexList) const;

    InternedStringVector assemblyNames;
    InternedStringVector namespaceNames;
    DynamicArray<MethodClassRecord> methodClasses;
    DynamicArray<MethodRecord> methods;
    DynamicArray<int32_t> beforeSetUpFirst;
    DynamicArray<int32_t> afterSetUpFirst;
    DynamicArray<int32_t> beforeSetUpSecond;
    DynamicArray<int32_t> afterSetUpSecond;

    // Version 1, fields in the order above (loading/SceneLoadMethodTableTransfer.cpp).
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
};

// The arguments hub lists 5 and 6 are fired with: the scene's handle, the load
// operation's integration queue and the load mode.
void runBeforeSetUpMethods(int32_t sceneHandle, LoadIntegrationQueue* queue, int32_t mode);
void runAfterSetUpMethods(int32_t sceneHandle, LoadIntegrationQueue* queue, int32_t mode);
// The class's first post-registration hook and its shut-down hook.
void addSceneLoadMethodCallbacks();
void removeSceneLoadMethodCallbacks();

void registerSceneLoadMethodTableClass();

}  // namespace engine
