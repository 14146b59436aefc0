// Scripts that call one internal call many times, so the figure is the call's own cost.
using System;
using System.Runtime.CompilerServices;

namespace BindingBench
{
    public struct Position
    {
        public float x, y, z;
    }

    public class Probe
    {
#pragma warning disable 649  // the engine writes it
        private IntPtr native;
#pragma warning restore 649

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetPosition(out Position position);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BareGetPosition(out Position position);

        public IntPtr Native { get { return native; } }
    }

    public static class Loops
    {
        public static float GetPositions(Probe probe, int count)
        {
            Position position;
            float sum = 0;
            for (int i = 0; i < count; ++i)
            {
                probe.GetPosition(out position);
                sum += position.y;
            }
            return sum;
        }

        public static float BareGetPositions(Probe probe, int count)
        {
            Position position;
            float sum = 0;
            for (int i = 0; i < count; ++i)
            {
                probe.BareGetPosition(out position);
                sum += position.y;
            }
            return sum;
        }
    }
}
