#pragma once
// The script methods the engine calls at fixed points, looked up once when
// the managed runtime is up: the per-frame method and the scene list's
// forwarders. No managed runtime is embedded yet, so every handle is null and
// callers call nothing.
//
// Threads: created and destroyed on the main thread at start-up and shut-down;
// read on the main thread. Memory: kMemObjectCreation.

namespace engine {

class ScriptMethod;

class ScriptClassCache {
public:
    ScriptMethod* perFrameMethod = nullptr;
    ScriptMethod* sceneLoadedMethod = nullptr;
    ScriptMethod* sceneUnloadedMethod = nullptr;
    ScriptMethod* activeSceneChangedMethod = nullptr;
};

// A second creation reports and keeps the first.
void createScriptClassCache();
void destroyScriptClassCache();
// Null outside creation and destruction.
ScriptClassCache* getScriptClassCache();

}  // namespace engine
