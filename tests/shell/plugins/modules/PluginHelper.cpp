// A library the recording plug-in links, kept beside it in the plug-in folder.
extern "C" __attribute__((visibility("default"))) int pluginHelperValue() { return 4711; }
