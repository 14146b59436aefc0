// Colour gradients: up to eight colour keys and eight alpha keys over the
// times 0 to 1, blended or stepped.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Engine
{
    [StructLayout(LayoutKind.Sequential)]
    public struct GradientColorKey
    {
        public ColorRGBAf color;
        public float time;
        public GradientColorKey(ColorRGBAf color, float time) { this.color = color; this.time = time; }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct GradientAlphaKey
    {
        public float alpha, time;
        public GradientAlphaKey(float alpha, float time) { this.alpha = alpha; this.time = time; }
    }

    public sealed partial class Gradient
    {
        // Blend modes.
        public const int Blend = 0;
        public const int Fixed = 1;

        [MethodImpl(MethodImplOptions.InternalCall)] extern GradientColorKey[] GetColorKeys();
        [MethodImpl(MethodImplOptions.InternalCall)] extern GradientAlphaKey[] GetAlphaKeys();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetColorKeys(GradientColorKey[] keys);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetAlphaKeys(GradientAlphaKey[] keys);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetKeysInternal(GradientColorKey[] colorKeys, GradientAlphaKey[] alphaKeys);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBlendMode(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void EvaluateInto(float time, out ColorRGBAf colour);

        // Colour keys read back with alpha 1. More than eight keys, or null, are reported and change nothing.
        public GradientColorKey[] colorKeys { get { return GetColorKeys(); } set { SetColorKeys(value); } }
        public GradientAlphaKey[] alphaKeys { get { return GetAlphaKeys(); } set { SetAlphaKeys(value); } }
        public int blendMode { set { SetBlendMode(value); } }
        public void SetKeys(GradientColorKey[] colorKeys, GradientAlphaKey[] alphaKeys) { SetKeysInternal(colorKeys, alphaKeys); }
        // The colour at the time, clamped to 0..1.
        public ColorRGBAf Evaluate(float time) { ColorRGBAf c; EvaluateInto(time, out c); return c; }

        // Frees the native gradient now; later calls raise, and the finaliser
        // (or a second release) frees nothing more.
        public void Release()
        {
            IntPtr native = record;
            if (native == IntPtr.Zero) return;
            record = IntPtr.Zero;
            DestroyRecord(native);
        }
    }
}
