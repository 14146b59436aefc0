// Fixtures of the script runtime's tests. Lines marked "line:" are found by
// the tests in this file to check reported file and line numbers.
using System;
using System.Runtime.CompilerServices;

namespace ScriptTests
{
    public struct Vector3
    {
        public float x, y, z;
    }

    public enum Mode { First = 1, Second = 2, Third = 7 }

    public class Plain {}

    public class Constructed
    {
        public static int Runs;
        public int Value;
        public Constructed() { Value = 42; Runs++; }
    }

    public class NoParameterlessConstructor
    {
        public int Value = 5;
        public NoParameterlessConstructor(int value) { Value = value; }
    }

    public static class Internal
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Raise(int which, string message);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void RaiseUnderLock();

        public static string CatchRaise(int which, string message)
        {
            try
            {
                Raise(which, message);
                return "nothing";
            }
            catch (Exception e)
            {
                return e.GetType().FullName + "|" + e.Message;
            }
        }

        public static int CatchUnderLock()
        {
            try { RaiseUnderLock(); return 0; }
            catch (InvalidOperationException) { return 1; }
        }

        public static int RaiseUncaught()
        {
            Raise(3, "left to the engine");
            return 0;
        }
    }

    public class Thrower
    {
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void Throw(string message)
        {
            throw new InvalidOperationException(message); // line: throw
        }

        public static void ThrowFromDepth(string message)
        {
            Throw(message);
        }

        public static long NativeAddress(string name)
        {
            return typeof(Thrower).GetMethod(name).MethodHandle.GetFunctionPointer().ToInt64();
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        public static int Measured(int value)
        { // line: measured begins
            int result = value * 3;
            result += value;
            return result;
        } // line: measured ends
    }

    public static class BadDetails
    {
        public static void ExtractDetails(Exception exception, out string message, out string stackTrace)
        {
            throw new FormatException("no details today");
        }
    }

    public class Base
    {
        public int Identity() { return 1; }
        public int OnlyBase() { return 10; }
        public static int StaticOne() { return 2; }
        public int Overload() { return 20; }
        public int Probe38088() { return 38088; }
        public int Probe47872() { return 47872; }
    }

    public class Derived : Base
    {
        public int OnlyDerived() { return 30; }
        public int Overload(int value) { return 21; }
        public new int Identity() { return 3; }
    }

    public class MoreDerived : Derived
    {
        public int OnlyMore() { return 40; }
    }

    public class Unrelated {}

    // The engine's wrappers keep their engine object in their first field.
    public class Wrapper { public IntPtr Native; }
    public class DerivedWrapper : Wrapper {}

    public class Node
    {
        public Node Next;
        public object Payload;

        // A chain of `length` nodes: a wrapper halfway and a derived one at the end.
        public static Node Chain(int length)
        {
            Node head = null;
            for (int i = 0; i < length; i++)
            {
                head = new Node { Next = head };
                if (i == 0) head.Payload = new DerivedWrapper();
                if (i == length / 2) head.Payload = new Wrapper();
            }
            return head;
        }
    }

    public static class Results
    {
        public static string Last = "";
        public static int Calls;

        public static Action<string, bool, string> MakeListener()
        {
            return (first, flag, second) => { Calls++; Last = first + "|" + flag + "|" + second; };
        }

        public static Action<string, bool, string> MakeThrowingListener()
        {
            return (first, flag, second) => { Calls++; throw new InvalidOperationException("listener failed"); };
        }

        public static string LastResult() { return Last + "#" + Calls; }
    }

    public static class Arrays
    {
        public static int SumInts(int[] values)
        {
            int sum = 0;
            foreach (int value in values) sum += value;
            return sum;
        }

        public static float SumVectors(Vector3[] values)
        {
            float sum = 0;
            foreach (Vector3 value in values) sum += value.x + 10 * value.y + 100 * value.z;
            return sum;
        }

        public static string Describe2D(int[,] values)
        {
            return values.GetLength(0) + "x" + values.GetLength(1) + ":" + values[1, 2];
        }

        public static string Describe3D(Vector3[,,] values)
        {
            return values.GetLength(0) + "x" + values.GetLength(1) + "x" + values.GetLength(2) + ":" +
                values[1, 0, 2].y;
        }
    }

    public class Calls
    {
        public static int Calls12;
        public static int LastSum;
        public int Tag = 7;

        public static string Describe(bool b, int i, float f, string s, Base o, Vector3 v, object u, Mode e,
                                      long l, IntPtr n, out int result)
        {
            result = i * 2;
            return string.Format(System.Globalization.CultureInfo.InvariantCulture,
                "{0} {1} {2} {3} {4} {5},{6},{7} {8} {9} {10} {11}", b, i, f, s, o.Identity(), v.x, v.y, v.z,
                u, e, l, n.ToInt64());
        }

        public static int Twelve(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k, int m)
        {
            Calls12++;
            return a + b + c + d + e + f + g + h + i + j + k + m;
        }

        public static int One(int value) { LastSum = value; return value; }
        public static int TakeBase(Base value) { return value.Identity(); }
        public int Instance() { return Tag; }
        public static int Static() { return 5; }
        public static bool Yes() { return true; }
        public static int Add(int a, float b) { return a + (int)b; }
        public static void Fail(string message) { Thrower.Throw(message); }
    }
}
