// The outside engine service: scripts name its objects by handles (never by
// their addresses); an unknown or stale handle raises an ArgumentException.
// Without a service the queries answer 0 and creating an object raises.
using System;
using System.Runtime.CompilerServices;

namespace Engine
{
    public static class OutsideService
    {
        public static IntPtr CreateObject(int a, int b, int c) { IntPtr handle; CreateObjectInternal(a, b, c, out handle); return handle; }
        public static int CallWithError(int a, int b, int c) { int result; CallWithErrorInternal(a, b, c, out result); return result; }
        public static int CallWithTextAndError(int a, string text, int c) { int result; CallWithTextAndErrorInternal(a, text, c, out result); return result; }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsAvailable();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetGlobalValue();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GlobalQuery0();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GlobalQuery1();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr ObjectQuery0(IntPtr handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr ObjectQuery1(IntPtr handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr ObjectQuery2(IntPtr handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr ObjectQuery3(IntPtr handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr ObjectQuery4(IntPtr handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr ObjectQuery5(IntPtr handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr ObjectQuery6(IntPtr handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr ObjectQuery7(IntPtr handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr ObjectQuery8(IntPtr handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr ObjectQuery9(IntPtr handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern byte GetObjectFlagByte(IntPtr handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetObjectWord(IntPtr handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr ObjectSetter0(IntPtr handle, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr ObjectSetter1(IntPtr handle, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateObjectInternal(int a, int b, int c, out IntPtr handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CallWithErrorInternal(int a, int b, int c, out int result);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CallWithTextAndErrorInternal(int a, string text, int c, out int result);
    }
}
