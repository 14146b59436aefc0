// What a coroutine may yield to say when it goes on, and the script side of
// a running coroutine. The engine reads the first field of each object.
using System;
using System.Collections;
using System.Runtime.InteropServices;

namespace Engine
{
    // Goes on after the given number of seconds.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class WaitSeconds
    {
        internal float seconds;
        public WaitSeconds(float seconds) { this.seconds = seconds; }
    }

    // Goes on at the next fixed step.
    public sealed class WaitFixedStep {}

    // Goes on at the end of the frame, after rendering.
    public sealed class WaitEndOfFrame {}

    // A coroutine the engine runs; yielding it waits until it finishes.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class ScriptCoroutine
    {
        internal IntPtr native;
        private ScriptCoroutine() {}
    }

    // An operation the engine finishes in the background; yielding it waits for it.
    [StructLayout(LayoutKind.Sequential)]
    public class AsyncOperation
    {
        internal IntPtr native;
        protected AsyncOperation() {}
    }
}

namespace Engine.Internal
{
    public static class CoroutineSupport
    {
        // Advances the enumerator and stores whether it advanced (0 or 1) at the engine's address.
        public static void MoveNext(IEnumerator enumerator, IntPtr result)
        {
            Marshal.WriteByte(result, enumerator.MoveNext() ? (byte)1 : (byte)0);
        }
    }
}
