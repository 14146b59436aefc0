// The script side of the rendering binding benchmarks: loops over the engine
// assembly's material and texture calls, and over bare classes whose internal
// calls do the same work with no conventions around them.
using System;
using System.Runtime.CompilerServices;
using Engine;
using Engine.Rendering;

namespace RenderingBench
{
    public class BareMaterial
    {
#pragma warning disable 649  // the engine writes it
        private IntPtr native;
#pragma warning restore 649
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BareSetFloat(int id, float value);
        public IntPtr Native { get { return native; } }
    }

    public class BareTexture
    {
#pragma warning disable 649  // the engine writes it
        private IntPtr native;
#pragma warning restore 649
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ColorRGBAf[] BareGetPixels(int x, int y, int width, int height);
        public IntPtr Native { get { return native; } }
    }

    public static class Loops
    {
        public static float MaterialWrites(MaterialAsset m, int id, int count)
        {
            for (int i = 0; i < count; ++i) m.SetFloat(id, (float)i);
            return m.GetFloat(id);
        }
        public static int BareMaterialWrites(BareMaterial m, int id, int count)
        {
            for (int i = 0; i < count; ++i) m.BareSetFloat(id, (float)i);
            return count;
        }
        public static int PixelBlock(FlatTexture t, int side)
        {
            return t.GetPixels(0, 0, side, side, 0).Length;
        }
        public static int BarePixelBlock(BareTexture t, int side)
        {
            return t.BareGetPixels(0, 0, side, side).Length;
        }
        public static int Png(FlatTexture t)
        {
            return t.EncodeToPNG().Length;
        }
    }
}
