// The application as scripts see it: its state, quitting, frame rate, the
// command line, the settings' texts and folders, the log's stack-trace modes
// and forwarding, screenshots, opening addresses, authorizations, and the
// splash screen.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Engine.Scenes
{
    // Called with (message, stack trace, log type, whether the main thread logged it).
    public delegate void LogHandler(string message, string stackTrace, int type, bool mainThread);

    // The answer to an authorization request; yield it or poll isDone.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AuthorizationRequest
    {
        internal IntPtr native;
        private AuthorizationRequest() {}
        public bool isDone { get { return GetIsDone(); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsDone();
    }

    public static class Application
    {
        static LogHandler logHandler;

        // Receives every main-thread log message while set; null stops the forwarding.
        public static event LogHandler logMessageReceived
        {
            add { logHandler += value; SetLogForwarding(logHandler != null); }
            remove { logHandler -= value; SetLogForwarding(logHandler != null); }
        }

        // The engine's log hook calls this.
        static void CallLogHandler(string message, string stackTrace, int type, bool mainThread)
        {
            LogHandler handler = logHandler;
            if (handler != null) handler(message, stackTrace, type, mainThread);
        }

        // Quits once the current frame has ended; a quitting handler may cancel it.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Quit();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CancelQuit();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AllowQuitting();

        public static bool isLoadingLevel { get { return GetIsLoadingInBackground(); } }
        public static int backgroundLoadingPriority { get { return GetBackgroundLoadingPriority(); } set { SetBackgroundLoadingPriority(value); } }
        public static bool runInBackground { get { return GetRunInBackground(); } set { SetRunInBackground(value); } }
        public static int targetFrameRate { get { return GetTargetFrameRate(); } set { SetTargetFrameRate(value); } }
        public static bool isBatchMode { get { return GetIsBatchMode(); } }
        public static bool hasGraphicsOutput { get { return GetHasGraphicsOutput(); } }

        public static string dataPath { get { return GetDataFolder(); } }
        public static string persistentDataPath { get { return GetPersistentDataFolder(); } }
        public static string temporaryCachePath { get { return GetTemporaryDataFolder(); } }
        public static string companyName { get { return GetOrganisationName(); } }
        public static string productName { get { return GetProductName(); } }

        public static AuthorizationRequest RequestAuthorization(int mask) { return RequestAuthorizationInternal(mask); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetIsLoadingInBackground();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetBackgroundLoadingPriority();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetBackgroundLoadingPriority(int priority);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetGlobalModeFlag();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetApplicationQuery();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsDeviceKind3Or5();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetDeviceKind();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetRunInBackground();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRunInBackground(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetIsBatchMode();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetAlternateCommandLineMode();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetHasGraphicsOutput();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetTargetFrameRate();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTargetFrameRate(int rate);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetScriptReadableFlag();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetDataFolder();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetDataSubfolder();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetPersistentDataFolder();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetTemporaryDataFolder();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetOrganisationName();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetProductName();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetSettingsTextOne();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetSettingsTextTwo();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetSettingsTextThree();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetIdentifier();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetVersion();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetPlatformText();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetPlatformQuery();
        // -name on the command line, the name compared without letter case.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool HasCommandLineOption(string name);
        // The argument after -name; "" when absent or followed by another option.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetCommandLineOptionValue(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetEngineVersion();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetStackTraceModeOfType3();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetStackTraceModeOfType3(int mode);
        // Severities 0 to 5; others read 0 and set nothing.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetStackTraceMode(int severity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetStackTraceMode(int severity, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLogForwarding(bool forward);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void LogWarningText(string message);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ReportUnsupportedFeature();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float IsBuildIndexValidNumber(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsBuildIndexValid(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool CanLoadScene(string nameOrPath);
        // Null, or an object that is neither an entity nor a component, changes nothing.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void KeepAcrossSceneLoads(ReflectedObject target);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void TakeScreenshot(string fileName, int superSize);
        // http, https, mailto and file addresses only; others are reported and refused.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void OpenAddress(string address);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool HasAuthorization(int mask);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AuthorizationRequest RequestAuthorizationInternal(int mask);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void FinishAuthorizationRequest(bool granted, bool unused);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetRequestedAuthorizationMask();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool ListenForPlatformResult(object callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ZeroForOneArgument(int ignored, out int result);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ZeroForString(string ignored, out int result);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ZeroForTwoArguments(int ignored, int ignoredToo, out int result);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ZeroForArgumentAndTwoStrings(int ignored, string first, string second, out int result);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ZeroForThreeArguments(int a, int b, int c, out int result);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float ConstantOne(string ignored);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string EmptyText();
        // Calls each method (handles of methods of the target's class or its bases, in an
        // array the handle names) on the target with the arguments.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void InvokeMethodsOnTarget(object target, uint methodsHandle, object[] arguments);
        // 0 access violation, 1 one error report, 2 abnormal end; others nothing.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ForceCrash(int kind);
    }

    public static class SplashScreen
    {
        public static bool isFinished { get { return GetIsFinished(); } }
        public static bool isShowing { get { return GetIsShowing(); } }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Begin();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Draw();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetIsFinished();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetIsShowing();
    }
}
