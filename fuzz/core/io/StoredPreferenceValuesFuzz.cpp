// The typed reads of the process's stored preferences on arbitrary value
// texts: an integer or float read gives the default or a value that, stored
// again, reads back as itself (a float bit for bit); a text read gives the
// text.
//
// Input: the stored value's text.

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "core/io/StoredPreferences.h"
#include "platform/Environment.h"
#include "support/FuzzSeeds.h"

using engine::StdString;
using engine::StoredPreferences;

namespace {

constexpr const char* kKey = "fuzz.value";
constexpr int32_t kIntegerDefault = -987654;
constexpr float kFloatDefault = -0.123f;

// The preferences of this process, in a folder of its own removed at exit; in
// memory where the system offers it, since every store syncs.
struct WorkPreferences {
    std::filesystem::path path;
    WorkPreferences() {
        std::filesystem::path root = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                         : std::filesystem::temp_directory_path();
        std::random_device random;
        path = root / ("engine-preference-values-fuzz-" + std::to_string(random()));
        std::filesystem::create_directories(path);
        platform::setEnvironment("XDG_CONFIG_HOME", path.c_str());
        engine::setStoredPreferencesOwner("Fuzz", "Values");
    }
    ~WorkPreferences() {
        engine::closeStoredPreferences();
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

void usePreferences() { static const WorkPreferences preferences; }

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

void writeFuzzSeeds() {
    usePreferences();
    int index = 0;
    for (int32_t value : {0, -1, 2147483647, -2147483647 - 1, 42}) {
        StoredPreferences::storeInteger(kKey, value);
        engine::fuzz::addSeed(("integer-" + std::to_string(index++)).c_str(),
                              std::string(StoredPreferences::readText(kKey, "").c_str()));
    }
    for (float value : {0.1f, -0.0f, 3.4028235e38f, 1e-45f, 1.0f / 3.0f}) {
        StoredPreferences::storeFloat(kKey, value);
        engine::fuzz::addSeed(("float-" + std::to_string(index++)).c_str(),
                              std::string(StoredPreferences::readText(kKey, "").c_str()));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    usePreferences();
    // Texts end at their first NUL on their way into the store.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    StoredPreferences::storeText(kKey, text.c_str());
    ENGINE_FUZZ_CHECK(StoredPreferences::readText(kKey, "default") == StdString(text.c_str()));

    const int32_t integer = StoredPreferences::readInteger(kKey, kIntegerDefault);
    const float real = StoredPreferences::readFloat(kKey, kFloatDefault);
    if (integer != kIntegerDefault) {
        StoredPreferences::storeInteger(kKey, integer);
        ENGINE_FUZZ_CHECK(StoredPreferences::readInteger(kKey, kIntegerDefault) == integer);
    }
    if (!sameBits(real, kFloatDefault)) {
        StoredPreferences::storeFloat(kKey, real);
        ENGINE_FUZZ_CHECK(sameBits(StoredPreferences::readFloat(kKey, kFloatDefault), real) || real != real);
    }
    return 0;
}
