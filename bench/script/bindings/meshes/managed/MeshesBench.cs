// The script side of the mesh, renderer and line binding benchmarks: loops
// over the engine assembly's calls, and over bare classes whose internal
// calls do the same work with no conventions around them.
using System;
using System.Runtime.CompilerServices;
using Engine;
using Engine.Rendering;

namespace MeshesBench
{
    // A wrapper whose first field the bench points at the engine object.
    public class Bare
    {
#pragma warning disable 649  // the engine writes it
        private IntPtr native;
#pragma warning restore 649
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BareSetVertices(Vector3[] values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Vector3[] BareGetVertices();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern MaterialAsset[] BareGetMaterials();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BareSetPositions(Vector3[] values);
        public IntPtr Native { get { return native; } }
    }

    public static class Loops
    {
        public static Vector3[] Positions(int count)
        {
            Vector3[] values = new Vector3[count];
            for (int i = 0; i < count; ++i) values[i] = new Vector3(i, i & 255, 1);
            return values;
        }
        public static int SetVertices(MeshAsset mesh, Vector3[] values)
        {
            mesh.SetVertices(values, values.Length);
            return values.Length;
        }
        public static int BareSetVertices(Bare mesh, Vector3[] values)
        {
            mesh.BareSetVertices(values, values.Length);
            return values.Length;
        }
        public static int GetVertices(MeshAsset mesh)
        {
            return ((Vector3[])mesh.GetChannel(MeshAsset.ChannelPosition, MeshAsset.FormatFloat, 3)).Length;
        }
        public static int BareGetVertices(Bare mesh) { return mesh.BareGetVertices().Length; }
        public static int Materials(RendererBase r, int count)
        {
            int total = 0;
            for (int i = 0; i < count; ++i) total += r.materials.Length;
            return total;
        }
        public static int BareMaterials(Bare r, int count)
        {
            int total = 0;
            for (int i = 0; i < count; ++i) total += r.BareGetMaterials().Length;
            return total;
        }
        public static int SetPositions(PolylineRenderer line, Vector3[] values)
        {
            line.SetPositions(values);
            return values.Length;
        }
        public static int BareSetPositions(Bare line, Vector3[] values)
        {
            line.BareSetPositions(values);
            return values.Length;
        }
    }
}
