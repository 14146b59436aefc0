// Scripts' view of a probe-lighting volume: the box it samples, its grid and
// when it is rebuilt. Setters that change a value ask for a rebuild.
using System;
using System.Runtime.CompilerServices;

namespace Engine.Rendering
{
    public partial class ProbeLightingVolume : ToggleableComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetComputedBox(out AABB box);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBoxSize(ref Vector3 size);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBoxOrigin(ref Vector3 origin);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBoxMode(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetResolutionMode(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetCellCentredSamples(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetRefreshMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRefreshMode(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetProbeDensity(float density);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetResolutionX(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetResolutionY(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetResolutionZ(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RequestRebuild();

        public AABB computedBox { get { AABB box; GetComputedBox(out box); return box; } }
        public Vector3 boxSize { set { SetBoxSize(ref value); } }
        public Vector3 boxOrigin { set { SetBoxOrigin(ref value); } }
        public int boxMode { set { SetBoxMode(value); } }
        public int resolutionMode { set { SetResolutionMode(value); } }
        public bool cellCentredSamples { set { SetCellCentredSamples(value); } }
        public int refreshMode { get { return GetRefreshMode(); } set { SetRefreshMode(value); } }
        public float probeDensity { set { SetProbeDensity(value); } }
        public int resolutionX { set { SetResolutionX(value); } }
        public int resolutionY { set { SetResolutionY(value); } }
        public int resolutionZ { set { SetResolutionZ(value); } }
    }
}
