// Synchronised state read from a message, in full and in delta mode, against a
// random old baseline.
//
// Input: byte 0 bit 0 picks delta mode; byte 1 the number of fields (up to 24);
// then one byte per field for its kind; a 16-bit baseline length and the
// baseline's bytes; the rest is the message.
//
// Checks: in delta mode, writing the values read against the same old baseline
// with every field sent builds the same new baseline as the reader did; in
// full mode, the values written again read back the same.
//
// Seeds: states the writer produces in both modes.

#include <cstring>
#include <string>
#include <vector>

#include "net/peer/BitStream.h"
#include "net/state/DeltaWriter.h"
#include "support/FuzzSeeds.h"

using namespace engine;

// Expands to a bare if, so an else right after a use would attach to the macro's own if; the
// condition's source text is passed on as the failure message.
#define FUZZ_CHECK(condition) \
    if (!(condition)) engine::fuzz::failCheck(#condition, __FILE__, __LINE__)

namespace {

// The highest kind number, not how many there are: transfer() knows 0 to 9, so the input byte is
// reduced modulo kKinds + 1.
constexpr int kKinds = 9;

// One field's storage. Members a kind doesn't touch keep these zero defaults, which lets the
// full-mode check compare every member whatever the kind.
struct Values {
    float floats[4] = {};
    int32_t word = 0;
    int16_t half = 0;
    uint8_t byte = 0;
    uint8_t flag = 0;
    net::NetworkViewId id;
    std::string text;
    uint8_t block[3] = {};
};

// Serves both directions: the DeltaWriter's last constructor argument makes it read or write, and
// v is passed by reference so that a read can fill it. Sharing one switch keeps the order and
// types of the fields identical on both sides. The tolerance reaches only the float kinds 0 to 2.
void transfer(net::DeltaWriter& writer, int kind, Values& v, float tolerance) {
    switch (kind) {
        case 0: writer.writeFloat(v.floats[0], tolerance); break;
        case 1: writer.writeVector3(v.floats, tolerance); break;
        case 2: writer.writeQuaternion(v.floats, tolerance); break;
        case 3: writer.writeInt(v.word); break;
        case 4: writer.writeShort(v.half); break;
        case 5: writer.writeByte(v.byte); break;
        case 6: writer.writeBool(v.flag); break;
        case 7: writer.writeViewId(v.id); break;
        case 8: writer.writeString(v.text); break;
        default: writer.writeBytes(v.block, 3); break;
    }
}

// Each field has its own values, so a field's read does not feed another's write.
struct Message {
    bool delta = false;
    std::vector<int> kinds;
    // Stays empty for the full state and the first delta, whose writers have no old baseline.
    std::vector<uint8_t> baseline;
};

// Must mirror the parsing in LLVMFuzzerTestOneInput, or the seeds decode as something else. The
// ten kinds survive the reader's modulo 25 unchanged. The baseline length goes low byte first: 300
// bytes give 0x2C, then 0x01.
std::string inputOf(const Message& message, const net::BitStream& stream) {
    std::string input;
    input.push_back(message.delta ? 1 : 0);
    input.push_back(static_cast<char>(message.kinds.size()));
    for (int kind : message.kinds) input.push_back(static_cast<char>(kind));
    input.push_back(static_cast<char>(message.baseline.size() & 0xFF));
    input.push_back(static_cast<char>(message.baseline.size() >> 8));
    input.append(reinterpret_cast<const char*>(message.baseline.data()), message.baseline.size());
    input.append(reinterpret_cast<const char*>(stream.GetData()), stream.GetNumberOfBytesUsed());
    return input;
}

}  // namespace

void writeFuzzSeeds() {
    Message message;
    message.kinds = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<Values> values(message.kinds.size());
    for (size_t i = 0; i < values.size(); ++i) {
        values[i].floats[0] = 1.5f;
        values[i].word = 0x01020304;
        values[i].flag = 1;
        values[i].id = net::NetworkViewId::makeAllocated(291);
        values[i].text = "state";
    }
    net::BitStream full;
    net::DeltaWriter fullWriter(&full, false);
    for (size_t i = 0; i < values.size(); ++i) transfer(fullWriter, message.kinds[i], values[i], 0.0f);
    engine::fuzz::addSeed("full-state", inputOf(message, full));

    net::StateBaseline first;
    net::BitStream firstStream;
    net::DeltaWriter firstWriter(&firstStream, &first, nullptr, 0, false);
    for (size_t i = 0; i < values.size(); ++i) transfer(firstWriter, message.kinds[i], values[i], 0.0f);
    message.delta = true;
    engine::fuzz::addSeed("delta-first", inputOf(message, firstStream));
    values[2].floats[1] = 9.0f;
    values[7].text = "changed";
    net::StateBaseline second;
    net::BitStream secondStream;
    net::DeltaWriter secondWriter(&secondStream, &second, first.data(), static_cast<int32_t>(first.size()), false);
    for (size_t i = 0; i < values.size(); ++i) transfer(secondWriter, message.kinds[i], values[i], 0.0f);
    // The reader needs the same old baseline that secondWriter compared against, so it travels
    // inside the seed. It is set only now because delta-first was written against none.
    message.baseline = first.bytes();
    engine::fuzz::addSeed("delta-second", inputOf(message, secondStream));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::fuzz::FuzzInput input(data, size);
    const bool delta = input.takeBool();
    // Gives 0 to 24 fields, so a byte of 30 means 5. With 0 fields the loops below do nothing.
    const int count = input.takeU8() % 25;
    std::vector<int> kinds;
    for (int i = 0; i < count; ++i) kinds.push_back(input.takeU8() % (kKinds + 1));
    const uint16_t baselineLength = input.takeU16();
    const std::string_view baselineBytes = input.takeBytes(baselineLength);
    // Later calls take the length from this copy, not from baselineLength, so pointer and size
    // always agree.
    const std::vector<uint8_t> baseline(baselineBytes.begin(), baselineBytes.end());
    const std::string_view message = input.rest();
    const std::vector<uint8_t> messageBytes(message.begin(), message.end());

    net::BitStream stream(messageBytes.data(), static_cast<uint32_t>(messageBytes.size()), false);
    std::vector<Values> values(kinds.size());
    net::StateBaseline readBaseline;
    // A null new baseline selects full mode.
    net::DeltaWriter reader(&stream, delta ? &readBaseline : nullptr, baseline.data(),
                            static_cast<int32_t>(baseline.size()), true);
    for (size_t i = 0; i < kinds.size(); ++i) transfer(reader, kinds[i], values[i], 0.0f);
    // A message that can't be read is an acceptable outcome, and its values may be only partly
    // filled, so nothing is compared.
    if (!reader.ok()) return 0;

    if (delta) {
        net::BitStream out;
        net::StateBaseline writtenBaseline;
        net::DeltaWriter writer(&out, &writtenBaseline, baseline.data(), static_cast<int32_t>(baseline.size()), false);
        // Even a difference of 0 exceeds a tolerance of -1, so unchanged floats are sent too. With
        // 0, a -0.0 read over an old 0.0 could pass as unchanged although its bytes differ, and
        // the baselines would not match.
        for (size_t i = 0; i < kinds.size(); ++i) transfer(writer, kinds[i], values[i], -1.0f);
        FUZZ_CHECK(writer.ok());
        FUZZ_CHECK(writtenBaseline == readBaseline);
        return 0;
    }
    net::BitStream out;
    net::DeltaWriter writer(&out, false);
    for (size_t i = 0; i < kinds.size(); ++i) transfer(writer, kinds[i], values[i], 0.0f);
    FUZZ_CHECK(writer.ok());
    net::BitStream back(out.GetData(), out.GetNumberOfBytesUsed(), false);
    net::DeltaWriter again(&back, true);
    std::vector<Values> second(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) transfer(again, kinds[i], second[i], 0.0f);
    FUZZ_CHECK(again.ok());
    for (size_t i = 0; i < kinds.size(); ++i) {
        // Compares bytes because arbitrary input can hold NaN, which is never == to itself.
        FUZZ_CHECK(std::memcmp(second[i].floats, values[i].floats, sizeof values[i].floats) == 0);
        FUZZ_CHECK(second[i].word == values[i].word && second[i].half == values[i].half);
        FUZZ_CHECK(second[i].byte == values[i].byte && second[i].flag == values[i].flag);
        FUZZ_CHECK(second[i].id == values[i].id && second[i].text == values[i].text);
        FUZZ_CHECK(std::memcmp(second[i].block, values[i].block, 3) == 0);
    }
    return 0;
}
