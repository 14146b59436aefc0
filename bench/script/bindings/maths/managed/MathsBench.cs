// Loops of random draws, curve evaluations and preference stores and reads:
// through the engine assembly's calls, and through bare classes whose
// internal calls do the same work with no conventions around them.
using System;
using System.Runtime.CompilerServices;
using Engine;

namespace MathsBench
{
    public static class BareRandom
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int Range(int first, int second);
    }

    public class BareCurve
    {
#pragma warning disable 649  // the engine writes it
        private IntPtr native;
#pragma warning restore 649

        [MethodImpl(MethodImplOptions.InternalCall)] public extern float Evaluate(float time);
        public IntPtr Native { get { return native; } }
    }

    public static class BarePreferences
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool StoreInteger(string key, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ReadInteger(string key, int defaultValue);
    }

    public static class Loops
    {
        public static int EngineRandom(int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i) sum += Engine.Random.Range(0, 100);
            return sum;
        }
        public static int BareRandomLoop(int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i) sum += BareRandom.Range(0, 100);
            return sum;
        }

        // Times over the keys and past both ends, as the curve's clamp sees them.
        public static float EngineCurve(KeyframeCurve curve, int count)
        {
            float sum = 0, step = 10.0f / count;
            for (int i = 0; i < count; ++i) sum += curve.Evaluate(i * step - 1.0f);
            return sum;
        }
        public static float BareCurveLoop(BareCurve curve, int count)
        {
            float sum = 0, step = 10.0f / count;
            for (int i = 0; i < count; ++i) sum += curve.Evaluate(i * step - 1.0f);
            return sum;
        }

        public static int EnginePreferences(int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i) { Preferences.SetInt("bench", i); sum += Preferences.GetInt("bench", -1); }
            return sum;
        }
        public static int BarePreferencesLoop(int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i) { BarePreferences.StoreInteger("bench", i); sum += BarePreferences.ReadInteger("bench", -1); }
            return sum;
        }
    }
}
