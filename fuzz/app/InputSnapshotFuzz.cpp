// Reads arbitrary bytes as the input manager's run-time state snapshot (the
// axes, the joystick table, the three key sets, the pointer state and the two
// snapshot words) or as its stored settings, natively or byte-swapped. Whatever
// the bytes, the read must end without a crash, an out-of-bounds access or an
// allocation the window could not pay for; afterwards a frame of key changes,
// an update, the queries, an end of frame and a reset must run on what was
// read, and the manager writes again.
//
// Input: one selector byte (bit 0: the stored settings instead of the
// snapshot; bit 1: byte-swapped settings), then the stream.
// Seeds: snapshots and settings the writers make of the default manager and of
// one with keys held, joystick values and pointer state.

#include <cstdint>
#include <string>

#include "app/input/InputAxisManager.h"
#include "app/input/KeyNames.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

constexpr uint8_t kReadSettings = 1;
constexpr uint8_t kSwapped = 2;

void exercise(InputAxisManager& manager) {
    for (int32_t code : {1, 97, 300, kFirstMouseButtonCode, kKeyCodeCount - 1}) manager.setKeyState(code, true);
    manager.setJoystickAxisValue(1, 0, 0.5f);
    manager.updateWithDelta(0.02f);
    for (const AxisBinding& axis : manager.axes()) {
        manager.getAxis(axis.name.c_str());
        manager.getButtonDown(axis.name.c_str());
    }
    int32_t first = 0;
    manager.firstKeyDownThisFrame(&first);
    manager.endFrame();
    manager.resetInputState();
    ENGINE_FUZZ_CHECK(!manager.anyKeyHeld());
    DynamicArray<uint8_t> again(kMemDefault);
    ByteArrayPageSink sink(&again);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    manager.writeStateSnapshot(writer);
    writer.stream.finish();
}

DynamicArray<uint8_t> snapshotOf(const InputAxisManager& manager) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    manager.writeStateSnapshot(writer);
    writer.stream.finish();
    return bytes;
}

void addSeed(const char* name, uint8_t selector, const DynamicArray<uint8_t>& bytes) {
    std::string seed(1, static_cast<char>(selector));
    seed.append(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
    fuzz::addSeed(name, seed);
}

}  // namespace

void writeFuzzSeeds() {
    InputAxisManager defaults(kMemManagers, 0);
    addSeed("snapshot-defaults", 0, snapshotOf(defaults));
    DynamicArray<uint8_t> settings(kMemDefault);
    writeObjectToBuffer(&defaults, &settings, 0);
    addSeed("settings-defaults", kReadSettings, settings);

    InputAxisManager busy(kMemManagers, 0);
    busy.setKeyState(keyCodeForName("space"), true);
    busy.setKeyState(kKeyCodeCount - 1, true);
    busy.setJoystickAxisValue(3, 7, -0.75f);
    busy.setPointerDelta(1, 2, 3, 4);
    busy.setPointerPosition(100, 200);
    busy.snapshotWords[0] = 42;
    busy.updateWithDelta(0.02f);
    addSeed("snapshot-busy", 0, snapshotOf(busy));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    InputAxisManager manager(kMemManagers, 0);
    if (data[0] & kReadSettings) {
        fuzz::readStreamedThenWrite(&manager, bytes, (data[0] & kSwapped) != 0);
    } else {
        ByteArrayPageSource source(&bytes);
        ArchiveReader reader(0, kMemManagers);
        reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
        manager.readStateSnapshot(reader);
        reader.stream.detach();
    }
    exercise(manager);
    return 0;
}
