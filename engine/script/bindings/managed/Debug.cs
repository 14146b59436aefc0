// The engine log as scripts write it.
using System;
using System.Runtime.CompilerServices;

namespace Engine
{
    public static partial class Debug
    {
        public const int ErrorType = 0;
        public const int AssertType = 1;
        public const int WarningType = 2;
        public const int MessageType = 3;
        public const int ExceptionType = 4;

        // One entry of the type; the context names the engine object concerned.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void WriteLog(int logType, string message, ReflectedObject context);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void WriteException(Exception exception, ReflectedObject context);

        // Services this engine does not offer: each call reports that once.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Break();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ClearConsole();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ShowConsole();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void WriteMemoryReport();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void WriteObjectReport();
        // Marks around a stretch of script code; they do nothing.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BeginMark();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void EndMark();

        static string TextOf(object message) { return message == null ? "Null" : message.ToString(); }

        public static void Log(object message) { WriteLog(MessageType, TextOf(message), null); }
        public static void Log(object message, ReflectedObject context) { WriteLog(MessageType, TextOf(message), context); }
        public static void LogWarning(object message) { WriteLog(WarningType, TextOf(message), null); }
        public static void LogWarning(object message, ReflectedObject context) { WriteLog(WarningType, TextOf(message), context); }
        public static void LogError(object message) { WriteLog(ErrorType, TextOf(message), null); }
        public static void LogError(object message, ReflectedObject context) { WriteLog(ErrorType, TextOf(message), context); }
        public static void LogAssertion(object message) { WriteLog(AssertType, TextOf(message), null); }
        public static void LogException(Exception exception) { WriteException(exception, null); }
        public static void LogException(Exception exception, ReflectedObject context) { WriteException(exception, context); }
    }
}
