// The script side of the global value and GPU buffer benchmarks: loops over
// the engine assembly's calls, and over bare classes whose internal calls do
// the same work with no conventions around them.
using System;
using System.Runtime.CompilerServices;
using Engine;
using Engine.Rendering;

namespace GlobalsBench
{
    public static class BareGlobals
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BareSetVector(int id, ref Vector4 value);
    }

    public class BareBuffer
    {
#pragma warning disable 649  // the engine writes it
        private IntPtr native;
#pragma warning restore 649
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BareSetData(float[] data);
        public IntPtr Native { get { return native; } }
    }

    public static class Loops
    {
        public static int VectorWrites(int id, int count)
        {
            Vector4 v = new Vector4(0, 1, 2, 3);
            for (int i = 0; i < count; ++i)
            {
                v.x = i;
                ShaderGlobals.SetVectorById(id, ref v);
            }
            return count;
        }
        public static int BareVectorWrites(int id, int count)
        {
            Vector4 v = new Vector4(0, 1, 2, 3);
            for (int i = 0; i < count; ++i)
            {
                v.x = i;
                BareGlobals.BareSetVector(id, ref v);
            }
            return count;
        }

        static float[] data;
        public static GpuBuffer MakeBuffer(int floats)
        {
            data = new float[floats];
            for (int i = 0; i < floats; ++i) data[i] = i;
            return new GpuBuffer(floats, 4);
        }
        public static int SetData(GpuBuffer buffer)
        {
            buffer.SetData(data);
            return data.Length;
        }
        public static int BareSetData(BareBuffer buffer)
        {
            buffer.BareSetData(data);
            return data.Length;
        }
    }
}
