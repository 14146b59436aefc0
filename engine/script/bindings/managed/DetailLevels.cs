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
}
