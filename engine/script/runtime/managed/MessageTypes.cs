// The classes that engine events hand to a script's message methods, and the
// attributes the class bindings read.
using System;
using System.Runtime.CompilerServices;

namespace Engine
{
    // The state stream a networked script reads or writes.
    public sealed class MessageStream
    {
        internal IntPtr native;
        private MessageStream() {}

        public bool isReading { get { return IsReadingInternal(); } }
        public bool isWriting { get { return IsWritingInternal(); } }

        // Writing sends the value; reading stores the received one back.
        public void Serialize(ref bool value) { SerializeBool(ref value); }
        public void Serialize(ref byte value) { SerializeByte(ref value); }
        public void Serialize(ref short value) { SerializeShort(ref value); }
        public void Serialize(ref int value) { SerializeInt(ref value); }
        // A change of at most maxDelta against the last state sent is not sent.
        public void Serialize(ref float value, float maxDelta) { SerializeFloat(ref value, maxDelta); }

        [MethodImpl(MethodImplOptions.InternalCall)] private extern bool IsReadingInternal();
        [MethodImpl(MethodImplOptions.InternalCall)] private extern bool IsWritingInternal();
        [MethodImpl(MethodImplOptions.InternalCall)] private extern void SerializeBool(ref bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] private extern void SerializeByte(ref byte value);
        [MethodImpl(MethodImplOptions.InternalCall)] private extern void SerializeShort(ref short value);
        [MethodImpl(MethodImplOptions.InternalCall)] private extern void SerializeInt(ref int value);
        [MethodImpl(MethodImplOptions.InternalCall)] private extern void SerializeFloat(ref float value, float maxDelta);
    }

    // What the engine knows about the message being delivered.
    public sealed class MessageInfo
    {
        internal IntPtr native;
        private MessageInfo() {}
    }

    // A camera's image, handed to image callbacks.
    public class RenderImage : ReflectedObject {}

    // A method carrying it is reported to the engine's method-name observer.
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class ObservedMethodAttribute : Attribute {}

    // A script class carrying it runs where restricted scripts may not.
    [AttributeUsage(AttributeTargets.Class)]
    public sealed class PermittedScriptAttribute : Attribute {}

    // The base of scripts that run only where the engine permits them.
    public class RestrictedScript : ScriptComponent {}
}
