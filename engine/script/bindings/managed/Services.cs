// Optional engine services scripts may read.
using System;
using System.Runtime.CompilerServices;

namespace Engine
{
    public static class EngineServices
    {
        // Not available in this engine: 0, and a log line once.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ObjectAndVector(ReflectedObject target, ref Vector2 value, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr ProviderValue();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool ProviderFlag();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr ProviderQuery(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool BuildFlag();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int OpenLogFile();
    }
}
