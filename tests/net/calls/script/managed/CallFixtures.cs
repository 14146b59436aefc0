// Scripts with remote-callable methods of every parameter kind the engine
// carries, and the argument lists the tests pass them. Each method appends
// what it received to a log the tests read.
using System;
using System.Globalization;
using System.Runtime.CompilerServices;
using System.Text;
using Engine;

namespace CallFixtures
{
    public static class Probe
    {
        public static string log = "";

        // "time sender view" of a message info while its call runs.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string InfoText(MessageInfo info);

        public static string F(float value) { return value.ToString("R", CultureInfo.InvariantCulture); }

        public static string Take() { string text = log; log = ""; return text; }

        // The argument lists by name.
        public static object[] Args(string kind)
        {
            switch (kind)
            {
                case "none": return new object[0];
                case "int": return new object[] { 7 };
                case "int int": return new object[] { 7, 8 };
                case "null": return new object[] { null };
                case "float": return new object[] { 1.5f };
                case "bool": return new object[] { true };
                case "string": return new object[] { "héllo" };
                case "long string": return new object[] { new string('x', 5000) };
                case "vector": return new object[] { new Vector3(1, 2, 3) };
                case "quaternion": return new object[] { new Quaternion(0, 0, 0, 1) };
                case "player": return new object[] { new NetworkPlayer(3) };
                case "view id": return new object[] { new NetworkViewId(0, 9, 0) };
                case "floats": return new object[] { new float[] { 1, 2, 3 } };
                case "bytes": return new object[] { new byte[] { 1, 2 } };
                case "vectors": return new object[] { new Vector3[] { new Vector3(4, 5, 6) } };
                case "strings": return new object[] { new string[] { "a", "b" } };
                case "ints for floats": return new object[] { new int[] { 1 } };
                case "mixed": return new object[] { true, 5, 2.5f, "text", new Vector3(1, 2, 3) };
                case "bench": return new object[] { 5, 2.5f, new Vector3(1, 2, 3), "a short text to send" };
            }
            throw new ArgumentException(kind);
        }
    }

    public class Caller : ScriptComponent
    {
        [ObservedMethod] void TakeNothing() { Probe.log += "nothing;"; }
        [ObservedMethod] void TakeInt(int value) { Probe.log += "int " + value + ";"; }
        [ObservedMethod] void TakeIntInfo(int value, MessageInfo info)
        {
            Probe.log += "int " + value + " info " + Probe.InfoText(info) + ";";
        }
        [ObservedMethod] void TakeFloat(float value) { Probe.log += "float " + Probe.F(value) + ";"; }
        [ObservedMethod] void TakeBool(bool value) { Probe.log += "bool " + value + ";"; }
        [ObservedMethod] void TakeString(string value) { Probe.log += "string " + value.Length + " " + (value.Length < 20 ? value : "") + ";"; }
        [ObservedMethod] void TakeVector(Vector3 v) { Probe.log += "vector " + v.x + " " + v.y + " " + v.z + ";"; }
        [ObservedMethod] void TakeQuaternion(Quaternion q) { Probe.log += "quaternion " + q.x + " " + q.y + " " + q.z + " " + q.w + ";"; }
        [ObservedMethod] void TakePlayer(NetworkPlayer p) { Probe.log += "player " + p.id + ";"; }
        [ObservedMethod] void TakeViewId(NetworkViewId id) { Probe.log += "view " + id.levelPrefix + " " + id.number + " " + id.kind + ";"; }
        [ObservedMethod] void TakeFloats(float[] values)
        {
            var text = new StringBuilder("floats");
            foreach (float value in values) text.Append(" ").Append(Probe.F(value));
            Probe.log += text + ";";
        }
        [ObservedMethod] void TakeBytes(byte[] values) { Probe.log += "bytes " + values.Length + ";"; }
        [ObservedMethod] void TakeVectors(Vector3[] values) { Probe.log += "vectors " + values.Length + " " + values[0].z + ";"; }
        [ObservedMethod] void TakeStrings(string[] values) { Probe.log += "strings " + values.Length + ";"; }
        [ObservedMethod] void TakeMixed(bool a, int b, float c, string d, Vector3 e)
        {
            Probe.log += "mixed " + a + " " + b + " " + Probe.F(c) + " " + d + " " + e.y + ";";
        }
        [ObservedMethod] void TakeBench(int a, float b, Vector3 c, string d) { Probe.log += "bench;"; }
        [ObservedMethod] void TakeLong(long value) { Probe.log += "long;"; }
        void NotMarked(int value) { Probe.log += "not marked;"; }

        // Which peer's copy ran a call: the tag the test gives each copy.
        string tag = "";
        public static void SetTag(Caller caller, string tag) { caller.tag = tag; }
        [ObservedMethod] void Hit(int value) { Probe.log += tag + " hit " + value + ";"; }
        [ObservedMethod] void HitInfo(MessageInfo info) { Probe.log += tag + " info " + Probe.InfoText(info) + ";"; }
        void OnNetworkInstantiated(MessageInfo info) { Probe.log += tag + " instantiated " + Probe.InfoText(info) + ";"; }
    }

    // Two components with the same method: the first fails while told to.
    public class First : ScriptComponent
    {
        static bool fail;
        public static void SetFail(bool value) { fail = value; }
        [ObservedMethod] void Shared(int value)
        {
            if (fail) throw new InvalidOperationException("first fails");
            Probe.log += "first " + value + ";";
        }
    }

    public class Second : ScriptComponent
    {
        [ObservedMethod] void Shared(int value) { Probe.log += "second " + value + ";"; }
    }
}
