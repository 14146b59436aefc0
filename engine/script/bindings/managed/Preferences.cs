// Values kept across runs under text keys, and the engine's random numbers
// (one generator shared with the engine).
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Engine
{
    public static class Preferences
    {
        // Stores return false when the preference file could not be written (the value is kept for this run).
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool StoreInteger(string key, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool StoreFloat(string key, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool StoreText(string key, string value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int ReadInteger(string key, int defaultValue);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float ReadFloat(string key, float defaultValue);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string ReadText(string key, string defaultValue);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool ContainsKey(string key);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RemoveKey(string key);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RemoveAllKeys();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Save();

        public static bool SetInt(string key, int value) { return StoreInteger(key, value); }
        public static bool SetFloat(string key, float value) { return StoreFloat(key, value); }
        public static bool SetString(string key, string value) { return StoreText(key, value); }
        // The default when the key has no value, or one that is not of the asked kind.
        public static int GetInt(string key, int defaultValue = 0) { return ReadInteger(key, defaultValue); }
        public static float GetFloat(string key, float defaultValue = 0) { return ReadFloat(key, defaultValue); }
        public static string GetString(string key, string defaultValue = "") { return ReadText(key, defaultValue); }
        public static void DeleteKey(string key) { RemoveKey(key); }
        public static void DeleteAll() { RemoveAllKeys(); }
    }

    public static class Random
    {
        // The generator's four words.
        [StructLayout(LayoutKind.Sequential)]
        public struct State
        {
            public uint x, y, z, w;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetSeed();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSeed(int seed);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetState(out State state);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetState(ref State state);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetValue();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float RangeOfFloats(float first, float second);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int RangeOfIntegers(int first, int second);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void PointInUnitSphere(out Vector3 point);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void PointInUnitCircle(out Vector2 point);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void PointOnUnitSphere(out Vector3 point);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RotationUniform(out Quaternion rotation);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RotationNormalized(out Quaternion rotation);

        // Reading gives the first word of the state (the seed until the first draw).
        public static int seed { get { return GetSeed(); } set { SetSeed(value); } }
        public static State state { get { State s; GetState(out s); return s; } set { SetState(ref value); } }
        // 0 <= value < 1.
        public static float value { get { return GetValue(); } }
        // Between the two bounds (either order); the second bound at a draw of 0.
        public static float Range(float first, float second) { return RangeOfFloats(first, second); }
        // first <= value < second; with first > second, second < value <= first; equal bounds give first.
        public static int Range(int first, int second) { return RangeOfIntegers(first, second); }
        public static Vector3 insideUnitSphere { get { Vector3 p; PointInUnitSphere(out p); return p; } }
        public static Vector2 insideUnitCircle { get { Vector2 p; PointInUnitCircle(out p); return p; } }
        public static Vector3 onUnitSphere { get { Vector3 p; PointOnUnitSphere(out p); return p; } }
        // Uniformly distributed, w >= 0.
        public static Quaternion rotationUniform { get { Quaternion q; RotationUniform(out q); return q; } }
        // A normalised random 4-vector, w >= 0.
        public static Quaternion rotation { get { Quaternion q; RotationNormalized(out q); return q; } }
    }
}
