// The application module: running state, quitting, frame rate, the command
// line, the settings' texts and the application folders, the log's
// stack-trace modes and its forwarding to a script handler, scene-list
// questions of the whole application, screenshots, opening an address,
// authorizations, the platform result broker, stubs for what this platform
// lacks, calling a set of methods on a target and the crash test. The splash
// screen's calls are the module's second part.

#include "script/bindings/ApplicationBindings.h"

#include <cctype>
#include <cstring>

#include "app/frame/Frame.h"
#include "app/host/ResultBroker.h"
#include "app/input/InputAxisManager.h"
#include "app/settings/ApplicationSettings.h"
#include "capture/Screenshot.h"
#include "core/containers/DynamicArray.h"
#include "core/io/FileHelpers.h"
#include "core/log/CallbackHub.h"
#include "core/log/Log.h"
#include "core/log/Report.h"
#include "core/services/CommandLine.h"
#include "core/services/FeatureMasks.h"
#include "core/text/Format.h"
#include "files/cache/ApplicationFolders.h"
#include "files/cache/ApplicationIdentity.h"
#include "files/cache/CacheFolders.h"
#include "loading/BuildConfigurationQueries.h"
#include "loading/PreloadQueue.h"
#include "loading/SceneList.h"
#include "objects/model/GlobalManagerTable.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "script/bindings/ApplicationShellSlot.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptOperationObjects.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptRuntime.h"

namespace engine {

namespace {

// Connects script calls to the engine's application services. A thunk turns script arguments into
// engine types, runs its work inside callStatic or callOnReceiver and turns the result back. Two
// tables matched by position pair script names with thunks, and registerApplicationBindings hands
// them over. Quitting, background running and the splash screen go to callbacks the host installs
// through gShell; where a callback is absent, the thunk does nothing or gives a fixed answer. The
// longer jobs, opening addresses, forwarding log entries and calling a checked set of methods, are
// functions after the tables.
const ApplicationShellServices* gShell = nullptr;
// Never null: it starts as the platform's opener, and setAddressOpener puts that back when given
// null, so openAddressForScript calls it without a test.
AddressOpener gAddressOpener = &platform::startAddressOpener;

// This platform's graphics device kind.
constexpr int32_t kDeviceKindHere = 2;
// Bounds the severities a script may name: 0 to 5 reach the mode table, and the thunks turn
// anything else away.
constexpr int32_t kSeverityModeCount = 6;
// The severity behind the two calls that take no severity argument; the general pair reaches the
// same entry when given 3.
constexpr int32_t kStackTraceSeverity = 3;
constexpr const char kEngineVersionText[] = "1.0.0";
constexpr const char kInvokeContextText[] = "Calling a method on its target";

// The length comes from the text itself, so no search for a terminator is made here; it is
// narrowed to 32 bits on the way.
ScriptString* newString(const StdString& text) {
    return newScriptStringWithLength(text.data(), static_cast<uint32_t>(text.size()));
}

ScriptString* newString(const EngineString& text) { return newScriptStringWithLength(text.data(), text.size()); }

// --- State, quitting and frame rate -----------------------------------------------

void setQuitFlags(uint8_t value) {
    // Both bytes change together, to 1 when quitting is allowed and to 0 when it is cancelled.
    // Without an input manager the call has no effect and is not remembered for later.
    if (InputAxisManager* input = getInputAxisManager()) {
        input->quitFlags[0] = value;
        input->quitFlags[1] = value;
    }
}

void allowQuittingThunk() {
    callStatic([] { setQuitFlags(1); });
}

void cancelQuittingThunk() {
    callStatic([] { setQuitFlags(0); });
}

// Passes the request to the host and ends nothing itself; without a shell or its callback the call
// does nothing.
void quitThunk() {
    callStatic([] {
        if (gShell != nullptr && gShell->requestQuitAfterFrame != nullptr) gShell->requestQuitAfterFrame();
    });
}

// Needs the preload queue to exist, as do the two priority calls below.
uint8_t isLoadingInBackgroundThunk() {
    return callStatic([] { return scriptBoolResult(getPreloadQueue()->hasWork()); });
}

int32_t backgroundLoadingPriorityThunk() {
    return callStatic([] { return static_cast<int32_t>(getPreloadQueue()->priority()); });
}

// The integer is cast straight to the enumeration, so a script has to pass the value of a real
// thread priority, such as one it read through the getter above.
void setBackgroundLoadingPriorityThunk(int32_t priority) {
    callStatic([=] { getPreloadQueue()->setLoadingThreadPriority(static_cast<ThreadPriority>(priority)); });
}

uint8_t globalModeFlagThunk() {
    return callStatic([] { return scriptBoolResult(getGlobalModeFlag() != 0); });
}

// The application query: the state the program that owns the window reports.
int32_t applicationQueryThunk() {
    // The table and its entry are tested in turn, as in the other shell calls, because a host may
    // install a table with some entries left null. Either gap reads as state 0.
    return callStatic([] {
        return gShell != nullptr && gShell->applicationState != nullptr ? gShell->applicationState() : int32_t(0);
    });
}

uint8_t isDeviceKind3Or5Thunk() {
    // Both tests are on a constant of 2, so the answer here is false; it can change only together
    // with kDeviceKindHere.
    return callStatic([] { return scriptBoolResult(kDeviceKindHere == 3 || kDeviceKindHere == 5); });
}

int32_t deviceKindThunk() {
    return callStatic([] { return kDeviceKindHere; });
}

uint8_t runInBackgroundThunk() {
    return callStatic([] {
        return scriptBoolResult(gShell != nullptr && gShell->runInBackground != nullptr && gShell->runInBackground());
    });
}

// Script booleans arrive as 32-bit integers and go through scriptBoolArg, while boolean results go
// back as one byte through scriptBoolResult. New thunks have to keep both widths.
void setRunInBackgroundThunk(int32_t value) {
    callStatic([=] {
        if (gShell != nullptr && gShell->setRunInBackground != nullptr) gShell->setRunInBackground(scriptBoolArg(value));
    });
}

uint8_t isBatchModeThunk() {
    return callStatic([] { return scriptBoolResult(isBatchMode()); });
}

uint8_t alternateCommandLineModeThunk() {
    return callStatic([] { return scriptBoolResult(isSecondCommandLineFlag()); });
}

uint8_t hasGraphicsOutputThunk() {
    return callStatic([] { return scriptBoolResult(hasGraphicsOutput()); });
}

int32_t targetFrameRateThunk() {
    return callStatic([] { return getTargetFrameRate(); });
}

void setTargetFrameRateThunk(int32_t rate) {
    callStatic([=] { setTargetFrameRate(rate); });
}

uint8_t scriptReadableFlagThunk() {
    return callStatic([] {
        const ApplicationSettings* settings = getApplicationSettings();
        // Missing settings read as false, the same answer as a zero field.
        return scriptBoolResult(settings != nullptr && settings->field41 != 0);
    });
}

// --- Splash screen ------------------------------------------------------------------

bool splashPastShowing() {
    // A missing shell or callback counts as past showing, so a host without a splash screen never
    // reports one on display: true here becomes 0 in isSplashShowingThunk, which negates it.
    return gShell == nullptr || gShell->isSplashPastShowing == nullptr || gShell->isSplashPastShowing();
}

uint8_t isSplashFinishedThunk() {
    return callStatic([] {
        // Defaults the same way as splashPastShowing: with no shell, a script that waits for the
        // splash screen to finish gets true at once instead of waiting for ever.
        return scriptBoolResult(gShell == nullptr || gShell->isSplashFinished == nullptr || gShell->isSplashFinished());
    });
}

void startSplashThunk() {
    callStatic([] {
        if (gShell != nullptr && gShell->startSplash != nullptr) gShell->startSplash();
    });
}

void drawSplashFrameThunk() {
    callStatic([] {
        // The callback gets true while the splash screen still counts as showing. A shell that has
        // renderSplashFrame but no isSplashPastShowing gets false.
        if (gShell != nullptr && gShell->renderSplashFrame != nullptr) gShell->renderSplashFrame(!splashPastShowing());
    });
}

uint8_t isSplashShowingThunk() {
    return callStatic([] { return scriptBoolResult(!splashPastShowing()); });
}

// --- Settings texts, folders and the command line ---------------------------------

ScriptString* dataFolderThunk() {
    return callStatic([] { return newString(getDataFolder()); });
}

ScriptString* dataSubfolderThunk() {
    return callStatic([] { return newString(cache::dataSubfolder()); });
}

ScriptString* persistentDataFolderThunk() {
    return callStatic([] { return newString(cache::primaryApplicationFolder()); });
}

// Below the per-user cache base, the first usable application folder there.
ScriptString* temporaryDataFolderThunk() {
    return callStatic([] {
        const StdString base = cache::getLocalAppDataFolder();
        StdString folder;
        // With an empty base the short circuit skips the search. On either failure the folder is
        // cleared, so nothing the search may have left in it reaches the script, which gets an
        // empty text.
        if (base.empty() || !cache::findUsableFolder(std::string_view(base.data(), base.size()), &folder)) {
            folder.clear();
        }
        return newString(folder);
    });
}

// One text of the settings; empty without settings.
template <StdString ApplicationSettings::*Text>
ScriptString* settingsTextThunk() {
    // The field to read is a template argument, so each text gets a plain function of its own
    // whose address can stand in the function table.
    return callStatic([] {
        const ApplicationSettings* settings = getApplicationSettings();
        // Both branches yield a temporary, a copy of the field or an empty text, which lives until
        // newString has returned.
        return newString(settings != nullptr ? settings->*Text : StdString());
    });
}

ScriptString* applicationIdentifierThunk() {
    return callStatic([] { return newString(cache::identityApplicationTag()); });
}

// The platform's information provider has no version text here.
ScriptString* applicationVersionThunk() {
    return callStatic([] { return newScriptStringUtf8(""); });
}

ScriptString* platformTextThunk() {
    return callStatic([] { return newScriptStringUtf8(""); });
}

int32_t platformQueryThunk() {
    return callStatic([] { return int32_t(0); });
}

uint8_t hasCommandLineOptionThunk(ScriptString* name) {
    // The name is converted before callStatic and the lambda takes it by reference, which holds
    // because the text lives until the thunk returns. The other thunks that read a string argument
    // follow the same pattern.
    const EngineString text = ScriptStringArg(name).asStdString();
    return callStatic([&] { return scriptBoolResult(hasCommandLineFlag(text.c_str())); });
}

ScriptString* commandLineOptionValueThunk(ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callStatic([&] {
        // The option is tested first, so an absent one gives an empty text and commandLineValue is
        // asked only about options that are present.
        if (!hasCommandLineFlag(text.c_str())) return newScriptStringUtf8("");
        return newScriptStringUtf8(commandLineValue(text.c_str()));
    });
}

ScriptString* engineVersionThunk() {
    return callStatic([] { return newScriptStringUtf8(kEngineVersionText); });
}

// --- Logging -----------------------------------------------------------------------

int32_t stackTraceModeOfType3Thunk() {
    return callStatic([] { return getSeverityMode(kStackTraceSeverity); });
}

void setStackTraceModeOfType3Thunk(int32_t mode) {
    callStatic([=] { setSeverityMode(kStackTraceSeverity, mode); });
}

// Severities outside the table's six entries read 0 and set nothing.
int32_t stackTraceModeThunk(int32_t severity) {
    return callStatic([=] {
        // Severity 5 is the last one accepted; 6 or -1 gives 0 without reaching the table.
        return severity >= 0 && severity < kSeverityModeCount ? getSeverityMode(severity) : int32_t(0);
    });
}

void setStackTraceModeThunk(int32_t severity, int32_t mode) {
    callStatic([=] {
        if (severity >= 0 && severity < kSeverityModeCount) setSeverityMode(severity, mode);
    });
}

void forwardLogMessagesThunk(int32_t forward) {
    callStatic([=] {
        CallbackList& list = getCallbackHub().logEntry();
        if (!scriptBoolArg(forward)) {
            // Removal has to name the same function that was added, since the function is what
            // identifies the entry.
            list.remove(&forwardLogMessageToScripts);
        } else if (!list.isRegisteredWithoutUserData(&forwardLogMessageToScripts)) {
            // Reached only when the function is not yet in the list, so switching forwarding on
            // twice leaves one entry. A second entry would hand every message to the script
            // handler twice.
            list.add(&forwardLogMessageToScripts);
        }
    });
}

void logWarningTextThunk(ScriptString* message) {
    const EngineString text = ScriptStringArg(message).asStdString();
    callStatic([&] {
        // The message is an argument of a fixed format, so percent signs in it stay plain text: a
        // message of 50%d is logged as it stands.
        const StdString warning = formatString("%s", text.c_str());
        // The file and line given are those of this call, not those of the script that logged.
        reportError(warning.c_str(), 0, __FILE__, __LINE__, kReportMessage, 0);
    });
}

void reportUnsupportedFeatureThunk() {
    callStatic([] {
        reportError("This feature is not supported on this platform", 0, __FILE__, __LINE__, kReportWarning, 0);
    });
}

// --- Scenes, screenshots, addresses and authorization -----------------------------

bool buildIndexValid(int32_t index) {
    // Valid indices run from 0 to the scene count less one: with 3 scenes, 2 is valid while 3 and
    // -1 are not. Without build information no index is valid.
    const BuildConfigurationQueries* build = getBuildConfigurationQueries();
    return build != nullptr && index >= 0 && index < build->sceneCount();
}

// The same test as isBuildIndexValidThunk, given as the number 1 or 0 for a script declaration
// with a float result.
float isBuildIndexValidNumberThunk(int32_t index) {
    return callStatic([=] { return buildIndexValid(index) ? 1.0f : 0.0f; });
}

uint8_t isBuildIndexValidThunk(int32_t index) {
    return callStatic([=] { return scriptBoolResult(buildIndexValid(index)); });
}

uint8_t canLoadSceneThunk(ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callStatic([&] { return scriptBoolResult(isSceneLoadable(text.c_str())); });
}

void keepAcrossSceneLoadsThunk(ScriptObject* wrapper) {
    callStatic([=] {
        ReflectedObject* object = scriptWrapperEngineObject(wrapper);
        SceneList* list = getSceneList();
        // A wrapper with no engine object behind it, or a missing scene list, makes the call do
        // nothing; the script gets no error.
        if (object != nullptr && list != nullptr) list->keepAcrossSceneLoads(object);
    });
}

void takeScreenshotThunk(ScriptString* fileName, int32_t superSize) {
    const EngineString text = ScriptStringArg(fileName).asStdString();
    callStatic([&] { requestScreenshot(text.c_str(), superSize); });
}

void openAddressThunk(ScriptString* address) {
    const EngineString text = ScriptStringArg(address).asStdString();
    // The success result is dropped here, so a script learns of a refused or failed address only
    // from the warning in the log.
    callStatic([&] { openAddressForScript(text.c_str()); });
}

uint8_t hasAuthorizationThunk(int32_t mask) {
    // Masks cross as signed integers and are turned back to unsigned, which keeps the top bit
    // usable: -2147483648 becomes 0x80000000.
    return callStatic([=] { return scriptBoolResult(getAuthorizationState().isEnabled(static_cast<uint32_t>(mask))); });
}

// The request object keeps the reference the request came with.
ScriptObject* requestAuthorizationThunk(int32_t mask) {
    // The return type is spelled out because the lambda returns both nullptr and a ScriptObject
    // pointer, and deduction does not accept two different types.
    return callStatic([=]() -> ScriptObject* {
        FeatureRequest* request = getAuthorizationState().request(static_cast<uint32_t>(mask));
        if (request == nullptr) return nullptr;
        ScriptObject* object = newScriptRecordObject(kScriptCacheAuthorizationRequestClass, request);
        // When no script object could be made, nothing else would drop the reference, so it is
        // released here. On success the object owns it, and releasing it here as well would take
        // away a reference the object still counts on.
        if (object == nullptr) request->release();
        return object;
    });
}

uint8_t authorizationRequestDoneThunk(ScriptObject* requestObject) {
    // The answer belongs to one request and not to the global state, so this call goes through
    // callOnReceiver, which hands the lambda the FeatureRequest behind the script object.
    return callOnReceiver<FeatureRequest>(requestObject,
                                          [](FeatureRequest& request) { return scriptBoolResult(request.isDone()); });
}

void finishAuthorizationRequestThunk(int32_t granted, int32_t secondFlag) {
    callStatic([=] { getAuthorizationState().finishRequest(scriptBoolArg(granted), scriptBoolArg(secondFlag)); });
}

int32_t requestedAuthorizationMaskThunk() {
    return callStatic([] { return static_cast<int32_t>(getAuthorizationState().requestedMask()); });
}

uint8_t listenForPlatformResultThunk(ScriptObject* callback) {
    return callStatic([=] { return scriptBoolResult(getResultBroker().addScriptListener(callback)); });
}

// --- Stubs ---------------------------------------------------------------------------

void zeroOneArgThunk(int32_t, int32_t* out) {
    // The result goes back through a pointer, as in the next four stubs, and is written without a
    // test, so the caller has to pass real storage. The unused parameters must stay in the
    // signature: dropping one would shift the others, and out would no longer arrive in its place.
    callStatic([=] { *out = 0; });
}
void zeroStringThunk(ScriptString*, int32_t* out) {
    callStatic([=] { *out = 0; });
}
void zeroTwoArgsThunk(int32_t, int32_t, int32_t* out) {
    callStatic([=] { *out = 0; });
}
void zeroArgAndTwoStringsThunk(int32_t, ScriptString*, ScriptString*, int32_t* out) {
    callStatic([=] { *out = 0; });
}
void zeroThreeArgsThunk(int32_t, int32_t, int32_t, int32_t* out) {
    callStatic([=] { *out = 0; });
}
float constantOneThunk(ScriptString*) {
    return callStatic([] { return 1.0f; });
}
ScriptString* emptyTextThunk() {
    return callStatic([] { return newScriptStringUtf8(""); });
}

// --- Method invocation and the crash test -------------------------------------------

void invokeMethodsOnTargetThunk(ScriptObject* target, uint32_t methodsHandle, ScriptArray* arguments) {
    callStatic([=] { invokeMethodsOnTarget(target, methodsHandle, arguments); });
}

void forceCrashThunk(int32_t kind) {
    callStatic([=] { forceCrash(kind); });
}

// Entry i names the call served by entry i of kApplicationCallFunctions: entry 2, Quit, meets
// quitThunk. A new call therefore goes in at the same position in both tables, before the closing
// null. Calls of the splash screen and of the authorization request share the table under their
// own class names.
constexpr const char* kApplicationCallNames[] = {
    "Engine.Scenes.Application::AllowQuitting",
    "Engine.Scenes.Application::CancelQuit",
    "Engine.Scenes.Application::Quit",
    "Engine.Scenes.Application::GetIsLoadingInBackground",
    "Engine.Scenes.Application::GetBackgroundLoadingPriority",
    "Engine.Scenes.Application::SetBackgroundLoadingPriority",
    "Engine.Scenes.Application::GetGlobalModeFlag",
    "Engine.Scenes.Application::GetApplicationQuery",
    "Engine.Scenes.Application::IsDeviceKind3Or5",
    "Engine.Scenes.Application::GetDeviceKind",
    "Engine.Scenes.Application::GetRunInBackground",
    "Engine.Scenes.Application::SetRunInBackground",
    "Engine.Scenes.Application::GetIsBatchMode",
    "Engine.Scenes.Application::GetAlternateCommandLineMode",
    "Engine.Scenes.Application::GetHasGraphicsOutput",
    "Engine.Scenes.Application::GetTargetFrameRate",
    "Engine.Scenes.Application::SetTargetFrameRate",
    "Engine.Scenes.Application::GetScriptReadableFlag",
    "Engine.Scenes.Application::GetDataFolder",
    "Engine.Scenes.Application::GetDataSubfolder",
    "Engine.Scenes.Application::GetPersistentDataFolder",
    "Engine.Scenes.Application::GetTemporaryDataFolder",
    "Engine.Scenes.Application::GetOrganisationName",
    "Engine.Scenes.Application::GetProductName",
    "Engine.Scenes.Application::GetSettingsTextOne",
    "Engine.Scenes.Application::GetSettingsTextTwo",
    "Engine.Scenes.Application::GetSettingsTextThree",
    "Engine.Scenes.Application::GetIdentifier",
    "Engine.Scenes.Application::GetVersion",
    "Engine.Scenes.Application::GetPlatformText",
    "Engine.Scenes.Application::GetPlatformQuery",
    "Engine.Scenes.Application::HasCommandLineOption",
    "Engine.Scenes.Application::GetCommandLineOptionValue",
    "Engine.Scenes.Application::GetEngineVersion",
    "Engine.Scenes.Application::GetStackTraceModeOfType3",
    "Engine.Scenes.Application::SetStackTraceModeOfType3",
    "Engine.Scenes.Application::GetStackTraceMode",
    "Engine.Scenes.Application::SetStackTraceMode",
    "Engine.Scenes.Application::SetLogForwarding",
    "Engine.Scenes.Application::LogWarningText",
    "Engine.Scenes.Application::ReportUnsupportedFeature",
    "Engine.Scenes.Application::IsBuildIndexValidNumber",
    "Engine.Scenes.Application::IsBuildIndexValid",
    "Engine.Scenes.Application::CanLoadScene",
    "Engine.Scenes.Application::KeepAcrossSceneLoads",
    "Engine.Scenes.Application::TakeScreenshot",
    "Engine.Scenes.Application::OpenAddress",
    "Engine.Scenes.Application::HasAuthorization",
    "Engine.Scenes.Application::RequestAuthorizationInternal",
    "Engine.Scenes.AuthorizationRequest::GetIsDone",
    "Engine.Scenes.Application::FinishAuthorizationRequest",
    "Engine.Scenes.Application::GetRequestedAuthorizationMask",
    "Engine.Scenes.Application::ListenForPlatformResult",
    "Engine.Scenes.Application::ZeroForOneArgument",
    "Engine.Scenes.Application::ZeroForString",
    "Engine.Scenes.Application::ZeroForTwoArguments",
    "Engine.Scenes.Application::ZeroForArgumentAndTwoStrings",
    "Engine.Scenes.Application::ZeroForThreeArguments",
    "Engine.Scenes.Application::ConstantOne",
    "Engine.Scenes.Application::EmptyText",
    "Engine.Scenes.Application::InvokeMethodsOnTarget",
    "Engine.Scenes.Application::ForceCrash",
    "Engine.Scenes.SplashScreen::GetIsFinished",
    "Engine.Scenes.SplashScreen::Begin",
    "Engine.Scenes.SplashScreen::Draw",
    "Engine.Scenes.SplashScreen::GetIsShowing",
    nullptr,
};
// The casts drop the signatures, so the compiler notices neither two swapped rows nor a thunk
// whose parameters no longer match the script declaration. Both have to be checked by hand.
const void* const kApplicationCallFunctions[] = {
    reinterpret_cast<const void*>(&allowQuittingThunk),
    reinterpret_cast<const void*>(&cancelQuittingThunk),
    reinterpret_cast<const void*>(&quitThunk),
    reinterpret_cast<const void*>(&isLoadingInBackgroundThunk),
    reinterpret_cast<const void*>(&backgroundLoadingPriorityThunk),
    reinterpret_cast<const void*>(&setBackgroundLoadingPriorityThunk),
    reinterpret_cast<const void*>(&globalModeFlagThunk),
    reinterpret_cast<const void*>(&applicationQueryThunk),
    reinterpret_cast<const void*>(&isDeviceKind3Or5Thunk),
    reinterpret_cast<const void*>(&deviceKindThunk),
    reinterpret_cast<const void*>(&runInBackgroundThunk),
    reinterpret_cast<const void*>(&setRunInBackgroundThunk),
    reinterpret_cast<const void*>(&isBatchModeThunk),
    reinterpret_cast<const void*>(&alternateCommandLineModeThunk),
    reinterpret_cast<const void*>(&hasGraphicsOutputThunk),
    reinterpret_cast<const void*>(&targetFrameRateThunk),
    reinterpret_cast<const void*>(&setTargetFrameRateThunk),
    reinterpret_cast<const void*>(&scriptReadableFlagThunk),
    reinterpret_cast<const void*>(&dataFolderThunk),
    reinterpret_cast<const void*>(&dataSubfolderThunk),
    reinterpret_cast<const void*>(&persistentDataFolderThunk),
    reinterpret_cast<const void*>(&temporaryDataFolderThunk),
    reinterpret_cast<const void*>(&settingsTextThunk<&ApplicationSettings::folderGroupName>),
    reinterpret_cast<const void*>(&settingsTextThunk<&ApplicationSettings::folderApplicationName>),
    reinterpret_cast<const void*>(&settingsTextThunk<&ApplicationSettings::field91>),
    reinterpret_cast<const void*>(&settingsTextThunk<&ApplicationSettings::field92>),
    reinterpret_cast<const void*>(&settingsTextThunk<&ApplicationSettings::field93>),
    reinterpret_cast<const void*>(&applicationIdentifierThunk),
    reinterpret_cast<const void*>(&applicationVersionThunk),
    reinterpret_cast<const void*>(&platformTextThunk),
    reinterpret_cast<const void*>(&platformQueryThunk),
    reinterpret_cast<const void*>(&hasCommandLineOptionThunk),
    reinterpret_cast<const void*>(&commandLineOptionValueThunk),
    reinterpret_cast<const void*>(&engineVersionThunk),
    reinterpret_cast<const void*>(&stackTraceModeOfType3Thunk),
    reinterpret_cast<const void*>(&setStackTraceModeOfType3Thunk),
    reinterpret_cast<const void*>(&stackTraceModeThunk),
    reinterpret_cast<const void*>(&setStackTraceModeThunk),
    reinterpret_cast<const void*>(&forwardLogMessagesThunk),
    reinterpret_cast<const void*>(&logWarningTextThunk),
    reinterpret_cast<const void*>(&reportUnsupportedFeatureThunk),
    reinterpret_cast<const void*>(&isBuildIndexValidNumberThunk),
    reinterpret_cast<const void*>(&isBuildIndexValidThunk),
    reinterpret_cast<const void*>(&canLoadSceneThunk),
    reinterpret_cast<const void*>(&keepAcrossSceneLoadsThunk),
    reinterpret_cast<const void*>(&takeScreenshotThunk),
    reinterpret_cast<const void*>(&openAddressThunk),
    reinterpret_cast<const void*>(&hasAuthorizationThunk),
    reinterpret_cast<const void*>(&requestAuthorizationThunk),
    reinterpret_cast<const void*>(&authorizationRequestDoneThunk),
    reinterpret_cast<const void*>(&finishAuthorizationRequestThunk),
    reinterpret_cast<const void*>(&requestedAuthorizationMaskThunk),
    reinterpret_cast<const void*>(&listenForPlatformResultThunk),
    reinterpret_cast<const void*>(&zeroOneArgThunk),
    reinterpret_cast<const void*>(&zeroStringThunk),
    reinterpret_cast<const void*>(&zeroTwoArgsThunk),
    reinterpret_cast<const void*>(&zeroArgAndTwoStringsThunk),
    reinterpret_cast<const void*>(&zeroThreeArgsThunk),
    reinterpret_cast<const void*>(&constantOneThunk),
    reinterpret_cast<const void*>(&emptyTextThunk),
    reinterpret_cast<const void*>(&invokeMethodsOnTargetThunk),
    reinterpret_cast<const void*>(&forceCrashThunk),
    reinterpret_cast<const void*>(&isSplashFinishedThunk),
    reinterpret_cast<const void*>(&startSplashThunk),
    reinterpret_cast<const void*>(&drawSplashFrameThunk),
    reinterpret_cast<const void*>(&isSplashShowingThunk),
    nullptr,
};

// The methods of the class and its bases.
bool isMethodOfClassChain(ScriptMethod* method, ScriptClass* scriptClass) {
    // Starts at the given class and climbs through the parents until there is none, so inherited
    // methods count too; a null class finds nothing. The method is only compared by address and
    // never followed, which lets invokeMethodsOnTarget pass a value it has not checked yet.
    const ScriptRuntimeApi& api = scriptApi();
    for (ScriptClass* current = scriptClass; current != nullptr; current = getScriptClassParent(current)) {
        // Holds the place within one class's method list, so it starts at null again for each
        // class; kept across the climb, it would carry a position from the previous list.
        void* iterator = nullptr;
        while (ScriptMethod* candidate = api.classNextMethod(current, &iterator)) {
            if (candidate == method) return true;
        }
    }
    return false;
}

// Marks this thread as being inside the script log handler. Without it, a handler that logs would
// be called for its own message, again and again.
thread_local bool gForwardingLog = false;

}  // namespace

// Keeps the pointer and makes no copy, so the table has to stay alive while it is installed. Null
// takes it out, and the thunks fall back to their defaults.
void installApplicationShellServices(const ApplicationShellServices* services) { gShell = services; }
const ApplicationShellServices* getApplicationShellServices() { return gShell; }

void setAddressOpener(AddressOpener opener) { gAddressOpener = opener != nullptr ? opener : &platform::startAddressOpener; }

bool isOpenableAddress(const char* address) {
    static constexpr const char* kSchemes[] = {"http://", "https://", "mailto:", "file://"};
    if (address == nullptr) return false;
    for (const char* scheme : kSchemes) {
        const size_t length = std::strlen(scheme);
        bool same = true;
        for (size_t i = 0; i < length && same; ++i) {
            // The terminator is tested first, so the walk ends with an address shorter than the
            // scheme. Only the address is lowered, so entries in kSchemes have to be lower case.
            // The cast to unsigned char matters because tolower is undefined for most negative
            // values, which a plain char may hold.
            same = address[i] != '\0' && std::tolower(static_cast<unsigned char>(address[i])) == scheme[i];
        }
        if (same && address[length] != '\0') return true;
    }
    return false;
}

bool openAddressForScript(const char* address) {
    // The scheme test comes before the opener, so an address of another kind never reaches it. A
    // refusal gives both a warning in the log and a false result.
    if (!isOpenableAddress(address)) {
        const StdString text = formatString(
            "The address '%s' is not opened: only http, https, mailto and file addresses are", address);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
        return false;
    }
    // True says that the opener took the address, not that anything was shown.
    if (!gAddressOpener(address)) {
        const StdString text = formatString("The address '%s' could not be opened: the desktop's opener did not start",
                                            address);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
        return false;
    }
    return true;
}

// Log callback that passes an entry on to the script handler; forwardLogMessagesThunk adds and
// removes it. What it needs is looked up afresh for each entry, so entries logged while there is
// no script manager, domain, class cache or handler are dropped quietly.
void forwardLogMessageToScripts(const char* message, const char* stackText, int32_t type, bool isMainThread) {
    // The handler runs scripts: only on the main thread, and a message it logs is not forwarded again.
    if (!isMainThread || gForwardingLog) return;
    if (getScriptManager() == nullptr || getScriptDomain() == nullptr) return;
    ScriptClassCache* cache = getScriptClassCache();
    if (cache == nullptr) return;
    const ScriptMethodRef handler = cache->methodAt(kScriptCacheLogHandlerMethod);
    if (handler.empty()) return;
    // Set after the last early return, so none of those leaves it set. A new return between here
    // and the reset would silence forwarding on this thread from then on.
    gForwardingLog = true;
    ScriptCall call(handler);
    // Null texts become empty ones, so the handler gets a string for both. The order of the add
    // calls is the order of the handler's parameters.
    call.addStringArg(message != nullptr ? message : "");
    call.addStringArg(stackText != nullptr ? stackText : "");
    call.addIntArg(type);
    // True whenever this is reached, since other threads were turned away at the top; it still has
    // to be added to fill the handler's fourth parameter.
    call.addBoolArg(isMainThread);
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
    gForwardingLog = false;
}

// Calls every method of a handle array on one target, in array order and with the same arguments.
// A first pass checks methods and arguments and raises a script error at the first mismatch; a
// second pass makes the calls and relies on those checks, so loosening one means looking at what
// the calls assume. A null target returns without an error, and an empty method array calls
// nothing.
void invokeMethodsOnTarget(ScriptObject* target, uint32_t methodsHandle, ScriptArray* arguments) {
    if (target == nullptr) return;
    const ScriptRuntimeApi& api = scriptApi();
    const CommonScriptClasses& common = getScriptManager()->commonClasses();
    // Handle 0 and a handle whose object is gone both end as null here and raise the same error
    // below.
    ScriptObject* methodsObject = methodsHandle != 0 ? api.handleTarget(methodsHandle) : nullptr;
    // The class has to be exactly a one-dimensional array of 64-bit integers, because methodAt
    // reads raw eight-byte elements and would misread any other size.
    if (methodsObject == nullptr || getScriptObjectClass(methodsObject) != getScriptArrayClass(common.int64Class, 1)) {
        raiseScriptInvalidArgumentError("The methods to call are not a live array of method handles");
        return;
    }
    // A null array passes this test. Any other has to be exactly an array of objects, so an array
    // of strings is refused although its elements are objects.
    if (arguments != nullptr &&
        getScriptObjectClass(reinterpret_cast<ScriptObject*>(arguments)) != getScriptArrayClass(common.objectClass, 1)) {
        raiseScriptInvalidArgumentError("The arguments of the methods are not an array of objects");
        return;
    }
    auto* methods = reinterpret_cast<ScriptArray*>(methodsObject);
    const int32_t methodCount = getScriptArrayLengthApi(methods);
    const int32_t argumentCount = getScriptArrayLengthApi(arguments);
    ScriptClass* targetClass = getScriptObjectClass(target);
    // The elements are method pointers stored as 64-bit integers. Copying the bytes out avoids
    // reading the array's memory through a pointer of another type.
    auto methodAt = [methods](int32_t index) {
        int64_t value = 0;
        std::memcpy(&value, getScriptArrayElementAddress(methods, index, int32_t(sizeof value)), sizeof value);
        return reinterpret_cast<ScriptMethod*>(static_cast<uintptr_t>(value));
    };
    // Everything is checked before the first call, so a bad set calls none.
    for (int32_t i = 0; i < methodCount; ++i) {
        ScriptMethod* method = methodAt(i);
        // This has to come before anything follows the pointer: so far it is just a number out of
        // a script array, and the signature and name calls below would read through it.
        if (method == nullptr || !isMethodOfClassChain(method, targetClass)) {
            raiseScriptInvalidArgumentError("Method %d to call is not a method of the target's class %s", i,
                                            getScriptClassName(targetClass));
            return;
        }
        ScriptMethodSignature* signature = api.methodSignature(method);
        // A method without a signature counts as taking -1 parameters, which equals no array
        // length, so the next test refuses it.
        const int32_t parameters = signature != nullptr ? api.signatureParamCount(signature) : -1;
        // All methods share one argument array: with 2 arguments each has to take 2, and a single
        // method that takes 1 stops the whole set.
        if (parameters != argumentCount) {
            raiseScriptInvalidArgumentError("Method %s takes %d arguments, and %d were given", api.methodName(method),
                                            parameters, argumentCount);
            return;
        }
        // Walks the parameters in step with a, so it starts afresh for each method and has to move
        // on exactly once for each argument.
        void* iterator = nullptr;
        for (int32_t a = 0; a < argumentCount; ++a) {
            ScriptType* parameter = api.signatureNextParam(signature, &iterator);
            ScriptClass* parameterClass = parameter != nullptr ? getScriptClassOfTypeHandle(parameter) : nullptr;
            ScriptObject* argument = getScriptArrayRef(arguments, a);
            const bool byValue = parameterClass != nullptr && isScriptValueTypeClass(parameterClass);
            // A value type needs a boxed object of exactly its class, since the call receives the
            // bare bytes: a boxed 32-bit integer is refused for a 64-bit parameter, and so is
            // null. A reference type takes null or an object of its class or of one derived from
            // it.
            const bool fits = parameterClass != nullptr &&
                              (byValue ? argument != nullptr && getScriptObjectClass(argument) == parameterClass
                                       : argument == nullptr ||
                                             isScriptSubclassOf(getScriptObjectClass(argument), parameterClass));
            if (!fits) {
                raiseScriptInvalidArgumentError("Argument %d of method %s is not a %s", a, api.methodName(method),
                                                getScriptClassName(parameterClass));
                return;
            }
        }
    }
    // One array serves all the methods and is emptied before each, so no argument pointer carries
    // over to the next call.
    DynamicArray<void*> values(kMemScratch);
    for (int32_t i = 0; i < methodCount; ++i) {
        ScriptMethod* method = methodAt(i);
        ScriptMethodSignature* signature = api.methodSignature(method);
        values.clear();
        void* iterator = nullptr;
        for (int32_t a = 0; a < argumentCount; ++a) {
            // Used without a null test because the first pass refused every parameter whose class
            // could not be found.
            ScriptClass* parameterClass = getScriptClassOfTypeHandle(api.signatureNextParam(signature, &iterator));
            ScriptObject* argument = getScriptArrayRef(arguments, a);
            // A value type is passed as the address of its data, just past the object header, and
            // a reference type as the object pointer itself. No copy is made here, so every method
            // gets pointers into the same boxed objects.
            values.push_back(isScriptValueTypeClass(parameterClass)
                                 ? static_cast<void*>(reinterpret_cast<char*>(argument) + kScriptObjectHeaderSize)
                                 : static_cast<void*>(argument));
        }
        ScriptObject* exception = nullptr;
        api.invoke(method, target, values.data(), &exception);
        // An exception ends only the call that threw it: it is logged, and the next method still
        // runs with an exception variable of its own.
        if (exception != nullptr) logScriptException(exception, 0, kInvokeContextText);
    }
}

// Kinds 0, 1 and 2 each choose a way to fail; any other value does nothing.
void forceCrash(int32_t kind) {
    switch (kind) {
        case 0:
            // Reported before the fault, since nothing after it can be counted on to run.
            reportError("The crash test raises an access violation", 0, __FILE__, __LINE__, kReportError, 0);
            platform::raiseAccessViolation();
            break;
        case 1:
            // This kind raises no fault of its own; it consists of a report with the out-of-memory
            // kind.
            reportError("The crash test reports an error", 0, __FILE__, __LINE__, kReportOutOfMemory, 0);
            break;
        case 2:
            // Unlike the other two kinds, this one ends the process with no report before it.
            platform::endProcessAbnormally();
        default:
            break;
    }
}

// Scripts reach the thunks through these two tables alone, so a thunk left out of them cannot be
// called by a script.
void registerApplicationBindings() { registerInternalCalls(kApplicationCallNames, kApplicationCallFunctions); }

}  // namespace engine
