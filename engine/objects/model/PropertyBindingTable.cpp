/*
 * Maps property names to getters and setters held in parallel arrays, where one position describes
 * one property. A request goes through in steps: binding stores the name's hash in it, asking for
 * the value type turns that hash into a position, and reads and writes then use the position
 * without searching. Names are compared by hash alone.
 */
#include "objects/model/PropertyBindingTable.h"

#include "core/hash/Hash.h"
#include "core/log/Report.h"
#include "core/text/Format.h"

namespace engine {

int32_t PropertyBindingTable::propertyNameId(const char* name) {
    return static_cast<int32_t>(hashString32(name));
}

bool PropertyBindingTable::addProperty(const char* name, int32_t typeId, Getter getter, Setter setter) {
    if (count >= kCapacity) {
        StdString text = formatString("A property binding table holds at most %d properties; '%s' is not added",
                                      kCapacity, name ? name : "");
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // The same position is filled in all four arrays before the count rises, so a counted entry is
    // complete.
    nameIds[count] = propertyNameId(name);
    getters[count] = getter;
    setters[count] = setter;
    typeIds[count] = typeId;
    ++count;
    return true;
}

bool PropertyBindingTable::bindProperty(const char* name, bool skip, PropertyBinding* request) const {
    const int32_t id = propertyNameId(name);
    if (skip) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (nameIds[i] == id) {
            // Only the hash is stored here; the index keeps its old value until valueType runs.
            request->nameId = id;
            return true;
        }
    }
    return false;
}

int32_t PropertyBindingTable::findProperty(const PropertyBinding* request, int32_t* outIndex) const {
    if (request->unusable) return -1;
    for (int32_t i = 0; i < count; ++i) {
        if (nameIds[i] == request->nameId) {
            *outIndex = i;
            return typeIds[i];
        }
    }
    return -1;
}

int32_t PropertyBindingTable::entryIndex(const PropertyBinding* request, const char* operation) const {
    // The default index of -1 fails here, as does one equal to the count: with 3 entries, 0 to 2
    // pass.
    if (request->index >= 0 && request->index < count) return request->index;
    StdString text = formatString("Property binding %s with entry %d of a table of %d entries; the binding was not resolved",
                                  operation, request->index, count);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    return -1;
}

float PropertyBindingTable::getValue(const PropertyBinding* request) const {
    const int32_t index = entryIndex(request, "read");
    return index < 0 ? 0.0f : getters[index](request->target);
}

void PropertyBindingTable::setValue(const PropertyBinding* request, float value) const {
    const int32_t index = entryIndex(request, "write");
    if (index >= 0) setters[index](request->target, value);
}

bool PropertyBindingTable::bind(const char* path, bool flag, PropertyBinding* binding) {
    return bindProperty(path, flag, binding);
}

// A failed look-up leaves the earlier index in place, so the -1 result is what tells the caller of
// the failure.
int32_t PropertyBindingTable::valueType(PropertyBinding* binding) { return findProperty(binding, &binding->index); }

float PropertyBindingTable::getFloat(const PropertyBinding* binding) { return getValue(binding); }

void PropertyBindingTable::setFloat(const PropertyBinding* binding, float value) { setValue(binding, value); }

}  // namespace engine
