#pragma once
// An outside service for tests: objects are records {a, b, c, flag byte,
// word} it keeps; each object call records the object it was given, and the
// answers are derived from the record so a test sees which object was asked.
// Creating with a == -1 fails with an error text; the fallible calls fail
// when their first argument is -1.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/bindings/OutsideServiceSlot.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine::test {

class RecordingOutsideService final : public OutsideServiceInterface {
public:
    struct Object {
        int32_t a, b, c;
        uint8_t flag;
        int32_t word;
    };

    bool isAvailable() override { return available; }
    int32_t globalValue() override { return 77; }
    int32_t globalQuery(int32_t index) override { return 100 + index; }
    intptr_t objectQuery(void* object, int32_t index) override {
        asked.push_back(object);
        return intptr_t(static_cast<Object*>(object)->a * 10 + index);
    }
    uint8_t objectFlagByte(void* object) override {
        asked.push_back(object);
        return static_cast<Object*>(object)->flag;
    }
    int32_t objectWord(void* object) override {
        asked.push_back(object);
        return static_cast<Object*>(object)->word;
    }
    intptr_t objectSetter(void* object, int32_t index, int32_t value) override {
        asked.push_back(object);
        static_cast<Object*>(object)->word = value + index;
        return value + index;
    }
    void* createObject(int32_t a, int32_t b, int32_t c, EngineString* error) override {
        if (a == -1) {
            *error = "the service refused the object";
            return nullptr;
        }
        objects.push_back(std::make_unique<Object>(Object{a, b, c, uint8_t(b & 0xff), c}));
        return objects.back().get();
    }
    void destroyObject(void* object) override {
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            if (it->get() == object) {
                forgetOutsideServiceObject(object);
                objects.erase(it);
                return;
            }
        }
    }
    int32_t callWithError(int32_t a, int32_t b, int32_t c, EngineString* error) override {
        if (a == -1) *error = "the call failed";
        return a + b + c;
    }
    int32_t callWithTextAndError(int32_t a, ScriptString* text, int32_t c, EngineString* error) override {
        lastText = convertScriptStringToUtf8(text).c_str();
        if (a == -1) *error = "the text call failed";
        return a + c + int32_t(lastText.size());
    }

    bool available = true;
    std::vector<std::unique_ptr<Object>> objects;
    std::vector<void*> asked;
    std::string lastText;
};

}  // namespace engine::test
