// The style class: its objects wrap a native style record (a name, eight
// states of a texture and a colour, edge records, a font and layout numbers).
// The engine stores fields of this class as style records once a script type
// provider names the class; after a stored record is copied in it calls
// OnStyleLoaded, which counts the loads so that users of a style know to
// refresh what they derived from it.
using System;
using System.Runtime.CompilerServices;

namespace Engine
{
    public class Style
    {
        internal IntPtr record;
        private int loads;

        public Style() { record = CreateRecord(); }
        ~Style()
        {
            if (record != IntPtr.Zero) { DestroyRecord(record); record = IntPtr.Zero; }
        }

        // How many stored records were copied into this style.
        public int LoadCount { get { return loads; } }

        private void OnStyleLoaded() { loads++; }

        [MethodImpl(MethodImplOptions.InternalCall)] private static extern IntPtr CreateRecord();
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void DestroyRecord(IntPtr record);
    }
}
