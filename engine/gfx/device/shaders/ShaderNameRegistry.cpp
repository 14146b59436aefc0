/*
 * Answers look-ups of shaders by name from two containers: the stored map of id to name, and a
 * multimap of name to id derived from it. The paths that change the map (the reads, the remap and
 * setShaderName) end in rebuildIndex, so the index is never stored and must not be edited on its
 * own. The index holds ids, which are resolved to objects again on each look-up, so no shader
 * pointer is kept between calls. findShaderByName sits on top: it takes a shader from the caller's
 * dependency list or from the registry, builds its runtime data and, in the registry case, records
 * it in that list.
 */
#include "gfx/device/shaders/ShaderNameRegistry.h"

#include <cstring>
#include <string_view>

#include "gfx/device/shaders/ShaderAsset.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

ClassDescriptor gShaderNameRegistryDescriptor;
constexpr int32_t kShaderNameRegistrySlot = 4;
constexpr const char kShaderListField[] = "shaders";
constexpr const char kKeepListField[] = "keepListFlag";

struct RenamedShader {
    const char* oldName;
    const char* newName;
};

// Each row of the included list expands to one {old, new} pair of string literals, so the pointers
// handed out by lookupRenamedShaderName stay valid for the whole run.
constexpr RenamedShader kRenamedShaders[] = {
#define ENGINE_RENAMED_SHADER(oldName, newName) {oldName, newName},
#include "gfx/device/shaders/RenamedShaders.inc"
#undef ENGINE_RENAMED_SHADER
};
static_assert(sizeof(kRenamedShaders) / sizeof(kRenamedShaders[0]) == 78, "the table holds 78 renamed shaders");

// The live shader of an id, loading it when it is not live; null for 0, for
// ids of nothing and for objects of another class.
ShaderAsset* resolveShader(InstanceId id) {
    if (id == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(id);
    // Ids come from stored data and may name an object of any class; the descriptor test is what
    // makes the static_cast below valid.
    if (object == nullptr || !object->isDerivedFrom(*ShaderAsset::staticDescriptor())) return nullptr;
    return static_cast<ShaderAsset*>(object);
}

// Compares the characters, case included, not the pointers. Both texts must be non-null.
bool sameName(const char* a, const char* b) { return std::string_view(a) == std::string_view(b); }

// A pair of the stored list: a pair node of the reference and the text.
struct ListedShader {
    ObjectReference shader;
    StdString name;
};

}  // namespace

ShaderNameRegistry::~ShaderNameRegistry() { unregisterGlobalManager(this); }

ClassDescriptor* ShaderNameRegistry::staticDescriptor() { return &gShaderNameRegistryDescriptor; }
const ClassDescriptor* ShaderNameRegistry::classDescriptor() const { return &gShaderNameRegistryDescriptor; }

ShaderAsset* ShaderNameRegistry::findInIndex(const char* name) {
    ShaderAsset* result = nullptr;
    auto [first, last] = nameIndex_.equal_range(StdString(name));
    for (auto it = first; it != last; ++it) {
        ShaderAsset* shader = resolveShader(it->second);
        if (shader == nullptr) continue;
        // Example: of candidates A (unmarked), B (all mark bits) and C (unmarked), A is taken, B
        // is passed over and C replaces A. If all are marked, the first stays. An object holding
        // only some of the bits, such as 0x78000 out of 0x7A000, counts as unmarked.
        if (result == nullptr || (shader->getFlags() & kEngineMadeObjectMark) != kEngineMadeObjectMark) {
            result = shader;
        }
    }
    return result;
}

ShaderAsset* ShaderNameRegistry::findShader(const char* name) {
    if (ShaderAsset* found = findInIndex(name)) return found;
    // Tried only after the name itself found nothing, so a listed shader that still uses an old
    // name wins. The new name is not sent through the table again: a chain of renames is followed
    // for one step.
    const char* renamed = lookupRenamedShaderName(name);
    return renamed != nullptr ? findInIndex(renamed) : nullptr;
}

void ShaderNameRegistry::rebuildIndex() {
    nameIndex_.clear();
    // Equal names keep list order: each insertion lands after its equals.
    for (const auto& [id, name] : nameMap_) nameIndex_.emplace(name, id);
}

// The whole index is rebuilt because the shader's former name would otherwise stay in it and still
// find the shader. The cost grows with the length of the list at each call.
void ShaderNameRegistry::setShaderName(InstanceId shader, const char* name) {
    nameMap_[shader] = StdString(name);
    rebuildIndex();
}

// ---- Stored form ----

template <bool Swapped>
void ShaderNameRegistry::readStored(ArchiveReader& transfer) {
    if (storesList(transfer.flags)) {
        // Cleared only when the archive carries a list; otherwise the pairs already held stay.
        // When the count is refused, the map is left empty and reading goes on with the flag.
        nameMap_.clear();
        const uint32_t count = readStoredCount<Swapped>(transfer);
        if (acceptStoredCount(transfer, count, kStreamedReferenceSize + 4, "listed shader")) {
            for (uint32_t i = 0; i < count; ++i) {
                ListedShader listed;
                readField<Swapped>(transfer, listed.shader);
                readField<Swapped>(transfer, listed.name);
                transfer.align4();
                // emplace keeps the first pair of a repeated id, unlike setShaderName, where the
                // later name replaces the earlier one.
                nameMap_.emplace(listed.shader.instanceId, std::move(listed.name));
            }
        }
    }
    readField<Swapped>(transfer, keepListFlag_);
    transfer.align4();
    rebuildIndex();
}

void ShaderNameRegistry::transferRead(ArchiveReader& transfer) {
    GlobalManagerBase::transferRead(transfer);
    readStored<false>(transfer);
}

void ShaderNameRegistry::transferReadSwapped(ArchiveReader& transfer) {
    GlobalManagerBase::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

// Must mirror readStored step for step, the alignment after each pair and after the flag included.
// The map is walked in ascending id order, so equal contents are written in the same order.
void ShaderNameRegistry::transferWrite(ArchiveWriter& transfer) {
    GlobalManagerBase::transferWrite(transfer);
    if (storesList(transfer.flags)) {
        transfer.writeValue(static_cast<uint32_t>(nameMap_.size()));
        for (const auto& [id, name] : nameMap_) {
            writeField(transfer, ObjectReference{id});
            writeField(transfer, name);
            transfer.align4();
        }
    }
    transfer.writeValue(keepListFlag_);
    transfer.align4();
}

void ShaderNameRegistry::transferSchema(SchemaTreeBuilder& transfer) {
    GlobalManagerBase::transferSchema(transfer);
    if (storesList(transfer.flags)) {
        schemaBeginContainer(transfer, kShaderListField, kSchemaMapType, &nameMap_, 0);
        // A default element is enough here: the tree describes the types and layout of a pair, not
        // the values of the pairs held.
        const ListedShader element;
        transfer.beginNode(kSchemaElementName, kSchemaPairType, &element, 0);
        schemaField(transfer, kSchemaFirstName, element.shader, 0);
        schemaField(transfer, kSchemaSecondName, element.name, 0);
        transfer.align();
        transfer.endNodeVariable();
        schemaEndContainer(transfer);
    }
    schemaField(transfer, kKeepListField, keepListFlag_, 0);
    transfer.align();
}

void ShaderNameRegistry::transferSafeRead(ConvertingReader& transfer) {
    GlobalManagerBase::transferSafeRead(transfer);
    uint32_t count = 0;
    if (storesList(transfer.flags) && convertBeginContainer(transfer, kShaderListField, kSchemaMapType, &count)) {
        nameMap_.clear();
        for (uint32_t i = 0; i < count; ++i) {
            // An element without a matching node is skipped before anything is opened, so endField
            // is not called for it.
            if (transfer.beginField(kSchemaElementName, kSchemaPairType, nullptr, false) == kFieldAbsent) continue;
            ListedShader listed;
            convertField(transfer, kSchemaFirstName, listed.shader);
            convertField(transfer, kSchemaSecondName, listed.name);
            transfer.endField();
            nameMap_.emplace(listed.shader.instanceId, std::move(listed.name));
        }
        convertEndContainer(transfer);
    }
    convertField(transfer, kKeepListField, keepListFlag_);
    rebuildIndex();
}

// Keys are replaced in place: the pairs are taken out, remapped and put back.
void ShaderNameRegistry::transferRemap(ReferenceRemapper& transfer) {
    GlobalManagerBase::transferRemap(transfer);
    NameMap remapped;
    for (auto& [id, name] : nameMap_) {
        InstanceId key = id;
        transfer.remap(&key, 0);
        // When two ids are remapped to the same key, the first one walked keeps it: with 10 and 20
        // both becoming 7, the name of 10 stays and that of 20 is dropped.
        remapped.emplace(key, std::move(name));
    }
    nameMap_.swap(remapped);
    rebuildIndex();
}

ShaderNameRegistry* getShaderNameRegistry() {
    return static_cast<ShaderNameRegistry*>(
        getGlobalManagerOfClass(kShaderNameRegistrySlot, gShaderNameRegistryDescriptor));
}

void registerShaderNameRegistryClass() {
    registerClassRecord(makeClassRegistration(&gShaderNameRegistryDescriptor, GlobalManagerBase::staticDescriptor(),
                                              &createObjectFactory<ShaderNameRegistry>, kClassNameShaderNameRegistry,
                                              kClassIdShaderNameRegistry, sizeof(ShaderNameRegistry), false));
}

// Walks the table from the start and compares with case; name must not be null.
const char* lookupRenamedShaderName(const char* name) {
    for (const RenamedShader& renamed : kRenamedShaders) {
        if (std::strcmp(renamed.oldName, name) == 0) return renamed.newName;
    }
    return nullptr;
}

ShaderAsset* findShaderByName(const char* name, DynamicArray<ObjectReference>& dependencies, bool dependenciesOnly) {
    if (dependenciesOnly) {
        const char* renamed = lookupRenamedShaderName(name);
        // Building a shader's runtime data may look up further shaders: the
        // list is walked by index and read again after each build.
        for (int32_t i = 0; i < dependencies.size(); ++i) {
            ShaderAsset* shader = resolveShader(dependencies[i].instanceId);
            if (shader == nullptr) continue;
            // The build must come before the comparison: a shader's name is empty until its
            // runtime data has been built, so an unbuilt one would never match.
            shader->ensureRuntimeData();
            if (sameName(shader->getName(), name) || (renamed != nullptr && sameName(shader->getName(), renamed))) {
                return shader;
            }
        }
        return nullptr;
    }
    ShaderNameRegistry* registry = getShaderNameRegistry();
    ShaderAsset* shader = registry != nullptr ? registry->findShader(name) : nullptr;
    if (shader == nullptr) return nullptr;
    shader->ensureRuntimeData();
    // Compared by reference, so asking twice for one shader, or once by its old and once by its
    // new name, leaves a single entry. A failed look-up leaves the list untouched.
    const ObjectReference found{shader->getInstanceId()};
    for (const ObjectReference& listed : dependencies) {
        if (listed == found) return shader;
    }
    dependencies.push_back(found);
    return shader;
}

}  // namespace engine
