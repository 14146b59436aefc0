// Scripts that use the application calls and report what they saw.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.InteropServices;
using Engine;
using Engine.Scenes;

namespace Fixtures
{
    public static class App
    {
        static string Raised(Action action)
        {
            try { action(); return "ok"; }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        public static string BuildIndex(int index) { return Application.IsBuildIndexValidNumber(index).ToString("0.0") + " " + Application.IsBuildIndexValid(index); }
        public static bool HasOption(string name) { return Application.HasCommandLineOption(name); }
        public static string OptionValue(string name)
        {
            string value = Application.GetCommandLineOptionValue(name);
            return value == null ? "null" : "'" + value + "'";
        }
        public static void CancelQuit() { Application.CancelQuit(); }
        public static void AllowQuitting() { Application.AllowQuitting(); }
        public static bool HasAuthorization(int mask) { return Application.HasAuthorization(mask); }

        static AuthorizationRequest first;
        public static string Request(int mask)
        {
            AuthorizationRequest request = Application.RequestAuthorization(mask);
            if (first == null) first = request;
            return request == null ? "null" : (request.isDone ? "done" : "pending");
        }
        public static string FirstRequest() { return first == null ? "null" : (first.isDone ? "done" : "pending"); }
        public static void ForgetRequests() { first = null; }
        public static void Finish(bool granted) { Application.FinishAuthorizationRequest(granted, false); }
        public static int RequestedMask() { return Application.GetRequestedAuthorizationMask(); }
        public static string DeviceKinds() { return Application.IsDeviceKind3Or5() + " " + Application.GetDeviceKind(); }
        public static void ForceCrash(int kind) { Application.ForceCrash(kind); }
        public static string StackTraceModes(int severity) { return Application.GetStackTraceMode(severity).ToString(); }
        public static void SetStackTraceMode(int severity, int mode) { Application.SetStackTraceMode(severity, mode); }
        public static void OpenAddress(string address) { Application.OpenAddress(address); }
        public static string Stubs()
        {
            int a, b, c, d, e;
            Application.ZeroForOneArgument(7, out a);
            Application.ZeroForString("x", out b);
            Application.ZeroForTwoArguments(1, 2, out c);
            Application.ZeroForArgumentAndTwoStrings(1, "x", "y", out d);
            Application.ZeroForThreeArguments(1, 2, 3, out e);
            return a + " " + b + " " + c + " " + d + " " + e + " " + Application.ConstantOne("z") + " '" + Application.EmptyText() + "'";
        }

        static List<string> received = new List<string>();
        static void OnLog(string message, string stackTrace, int type, bool mainThread)
        {
            received.Add(message + "|" + (stackTrace == null ? "null" : "text") + "|" + type + "|" + mainThread);
        }
        public static void Forward(bool on)
        {
            if (on) Application.logMessageReceived += OnLog; else Application.logMessageReceived -= OnLog;
        }
        // The engine hook on its own, twice, as the internal call sees it.
        public static void ForwardRaw(bool on)
        {
            typeof(Application).GetMethod("SetLogForwarding", BindingFlags.NonPublic | BindingFlags.Static).Invoke(null, new object[] { on });
        }
        public static string Received()
        {
            string text = string.Join(";", received.ToArray());
            received.Clear();
            return text;
        }
        public static void Log(string text) { Debug.Log(text); }
    }

    // The target of the method calls: what each method saw.
    public class CallTarget
    {
        public string seen = "";
        public void Touch(int value, string label) { seen += "touch " + value + " " + label + ";"; }
        public void Again(int value, string label) { seen += "again " + value + " " + label + ";"; }
        public void Fails(int value, string label) { throw new InvalidOperationException("failing call " + value); }
        public void NoArguments() { seen += "none;"; }
    }
    public class OtherClass
    {
        public void Touch(int value, string label) {}
    }

    public static class Invocations
    {
        static string Run(object target, long[] methods, object[] arguments, bool liveHandle)
        {
            GCHandle handle = GCHandle.Alloc(methods);
            uint raw = (uint)GCHandle.ToIntPtr(handle).ToInt64();
            if (!liveHandle) { handle.Free(); }
            try
            {
                Application.InvokeMethodsOnTarget(target, raw, arguments);
                CallTarget called = target as CallTarget;
                return called == null ? "ok" : called.seen;
            }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
            finally { if (liveHandle) handle.Free(); }
        }

        static long Handle(Type type, string name) { return type.GetMethod(name).MethodHandle.Value.ToInt64(); }

        public static string Case(string which)
        {
            var target = new CallTarget();
            long touch = Handle(typeof(CallTarget), "Touch");
            long again = Handle(typeof(CallTarget), "Again");
            long fails = Handle(typeof(CallTarget), "Fails");
            long none = Handle(typeof(CallTarget), "NoArguments");
            long other = Handle(typeof(OtherClass), "Touch");
            long toText = Handle(typeof(object), "ToString");
            var good = new object[] { 5, "five" };
            switch (which)
            {
                case "both": return Run(target, new long[] { touch, again }, good, true);
                case "an exception goes on": return Run(target, new long[] { fails, touch }, good, true);
                case "a base class method": return Run(target, new long[] { toText }, new object[0], true);
                case "null target": return Run(null, new long[] { touch }, good, true);
                case "another class's method": return Run(target, new long[] { touch, other }, good, true);
                case "a made-up handle": return Run(target, new long[] { 0x1234 }, good, true);
                case "a freed handle": return Run(target, new long[] { touch }, good, false);
                case "too few arguments": return Run(target, new long[] { touch }, new object[] { 5 }, true);
                case "a count that fits one method only": return Run(target, new long[] { touch, none }, good, true);
                case "a wrong argument type": return Run(target, new long[] { touch }, new object[] { "five", 5 }, true);
                case "a null value argument": return Run(target, new long[] { touch }, new object[] { null, "five" }, true);
                case "no argument array": return Run(target, new long[] { none }, null, true);
                case "not a method array":
                {
                    GCHandle handle = GCHandle.Alloc(new object[] { touch });
                    try
                    {
                        Application.InvokeMethodsOnTarget(target, (uint)GCHandle.ToIntPtr(handle).ToInt64(), good);
                        return target.seen;
                    }
                    catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
                    finally { handle.Free(); }
                }
            }
            return "unknown case";
        }
    }
}
