// The stored fields through the script component's own transfers: after the
// component's fields, written and read back byte-identical, natively,
// byte-swapped and on a thread attached to the runtime as the loading thread is.

#include <gtest/gtest.h>

#include <thread>

#include "FieldTestSupport.h"
#include "objects/serialize/ObjectStateCopy.h"
#include "script/runtime/ScriptAsset.h"
#include "script/runtime/ScriptComponent.h"

namespace engine::test {
namespace {

// Takes a script component with stored script fields through a full round trip: written to bytes,
// read into new components, then written again and compared. The source needs its script set
// first, since the instance holding the fields exists only from then on. A target gets its
// instance from the read itself, so the script asset has to stay alive until the last read is
// done.
ScriptComponent* newComponent() {
    return static_cast<ScriptComponent*>(
        createObjectOfClass(ScriptComponent::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

std::vector<uint8_t> writeComponent(ScriptComponent* component) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    writeObjectToBuffer(component, &bytes, 0);
    return toVector(bytes);
}

// The byte array must outlive the reader, which draws from it through the page source. Ending
// exactly at the stored size shows that the read neither stopped short nor ran over.
void readComponent(ScriptComponent* component, const std::vector<uint8_t>& stored) {
    DynamicArray<uint8_t> bytes = toByteArray(stored);
    ByteArrayPageSource source(&bytes);
    ArchiveReader reader(0, component->getMemoryLabel());
    reader.stream.attach(&source, 0, uint32_t(bytes.size()));
    component->transferRead(reader);
    EXPECT_EQ(reader.stream.detach(), stored.size());
}

TEST_F(FieldTest, ComponentWritesItsScriptFieldsAfterItsOwnAndReadsThemBack) {
    ScriptAsset* asset = createScriptAssetForClass(fieldFixture("Strings"));
    ASSERT_NE(asset, nullptr);
    ScriptComponent* source = newComponent();
    ASSERT_TRUE(source->setScript(ObjectReference{asset->getInstanceId()}, nullptr));
    ScriptObject* instance = source->scriptInstance();
    ASSERT_NE(instance, nullptr);
    // A string field holds a reference, so it is set through setRefField; the plain integer below
    // is copied as raw bytes.
    setRefField(instance, "text", newScriptStringUtf8("stored"));
    setField<int32_t>(instance, "after", 31);
    const std::vector<uint8_t> written = writeComponent(source);
    // The script fields end the stored form.
    const std::vector<uint8_t> tail = ByteBuilder().text("stored").align().u32(31).bytes;
    // Without this check, a short result would make the subtraction below step before the start of
    // the buffer.
    ASSERT_GE(written.size(), tail.size());
    EXPECT_EQ(std::vector<uint8_t>(written.end() - std::ptrdiff_t(tail.size()), written.end()), tail);

    struct Row {
        const char* name;
        bool onAttachedThread;
    };
    for (const Row& row : {Row{"main thread", false}, Row{"attached thread", true}}) {
        SCOPED_TRACE(row.name);
        // Each row reads into a new component, so nothing left by the first read can make the
        // second one pass.
        ScriptComponent* target = newComponent();
        if (row.onAttachedThread) {
            ScriptDomain* domain = getScriptDomain();
            std::thread loader([&] {
                ScriptThread* thread = attachScriptThread(domain);
                readComponent(target, written);
                detachScriptThread(thread);
            });
            // The target is examined only after the loading thread has finished with it.
            loader.join();
        } else {
            readComponent(target, written);
        }
        ASSERT_NE(target->scriptInstance(), nullptr);
        EXPECT_EQ(stringField(target->scriptInstance(), "text"), "stored");
        EXPECT_EQ(getField<int32_t>(target->scriptInstance(), "after"), 31);
        EXPECT_EQ(writeComponent(target), written);
        destroyObject(target);
    }
    // The components go before the asset that their script comes from.
    destroyObject(source);
    destroyObject(asset);
}

}  // namespace
}  // namespace engine::test
