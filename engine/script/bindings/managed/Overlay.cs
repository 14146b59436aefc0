// Scripts' view of the screen overlay elements: border offsets, hit tests and
// screen rectangles, the texture element's inset, texture, colour and
// borders, and the overlay layer's hit test.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Engine.Rendering
{
    // The four non-stretched border widths of a texture element: left,
    // right, top, bottom. The object owns an engine record, freed by its
    // finalizer; a texture element's border is a copy until set back.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class ScreenBorderOffsets
    {
#pragma warning disable 169, 649  // the engine writes it
        private IntPtr record;
#pragma warning restore 169, 649

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Construct();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void FinalizeNative();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetLeft();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLeft(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetRight();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRight(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetTop();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTop(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetBottom();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBottom(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetHorizontal();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetVertical();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GrowNative(ref FloatRect rect, out FloatRect result);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ShrinkNative(ref FloatRect rect, out FloatRect result);

        public ScreenBorderOffsets() { Construct(); }
        ~ScreenBorderOffsets() { FinalizeNative(); }

        public int left { get { return GetLeft(); } set { SetLeft(value); } }
        public int right { get { return GetRight(); } set { SetRight(value); } }
        public int top { get { return GetTop(); } set { SetTop(value); } }
        public int bottom { get { return GetBottom(); } set { SetBottom(value); } }
        public int horizontal { get { return GetHorizontal(); } }
        public int vertical { get { return GetVertical(); } }

        public FloatRect Add(FloatRect rect) { FloatRect r; GrowNative(ref rect, out r); return r; }
        public FloatRect Remove(FloatRect rect) { FloatRect r; ShrinkNative(ref rect, out r); return r; }
    }

    public partial class ScreenOverlayElement : ToggleableComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool HitTestNative(ref Vector2 point, CameraComponent camera);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetScreenRectNative(CameraComponent camera, out FloatRect rect);

        // A null camera means the whole screen.
        public bool HitTest(Vector2 screenPosition, CameraComponent camera) { return HitTestNative(ref screenPosition, camera); }
        public bool HitTest(Vector2 screenPosition) { return HitTestNative(ref screenPosition, null); }
        public FloatRect GetScreenRect(CameraComponent camera) { FloatRect r; GetScreenRectNative(camera, out r); return r; }
    }

    public partial class ScreenTextureElement : ScreenOverlayElement
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetPixelInset(out FloatRect value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPixelInset(ref FloatRect value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject GetTexture();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTexture(ReflectedObject texture);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetColor(out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetColor(ref ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern ScreenBorderOffsets GetBorder();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBorder(ScreenBorderOffsets value);

        public FloatRect pixelInset { get { FloatRect r; GetPixelInset(out r); return r; } set { SetPixelInset(ref value); } }
        public ReflectedObject texture { get { return GetTexture(); } set { SetTexture(value); } }
        public ColorRGBAf color { get { ColorRGBAf c; GetColor(out c); return c; } set { SetColor(ref value); } }
        public ScreenBorderOffsets border { get { return GetBorder(); } set { SetBorder(value); } }
    }

    public partial class ScreenOverlayLayer : ToggleableComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern ScreenOverlayElement HitTestNative(ref Vector3 screenPosition);

        // The frontmost element under the point, or null.
        public ScreenOverlayElement HitTest(Vector3 screenPosition) { return HitTestNative(ref screenPosition); }
    }
}
