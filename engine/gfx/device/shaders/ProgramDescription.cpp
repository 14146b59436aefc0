/*
 * Fills program descriptions record by record and keeps the two lists that have rules of their
 * own: the ordered error set and the vertex-channel bindings. The parameter builders depend on
 * call order, because once a constant buffer has been added, later vector and matrix parameters
 * become its members. The other builders append to their own lists whatever came before. A refused
 * channel pair flows into the error set as a formatted message.
 */
#include "gfx/device/shaders/ProgramDescription.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "core/text/Format.h"

namespace engine {

namespace {

// Byte-wise, a prefix before the longer text.
int compareTexts(const EngineString& a, const EngineString& b) {
    // "ab" against "abc" compares 2 bytes, finds them equal, and the shorter text goes first (-1).
    const uint32_t n = a.length() < b.length() ? a.length() : b.length();
    // With an empty text on either side memcmp is skipped, so its data pointer is not read.
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c;
    return a.length() < b.length() ? -1 : (a.length() > b.length() ? 1 : 0);
}

// The one ordering behind both the sorted position and the duplicate test in
// ProgramErrorList::add. The fields second and secondFlag take no part, so records that differ
// only there count as equal.
int compareErrors(const ProgramError& a, const ProgramError& b) {
    if (a.flag != b.flag) return a.flag < b.flag ? -1 : 1;
    if (const int c = compareTexts(a.third, b.third)) return c;
    if (a.value != b.value) return a.value < b.value ? -1 : 1;
    if (a.line != b.line) return a.line < b.line ? -1 : 1;
    return compareTexts(a.message, b.message);
}

ProgramParam makeParam(const char* name, int32_t location, int32_t arraySize, int32_t dataType, int32_t dimension) {
    ProgramParam param;
    param.name = EngineString(name, std::strlen(name), kMemShaderRuntime);
    param.location = location;
    param.arraySize = arraySize;
    param.dataType = dataType;
    // Only the low 8 bits are kept, so the dimension has to lie within 0 to 255.
    param.dimension = static_cast<uint8_t>(dimension);
    return param;
}

EngineString nameText(const char* name) { return EngineString(name, std::strlen(name), kMemShaderRuntime); }

}  // namespace

void ProgramErrorList::add(const char* message, int32_t value, uint8_t flag) {
    ProgramError record;
    record.message = nameText(message);
    record.value = value;
    record.flag = flag;
    int32_t low = 0;
    int32_t high = errors_.size();
    // Finds the first record that is not less than the new one. An equal record can only be at
    // that place, so one comparison after the loop settles whether it is a duplicate.
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (compareErrors(errors_[middle], record) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < errors_.size() && compareErrors(errors_[low], record) == 0) return;
    errors_.insert(errors_.begin() + low, std::move(record));
}

bool ChannelBindingList::isValidPair(int32_t channel, int32_t slot, ProgramErrorList* errors) {
    if (slot == -1 || (slot >= 12 && slot <= 27)) return true;
    if ((channel == 0 && slot == 0) || (channel == 1 && slot == 2) || (channel == 2 && slot == 1)) return true;
    if (channel >= 3 && channel <= 7 && slot >= 3 && slot <= 11) return true;
    // Without an error list the pair is refused silently. With one, the slot is stored as the
    // error's value, so the same bad pair is listed once.
    if (errors != nullptr) {
        StdString text = formatString("Vertex channel %d cannot feed shader input slot %d", channel, slot);
        errors->add(text.c_str(), slot, 0);
    }
    return false;
}

// Validation comes before any change, so a refused pair leaves both the mask and the pairs as they
// were. Without it any pair is taken: channel -1 sets bit 31, as (-1 + 32) % 32 is 31.
bool ChannelBindingList::add(ChannelBindingList& list, int32_t channel, int32_t slot, bool validate,
                             ProgramErrorList* errors) {
    if (validate && !isValidPair(channel, slot, errors)) return false;
    // The non-negative remainder: a negative channel from a blob must not shift by a negative amount.
    list.mask |= 1u << (static_cast<uint32_t>(((channel % 32) + 32) % 32));
    if (slot == -1) return true;
    // Keeps one pair per slot. Mask bits are only added: moving slot 5 from channel 3 to channel 4
    // leaves bits 3 and 4 both set.
    for (ChannelBinding& pair : list.pairs) {
        if (pair.slot == slot) {
            pair.channel = channel;
            return true;
        }
    }
    // Doubles the storage when full, giving capacities 1, 2, 4, 8 from an empty list.
    if (list.pairs.size() == static_cast<int32_t>(list.pairs.capacity())) {
        list.pairs.reserve(list.pairs.capacity() ? list.pairs.capacity() * 2 : 1);
    }
    list.pairs.push_back({channel, slot});
    return true;
}

// Lists take storage when something is added: a stored description that names
// a blob holds none of them.
ProgramDescription::ProgramDescription() = default;

// The destructor is run by hand and the memory returned under kMemShaderRuntime, so the
// description must have been allocated with that label. Null is accepted.
void ProgramDescription::destroy(ProgramDescription* description) {
    if (description == nullptr) return;
    description->~ProgramDescription();
    memFree(description, kMemShaderRuntime);
}

void addProgramVectorParam(ProgramDescription& d, const char* name, int32_t location, int32_t arraySize,
                           int32_t dataType, int32_t dimension) {
    // Parameters of the default block must be added before the first addProgramConstantBuffer
    // call; after it, this choice always picks the last buffer.
    auto& list = d.constantBuffers.empty() ? d.vectorParams : d.constantBuffers.back().vectorMembers;
    list.push_back(makeParam(name, location, arraySize, dataType, dimension));
}

void addProgramMatrixParam(ProgramDescription& d, const char* name, int32_t location, int32_t arraySize,
                           int32_t dataType, int32_t dimension) {
    auto& list = d.constantBuffers.empty() ? d.matrixParams : d.constantBuffers.back().matrixMembers;
    list.push_back(makeParam(name, location, arraySize, dataType, dimension));
}

void addProgramTextureBinding(ProgramDescription& d, const char* name, int32_t textureUnit, int32_t samplerIndex,
                              int32_t dimension) {
    ProgramTextureBinding& binding = d.textureBindings.emplace_back();
    binding.name = nameText(name);
    binding.textureUnit = textureUnit;
    binding.samplerIndex = samplerIndex;
    binding.dimension = dimension;
}

void addConstantBufferBinding(ProgramDescription& d, const char* name, int32_t bindPoint) {
    ConstantBufferBinding& binding = d.constantBufferBindings.emplace_back();
    binding.name = nameText(name);
    binding.bindPoint = bindPoint;
}

void addProgramRandomWriteBinding(ProgramDescription& d, const char* name, int32_t slot, int32_t secondValue) {
    ProgramRandomWriteBinding& binding = d.randomWriteBindings.emplace_back();
    binding.name = nameText(name);
    binding.slot = slot;
    binding.secondValue = secondValue;
}

void addProgramBufferBinding(ProgramDescription& d, const char* name, int32_t slot) {
    ProgramBufferBinding& binding = d.bufferBindings.emplace_back();
    binding.name = nameText(name);
    binding.slot = slot;
}

// Opens a new buffer that receives the following vector and matrix parameters; there is no call
// that closes it, only the next buffer replaces it as the target.
void addProgramConstantBuffer(ProgramDescription& d, const char* name, int32_t byteSize) {
    ProgramConstantBuffer& buffer = d.constantBuffers.emplace_back();
    buffer.name = nameText(name);
    buffer.byteSize = byteSize;
}

}  // namespace engine
