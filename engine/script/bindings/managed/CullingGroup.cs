// Culling groups as scripts drive them: a set of bounding spheres that every
// camera's cull sorts into visible or not and into distance bands, with the
// changes after each cull of the target camera delivered to onStateChanged.
// A group must be disposed; one left to the collector is reported. And the
// cursor's visibility and lock state.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Engine.Rendering
{
    // A sphere of a culling group: 16 bytes, centre then radius.
    [StructLayout(LayoutKind.Sequential)]
    public struct BoundingSphere
    {
        public Vector3 position;
        public float radius;

        public BoundingSphere(Vector3 position, float radius)
        {
            this.position = position;
            this.radius = radius;
        }
    }

    // One sphere's change: its index and the state bytes before and after
    // (bit 7 visible, bits 0-6 the distance band).
    public struct CullingGroupEvent
    {
        const byte VisibleBit = 0x80;
        const byte BandMask = 0x7f;

        public int index;
        public byte previousState;
        public byte currentState;

        public bool isVisible { get { return (currentState & VisibleBit) != 0; } }
        public bool wasVisible { get { return (previousState & VisibleBit) != 0; } }
        public bool hasBecomeVisible { get { return isVisible && !wasVisible; } }
        public bool hasBecomeInvisible { get { return !isVisible && wasVisible; } }
        public int currentDistance { get { return currentState & BandMask; } }
        public int previousDistance { get { return previousState & BandMask; } }
    }

    // Sequential: the native record pointer stays the first field.
    [StructLayout(LayoutKind.Sequential)]
    public partial class CullingGroup : IDisposable
    {
        // Query flags: match any visibility, any band.
        const int AnyVisibility = 1;
        const int AnyDistance = 2;

        internal IntPtr nativeGroup;

        public delegate void StateChanged(CullingGroupEvent sphere);
        public StateChanged onStateChanged;

        [MethodImpl(MethodImplOptions.InternalCall)] extern void CreateNative();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void DisposeNative();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void FinalizeNative();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetEnabled();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetEnabled(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern CameraComponent GetTargetCamera();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTargetCamera(CameraComponent camera);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBoundingSpheres(BoundingSphere[] spheres);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBoundingSphereCount(int count);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void EraseSwapBack(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int QueryIndicesNative(bool visible, int distanceIndex, int ignoreFlags, int[] result, int firstIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsVisible(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetDistance(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBoundingDistances(float[] distances);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetDistanceReferencePointNative(ref Vector3 point);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDistanceReferenceTransform(TransformComponent transform);

        public CullingGroup() { CreateNative(); }
        ~CullingGroup() { FinalizeNative(); }

        public void Dispose()
        {
            DisposeNative();
            GC.SuppressFinalize(this);
        }

        public bool enabled { get { return GetEnabled(); } set { SetEnabled(value); } }
        public CameraComponent targetCamera { get { return GetTargetCamera(); } set { SetTargetCamera(value); } }

        public void SetDistanceReferencePoint(Vector3 point) { SetDistanceReferencePointNative(ref point); }

        public int QueryIndices(bool visible, int[] result, int firstIndex)
        {
            return QueryIndicesNative(visible, 0, AnyDistance, result, firstIndex);
        }
        public int QueryIndices(int distanceIndex, int[] result, int firstIndex)
        {
            return QueryIndicesNative(false, distanceIndex, AnyVisibility, result, firstIndex);
        }
        public int QueryIndices(bool visible, int distanceIndex, int[] result, int firstIndex)
        {
            return QueryIndicesNative(visible, distanceIndex, 0, result, firstIndex);
        }

        // Called by the engine after its target camera's cull: first the
        // spheres that are now visible and changed, then the other changes.
        void SendEvents(IntPtr events, int count)
        {
            StateChanged handler = onStateChanged;
            if (handler == null) return;
            for (int i = 0; i < count; ++i)
            {
                IntPtr at = new IntPtr(events.ToInt64() + 8L * i);
                CullingGroupEvent e = new CullingGroupEvent();
                e.index = Marshal.ReadInt32(at);
                e.previousState = Marshal.ReadByte(at, 4);
                e.currentState = Marshal.ReadByte(at, 5);
                handler(e);
            }
        }
    }
}

namespace Engine
{
    // The cursor lock modes: 0 free; any other value locks.
    public enum CursorLockMode
    {
        None = 0,
        Locked = 1,
        Confined = 2,
    }

    public static class Cursor
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetVisible();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetVisible(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetLockMode();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLockMode(int value);

        public static bool visible { get { return GetVisible(); } set { SetVisible(value); } }
        public static CursorLockMode lockState
        {
            get { return (CursorLockMode)GetLockMode(); }
            set { SetLockMode((int)value); }
        }
    }
}
