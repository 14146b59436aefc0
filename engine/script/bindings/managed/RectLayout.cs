// Scripts' view of a rect layout transform: its rectangle and its layout
// values, and the operations a layout system outside the engine supplies.
using System;
using System.Runtime.CompilerServices;

namespace Engine
{
    public partial class RectLayoutTransform : TransformComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetRectNative(out FloatRect rect);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetAnchorMin(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetAnchorMin(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetAnchorMax(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetAnchorMax(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetAnchoredPosition(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetAnchoredPosition(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetSizeDelta(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetSizeDelta(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetPivot(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPivot(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ReflectedObject OutsideFirst();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int OutsideSecond(ReflectedObject other);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int OutsideThird();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int OutsideFourth(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ProbeManagerFirst();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ProbeManagerSecond();

        public FloatRect rect { get { FloatRect r; GetRectNative(out r); return r; } }
        public Vector2 anchorMin { get { Vector2 v; GetAnchorMin(out v); return v; } set { SetAnchorMin(ref value); } }
        public Vector2 anchorMax { get { Vector2 v; GetAnchorMax(out v); return v; } set { SetAnchorMax(ref value); } }
        public Vector2 anchoredPosition { get { Vector2 v; GetAnchoredPosition(out v); return v; } set { SetAnchoredPosition(ref value); } }
        public Vector2 sizeDelta { get { Vector2 v; GetSizeDelta(out v); return v; } set { SetSizeDelta(ref value); } }
        public Vector2 pivot { get { Vector2 v; GetPivot(out v); return v; } set { SetPivot(ref value); } }
    }
}
