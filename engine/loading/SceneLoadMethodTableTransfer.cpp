// SceneLoadMethodTable's stored form (version 1), after the manager base: the
// assembly and namespace names (u32 count; each u32 length, characters,
// padding to 4), the class records {assembly index, namespace index, class
// name aligned, two values, flag byte aligned}, the method records {class
// index, method name aligned, value}, then the four index lists (u32 count,
// the indices). Each group is followed by alignment to 4 bytes.

#include "loading/RecordArrayTransfers.h"
#include "loading/SceneLoadMethodTable.h"

namespace engine {

namespace {

constexpr int32_t kMethodTableVersion = 1;

// The fields in stored order for every kind: the names of the index lists and
// their members, so each kind walks one table.
template <typename Table, typename Visit>
void visitFields(Table& table, Visit&& visit) {
    visit("assemblyNames", table.assemblyNames);
    visit("namespaceNames", table.namespaceNames);
    visit("methodClasses", table.methodClasses);
    visit("methods", table.methods);
    visit("beforeSetUpFirst", table.beforeSetUpFirst);
    visit("afterSetUpFirst", table.afterSetUpFirst);
    visit("beforeSetUpSecond", table.beforeSetUpSecond);
    visit("afterSetUpSecond", table.afterSetUpSecond);
}

}  // namespace

template <bool Swapped>
void SceneLoadMethodTable::readStored(ArchiveReader& transfer) {
    visitFields(*this, [&](const char*, auto& value) {
        readField<Swapped>(transfer, value);
        transfer.align4();
    });
}

void SceneLoadMethodTable::transferSafeRead(ConvertingReader& transfer) {
    GlobalManagerBase::transferSafeRead(transfer);
    transfer.setVersion(kMethodTableVersion);
    visitFields(*this, [&](const char* name, auto& value) { convertField(transfer, name, value); });
}

void SceneLoadMethodTable::transferSchema(SchemaTreeBuilder& transfer) {
    GlobalManagerBase::transferSchema(transfer);
    transfer.setVersion(kMethodTableVersion);
    visitFields(*this, [&](const char* name, auto& value) {
        schemaField(transfer, name, value, 0);
        transfer.align();
    });
}

void SceneLoadMethodTable::transferReadSwapped(ArchiveReader& transfer) {
    GlobalManagerBase::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

void SceneLoadMethodTable::transferRead(ArchiveReader& transfer) {
    GlobalManagerBase::transferRead(transfer);
    readStored<false>(transfer);
}

void SceneLoadMethodTable::transferWrite(ArchiveWriter& transfer) {
    GlobalManagerBase::transferWrite(transfer);
    visitFields(*this, [&](const char*, auto& value) {
        writeField(transfer, value);
        transfer.align4();
    });
}

}  // namespace engine
