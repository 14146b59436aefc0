/*
 * Each class names its fields once, in a templated transferFields, and a transfer override wraps
 * its archive in the matching kind and hands it to that list, so different transfers of a class
 * cannot drift apart in order. fillProbe supplies known values for the largest class.
 * SerializeRegistry brings the registries up and down around a test, and its create makes objects,
 * so it is to be used while an instance is alive.
 */
#pragma once
// Test classes of the serialization tests and the fuzz target, and the fixture
// that registers them with a fresh object registry.
//
//   TransferProbe (350, NamedAsset): one field of every member of the
//     container-transfer family, in one fixed order.
//   RemapNode (351, ReflectedObject): references that are followed (0x40) and
//     one that is not, for the remapper, the collector and state copies; its
//     instances may each have their own layout.
//   ScriptHost (the script component's id and name, ReflectedObject): a field
//     of its own and fields that live in its script object's data, for schema
//     generation's second range.

#include <cstdint>
#include <string>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/text/InternedString.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/NamedAsset.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "support/TestTransfers.h"

namespace engine::test {

constexpr ClassId kTransferProbeId = 350;
constexpr ClassId kRemapNodeId = 351;

// Inline variables, so all files that include this header share one object each. That matters
// because classDescriptor returns the address and registration is given the same one.
inline ClassDescriptor gTransferProbeDescriptor;
inline ClassDescriptor gRemapNodeDescriptor;
inline ClassDescriptor gScriptHostDescriptor;


// The order of the calls in transferFields is the stored layout. Adding, moving or retyping a
// field shifts the bytes of everything behind it, so fillProbe and the expected bytes in the tests
// have to change with it.
class TransferProbe : public NamedAsset {
public:
    using NamedAsset::NamedAsset;
    const ClassDescriptor* classDescriptor() const override { return &gTransferProbeDescriptor; }

    int32_t count = 0;
    bool enabled = false;
    float weight = 0;
    ObjectReference target;
    Matrix4x4 matrix;
    StdString label;
    int32_t afterLabel = 0;
    EngineString title{kMemString};
    InternedString tag;
    uint8_t level = 0;
    int64_t big = 0;
    uint32_t word = 0;
    DynamicArray<uint8_t> bytes = DynamicArray<uint8_t>(kMemDefault);
    DynamicArray<uint32_t> words = DynamicArray<uint32_t>(kMemDefault);
    DynamicArray<float> floats = DynamicArray<float>(kMemDefault);
    DynamicArray<ObjectReference> targets = DynamicArray<ObjectReference>(kMemDefault);
    Vector2 position2;
    Vector3 position3;
    ColorRGBAf color;
    Hash128 id;
    BitMask32 mask;
    Float4Int4Record float4Int4;
    Int3Float4Record int3Float4;
    IntBoolRecord intBool;
    ReferenceIntRecord referenceInt;
    TwoWordsStringRecord wordsString;
    StringTwoInt64Record stringInt64;
    AssetCollectionEntry entry;
    std::pair<StdString, ObjectReference> namedTarget;
    std::pair<StdString, AssetCollectionEntry> namedEntry;
    StringToEntryMultimap entries;
    StringToReferenceMap targetsByName;
    InternedStringVector tags;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("count", count);
        kind.field("enabled", enabled);
        // The flag takes one byte; without this, weight would start in the middle of a four-byte
        // unit.
        kind.align();
        kind.field("weight", weight);
        kind.field("target", target, kMetaFollowReference);
        kind.field("matrix", matrix);
        kind.field("label", label);
        // Text can end at any offset: "abc" is a length word and three characters, so one byte of
        // padding follows. A reader that missed it would get afterLabel wrong.
        kind.align();
        kind.field("afterLabel", afterLabel);
        kind.field("title", title);
        kind.align();
        kind.field("tag", tag);
        // No align call stands between tag and level, so the place of level depends on what the
        // transfer of tag leaves behind it.
        kind.field("level", level);
        kind.align();
        kind.field("big", big);
        kind.field("word", word);
        kind.field("bytes", bytes);
        // The five bytes from fillProbe end one past a multiple of four, so three bytes of padding
        // come before the words.
        kind.align();
        kind.field("words", words);
        kind.field("floats", floats);
        kind.field("targets", targets, kMetaFollowReference);
        kind.field("position2", position2);
        kind.field("position3", position3);
        kind.field("color", color);
        kind.field("id", id);
        kind.field("mask", mask);
        kind.field("float4Int4", float4Int4);
        kind.field("int3Float4", int3Float4);
        kind.field("intBool", intBool);
        kind.field("referenceInt", referenceInt);
        kind.field("wordsString", wordsString);
        kind.field("stringInt64", stringInt64);
        kind.field("entry", entry);
        kind.field("namedTarget", namedTarget);
        kind.field("namedEntry", namedEntry);
        kind.field("entries", entries);
        kind.field("targetsByName", targetsByName);
        kind.field("tags", tags);
    }

    ENGINE_TEST_TRANSFERS(NamedAsset)
};

// Besides its fields the node records what is done to it: events keeps the hook calls in order,
// and the flag members keep what the archives carried. None of this is transferred, so it never
// changes the stored bytes.
class RemapNode : public ReflectedObject {
public:
    using ReflectedObject::ReflectedObject;
    const ClassDescriptor* classDescriptor() const override { return &gRemapNodeDescriptor; }
    void preparePass() override { events.push_back("preparePass"); }
    void finishSetup(int32_t mode) override {
        std::string event = "finishSetup ";
        event += std::to_string(mode);  // not "text" + string: GCC 12 warns falsely on that (-Wrestrict)
        events.push_back(event);
    }
    // For the state copy: instances may each have their own layout (withExtra).
    bool hasInstanceLayout() const override { return instanceLayout; }

    int32_t value = 0;
    ObjectReference next;  // followed
    ObjectReference side;  // not followed
    DynamicArray<ObjectReference> children = DynamicArray<ObjectReference>(kMemDefault);  // followed
    // This merely reports that the layout may differ, while withExtra makes it differ; a test sets
    // them separately. Neither is transferred, so a node that is to read bytes holding extra needs
    // withExtra set beforehand.
    bool instanceLayout = false;
    bool withExtra = false;
    int32_t extra = 0;
    std::vector<std::string> events;
    // Set by the native read and by the write; the swapped read leaves readFlags as it was.
    uint32_t readFlags = 0;
    uint32_t writeFlags = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("value", value);
        kind.field("next", next, kMetaFollowReference);
        kind.field("side", side);
        kind.field("children", children, kMetaFollowReference);
        // Kept last, so that nodes with and without it agree on every field before it.
        if (withExtra) kind.field("extra", extra);
    }

    // None of these overrides calls the base class, so the node's stored form starts directly with
    // value.
    void transferRead(ArchiveReader& transfer) override {
        readFlags = transfer.flags;
        StreamReadKind<false> kind{transfer};
        transferFields(kind);
    }
    void transferReadSwapped(ArchiveReader& transfer) override {
        StreamReadKind<true> kind{transfer};
        transferFields(kind);
    }
    void transferWrite(ArchiveWriter& transfer) override {
        writeFlags = transfer.flags;
        StreamWriteKind kind{transfer};
        transferFields(kind);
    }
    // The same field list serves here; next and children carry kMetaFollowReference and side does
    // not, which is the difference the tests look for.
    void transferRemap(ReferenceRemapper& transfer) override {
        RemapKind kind{transfer};
        transferFields(kind);
    }
    void transferSchema(SchemaTreeBuilder& transfer) override {
        SchemaKind kind{transfer};
        transferFields(kind);
    }
    void transferSafeRead(ConvertingReader& transfer) override {
        ConvertingReadKind kind{transfer};
        transferFields(kind);
    }
};

// What a script object's data holds for ScriptHost.
struct ScriptHostData {
    // Not named in transferFields. It pushes speed to offset 8 and scale to 12, so an offset taken
    // from the start of the data cannot be mistaken for a plain 0.
    int32_t header[2] = {};
    int32_t speed = 0;
    float scale = 0;
};

class ScriptHost : public ReflectedObject {
public:
    using ReflectedObject::ReflectedObject;
    const ClassDescriptor* classDescriptor() const override { return &gScriptHostDescriptor; }

    int32_t own = 0;
    // Borrowed, never freed here: the data has to outlive every transfer made while it is
    // attached.
    ScriptHostData* script = nullptr;  // the script object, when attached

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("own", own);
        // These fields are references into a separate block, so their addresses lie outside the
        // host object. With no script attached the schema holds own alone.
        if (script) {
            kind.field("speed", script->speed);
            kind.field("scale", script->scale);
        }
    }
    void transferSchema(SchemaTreeBuilder& transfer) override {
        SchemaKind kind{transfer};
        transferFields(kind);
    }
};


inline ObjectReference ref(InstanceId id) { return ObjectReference{id}; }

// One value in every field; the container tests spell out its bytes.
inline void fillProbe(TransferProbe* p) {
    p->setName("probe");
    p->count = 7;
    p->enabled = true;
    p->weight = 1.5f;
    p->target = ref(-20);
    for (int i = 0; i < 16; ++i) p->matrix.m[i] = float(i) * 10.0f;
    // Has to come after the loop, which would overwrite it. All other elements are multiples of
    // ten, so the 2 shows which stored position row and column arguments (0, 1) lead to.
    p->matrix.get(0, 1) = 2.0f;
    p->label = "abc";
    p->afterLabel = -3;
    p->title.assign("engine", 6);
    p->tag.assignText("tagged", kMemString);
    p->level = 9;
    // All eight bytes differ, as do the four of word below, so a value swapped in the wrong unit
    // or only in part cannot pass for the right one.
    p->big = 0x0102030405060708ll;
    p->word = 0xdeadbeef;
    p->bytes = DynamicArray<uint8_t>({1, 2, 3, 4, 5});
    p->words = DynamicArray<uint32_t>({10, 20});
    p->floats = DynamicArray<float>({0.5f, -1.0f});
    p->targets = DynamicArray<ObjectReference>({ref(-20), ref(0)});
    p->position2 = {1, 2};
    p->position3 = {3, 4, 5};
    p->color = {0.1f, 0.2f, 0.3f, 0.4f};
    for (uint32_t i = 0; i < 4; ++i) p->id.words[i] = i + 1;
    p->mask.bits = 0x20;
    p->float4Int4 = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    p->int3Float4 = {{9, 10, 11}, {12, 13, 14, 15}};
    p->intBool = {42, true};
    p->referenceInt = {ref(-22), 99};
    p->wordsString.first = 1;
    p->wordsString.second = 2;
    p->wordsString.text = "xy";
    p->stringInt64.text = StdString("s");  // assigning the one-character literal draws a false GCC 12 -Wrestrict
    p->stringInt64.first = 5;
    p->stringInt64.second = -6;
    p->entry = {3, 4, ref(-24)};
    p->namedTarget = {StdString("nt"), ref(-20)};
    p->namedEntry = {StdString("ne"), AssetCollectionEntry{1, 2, ref(0)}};
    // b goes in before a, and a goes in twice with different values, so the field covers both the
    // order of keys and duplicate keys.
    p->entries.insert({StdString("b"), AssetCollectionEntry{0, 1, ref(-20)}});
    p->entries.insert({StdString("a"), AssetCollectionEntry{2, 3, ref(-22)}});
    p->entries.insert({StdString("a"), AssetCollectionEntry{4, 5, ref(0)}});
    p->targetsByName[StdString("x")] = ref(-20);
    p->targetsByName[StdString("y")] = ref(-22);
    // Sized first, because the assignments below write into existing elements.
    p->tags.resize(2);
    p->tags[0].assignText("one", kMemString);
    p->tags[1].assignText("three", kMemString);
}

// Handed to addClassRegistrationFunction instead of being called by the tests. Each record must
// pair a descriptor with the factory and size of the same class, since objects are later created
// from the descriptor alone.
inline void registerSerializeTestClasses() {
    registerClassRecord(makeClassRegistration(&gTransferProbeDescriptor, NamedAsset::staticDescriptor(),
                                              &createObjectFactory<TransferProbe>, "TransferProbe", kTransferProbeId,
                                              sizeof(TransferProbe), false));
    registerClassRecord(makeClassRegistration(&gRemapNodeDescriptor, ReflectedObject::staticDescriptor(),
                                              &createObjectFactory<RemapNode>, "RemapNode", kRemapNodeId,
                                              sizeof(RemapNode), false));
    registerClassRecord(makeClassRegistration(&gScriptHostDescriptor, ReflectedObject::staticDescriptor(),
                                              &createObjectFactory<ScriptHost>, kClassNameScriptComponent,
                                              kClassIdScriptComponent, sizeof(ScriptHost), false));
}

// A fresh object registry and type registry with the engine's classes and the
// test classes, numbered. Objects left at the end are destroyed.
class SerializeRegistry {
public:
    SerializeRegistry() {
        // The flag lasts as long as the process, while the registries are set up again by each
        // instance. It keeps a later instance from adding the same registration function a second
        // time.
        static bool added = false;
        if (!added) {
            addClassRegistrationFunction(&registerSerializeTestClasses);
            added = true;
        }
        // The order matters: the object registry comes first, then the classes, and finalize last,
        // because it numbers the classes registered by then.
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
    }
    ~SerializeRegistry() {
        // The objects are gathered into a list of their own first, since destroying them changes
        // the registry being searched. The registry is shut down after that, when no object is
        // left in it.
        DynamicArray<ReflectedObject*> live;
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        shutdownObjectRegistry();
    }
    // A copy would run the destructor twice and shut down the same global registry again.
    SerializeRegistry(const SerializeRegistry&) = delete;
    SerializeRegistry& operator=(const SerializeRegistry&) = delete;

    template <typename T>
    static T* create(const ClassDescriptor& descriptor) {
        // The cast is unchecked: descriptor has to be that of T or of a class derived from it.
        return static_cast<T*>(createObjectOfClass(&descriptor, 0, kMemObjectCreation, kCreateRegisterLocked));
    }
};

}  // namespace engine::test
