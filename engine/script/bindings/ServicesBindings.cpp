// The services module: optional engine services scripts may read. The
// script type provider of this engine offers none of the operations these
// calls forward to, so they answer as without a provider; the object-and-
// vector routine is not part of this engine and says so once.

#include "app/settings/BuildConfiguration.h"
#include "core/log/Log.h"
#include "core/log/Report.h"
#include "objects/model/GlobalManagerTable.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {
namespace {

int32_t objectAndVectorThunk(ScriptObject*, const float*, int32_t) {
    return callStatic([] {
        reportOnce("EngineServices.ObjectAndVector is not available in this engine", kReportWarning, 0);
        return int32_t(0);
    });
}

void* providerValueThunk() { return nullptr; }
uint8_t providerFlagThunk() { return 0; }
void* providerQueryThunk(int32_t) { return nullptr; }

uint8_t buildFlagThunk() {
    return callStatic([] {
        ReflectedObject* object = getBuildConfiguration();
        if (object == nullptr || !object->isDerivedFrom(*BuildConfiguration::staticDescriptor())) return uint8_t(0);
        return scriptBoolResult(static_cast<BuildConfiguration*>(object)->flags().scriptQueryFlagA);
    });
}

int32_t openLogFileThunk() {
    return callStatic([] {
        openLogFileWithShell();
        return int32_t(0);
    });
}

constexpr const char* kServicesCallNames[] = {
    "Engine.EngineServices::ObjectAndVector",
    "Engine.EngineServices::ProviderValue",
    "Engine.EngineServices::ProviderFlag",
    "Engine.EngineServices::ProviderQuery",
    "Engine.EngineServices::BuildFlag",
    "Engine.EngineServices::OpenLogFile",
    nullptr,
};
const void* const kServicesCallFunctions[] = {
    reinterpret_cast<const void*>(&objectAndVectorThunk),
    reinterpret_cast<const void*>(&providerValueThunk),
    reinterpret_cast<const void*>(&providerFlagThunk),
    reinterpret_cast<const void*>(&providerQueryThunk),
    reinterpret_cast<const void*>(&buildFlagThunk),
    reinterpret_cast<const void*>(&openLogFileThunk),
    nullptr,
};

}  // namespace

void registerServicesBindings() { registerInternalCalls(kServicesCallNames, kServicesCallFunctions); }

}  // namespace engine
