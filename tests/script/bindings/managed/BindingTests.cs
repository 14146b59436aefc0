// Scripts that call the test binding module's internal calls.
using System;
using System.Runtime.CompilerServices;

namespace BindingTests
{
    // A wrapper: its first field is the engine record it stands for.
    public class Probe
    {
#pragma warning disable 649  // the engine writes it
        private IntPtr native;
#pragma warning restore 649

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Touch();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void TakeBool(bool value);
        // The same thunk as TakeBool, handed the whole 32-bit word.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void TakeBoolWord(int word);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void TakeName(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsMarked();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetPosition(out Position position);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern T FindPart<T>() where T : class;

        public IntPtr Native { get { return native; } }
    }

    public struct Position
    {
        public float x, y, z;
    }

    public static class Calls
    {
        public static void Touch(Probe probe) { probe.Touch(); }
        public static void TakeBoolWord(Probe probe, int word) { probe.TakeBoolWord(word); }
        public static void TakeBool(Probe probe, bool value) { probe.TakeBool(value); }
        public static void TakeName(Probe probe, string name) { probe.TakeName(name); }
        public static bool IsMarked(Probe probe) { return probe.IsMarked(); }
        public static float SumPosition(Probe probe)
        {
            Position position;
            probe.GetPosition(out position);
            return position.x + position.y + position.z;
        }

        // What the script saw in the result: "null" or the part's class name.
        public static string FindPart(Probe probe)
        {
            string seen = "unset";
            try
            {
                Probe part = probe.FindPart<Probe>();
                seen = part == null ? "null" : part.GetType().Name;
            }
            catch (NullReferenceException)
            {
                seen = seen == "unset" ? "raised" : seen + " then raised";
            }
            return seen;
        }
    }
}
