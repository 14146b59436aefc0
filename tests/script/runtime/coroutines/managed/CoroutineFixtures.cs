// Game classes whose coroutines record what they do into one log the test
// reads back.
using System;
using System.Collections;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;
using Engine;

namespace CoroutineFixtures
{
    public static class Log
    {
        static StringBuilder text = new StringBuilder();

        public static void Add(string entry)
        {
            if (text.Length > 0) text.Append(' ');
            text.Append(entry);
        }

        public static string Drain()
        {
            string entries = text.ToString();
            text.Length = 0;
            return entries;
        }
    }

    // Stands for the optional HTTP request class, which the engine assembly
    // does not hold: the test puts it in the class-handle cache.
    [StructLayout(LayoutKind.Sequential)]
    public class RequestStandIn
    {
        internal IntPtr native;
    }

    public static class Native
    {
        // Stops the coroutines of that name of the component under test.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void StopByName(string name);
    }

    public class Runner : ScriptComponent
    {
        // What the waiting coroutines yield; the test hands it over.
        public static object Handed;
        public static int Mode;
        public static float Delay;

        public static void Hand(object value) { Handed = value; }
        public static void SetMode(int mode) { Mode = mode; }
        public static void SetDelay(float delay) { Delay = delay; }

        IEnumerator NullYields() { Log.Add("a"); yield return null; Log.Add("b"); yield return null; Log.Add("c"); }
        IEnumerator Seconds() { Log.Add("start"); yield return new WaitSeconds(Delay); Log.Add("after"); }
        IEnumerator FixedStep() { Log.Add("start"); yield return new WaitFixedStep(); Log.Add("fixed"); }
        IEnumerator EndOfFrame() { Log.Add("start"); yield return new WaitEndOfFrame(); Log.Add("end"); }
        IEnumerator OtherObject() { Log.Add("start"); yield return "text"; Log.Add("after"); }
        IEnumerator Outer() { Log.Add("outer"); yield return Inner(); Log.Add("outer-after"); }
        IEnumerator Inner() { Log.Add("inner"); yield return null; Log.Add("inner-done"); }
        IEnumerator Instant() { Log.Add("instant"); yield break; }
        IEnumerator OuterOfInstant() { Log.Add("outer"); yield return Instant(); Log.Add("outer-after"); }
        IEnumerator Third() { Log.Add("third"); yield return null; Log.Add("third-done"); }
        IEnumerator WaitA() { Log.Add("A"); yield return Handed; Log.Add("A-after"); }
        IEnumerator WaitB() { Log.Add("B"); yield return Handed; Log.Add("B-after"); }
        IEnumerator StopsItself() { Log.Add("before"); Native.StopByName("StopsItself"); yield return null; Log.Add("never"); }
        IEnumerator StopsItselfLater() { Log.Add("first"); yield return null; Log.Add("second"); Native.StopByName("StopsItselfLater"); yield return null; Log.Add("never"); }
        IEnumerator StopsParent() { Log.Add("parent"); yield return StopsItsParent(); Log.Add("never"); }
        IEnumerator StopsItsParent() { Native.StopByName("StopsParent"); Log.Add("nested"); yield break; }
        IEnumerator Forever() { while (true) yield return null; }
        // Mode 0 waits on the scheduler, mode 1 on a nested coroutine.
        IEnumerator Named()
        {
            int mode = Mode;
            Log.Add("named" + mode);
            if (mode == 0) yield return null; else yield return Forever();
            Log.Add("named-after" + mode);
        }
        IEnumerator Throws() { Log.Add("t"); yield return null; throw new InvalidOperationException("thrown by the coroutine"); }
        IEnumerator WaitHanded() { Log.Add("wait"); yield return Handed; Log.Add("done"); }
        IEnumerator YieldsNull() { while (true) yield return null; }
        int NotAnEnumerator() { return 1; }
        // Started by name, with and without an argument.
        IEnumerator ByName() { Log.Add("byname"); yield return null; Log.Add("byname-after"); }
        IEnumerator ByNameWith(double value) { Log.Add("with" + value); yield return null; Log.Add("with-after"); }
        IEnumerator ThrowsWhenCalled() { throw new InvalidOperationException("thrown when called"); }
    }

    public class RestrictedRunner : RestrictedScript
    {
        IEnumerator ByName() { Log.Add("restricted"); yield return null; Log.Add("restricted-after"); }
    }
}
