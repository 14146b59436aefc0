#pragma once
// Loads a compiled script assembly from its file into the running managed
// runtime, as the tests' runtimes do: the whole file read, opened from memory
// (the runtime copies the bytes) and loaded. Null on any failure.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/ScriptRuntimeApi.h"

namespace engine::test {

inline ScriptImage* loadScriptAssemblyFile(const ScriptRuntimeApi& api, const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    int32_t status = 0;
    ScriptImage* image = api.openImageFromMemory(bytes.data(), uint32_t(bytes.size()), 1, &status, 0, path);
    if (image == nullptr || status != 0) return nullptr;
    ScriptAssembly* assembly = api.loadAssemblyFromImage(image, path, &status, 0);
    if (assembly == nullptr || status != 0) return nullptr;
    return api.assemblyImage(assembly);
}

}  // namespace engine::test
