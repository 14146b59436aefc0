/*
 * Lets script-facing mesh code run without a script runtime. The opaque array, string and class
 * pointers it hands out are the addresses of plain objects owned here, cast back when a service is
 * called, and they stay valid until the fake is destroyed. A raise does not unwind, so the calling
 * helper goes on after it and must return by itself; tests count the recorded messages. Overruns
 * come to light at the end, when the destructor checks the guard bytes.
 */
#pragma once
// Script-binding services over plain memory: managed arrays are byte blocks
// with their element class and size, followed by guard bytes that tell when a
// helper wrote past an array; strings are kept texts; raises are recorded and
// return. Installed into the slot while alive.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/meshes/script/ScriptBindingServices.h"

namespace engine::test {

class FakeScriptServices final : public ScriptBindingServices {
public:
    // A stray write shows if it lands within this many bytes after the elements and changes one of
    // them.
    static constexpr size_t kGuardBytes = 64;
    static constexpr uint8_t kGuard = 0xA5;

    struct Array {
        ScriptClass* elementClass;
        int32_t elementSize;
        int32_t length;
        std::vector<uint8_t> bytes;  // length * elementSize, then the guard
    };

    FakeScriptServices() { installScriptBindingServices(this); }
    // Empties the slot first, whoever is installed in it, so two of these should not be alive at
    // once.
    ~FakeScriptServices() {
        installScriptBindingServices(nullptr);
        for (const auto& array : arrays_) EXPECT_TRUE(guardIntact(*array)) << "a helper wrote past an array";
    }
    FakeScriptServices(const FakeScriptServices&) = delete;
    FakeScriptServices& operator=(const FakeScriptServices&) = delete;

    // Elements start as zeros, which tests use to tell untouched ones. Three elements of 12 bytes
    // give 36 zero bytes and 64 guard bytes. The length must not be negative, as it is widened to
    // an unsigned size.
    ScriptArray* newScriptArray(ScriptClass* elementClass, int32_t elementSize, int32_t length) override {
        auto array = std::make_unique<Array>();
        array->elementClass = elementClass;
        array->elementSize = elementSize;
        array->length = length;
        array->bytes.assign(size_t(length) * size_t(elementSize), 0);
        array->bytes.insert(array->bytes.end(), kGuardBytes, kGuard);
        arrays_.push_back(std::move(array));
        return reinterpret_cast<ScriptArray*>(arrays_.back().get());
    }
    int32_t getScriptArrayLength(const ScriptArray* array) override {
        return array != nullptr ? reinterpret_cast<const Array*>(array)->length : 0;
    }
    // The index is not checked: an index equal to the length gives the address of the first guard
    // byte, so a bad write there is noticed. An empty array also yields a usable pointer.
    void* getScriptArrayElementPtr(ScriptArray* array, int32_t index) override {
        Array& a = of(array);
        return a.bytes.data() + size_t(index) * size_t(a.elementSize);
    }
    ScriptString* newScriptStringUtf8(const char* text) override {
        strings_.push_back(std::make_unique<std::string>(text));
        return reinterpret_cast<ScriptString*>(strings_.back().get());
    }
    void raiseScriptIndexError(const char* message) override { raises.push_back(message); }
    // A class is just a distinct address inside classes_, good for comparing and nothing else.
    ScriptClass* scriptElementClass(ScriptElementClass kind) override {
        return reinterpret_cast<ScriptClass*>(&classes_[kind]);
    }

    // Valid only for pointers that newScriptArray returned.
    static Array& of(ScriptArray* array) { return *reinterpret_cast<Array*>(array); }
    static std::string text(ScriptString* string) { return *reinterpret_cast<std::string*>(string); }
    static bool guardIntact(const Array& array) {
        for (size_t i = array.bytes.size() - kGuardBytes; i < array.bytes.size(); ++i) {
            if (array.bytes[i] != kGuard) return false;
        }
        return true;
    }
    ScriptClass* classOf(ScriptElementClass kind) { return scriptElementClass(kind); }

    // A managed array holding the values (element size sizeof(T)).
    template <typename T>
    ScriptArray* make(const std::vector<T>& values, ScriptElementClass kind = kScriptElementFloat) {
        ScriptArray* array = newScriptArray(classOf(kind), int32_t(sizeof(T)), int32_t(values.size()));
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!values.empty()) std::memcpy(getScriptArrayElementPtr(array, 0), values.data(), sizeof(T) * values.size());
        return array;
    }
    // The array's elements read as T (element size must be sizeof(T)).
    template <typename T>
    static std::vector<T> read(ScriptArray* array) {
        const Array& a = of(array);
        EXPECT_EQ(a.elementSize, int32_t(sizeof(T)));
        std::vector<T> values(size_t(a.length));
        if (a.length > 0) std::memcpy(values.data(), a.bytes.data(), sizeof(T) * values.size());
        return values;
    }

    std::vector<std::string> raises;

private:
    // Owned through pointers, so the addresses handed out survive when the vector grows.
    std::vector<std::unique_ptr<Array>> arrays_;
    std::vector<std::unique_ptr<std::string>> strings_;
    char classes_[kScriptElementClassCount] = {};
};

}  // namespace engine::test
