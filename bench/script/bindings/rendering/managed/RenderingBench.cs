// Loops of camera conversions, draw-mesh recordings and light writes: through
// the engine assembly's calls, and through bare classes whose internal calls
// do the same checks and engine work with no conventions around them.
using System;
using System.Runtime.CompilerServices;
using Engine;
using Engine.Rendering;

namespace RenderingBench
{
    public class BareCamera
    {
#pragma warning disable 649  // the engine writes it
        private IntPtr native;
#pragma warning restore 649
        [MethodImpl(MethodImplOptions.InternalCall)] extern void BareWorldToScreenPoint(ref Vector3 value, out Vector3 result);
        public Vector3 WorldToScreen(Vector3 p) { Vector3 r; BareWorldToScreenPoint(ref p, out r); return r; }
        public IntPtr Native { get { return native; } }
    }

    public class BareCommandList
    {
#pragma warning disable 649
        private IntPtr native;
#pragma warning restore 649
        [MethodImpl(MethodImplOptions.InternalCall)] extern void BareRecordDrawMesh(ReflectedObject mesh, ref Matrix4x4 matrix, ReflectedObject material, int submesh, int pass, object properties);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BareClear();
        public void DrawMesh(ReflectedObject mesh, Matrix4x4 matrix, ReflectedObject material, int submesh, int pass)
        {
            BareRecordDrawMesh(mesh, ref matrix, material, submesh, pass, null);
        }
        public IntPtr Native { get { return native; } }
    }

    public class BareLight
    {
#pragma warning disable 649
        private IntPtr native;
#pragma warning restore 649
        [MethodImpl(MethodImplOptions.InternalCall)] extern void BareSetIntensity(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void BareSetShadowStrength(float value);
        public float intensity { set { BareSetIntensity(value); } }
        public float shadowStrength { set { BareSetShadowStrength(value); } }
        public IntPtr Native { get { return native; } }
    }

    public static class Loops
    {
        public static float EngineConversions(CameraComponent camera, int count)
        {
            Vector3 p = new Vector3(0.5f, 0.25f, 4.0f);
            float sum = 0;
            for (int i = 0; i < count; ++i) sum += camera.WorldToScreen(p).x;
            return sum;
        }
        public static float BareConversions(BareCamera camera, int count)
        {
            Vector3 p = new Vector3(0.5f, 0.25f, 4.0f);
            float sum = 0;
            for (int i = 0; i < count; ++i) sum += camera.WorldToScreen(p).x;
            return sum;
        }

        public static int EngineDraws(RenderCommandList list, ReflectedObject mesh, int count)
        {
            Matrix4x4 m = new Matrix4x4();
            for (int i = 0; i < count; ++i) list.DrawMesh(mesh, m, null, 0, -1);
            list.Clear();
            return count;
        }
        public static int BareDraws(BareCommandList list, ReflectedObject mesh, int count)
        {
            Matrix4x4 m = new Matrix4x4();
            for (int i = 0; i < count; ++i) list.DrawMesh(mesh, m, null, 0, -1);
            list.BareClear();
            return count;
        }

        public static int EngineLightWrites(LightComponent light, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                light.intensity = 1.0f + (i & 3);
                light.shadowStrength = 0.25f * (i & 3);
            }
            return count;
        }
        public static int BareLightWrites(BareLight light, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                light.intensity = 1.0f + (i & 3);
                light.shadowStrength = 0.25f * (i & 3);
            }
            return count;
        }
    }
}
