#include "GameplayTestSupport.h"

#include <cstring>
#include <mutex>

#include "core/log/Log.h"
#include "core/sync/ThreadIdentity.h"
#include "script/bindings/BindingRegistration.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Before the process's environment sets the runtime up.
const bool bindingsInstalled = [] {
    // The log calls tell the main thread from others.
    recordMainThread();
    installScriptBindings();
    return true;
}();

std::mutex entriesMutex;
std::vector<LoggedEntry> recorded;
ReportCompleteHook previousHook = nullptr;
ReportCapture* quiet = nullptr;

void recordEntry(const char* fullText, int32_t code, const char* file, int32_t line, uint32_t typeFlags,
                 int32_t instanceId, int32_t extra1, int32_t extra2) {
    {
        std::lock_guard<std::mutex> lock(entriesMutex);
        recorded.push_back({fullText != nullptr ? fullText : "", typeFlags, instanceId});
    }
    if (previousHook != nullptr) previousHook(fullText, code, file, line, typeFlags, instanceId, extra1, extra2);
}

}  // namespace

LogRecorder::LogRecorder() {
    (void)bindingsInstalled;
    std::lock_guard<std::mutex> lock(entriesMutex);
    recorded.clear();
    quiet = new ReportCapture;
    previousHook = setReportCompleteHook(&recordEntry);
}

LogRecorder::~LogRecorder() {
    setReportCompleteHook(previousHook);
    previousHook = nullptr;
    delete quiet;
    quiet = nullptr;
}

std::vector<LoggedEntry> LogRecorder::entries() const {
    std::lock_guard<std::mutex> lock(entriesMutex);
    return recorded;
}

std::vector<LoggedEntry> LogRecorder::matching(const char* fragment) const {
    std::vector<LoggedEntry> found;
    for (const LoggedEntry& entry : entries()) {
        if (entry.text.find(fragment) != std::string::npos) found.push_back(entry);
    }
    return found;
}

std::string callFixture(const char* className, const char* methodName, std::vector<void*> arguments) {
    ScriptMethodRef method = findScriptMethodSilent("Game.dll", "Fixtures", className, methodName);
    if (method.empty()) return "<no method>";
    ScriptObject* exception = nullptr;
    ScriptObject* result = scriptApi().invoke(method.method, nullptr, arguments.data(), &exception);
    if (exception != nullptr) {
        ScriptExceptionDetails details;
        getScriptExceptionDetails(exception, &details);
        return std::string("exception ") + getScriptClassName(getScriptObjectClass(exception)) + ": " +
               details.message.c_str();
    }
    if (result == nullptr || getScriptObjectClass(result) != getScriptManager()->commonClasses().stringClass) {
        return "";
    }
    return convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(result)).c_str();
}

ScriptObject* wrapperOf(ReflectedObject* object) { return getOrCreateScriptWrapper(object); }

ScriptObject* boxedInt(int32_t value) {
    ScriptObject* object = newScriptObject(getScriptManager()->commonClasses().int32Class);
    std::memcpy(reinterpret_cast<char*>(object) + kScriptObjectHeaderSize, &value, sizeof value);
    return object;
}

}  // namespace engine::test
