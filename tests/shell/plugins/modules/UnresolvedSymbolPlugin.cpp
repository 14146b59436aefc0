// A test plug-in that calls a function nothing defines: loading it resolves
// every symbol at once, so the load fails.
extern "C" int enginePluginTestsFunctionNobodyDefines(int);

extern "C" __attribute__((visibility("default"))) int EnginePluginIndexedCall(int value) {
    return enginePluginTestsFunctionNobodyDefines(value);
}
