/*
 * Keeps, for each class id, the classes it requires, the classes it conflicts with and whether an
 * entity may hold several. The tables are built on the first query or added rule and live until
 * released. List rules are spread to derived classes when they are added, so a query is a plain
 * index by id.
 */
#include "objects/entities/ComponentRuleTables.h"

#include <new>

#include "core/memory/Memory.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

struct ComponentRuleTables {
    DynamicArray<ClassId> required[kObjectClassIdCount];
    DynamicArray<ClassId> conflicting[kObjectClassIdCount];
    bool multipleAllowed[kObjectClassIdCount] = {};

    ComponentRuleTables() {
        for (int32_t i = 0; i < kObjectClassIdCount; ++i) {
            new (&required[i]) DynamicArray<ClassId>(kMemManagers);
            new (&conflicting[i]) DynamicArray<ClassId>(kMemManagers);
        }
    }
};

ComponentRuleTables* gTables = nullptr;
bool gBuilt = false;
// Set while the built-in rules are being filled in, so a query made from within that step returns
// instead of starting the build again.
bool gBuilding = false;

// Stands in for ids outside the tables, so that queries can return a reference for every id.
const DynamicArray<ClassId>& emptyList() {
    static const DynamicArray<ClassId> empty(kMemManagers);
    return empty;
}

bool validId(ClassId classId) { return classId >= 0 && classId < kObjectClassIdCount; }

// Keeps the list ascending and free of duplicates. Inserting 4 into 1, 3, 5: the position is 2,
// the list grows to four, 5 moves up one place and 4 takes its slot.
void insertSorted(DynamicArray<ClassId>& list, ClassId value) {
    int32_t at = 0;
    while (at < list.size() && list[at] < value) ++at;
    if (at < list.size() && list[at] == value) return;
    list.push_back(value);
    for (int32_t i = list.size() - 1; i > at; --i) list[i] = list[i - 1];
    list[at] = value;
}

// A and every class derived from it (A itself even when no class has its id).
template <typename Add>
void forClassAndDerived(ClassId a, Add&& add) {
    DynamicArray<ClassId> derived(kMemSmallArray);
    // Derived classes are collected now, not at query time: a class registered after the rule was
    // added does not get it.
    collectDerivedClassIds(a, derived, false);
    bool sawSelf = false;
    for (ClassId id : derived) {
        sawSelf = sawSelf || id == a;
        if (validId(id)) add(id);
    }
    if (!sawSelf && validId(a)) add(a);
}

ComponentRuleTables& tables() {
    if (gTables == nullptr) createComponentRuleTables();
    return *gTables;
}

void addRequired(ClassId a, ClassId b) {
    forClassAndDerived(a, [b](ClassId id) { insertSorted(gTables->required[id], b); });
}

// Stored under a only. Queries go by the class being added, so two classes that shut each other
// out need the rule both ways.
void addConflict(ClassId a, ClassId b) {
    if (a == -1 || b == -1) return;
    forClassAndDerived(a, [b](ClassId id) { insertSorted(gTables->conflicting[id], b); });
}

void fillBuiltinRules() {
    for (ClassId a : {kClassIdRendererBase, kClassIdMeshSlotComponent, 12, 15, 76, 198, 199, kClassIdCameraComponent,
                      kClassIdLightComponent, kClassIdSpriteQuadRenderer, 54, 50, 53, 230}) {
        addRequired(a, kClassIdTransformComponent);
    }
    for (ClassId a : {230, 247}) addRequired(a, 50);
    for (ClassId a : {kClassIdScreenOverlayElement, 82, 81, 167}) addRequired(a, kClassIdTransformComponent);
    for (ClassId a : {169, 168, 170, 164, 165, 166}) addRequired(a, 180);
    addRequired(102, kClassIdTransformComponent);
    addRequired(102, kClassIdRigidMeshRenderer);
    addRequired(56, kClassIdTransformComponent);
    // Only the direct need is named: 54 has its own rule for the transform, and planning follows
    // the chain.
    for (ClassId a : {57, 75}) addRequired(a, 54);
    for (ClassId a : {kClassIdFlareCameraLayer, kClassIdScreenOverlayLayer}) addRequired(a, kClassIdCameraComponent);
    addRequired(kClassIdGlowSourceComponent, kClassIdTransformComponent);
    addRequired(223, kClassIdRectLayoutTransform);
    addRequired(183, kClassIdTransformComponent);
    addRequired(183, kClassIdDeformableMeshRenderer);

    const ClassId pairs[][2] = {{33, 102}, {102, 33}, {33, 212}, {23, 212}, {212, 33}, {212, 23}};
    for (const auto& pair : pairs) addConflict(pair[0], pair[1]);
    for (ClassId a : {54, 56, 57, 75}) {
        for (ClassId b : {50, 53, 230}) {
            addConflict(a, b);
            addConflict(b, a);
        }
    }
    for (ClassId b : {54, 56, 57}) addConflict(246, b);
    // 248 also conflicts with itself, so a second one is refused as a conflict.
    for (ClassId b : {54, 56, 248}) addConflict(248, b);

    // Set for the exact id, unlike the lists above; a derived class needs its own entry. The ids
    // index the array unchecked and must lie below kObjectClassIdCount.
    for (ClassId id : {231, 232, 255, 256, 233, 254, 257, 234, 235, 247, 59, 138, 144, 153, 145, 82, 191,
                       kClassIdSkyMaterialComponent, kClassIdScriptComponent, kClassIdNetSyncComponent, 65, 135, 136,
                       64, 58, 61, 68, 60, 70}) {
        gTables->multipleAllowed[id] = true;
    }
}

}  // namespace

void createComponentRuleTables() {
    if (gTables != nullptr) return;
    void* block = memAllocate(sizeof(ComponentRuleTables), alignof(ComponentRuleTables), kMemManagers, 0,
                              ENGINE_MEM_SITE);
    gTables = new (block) ComponentRuleTables();
}

// Clearing the built flag lets the next query build afresh, with the built-in rules only; rules
// added later are lost. References handed out earlier become invalid.
void releaseComponentRuleTables() {
    gBuilt = false;
    if (gTables == nullptr) return;
    gTables->~ComponentRuleTables();
    memFree(gTables, kMemManagers);
    gTables = nullptr;
}

void buildClassDependencyTables() {
    if (gBuilt || gBuilding) return;
    gBuilding = true;
    // The tables must exist before the rules are filled in, as the add functions use the pointer
    // directly.
    tables();
    fillBuiltinRules();
    gBuilding = false;
    gBuilt = true;
}

// The reference points into the tables, so no rule should be added while a caller is going through
// the list.
const DynamicArray<ClassId>& getRequiredComponents(ClassId classId) {
    buildClassDependencyTables();
    return validId(classId) ? gTables->required[classId] : emptyList();
}

const DynamicArray<ClassId>& getConflictingComponents(ClassId classId) {
    buildClassDependencyTables();
    return validId(classId) ? gTables->conflicting[classId] : emptyList();
}

bool isMultipleAllowed(ClassId classId) {
    buildClassDependencyTables();
    return validId(classId) && gTables->multipleAllowed[classId];
}

bool isTransformClassId(ClassId classId) {
    return classId == kClassIdTransformComponent || classId == kClassIdRectLayoutTransform;
}

// Building first makes sure that the tables exist and that the new rule joins the built-in ones.
void addRequiredComponentRule(ClassId a, ClassId b) {
    buildClassDependencyTables();
    addRequired(a, b);
}

void addConflictRule(ClassId a, ClassId b) {
    buildClassDependencyTables();
    addConflict(a, b);
}

}  // namespace engine
