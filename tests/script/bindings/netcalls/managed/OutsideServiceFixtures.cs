// Scripts that use the outside service by handles and report what they saw.
using System;
using Engine;

namespace Fixtures
{
    public static class Outside
    {
        static string Guard(Func<string> action)
        {
            try { return action(); }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        public static string Create(int a, int b, int c) { return Guard(() => OutsideService.CreateObject(a, b, c).ToString()); }

        public static string Query(long handle)
        {
            IntPtr h = new IntPtr(handle);
            return Guard(() => OutsideService.ObjectQuery0(h) + " " + OutsideService.ObjectQuery9(h) + " " +
                OutsideService.GetObjectFlagByte(h) + " " + OutsideService.GetObjectWord(h) + " " +
                OutsideService.ObjectSetter1(h, 5) + " " + OutsideService.GetObjectWord(h));
        }

        public static string Globals()
        {
            return Guard(() => OutsideService.IsAvailable() + " " + OutsideService.GetGlobalValue() + " " +
                OutsideService.GlobalQuery0() + " " + OutsideService.GlobalQuery1());
        }

        public static string Calls(int a)
        {
            return Guard(() => OutsideService.CallWithError(a, 2, 3).ToString()) + " | " +
                Guard(() => OutsideService.CallWithTextAndError(a, "four", 1).ToString());
        }
    }
}
