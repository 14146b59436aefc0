#pragma once
// A binder of up to 16 named float properties of one class: a component module
// fills it with a getter and a setter per property name and hands it to the
// animation module (see PropertyBinder.h), which resolves a name to an entry
// and then reads and writes targets through it.
//
// Name ids are propertyNameId(name): the engine's 32-bit name hash
// (hashString32, the CRC-32 of the text's bytes) as a signed value. Entries
// keep their order; a name registered twice resolves to its first entry.
//
// Main thread only. The creator owns the table and frees it with the label it
// allocated it under.

#include <cstdint>

#include "objects/model/PropertyBinder.h"

namespace engine {

class PropertyBindingTable : public PropertyBinder {
public:
    static constexpr int32_t kCapacity = 16;
    using Getter = float (*)(void* target);
    using Setter = void (*)(void* target, float value);

    static int32_t propertyNameId(const char* name);

    // Appends an entry; a 17th is refused with a report (false).
    bool addProperty(const char* name, int32_t typeId, Getter getter, Setter setter);
    // False when `skip` is set or the name has no entry; otherwise stores the
    // name id in the request and returns true.
    bool bindProperty(const char* name, bool skip, PropertyBinding* request) const;
    // The type id of the request's name and its entry index in `outIndex`; -1
    // (and `outIndex` untouched) when the request is unusable or its name has
    // no entry.
    int32_t findProperty(const PropertyBinding* request, int32_t* outIndex) const;
    // Through the entry at the request's index. An index that names no entry
    // (a request that was never resolved) is reported: 0, or nothing written.
    float getValue(const PropertyBinding* request) const;
    void setValue(const PropertyBinding* request, float value) const;

    int32_t size() const { return count; }

    bool bind(const char* path, bool flag, PropertyBinding* binding) override;
    // findProperty, with the entry index stored in the binding.
    int32_t valueType(PropertyBinding* binding) override;
    float getFloat(const PropertyBinding* binding) override;
    void setFloat(const PropertyBinding* binding, float value) override;

private:
    int32_t entryIndex(const PropertyBinding* request, const char* operation) const;

    int32_t nameIds[kCapacity] = {};
    Getter getters[kCapacity] = {};
    Setter setters[kCapacity] = {};
    int32_t typeIds[kCapacity] = {};
    int32_t count = 0;
};

}  // namespace engine
