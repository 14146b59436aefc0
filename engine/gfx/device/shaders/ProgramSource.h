#pragma once
// What program creation needs of the shader asset a program belongs to: its
// name and instance id for reports, and the compiled program blobs it holds.
// The shader asset implements it; tests use a small fake.

#include <cstdint>

namespace engine {

class ProgramSource {
public:
    virtual const char* programSourceName() const = 0;
    virtual int32_t programSourceInstanceId() const = 0;
    // The blob of that index: its bytes and length; false when there is none.
    virtual bool getEmbeddedBlob(int32_t index, const uint8_t** begin, uint32_t* length) const = 0;

protected:
    ~ProgramSource() = default;
};

}  // namespace engine
