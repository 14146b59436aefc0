// Script classes whose objects wrap a native engine record: the first field
// holds the record's address. The parameterless constructor makes the record
// (a default one) and the finaliser frees it, so every constructed object has
// one; the engine copies stored values in and out of it.
using System;
using System.Runtime.CompilerServices;

namespace Engine
{
    // A curve of keyframes (time, value, in and out slopes) with its wrap modes.
    public sealed partial class KeyframeCurve
    {
        internal IntPtr record;

        public KeyframeCurve() { record = CreateRecord(); }
        ~KeyframeCurve()
        {
            if (record != IntPtr.Zero) { DestroyRecord(record); record = IntPtr.Zero; }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] private static extern IntPtr CreateRecord();
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void DestroyRecord(IntPtr record);
    }

    // Colour and alpha keys over the range 0 to 1.
    public sealed partial class Gradient
    {
        internal IntPtr record;

        public Gradient() { record = CreateRecord(); }
        ~Gradient()
        {
            if (record != IntPtr.Zero) { DestroyRecord(record); record = IntPtr.Zero; }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] private static extern IntPtr CreateRecord();
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void DestroyRecord(IntPtr record);
    }

    // Four signed 32-bit integers.
    public sealed class Int4
    {
        internal IntPtr record;

        public Int4() { record = CreateRecord(); }
        ~Int4()
        {
            if (record != IntPtr.Zero) { DestroyRecord(record); record = IntPtr.Zero; }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] private static extern IntPtr CreateRecord();
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void DestroyRecord(IntPtr record);
    }
}
