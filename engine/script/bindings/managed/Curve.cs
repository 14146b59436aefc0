// Scalar animation curves: keys (time, value, in and out slopes), their
// editing, the wrap modes before the first and after the last key, and
// evaluation.
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Engine
{
    [StructLayout(LayoutKind.Sequential)]
    public struct Keyframe
    {
        public float time, value, inTangent, outTangent;
        public Keyframe(float time, float value) { this.time = time; this.value = value; inTangent = 0; outTangent = 0; }
        public Keyframe(float time, float value, float inTangent, float outTangent)
        {
            this.time = time; this.value = value; this.inTangent = inTangent; this.outTangent = outTangent;
        }
    }

    public sealed partial class KeyframeCurve
    {
        // Wrap modes: 0 repeat, 2 repeat (cached), 4 back and forth, 8 (or any other value set) clamp.
        public KeyframeCurve(params Keyframe[] keys) : this() { SetKeysInternal(keys); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetKeysInternal(Keyframe[] keys);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float Evaluate(float time);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int AddKeySmoothed(float time, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int AddKeyRecord(ref Keyframe key);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int MoveKeyRecord(int index, ref Keyframe key);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RemoveKey(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetKey(int index, out Keyframe key);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Keyframe[] GetKeys();
        // Recomputes the key's slopes from its neighbours.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SmoothTangents(int index, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetPreWrapMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPreWrapMode(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetPostWrapMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPostWrapMode(int mode);

        // Sorted by time; keys whose time or value is not finite are dropped.
        public Keyframe[] keys { get { return GetKeys(); } set { SetKeysInternal(value); } }
        public int length { get { return GetKeys().Length; } }
        public Keyframe this[int index] { get { Keyframe k; GetKey(index, out k); return k; } }
        // A key with smoothed slopes; -1 (and no change) when a key has that time.
        public int AddKey(float time, float value) { return AddKeySmoothed(time, value); }
        public int AddKey(Keyframe key) { return AddKeyRecord(ref key); }
        // The key's new index.
        public int MoveKey(int index, Keyframe key) { return MoveKeyRecord(index, ref key); }
        public int preWrapMode { get { return GetPreWrapMode(); } set { SetPreWrapMode(value); } }
        public int postWrapMode { get { return GetPostWrapMode(); } set { SetPostWrapMode(value); } }
    }
}
