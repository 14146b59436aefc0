// Pairs of local-position reads and writes on one transform: through the
// engine assembly's transform calls, and through a bare class whose internal
// calls do the same work with no conventions around them.
using System;
using System.Runtime.CompilerServices;
using Engine;

namespace TransformBench
{
    public class BareTransform
    {
#pragma warning disable 649  // the engine writes it
        private IntPtr native;
#pragma warning restore 649

        [MethodImpl(MethodImplOptions.InternalCall)] extern void BareGetLocalPosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void BareSetLocalPosition(ref Vector3 value);

        public Vector3 localPosition
        {
            get { Vector3 v; BareGetLocalPosition(out v); return v; }
            set { BareSetLocalPosition(ref value); }
        }
        public IntPtr Native { get { return native; } }
    }

    public static class Loops
    {
        public static float Engine(TransformComponent t, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                Vector3 p = t.localPosition;
                p.x += 1.0f;
                t.localPosition = p;
            }
            return t.localPosition.x;
        }

        public static float Bare(BareTransform t, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                Vector3 p = t.localPosition;
                p.x += 1.0f;
                t.localPosition = p;
            }
            return t.localPosition.x;
        }
    }
}
