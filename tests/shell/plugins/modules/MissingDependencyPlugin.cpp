// A test plug-in whose dependency is not beside it: its load fails.
extern "C" int absentDependencyValue();

extern "C" __attribute__((visibility("default"))) int EnginePluginIndexedCall(int value) {
    return value + absentDependencyValue();
}
