// Fixture scripts of the maths, curve, gradient, random-number and preference
// binding tests: each takes its inputs as numbers, calls the engine through
// the binding modules and reports back what it got, as numbers or as text.
using System;
using System.Collections.Generic;
using Engine;
using Random = Engine.Random;

namespace MathsTests
{
    static class In
    {
        public static Vector3 V3(float[] a, int i) { return new Vector3(a[i], a[i + 1], a[i + 2]); }
        public static Quaternion Q(float[] a, int i) { return new Quaternion(a[i], a[i + 1], a[i + 2], a[i + 3]); }
        public static AABB Box(float[] a, int i) { return new AABB(V3(a, i), V3(a, i + 3)); }
        public static Matrix4x4 M(float[] a, int i)
        {
            Matrix4x4 m;
            m.m00 = a[i]; m.m10 = a[i + 1]; m.m20 = a[i + 2]; m.m30 = a[i + 3];
            m.m01 = a[i + 4]; m.m11 = a[i + 5]; m.m21 = a[i + 6]; m.m31 = a[i + 7];
            m.m02 = a[i + 8]; m.m12 = a[i + 9]; m.m22 = a[i + 10]; m.m32 = a[i + 11];
            m.m03 = a[i + 12]; m.m13 = a[i + 13]; m.m23 = a[i + 14]; m.m33 = a[i + 15];
            return m;
        }
    }

    static class Out
    {
        public static float[] Of(params float[] values) { return values; }
        public static float[] Of(Vector3 v) { return new float[] { v.x, v.y, v.z }; }
        public static float[] Of(Vector2 v) { return new float[] { v.x, v.y }; }
        public static float[] Of(Quaternion q) { return new float[] { q.x, q.y, q.z, q.w }; }
        public static float[] Of(ColorRGBAf c) { return new float[] { c.r, c.g, c.b, c.a }; }
        public static float[] Of(Matrix4x4 m)
        {
            return new float[] { m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31,
                                 m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33 };
        }
        public static float[] Join(params float[][] parts)
        {
            List<float> all = new List<float>();
            foreach (float[] part in parts) all.AddRange(part);
            return all.ToArray();
        }
        public static float Flag(bool value) { return value ? 1 : 0; }
        // The exception's class name and message, or "none".
        public static string Raised(Action action)
        {
            try { action(); }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
            return "none";
        }
    }

    // One call per name, on the inputs a; the result as numbers.
    public static class Maths
    {
        public static float[] Run(string what, float[] a)
        {
            switch (what)
            {
                case "slerpVector": return Out.Of(Vector3.Slerp(In.V3(a, 0), In.V3(a, 3), a[6]));
                case "slerpVectorUnclamped": return Out.Of(Vector3.SlerpUnclamped(In.V3(a, 0), In.V3(a, 3), a[6]));
                case "orthoNormalize2":
                {
                    Vector3 x = In.V3(a, 0), y = In.V3(a, 3);
                    Vector3.OrthoNormalize(ref x, ref y);
                    return Out.Join(Out.Of(x), Out.Of(y));
                }
                case "orthoNormalize3":
                {
                    Vector3 x = In.V3(a, 0), y = In.V3(a, 3), z = In.V3(a, 6);
                    Vector3.OrthoNormalize(ref x, ref y, ref z);
                    return Out.Join(Out.Of(x), Out.Of(y), Out.Of(z));
                }
                case "rotateTowards": return Out.Of(Vector3.RotateTowards(In.V3(a, 0), In.V3(a, 3), a[6], a[7]));
                case "fromTo": return Out.Of(Quaternion.FromToRotation(In.V3(a, 0), In.V3(a, 3)));
                case "slerp": return Out.Of(Quaternion.Slerp(In.Q(a, 0), In.Q(a, 4), a[8]));
                case "slerpUnclamped": return Out.Of(Quaternion.SlerpUnclamped(In.Q(a, 0), In.Q(a, 4), a[8]));
                case "nlerp": return Out.Of(Quaternion.Lerp(In.Q(a, 0), In.Q(a, 4), a[8]));
                case "nlerpUnclamped": return Out.Of(Quaternion.LerpUnclamped(In.Q(a, 0), In.Q(a, 4), a[8]));
                case "inverse": return Out.Of(Quaternion.Inverse(In.Q(a, 0)));
                case "fromEuler": return Out.Of(Quaternion.FromEuler(In.V3(a, 0)));
                case "toEuler": return Out.Of(In.Q(a, 0).ToEuler());
                case "angleAxis": return Out.Of(Quaternion.AngleAxis(a[0], In.V3(a, 1)));
                case "axisAngle": return Out.Of(Quaternion.AxisAngle(In.V3(a, 0), a[3]));
                case "toAngleAxis":
                {
                    Vector3 axis; float angle;
                    In.Q(a, 0).ToAngleAxis(out axis, out angle);
                    return Out.Join(Out.Of(axis), Out.Of(angle));
                }
                case "lookRotation": return Out.Of(Quaternion.LookRotation(In.V3(a, 0), In.V3(a, 3)));
                case "invert":
                {
                    Matrix4x4 inverse;
                    bool ok = Matrix4x4.Invert(In.M(a, 0), out inverse);
                    return Out.Join(Out.Of(Out.Flag(ok)), Out.Of(inverse));
                }
                case "invertInPlace":
                {
                    Matrix4x4 m = In.M(a, 0), inverse;
                    bool ok = Matrix4x4.InvertInPlace(ref m, out inverse);
                    return Out.Join(Out.Of(Out.Flag(ok)), Out.Of(inverse));
                }
                case "transpose": return Out.Of(In.M(a, 0).transpose);
                case "isIdentity": return Out.Of(Out.Flag(In.M(a, 0).isIdentity));
                case "determinant": return Out.Of(In.M(a, 0).determinant);
                case "trs": return Out.Of(Matrix4x4.TRS(In.V3(a, 0), In.Q(a, 3), In.V3(a, 7)));
                case "ortho": return Out.Of(Matrix4x4.Ortho(a[0], a[1], a[2], a[3], a[4], a[5]));
                case "perspective": return Out.Of(Matrix4x4.Perspective(a[0], a[1], a[2], a[3]));
                case "boxContains": return Out.Of(Out.Flag(In.Box(a, 0).Contains(In.V3(a, 6))));
                case "boxSqrDistance": return Out.Of(In.Box(a, 0).SqrDistance(In.V3(a, 6)));
                case "boxClosest": return Out.Of(In.Box(a, 0).ClosestPoint(In.V3(a, 6)));
                case "rayBox":
                {
                    float distance;
                    bool hit = In.Box(a, 6).IntersectRay(In.V3(a, 0), In.V3(a, 3), out distance);
                    return Out.Of(Out.Flag(hit), distance);
                }
                case "gammaToLinear": return Out.Of(Numbers.GammaToLinear(a[0]));
                case "linearToGamma": return Out.Of(Numbers.LinearToGamma(a[0]));
                case "noise": return Out.Of(Numbers.Noise(a[0], a[1]));
            }
            return null;
        }

        public static int PowerOfTwo(string what, int value)
        {
            switch (what)
            {
                case "is": return Numbers.IsPowerOfTwo((uint)value) ? 1 : 0;
                case "next": return (int)Numbers.NextPowerOfTwo((uint)value);
                case "closest": return (int)Numbers.ClosestPowerOfTwo((uint)value);
            }
            return -1;
        }

        public static float HalfToFloat(int bits) { return Numbers.HalfToFloat(bits); }

        // "ok r g b a" with the bytes of the colour.
        public static string ParseColour(string text)
        {
            ColorRGBA32 c;
            bool ok = ColorText.Parse(text, out c);
            return (ok ? "ok" : "refused") + " " + c.r + " " + c.g + " " + c.b + " " + c.a;
        }
    }

    public static class Curves
    {
        static KeyframeCurve curve;

        static Keyframe[] KeysOf(float[] flat)
        {
            Keyframe[] keys = new Keyframe[flat.Length / 4];
            for (int i = 0; i < keys.Length; ++i) keys[i] = new Keyframe(flat[4 * i], flat[4 * i + 1], flat[4 * i + 2], flat[4 * i + 3]);
            return keys;
        }

        public static KeyframeCurve Make(float[] flatKeys) { curve = new KeyframeCurve(KeysOf(flatKeys)); return curve; }
        public static void SetKeys(float[] flatKeys) { curve.keys = KeysOf(flatKeys); }
        public static float[] Keys()
        {
            Keyframe[] keys = curve.keys;
            float[] flat = new float[keys.Length * 4];
            for (int i = 0; i < keys.Length; ++i)
            {
                flat[4 * i] = keys[i].time; flat[4 * i + 1] = keys[i].value;
                flat[4 * i + 2] = keys[i].inTangent; flat[4 * i + 3] = keys[i].outTangent;
            }
            return flat;
        }
        public static int AddKey(float time, float value) { return curve.AddKey(time, value); }
        public static int AddKeyRecord(float[] k) { return curve.AddKey(KeysOf(k)[0]); }
        public static int MoveKey(int index, float[] k) { return curve.MoveKey(index, KeysOf(k)[0]); }
        public static float[] Evaluate(float[] times)
        {
            float[] values = new float[times.Length];
            for (int i = 0; i < times.Length; ++i) values[i] = curve.Evaluate(times[i]);
            return values;
        }
        // The modes read back after setting both to mode.
        public static float[] WrapModes(int mode)
        {
            curve.preWrapMode = mode;
            curve.postWrapMode = mode;
            return Out.Of(curve.preWrapMode, curve.postWrapMode);
        }
        // What a call with a key index raises.
        public static string Misuse(string what, int index)
        {
            Keyframe key = new Keyframe(5, 5);
            switch (what)
            {
                case "key": return Out.Raised(() => { Keyframe k = curve[index]; });
                case "move": return Out.Raised(() => curve.MoveKey(index, key));
                case "remove": return Out.Raised(() => curve.RemoveKey(index));
                case "smooth": return Out.Raised(() => curve.SmoothTangents(index, 0));
            }
            return "unknown";
        }
        public static void RemoveKey(int index) { curve.RemoveKey(index); }
        public static void Smooth(int index, float weight) { curve.SmoothTangents(index, weight); }
        // Calls on a curve whose native curve is gone.
        public static string OnFreedCurve(KeyframeCurve freed) { return Out.Raised(() => freed.Evaluate(0)); }

        // count evaluations of a clamped 8-key curve from one script call.
        public static float EvaluateMany(KeyframeCurve c, int count)
        {
            float sum = 0, step = 1.0f / count;
            for (int i = 0; i < count; ++i) sum += c.Evaluate(i * step * 8.0f);
            return sum;
        }
    }

    public static class Gradients
    {
        static Gradient gradient;

        public static Gradient Make() { gradient = new Gradient(); return gradient; }
        public static float[] ColorKeys()
        {
            List<float> flat = new List<float>();
            foreach (GradientColorKey k in gradient.colorKeys) flat.AddRange(new float[] { k.color.r, k.color.g, k.color.b, k.color.a, k.time });
            return flat.ToArray();
        }
        public static float[] AlphaKeys()
        {
            List<float> flat = new List<float>();
            foreach (GradientAlphaKey k in gradient.alphaKeys) flat.AddRange(new float[] { k.alpha, k.time });
            return flat.ToArray();
        }
        static GradientColorKey[] ColorKeysOf(float[] flat)
        {
            if (flat == null) return null;
            GradientColorKey[] keys = new GradientColorKey[flat.Length / 5];
            for (int i = 0; i < keys.Length; ++i)
                keys[i] = new GradientColorKey(new ColorRGBAf(flat[5 * i], flat[5 * i + 1], flat[5 * i + 2], flat[5 * i + 3]), flat[5 * i + 4]);
            return keys;
        }
        static GradientAlphaKey[] AlphaKeysOf(float[] flat)
        {
            if (flat == null) return null;
            GradientAlphaKey[] keys = new GradientAlphaKey[flat.Length / 2];
            for (int i = 0; i < keys.Length; ++i) keys[i] = new GradientAlphaKey(flat[2 * i], flat[2 * i + 1]);
            return keys;
        }
        public static void SetColorKeys(float[] flat) { gradient.colorKeys = ColorKeysOf(flat); }
        public static void SetNullColorKeys() { gradient.colorKeys = null; }
        public static void SetAlphaKeys(float[] flat) { gradient.alphaKeys = AlphaKeysOf(flat); }
        public static void SetKeys(float[] colours, float[] alphas) { gradient.SetKeys(ColorKeysOf(colours), AlphaKeysOf(alphas)); }
        public static void SetBlendMode(int mode) { gradient.blendMode = mode; }
        public static float[] Evaluate(float time) { return Out.Of(gradient.Evaluate(time)); }
        // Two releases, then what a call on the released gradient raises.
        public static string ReleaseTwice()
        {
            gradient.Release();
            gradient.Release();
            return Out.Raised(() => gradient.Evaluate(0.5f));
        }
        // What setting keys on the released gradient raises, after the arrays are checked.
        public static string SetKeysOnReleased(int length)
        {
            return Out.Raised(() => gradient.colorKeys = new GradientColorKey[length]);
        }
        // Makes and drops gradients, some released first, and lets the finaliser run.
        public static void Churn(int count)
        {
            for (int i = 0; i < count; ++i)
            {
                Gradient g = new Gradient();
                if (i % 2 == 0) g.Release();
            }
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
    }

    public static class Randoms
    {
        static string Words(Random.State s) { return s.x + " " + s.y + " " + s.z + " " + s.w; }

        public static string StateAfterSeed(int seed) { Random.seed = seed; return Words(Random.state); }
        // The state's newest word after each of count draws.
        public static string Draws(int seed, int count)
        {
            Random.seed = seed;
            string text = "";
            for (int i = 0; i < count; ++i)
            {
                float ignored = Random.value;
                text += (i > 0 ? " " : "") + Random.state.w;
            }
            return text;
        }
        public static string Integers(int seed, int first, int second, int count)
        {
            Random.seed = seed;
            string text = "";
            for (int i = 0; i < count; ++i) text += (i > 0 ? " " : "") + Random.Range(first, second);
            return text;
        }
        // The value and whether the state moved.
        public static string IntegerKeepsState(int first, int second)
        {
            string before = Words(Random.state);
            int value = Random.Range(first, second);
            return value + " " + (before == Words(Random.state) ? "unchanged" : "moved");
        }
        public static float[] Floats(int seed, float first, float second, int count)
        {
            Random.seed = seed;
            float[] values = new float[count];
            for (int i = 0; i < count; ++i) values[i] = Random.Range(first, second);
            return values;
        }
        // Range of floats from a state whose next draw is 0.
        public static float FloatAtZeroDraw(float first, float second)
        {
            Random.State zero = new Random.State();
            Random.state = zero;
            return Random.Range(first, second);
        }
        // get seed after set seed, then after one draw.
        public static string SeedReads(int seed)
        {
            Random.seed = seed;
            int first = Random.seed;
            float ignored = Random.value;
            return first + " " + Random.seed;
        }
        public static void SetState(int x, int y, int z, int w)
        {
            Random.State s; s.x = (uint)x; s.y = (uint)y; s.z = (uint)z; s.w = (uint)w;
            Random.state = s;
        }
        public static string State() { return Words(Random.state); }
        // count results of one shape, flattened.
        public static float[] Shapes(string what, int seed, int count)
        {
            Random.seed = seed;
            List<float> flat = new List<float>();
            for (int i = 0; i < count; ++i)
            {
                switch (what)
                {
                    case "value": flat.Add(Random.value); break;
                    case "insideSphere": flat.AddRange(Out.Of(Random.insideUnitSphere)); break;
                    case "insideCircle": flat.AddRange(Out.Of(Random.insideUnitCircle)); break;
                    case "onSphere": flat.AddRange(Out.Of(Random.onUnitSphere)); break;
                    case "rotationUniform": flat.AddRange(Out.Of(Random.rotationUniform)); break;
                    case "rotation": flat.AddRange(Out.Of(Random.rotation)); break;
                }
            }
            return flat.ToArray();
        }
        // count draws of Range(first, second); their sum.
        public static int SumOfRanges(int first, int second, int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i) sum += Random.Range(first, second);
            return sum;
        }
    }

    public static class Prefs
    {
        public static int SetInt(string key, int value) { return Preferences.SetInt(key, value) ? 1 : 0; }
        public static int SetFloat(string key, float value) { return Preferences.SetFloat(key, value) ? 1 : 0; }
        public static int SetString(string key, string value) { return Preferences.SetString(key, value) ? 1 : 0; }
        public static int GetInt(string key, int defaultValue) { return Preferences.GetInt(key, defaultValue); }
        public static float GetFloat(string key, float defaultValue) { return Preferences.GetFloat(key, defaultValue); }
        public static string GetString(string key, string defaultValue) { return Preferences.GetString(key, defaultValue); }
        public static int Has(string key) { return Preferences.ContainsKey(key) ? 1 : 0; }
        public static void Delete(string key) { Preferences.DeleteKey(key); }
        public static void DeleteAll() { Preferences.DeleteAll(); }
        public static void Save() { Preferences.Save(); }
        // count stores and reads of one integer key; the last value read.
        public static int StoreAndReadMany(string key, int count)
        {
            int last = 0;
            for (int i = 0; i < count; ++i) { Preferences.SetInt(key, i); last = Preferences.GetInt(key, -1); }
            return last;
        }
    }
}
