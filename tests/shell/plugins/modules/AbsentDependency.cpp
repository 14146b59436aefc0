// A library that a test plug-in links but that is left out of its folder.
extern "C" __attribute__((visibility("default"))) int absentDependencyValue() { return 1; }
