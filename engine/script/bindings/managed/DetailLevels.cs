// Scripts' view of a detail-level group: its levels with their screen-height
// thresholds, fade widths and renderers, its reference point and size, fade
// mode, cross-fading, forced level and bounds.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Engine.Rendering
{
    // One level: shown while the group covers at least screenRelativeHeight
    // of the screen's height; fadeTransitionWidth of it cross-fades.
    [StructLayout(LayoutKind.Sequential)]
    public struct DetailLevel
    {
        public float screenRelativeHeight;
        public float fadeTransitionWidth;
        public RendererBase[] renderers;

        public DetailLevel(float screenRelativeHeight, RendererBase[] renderers)
        {
            this.screenRelativeHeight = screenRelativeHeight;
            this.fadeTransitionWidth = 0;
            this.renderers = renderers;
        }
    }

    public partial class DetailLevelGroup : EntityComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetReferencePoint(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetSize(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetLevelCount();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetFadeMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFadeMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetAnimateCrossFading();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetAnimateCrossFading(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RecalculateBounds();
        // -1: no level forced.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ForceLevel(int level);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern DetailLevel[] GetLevels();
        // At most eight levels, with heights decreasing strictly.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLevels(DetailLevel[] levels);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStateExpiryTime();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStateExpiryTime(float value);

        public Vector3 localReferencePoint { set { SetReferencePoint(ref value); } }
        public float size { set { SetSize(value); } }
        public int levelCount { get { return GetLevelCount(); } }
        public int fadeMode { get { return GetFadeMode(); } set { SetFadeMode(value); } }
        public bool animateCrossFading { get { return GetAnimateCrossFading(); } set { SetAnimateCrossFading(value); } }
        // Seconds after which a camera's unused detail-level state is dropped.
        public static float stateExpiryTime { get { return GetStateExpiryTime(); } set { SetStateExpiryTime(value); } }
    }
}
