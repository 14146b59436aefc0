// The script side of the script runtime's benchmarks.
using System;
using System.Runtime.CompilerServices;

namespace ScriptBench
{
    public class Level3 { public int Target() { return 3; } }
    public class Level2 : Level3 {}
    public class Level1 : Level2 {}
    public class Level0 : Level1 {}

    public static class Calls
    {
        public static int Add(int a, float b) { return a + (int)b; }
    }

    public static class Raises
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void RaisePending();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void RaiseDirectly();

        public static int CatchPending()
        {
            try { RaisePending(); return 0; }
            catch (ArgumentException) { return 1; }
        }

        public static int CatchDirectly()
        {
            try { RaiseDirectly(); return 0; }
            catch (ArgumentException) { return 1; }
        }
    }
}
