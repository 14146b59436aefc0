#pragma once
// The description of a compute program as stored: its compiled variants, their
// kernels and constant-buffer layouts. Plain records; every list is owned by
// value. Their transferFields visit the stored fields in the one order of the
// stored form, for every archive kind (ComputeProgramTransfer.cpp):
//
//   variant:   renderer kind, API profile, kernels, constant buffers, device flag byte, align
//   kernel:    name, constant-buffer, texture, sampler, buffer and random-write
//              bindings, code bytes, align, thread-group size (count 3, x, y, z)
//   binding:   name, secondary name, bind point, {param0, param1}
//   sampler:   sampler value, bind point
//   buffer:    name, byte size, parameters
//   parameter: name, type code, offset, array size, value class, count
//
// Name ids are stored as the text of the name (u32 length, characters, align).

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "gfx/device/properties/PropertyNameRegistry.h"

namespace engine {

class ArchiveReader;
class ArchiveWriter;
class SchemaTreeBuilder;
class ConvertingReader;
struct StreamWriteKind;
struct SchemaKind;

// The stored form of a name id: its text.
struct StoredNameText {
    static constexpr const char* kTypeName = "PropertyName";
    static constexpr uint32_t kMinimumStoredSize = 4;
    EngineString text;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("name", text);
        kind.align();
    }
};

// What a converting read leaves in a name text whose field is absent.
extern const char* const kAbsentNameText;

template <typename Kind>
constexpr bool kWritesNames = std::is_same_v<Kind, StreamWriteKind> || std::is_same_v<Kind, SchemaKind>;

// Visits a name id as its text: writers store propertyIdToName, readers take
// propertyIdOf of what they read; an absent field leaves the id.
template <typename Kind>
void transferNameId(Kind& kind, const char* field, PropertyNameId& id) {
    StoredNameText name;
    if constexpr (kWritesNames<Kind>) {
        const char* text = propertyIdToName(id);
        name.text.assign(text, std::strlen(text));
    } else {
        name.text.assign(kAbsentNameText, std::strlen(kAbsentNameText));
    }
    kind.field(field, name);
    if constexpr (!kWritesNames<Kind>) {
        if (std::strcmp(name.text.c_str(), kAbsentNameText) != 0) id = propertyIdOf(name.text.c_str());
    }
}

// Three int32 stored as a count and that many values; reads keep at most three.
struct ThreadGroupSize {
    int32_t values[3] = {0, 0, 0};
};

template <bool Swapped>
void readField(ArchiveReader& reader, ThreadGroupSize& size);
void writeField(ArchiveWriter& writer, const ThreadGroupSize& size);
void schemaField(SchemaTreeBuilder& builder, const char* name, const ThreadGroupSize& size, uint32_t metaFlags);
void convertField(ConvertingReader& reader, const char* name, ThreadGroupSize& size);
// What a converting read leaves in the first value when the field is absent.
constexpr int32_t kAbsentThreadGroupValue = static_cast<int32_t>(0x80000000u);

struct ComputeBindingParams {
    static constexpr const char* kTypeName = "ComputeBindingParams";
    uint32_t param0 = 0;
    uint32_t param1 = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("first", param0);
        kind.field("second", param1);
    }
};

struct ComputeBinding {
    static constexpr const char* kTypeName = "ComputeBinding";
    static constexpr uint32_t kMinimumStoredSize = 20;
    PropertyNameId nameId = kNoPropertyId;
    PropertyNameId secondaryNameId = kNoPropertyId;
    uint32_t bindPoint = 0;
    ComputeBindingParams params;

    template <typename Kind>
    void transferFields(Kind& kind) {
        transferNameId(kind, "name", nameId);
        transferNameId(kind, "secondaryName", secondaryNameId);
        kind.field("bindPoint", bindPoint);
        kind.field("params", params);
    }
};

struct ComputeSampler {
    static constexpr const char* kTypeName = "ComputeSampler";
    static constexpr uint32_t kMinimumStoredSize = 8;
    uint32_t sampler = 0;
    uint32_t bindPoint = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("sampler", sampler);
        kind.field("bindPoint", bindPoint);
    }
};

struct ComputeParameter {
    static constexpr const char* kTypeName = "ComputeParameter";
    static constexpr uint32_t kMinimumStoredSize = 24;
    PropertyNameId nameId = kNoPropertyId;
    int32_t typeCode = 0;
    int32_t offset = 0;
    int32_t arraySize = 0;
    int32_t valueClass = 0;
    int32_t count = 0;

    // The bytes a constant write may fill.
    int32_t byteSize() const;

    template <typename Kind>
    void transferFields(Kind& kind) {
        transferNameId(kind, "name", nameId);
        kind.field("type", typeCode);
        kind.field("offset", offset);
        kind.field("arraySize", arraySize);
        kind.field("valueClass", valueClass);
        kind.field("count", count);
    }
};

struct ComputeConstantBuffer {
    static constexpr const char* kTypeName = "ComputeConstantBuffer";
    static constexpr uint32_t kMinimumStoredSize = 12;
    PropertyNameId nameId = kNoPropertyId;
    int32_t byteSize = 0;
    DynamicArray<ComputeParameter> parameters = DynamicArray<ComputeParameter>(kMemSmallArray);

    template <typename Kind>
    void transferFields(Kind& kind) {
        transferNameId(kind, "name", nameId);
        kind.field("byteSize", byteSize);
        kind.field("parameters", parameters);
    }
};

struct ComputeKernelDescription {
    static constexpr const char* kTypeName = "ComputeKernel";
    static constexpr uint32_t kMinimumStoredSize = 32;
    PropertyNameId nameId = kNoPropertyId;
    DynamicArray<ComputeBinding> constantBufferBindings = DynamicArray<ComputeBinding>(kMemSmallArray);
    DynamicArray<ComputeBinding> textureBindings = DynamicArray<ComputeBinding>(kMemSmallArray);
    DynamicArray<ComputeSampler> samplers = DynamicArray<ComputeSampler>(kMemSmallArray);
    DynamicArray<ComputeBinding> bufferBindings = DynamicArray<ComputeBinding>(kMemSmallArray);
    DynamicArray<ComputeBinding> randomWriteBindings = DynamicArray<ComputeBinding>(kMemSmallArray);
    DynamicArray<uint8_t> code = DynamicArray<uint8_t>(kMemSmallArray);
    ThreadGroupSize threadGroupSize;

    template <typename Kind>
    void transferFields(Kind& kind) {
        transferNameId(kind, "name", nameId);
        kind.field("constantBuffers", constantBufferBindings);
        kind.field("textures", textureBindings);
        kind.field("samplers", samplers);
        kind.field("buffers", bufferBindings);
        kind.field("randomWrites", randomWriteBindings);
        kind.field("code", code, 1);
        kind.align();
        kind.field("threadGroupSize", threadGroupSize);
    }
};
using ComputeKernel = ComputeKernelDescription;

struct ComputeVariant {
    static constexpr const char* kTypeName = "ComputeVariant";
    static constexpr uint32_t kMinimumStoredSize = 20;
    int32_t rendererKind = 0;
    int32_t apiProfile = 0;
    DynamicArray<ComputeKernel> kernels = DynamicArray<ComputeKernel>(kMemSmallArray);
    DynamicArray<ComputeConstantBuffer> constantBuffers = DynamicArray<ComputeConstantBuffer>(kMemSmallArray);
    uint8_t deviceFlag = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("rendererKind", rendererKind);
        kind.field("apiProfile", apiProfile);
        kind.field("kernels", kernels);
        kind.field("constantBuffers", constantBuffers);
        kind.field("deviceFlag", deviceFlag);
        kind.align();
    }
};

// The records a back end fills while it sets a kernel up: each begins with the
// property name id of the parameter; all entries of one list have the size the
// back end gives.
struct ComputeDeviceParameter {
    PropertyNameId nameId;
};

struct ComputeParameterList {
    DynamicArray<uint8_t> storage = DynamicArray<uint8_t>(kMemSmallArray);
    int32_t entrySize = 0;
    int32_t count = 0;

    const ComputeDeviceParameter* at(int32_t i) const {
        return reinterpret_cast<const ComputeDeviceParameter*>(storage.data() + size_t(i) * entrySize);
    }
    // Appends an entry of entrySize bytes (set before the first) and answers it.
    ComputeDeviceParameter* append();
    void clear() {
        storage.clear();
        count = 0;
    }
};

}  // namespace engine
