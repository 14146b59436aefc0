// Delta encode plus decode of a 40-byte transform state (position and scale
// vectors, a rotation quaternion), DeltaWriter beside a hand-written packer that
// writes the same bits and builds the same baseline bytes. Both run the same
// sequence of states: the position moves past its tolerance every step, the
// scale never, the rotation every fourth step.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "net/peer/BitStream.h"
#include "net/state/DeltaWriter.h"

namespace {

using engine::net::BitStream;
using engine::net::DeltaWriter;
using engine::net::StateBaseline;

constexpr int kFloats = 10;
constexpr float kTolerance = 0.01f;
constexpr int kStates = 64;

struct TransformState {
    float values[kFloats];  // position xyz, scale xyz, rotation xyzw
};

std::vector<TransformState> makeStates() {
    std::vector<TransformState> states(kStates);
    for (int i = 0; i < kStates; ++i) {
        TransformState& s = states[i];
        s.values[0] = 0.5f * static_cast<float>(i);
        s.values[1] = 1.0f;
        s.values[2] = -0.25f * static_cast<float>(i);
        s.values[3] = s.values[4] = s.values[5] = 1.0f;
        const float angle = 0.1f * static_cast<float>(i / 4);
        s.values[6] = 0.0f;
        s.values[7] = std::sin(angle);
        s.values[8] = 0.0f;
        s.values[9] = std::cos(angle);
    }
    return states;
}

// The hand-written packer: bits from the top of each byte, change bit then the
// float's bytes most significant first, baselines of host-order floats.
struct HandWriter {
    uint8_t bytes[64] = {};
    uint32_t bit = 0;
    uint64_t pending = 0;  // bits not yet stored, at the low end
    uint32_t pendingCount = 0;
    void put(uint32_t value, uint32_t count) {
        pending = (pending << count) | value;
        pendingCount += count;
        while (pendingCount >= 8) {
            pendingCount -= 8;
            bytes[bit >> 3] = static_cast<uint8_t>(pending >> pendingCount);
            bit += 8;
        }
    }
    uint32_t finish() {
        if (pendingCount > 0) bytes[bit >> 3] = static_cast<uint8_t>(pending << (8 - pendingCount));
        bit += pendingCount;
        pendingCount = 0;
        return bit;
    }
};

struct HandReader {
    const uint8_t* bytes;
    uint32_t size;
    uint32_t bit = 0;
    bool get(uint32_t count, uint32_t* value) {
        if (bit + count > size) return false;
        // Five bytes hold any 32 bits at any offset; the buffer has room past its end.
        uint64_t window = 0;
        for (uint32_t i = 0; i < 5; ++i) window = (window << 8) | bytes[(bit >> 3) + i];
        *value = static_cast<uint32_t>((window >> (40u - (bit & 7u) - count)) & ((1ull << count) - 1u));
        bit += count;
        return true;
    }
};

uint32_t handEncode(const TransformState& state, const float* old, float* nextBaseline, HandWriter& out) {
    for (int i = 0; i < kFloats; ++i) {
        const float difference = std::fabs(static_cast<float>(static_cast<double>(state.values[i]) - old[i]));
        if (static_cast<double>(kTolerance) >= difference) {
            out.put(0, 1);
            nextBaseline[i] = old[i];
        } else {
            uint32_t word;
            std::memcpy(&word, &state.values[i], 4);
            out.put(1, 1);
            out.put(word, 32);
            nextBaseline[i] = state.values[i];
        }
    }
    return out.finish();
}

bool handDecode(const uint8_t* bytes, uint32_t bits, const float* old, float* values, float* nextBaseline) {
    HandReader in{bytes, bits};
    for (int i = 0; i < kFloats; ++i) {
        uint32_t changed = 0;
        if (!in.get(1, &changed)) return false;
        if (changed) {
            uint32_t word = 0;
            if (!in.get(32, &word)) return false;
            std::memcpy(&values[i], &word, 4);
        } else {
            values[i] = old[i];
        }
        nextBaseline[i] = values[i];
    }
    return true;
}

void codecEncodeDecode(const TransformState& state, StateBaseline& sent, StateBaseline& received,
                       BitStream& stream, StateBaseline& nextSent, StateBaseline& nextReceived,
                       TransformState& out) {
    stream.Reset();
    nextSent.clear();
    TransformState copy = state;
    DeltaWriter writer(&stream, &nextSent, sent.data(), static_cast<int32_t>(sent.size()), false);
    writer.writeVector3(copy.values, kTolerance);
    writer.writeVector3(copy.values + 3, kTolerance);
    writer.writeQuaternion(copy.values + 6, kTolerance);
    nextReceived.clear();
    DeltaWriter reader(&stream, &nextReceived, received.data(), static_cast<int32_t>(received.size()), true);
    reader.writeVector3(out.values, kTolerance);
    reader.writeVector3(out.values + 3, kTolerance);
    reader.writeQuaternion(out.values + 6, kTolerance);
    sent.swap(nextSent);
    received.swap(nextReceived);
}

// Both packers on the same sequence give the same bits and baselines; a
// benchmark whose peer differs says so instead of timing.
bool samePackers() {
    const std::vector<TransformState> states = makeStates();
    StateBaseline sent, received, nextSent, nextReceived;
    BitStream stream;
    float handOld[kFloats] = {};
    for (const TransformState& state : states) {
        TransformState out{};
        HandWriter hand;
        float handNext[kFloats];
        const uint32_t bits = handEncode(state, handOld, handNext, hand);
        codecEncodeDecode(state, sent, received, stream, nextSent, nextReceived, out);
        if (bits != stream.GetNumberOfBitsUsed() || std::memcmp(hand.bytes, stream.GetData(), (bits + 7) / 8) != 0)
            return false;
        if (sent.size() != sizeof handNext || std::memcmp(sent.data(), handNext, sizeof handNext) != 0) return false;
        if (received != sent) return false;
        std::memcpy(handOld, handNext, sizeof handNext);
    }
    return true;
}

void BM_TransformDeltaEncodeDecode_DeltaWriter(benchmark::State& run) {
    if (!samePackers()) {
        run.SkipWithError("the packers disagree");
        return;
    }
    const std::vector<TransformState> states = makeStates();
    StateBaseline sent, received, nextSent, nextReceived;
    BitStream stream;
    TransformState out{};
    size_t index = 0;
    for (auto _ : run) {
        codecEncodeDecode(states[index], sent, received, stream, nextSent, nextReceived, out);
        benchmark::DoNotOptimize(out);
        index = (index + 1) % kStates;
    }
}
BENCHMARK(BM_TransformDeltaEncodeDecode_DeltaWriter);

void BM_TransformDeltaEncodeDecode_HandPacker(benchmark::State& run) {
    const std::vector<TransformState> states = makeStates();
    float sent[kFloats] = {}, received[kFloats] = {}, nextSent[kFloats], nextReceived[kFloats];
    TransformState out{};
    size_t index = 0;
    for (auto _ : run) {
        HandWriter hand;
        const uint32_t bits = handEncode(states[index], sent, nextSent, hand);
        handDecode(hand.bytes, bits, received, out.values, nextReceived);
        std::memcpy(sent, nextSent, sizeof sent);
        std::memcpy(received, nextReceived, sizeof received);
        benchmark::DoNotOptimize(out);
        index = (index + 1) % kStates;
    }
}
BENCHMARK(BM_TransformDeltaEncodeDecode_HandPacker);

}  // namespace
