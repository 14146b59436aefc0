// Game classes whose stored fields the serialization tests write and read.
// Fields that only the engine writes are never assigned in C#.
#pragma warning disable 169, 414, 649
using System;
using System.Collections.Generic;
using Engine;

namespace Fixtures
{
    public class Bools : ScriptComponent
    {
        public bool first;
        public bool second;
    }

    public class Primitives : ScriptComponent
    {
        public bool flag;
        public char letter;
        public sbyte s8;
        public byte u8;
        public short s16;
        public ushort u16;
        public int s32;
        public uint u32;
        public long s64;
        public ulong u64;
        public float f32;
        public double f64;
    }

    public class Widened : ScriptComponent
    {
        public bool flag;
        public sbyte s8;
        public int s32;
        public int renamed;
    }

    public class Strings : ScriptComponent
    {
        public string text;
        public int after;
    }

    public class Arrays : ScriptComponent
    {
        public short[] shorts;
        public bool[] bools;
        public ulong[] longs;
        public int after;
    }

    public class IntArray : ScriptComponent
    {
        public int[] values;
    }

    public class IntList : ScriptComponent
    {
        public List<int> values;
    }

    public class FloatArray : ScriptComponent
    {
        public float[] values;
    }

    public class Filtered : ScriptComponent
    {
        public static int shared;
        public readonly int fixedValue = 0;
        [NonSerialized] public int transientValue;
        int hidden;
        [Stored] int storedHidden;
        public int kept;

        public int Sum() { return hidden + storedHidden; }
    }

    [StoreAllFields]
    public class StoresAll : ScriptComponent
    {
        int hidden;

        public int Hidden() { return hidden; }
    }

    public class BaseFields : ScriptComponent
    {
        public int baseValue;
    }

    public class DerivedFields : BaseFields
    {
        public int ownValue;
    }

    [Serializable]
    public class Node
    {
        public Node next;
        public int value;
    }

    public class SelfTyped : ScriptComponent
    {
        public Node node;
        public ScriptComponent other;
    }

    [Serializable] public class Depth8 { public int v8; public Depth9 deeper; public int[] list8; }
    [Serializable] public class Depth9 { public int v9; }
    [Serializable] public class Depth7 { public int v7; public Depth8 next; }
    [Serializable] public class Depth6 { public int v6; public Depth7 next; }
    [Serializable] public class Depth5 { public int v5; public Depth6 next; }
    [Serializable] public class Depth4 { public int v4; public Depth5 next; }
    [Serializable] public class Depth3 { public int v3; public Depth4 next; }
    [Serializable] public class Depth2 { public int v2; public Depth3 next; }
    [Serializable] public class Depth1 { public int v1; public Depth2 next; }

    public class Chain : ScriptComponent
    {
        public int v0;
        public Depth1 next;
    }

    [Serializable] public struct Empty {}

    public class HoldsEmpty : ScriptComponent
    {
        public Empty empty;
        public int after;
    }

    public enum Small : short { Low = -2, High = 0x1234 }
    public enum Big : long { Huge = 0x100000000 }

    public class Enums : ScriptComponent
    {
        public Small small;
        public Big big;
        public int after;
    }

    public class Hooked : ScriptComponent, IStoreCallbacks
    {
        public static string log = "";
        public int value;

        public void BeforeStore() { log += "before(" + value + ") "; }
        public void AfterLoad() { log += "after(" + value + ") "; }
    }

    public class HookedDerived : Hooked
    {
        public int more;
    }

    // Every field kind of the stored form, for the fuzz target: the
    // primitives of its base first.
    public class EveryKind : Primitives
    {
        public string text;
        public Small small;
        public bool[] bools;
        public char[] letters;
        public short[] shorts;
        public int[] ints;
        public List<int> intList;
        public ulong[] longs;
        public float[] floats;
        public double[] doubles;
        public Depth9 nested;
    }

    // Sixteen primitive fields, for the benchmarks.
    public class Sixteen : ScriptComponent
    {
        public int a0; public int a1; public int a2; public int a3;
        public float b0; public float b1; public float b2; public float b3;
        public uint c0; public uint c1; public uint c2; public uint c3;
        public long d0; public long d1; public double e0; public double e1;
    }
}

namespace GameTests
{
    public static class Hooks
    {
        public static string Take() { string log = Fixtures.Hooked.log; Fixtures.Hooked.log = ""; return log; }
    }
}
