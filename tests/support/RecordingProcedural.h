/*
 * Stands in for the procedural-material services with plain public fields: a test fills inputs,
 * descriptions and the state fields, runs the code that calls the interface, then reads the fields
 * and changes. No method looks at the object it is passed, so one instance plays a single material
 * whichever object the caller hands in. Input setters append to the log first and then store
 * through find, so a name absent from inputs still leaves its log entry but never creates an
 * input.
 */
#pragma once
// Procedural-material services for tests: one material's inputs kept by name
// (values of four floats, enumeration options by count), its flags and
// state, and the manager's worker usage; every change is appended to a log.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "script/bindings/ProceduralSlot.h"

namespace engine::test {

// Nothing here locks, so calls must not overlap between threads.
class RecordingProcedural final : public ProceduralMaterialServices {
public:
    // Bool, float and enum inputs share value[0], so a float set to 0.7 also reads as true through
    // boolInput.
    struct Input {
        float value[4] = {0, 0, 0, 0};
        // Zero means the input is not an enumeration, and enumInput then answers -1.
        int32_t options = 0;
        bool cached = false;
    };

    void note(const std::string& call) { changes.push_back(call); }
    // Uses the map's find rather than its subscript so that a query cannot add an input. The
    // pointer stays valid until that entry is erased, and is null for an unknown name.
    Input* find(const char* name) {
        auto it = inputs.find(name);
        return it != inputs.end() ? &it->second : nullptr;
    }

    bool hasInput(ReflectedObject&, const char* n) override { return find(n) != nullptr; }
    // The comparison is strict: exactly 0.5 reads as false, as does an unknown name.
    bool boolInput(ReflectedObject&, const char* n) override { return find(n) != nullptr && find(n)->value[0] > 0.5f; }
    void setBoolInput(ReflectedObject&, const char* n, bool v) override {
        note(std::string("bool ") + n);
        if (Input* i = find(n)) i->value[0] = v ? 1.0f : 0.0f;
    }
    float floatInput(ReflectedObject&, const char* n) override { return find(n) != nullptr ? find(n)->value[0] : 0.0f; }
    void setFloatInput(ReflectedObject&, const char* n, float v) override {
        note(std::string("float ") + n);
        if (Input* i = find(n)) i->value[0] = v;
    }
    void vectorInput(ReflectedObject&, const char* n, float out[4]) override {
        // All four floats are written even for an unknown name, which gives zeros, so the caller's
        // array never keeps old contents.
        for (int k = 0; k < 4; ++k)
            out[k] = find(n) != nullptr ? find(n)->value[k] : 0.0f;
    }
    void setVectorInput(ReflectedObject&, const char* n, const float v[4]) override {
        note(std::string("vector ") + n);
        if (Input* i = find(n))
            for (int k = 0; k < 4; ++k)
                i->value[k] = v[k];
    }
    void colorInput(ReflectedObject& m, const char* n, float out[4]) override { vectorInput(m, n, out); }
    // Stores just as setVectorInput does but logs under its own word, which lets a test tell which
    // of the two was called.
    void setColorInput(ReflectedObject&, const char* n, const float v[4]) override {
        note(std::string("colour ") + n);
        if (Input* i = find(n))
            for (int k = 0; k < 4; ++k)
                i->value[k] = v[k];
    }
    int32_t enumInput(ReflectedObject&, const char* n) override {
        // The stored index is not checked against the count: with options 3 and value[0] 5 the
        // answer is 5.
        return find(n) != nullptr && find(n)->options > 0 ? int32_t(find(n)->value[0]) : -1;
    }
    int32_t enumOptionCount(ReflectedObject&, const char* n) override {
        return find(n) != nullptr ? find(n)->options : 0;
    }
    void setEnumInput(ReflectedObject&, const char* n, int32_t index) override {
        // The index goes into the entry, as in "enum mode 2" for a name of "mode"; the other input
        // setters log the name without the value.
        note(std::string("enum ") + n + " " + std::to_string(index));
        if (Input* i = find(n)) i->value[0] = float(index);
    }
    ReflectedObject* textureInput(ReflectedObject&, const char*) override { return nullptr; }
    // The texture is not kept, so textureInput still answers null afterwards.
    void setTextureInput(ReflectedObject&, const char* n, ReflectedObject*) override {
        note(std::string("texture ") + n);
    }
    bool isInputVisible(ReflectedObject&, const char*) override { return true; }
    bool isInputCached(ReflectedObject&, const char* n) override { return find(n) != nullptr && find(n)->cached; }
    void setInputCached(ReflectedObject&, const char* n, bool c) override {
        note(std::string("cache ") + n);
        if (Input* i = find(n)) i->cached = c;
    }
    // The inputs' cached flags stay as they were; the call shows only in the log.
    void clearInputCaches(ReflectedObject&) override { note("clear caches"); }

    bool hasPackageSettings(ReflectedObject&) override { return package; }
    int32_t packageSetting(ReflectedObject&) override { return packageValue; }
    int32_t setPackageSetting(ReflectedObject&, int32_t v) override {
        note("package");
        packageValue = v;
        return v;
    }
    int32_t animationInterval(ReflectedObject&) override { return interval; }
    void setAnimationInterval(ReflectedObject&, int32_t v) override {
        note("interval");
        interval = v;
    }
    int32_t loadingBehaviour(ReflectedObject&) override { return behaviour; }
    void setLoadingBehaviour(ReflectedObject&, int32_t v) override {
        note("behaviour");
        behaviour = v;
    }
    // Logged differently from generateNow so the order and kind of requests can be checked;
    // neither changes inFlight, which the test sets itself.
    void requestGeneration(ReflectedObject&) override { note("regenerate"); }
    void generateNow(ReflectedObject&) override { note("regenerate now"); }
    int32_t requestsInFlight(ReflectedObject&) override { return inFlight; }
    bool hasCachedData(ReflectedObject&) override { return false; }
    bool keepsPixelsReadable(ReflectedObject&) override { return readable; }
    void setKeepsPixelsReadable(ReflectedObject&, bool r) override {
        note("readable");
        readable = r;
    }
    bool isFrozen(ReflectedObject&) override { return frozen; }
    // No method sets frozen back to false; a test resets the field directly.
    void freeze(ReflectedObject&) override {
        note("freeze");
        frozen = true;
    }
    StdString presetText(ReflectedObject&) override { return "preset"; }
    // Any text is accepted and discarded, and presetText keeps its fixed answer.
    bool applyPresetText(ReflectedObject&, const char*) override {
        note("preset");
        return true;
    }
    ReflectedObject* findGeneratedTexture(ReflectedObject&, const char*) override { return nullptr; }
    void generatedTextures(ReflectedObject&, std::vector<ReflectedObject*>* out) override { out->clear(); }
    // Assignment replaces whatever the caller's vector held.
    void inputDescriptions(ReflectedObject&, std::vector<ProceduralInputDescription>* out) override {
        *out = descriptions;
    }

    int32_t textureFurtherInteger(ReflectedObject&) override { return 0; }
    ReflectedObject* owningMaterial(ReflectedObject&) override { return nullptr; }
    int32_t dataState(ReflectedObject&) override { return 0; }
    int32_t uploadState(ReflectedObject&) override { return 4; }
    void textureSize(ReflectedObject&, int32_t* w, int32_t* h) override {
        *w = 2;
        *h = 2;
    }
    bool readPixels(ReflectedObject&, int32_t, int32_t, uint32_t*) override { return false; }

    void stopAll() override { note("stop all"); }
    int32_t workerUsage() override { return usage; }
    // Usage 2 or 3 gives priority 2 and any other value 0, so going from 3 to 1 drops it from 2 to
    // 0. The result is seen in the two fields, not in changes.
    void setWorkerUsage(int32_t u) override {
        usage = u;
        workerPriority = (u == 2 || u == 3) ? 2 : 0;
    }

    std::map<std::string, Input> inputs;
    std::vector<ProceduralInputDescription> descriptions;
    std::vector<std::string> changes;
    bool frozen = false, package = true, readable = false;
    int32_t packageValue = 1, interval = 0, behaviour = 0, inFlight = 0, usage = 0, workerPriority = 0;
};

}  // namespace engine::test
