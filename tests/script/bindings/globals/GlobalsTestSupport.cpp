/*
 * Keeps GPU buffers as byte vectors in ordinary memory and lists the buffer calls as short text
 * entries, so a test can check both the bytes and the calls behind a script's buffer use. An entry
 * is added whether or not the id is known; the bytes change only for a buffer that exists. The
 * fixture's set-up relies on the two constants below, which are initialised before any test runs,
 * then starts the base fixture and empties the call list.
 */
#include "GlobalsTestSupport.h"

#include <algorithm>
#include <cstring>

#include "gfx/meshes/MeshClasses.h"
#include "lighting/LightingClasses.h"
#include "script/runtime/ScriptWrappers.h"
#include "support/TemporaryHome.h"

namespace engine::test {
namespace {

// Before the process's set-up registers the classes: the environment settings and lights.
const bool lightingClassesAdded = (addMeshClassRegistrations(), addLightingClassRegistrations(), true);
// Before anything opens the stored preferences: the quality level index is
// stored there, in a home of this process's own.
const bool homeMade = !temporaryHome("engine_globals_bindings_home_").empty();

}  // namespace

void BufferKeepingDevice::createGpuBuffer(BufferId id, int32_t count, int32_t stride, uint32_t flags) {
    // Filled with zeros, and a second create with the same id drops the old bytes. Four elements
    // of stride 16 give 64 bytes.
    buffers[id].assign(size_t(count) * size_t(stride), 0);
    bufferCalls.push_back("create " + std::to_string(id) + " " + std::to_string(count) + "x" +
                          std::to_string(stride) + " " + std::to_string(flags));
}
void BufferKeepingDevice::destroyGpuBuffer(BufferId id) {
    buffers.erase(id);
    bufferCalls.push_back("destroy " + std::to_string(id));
}
void BufferKeepingDevice::setBufferData(BufferId id, const void* data, int32_t bytes) {
    // Listed before the checks, so a call on an unknown id or with a negative size still leaves an
    // entry.
    bufferCalls.push_back("set " + std::to_string(id) + " " + std::to_string(bytes));
    auto found = buffers.find(id);
    if (found == buffers.end() || bytes < 0) return;
    // The copy stops at the shorter of the two sizes: 100 bytes set into a 64-byte buffer store
    // the first 64.
    std::memcpy(found->second.data(), data, std::min(size_t(bytes), found->second.size()));
}
void BufferKeepingDevice::getBufferData(BufferId id, void* data, int32_t bytes) {
    bufferCalls.push_back("get " + std::to_string(id) + " " + std::to_string(bytes));
    auto found = buffers.find(id);
    if (found == buffers.end() || bytes < 0) return;
    // When the buffer is shorter than the request, the rest of the caller's memory keeps what it
    // held.
    std::memcpy(data, found->second.data(), std::min(size_t(bytes), found->second.size()));
}
// Counters are only listed: no value is kept, and the stored bytes stay as they are.
void BufferKeepingDevice::setBufferCounter(BufferId id, int32_t value) {
    bufferCalls.push_back("counter " + std::to_string(id) + " " + std::to_string(value));
}
void BufferKeepingDevice::copyBufferCounter(BufferId source, BufferId destination, int32_t offset) {
    bufferCalls.push_back("copy " + std::to_string(source) + " " + std::to_string(destination) + " " +
                          std::to_string(offset));
}

void GlobalsBindingTest::SetUp() {
    ASSERT_TRUE(lightingClassesAdded && homeMade);
    RenderingBindingTest::SetUp();
    fixtureNamespace = "GlobalsTests";
    // A skip inside the base set-up returns from that function only, so it has to be asked for
    // again here before the device is used.
    if (IsSkipped()) return;
    // Drops the entries made during set-up, so that a test sees its own calls alone.
    keeping().bufferCalls.clear();
}

// Copies a script array of 4-byte floats; null and empty arrays both give an empty vector, and the
// address of element 0 is asked for only when there is one.
std::vector<float> GlobalsBindingTest::floatsOf(ScriptObject* object) {
    auto* array = reinterpret_cast<ScriptArray*>(object);
    std::vector<float> values;
    if (array == nullptr) return values;
    values.resize(size_t(getScriptArrayLengthDirect(array)));
    if (!values.empty()) std::memcpy(values.data(), getScriptArrayElementAddress(array, 0, 4), values.size() * 4);
    return values;
}

}  // namespace engine::test
