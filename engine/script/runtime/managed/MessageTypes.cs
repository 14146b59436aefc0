// The classes that engine events hand to a script's message methods, and the
// attributes the class bindings read.
using System;

namespace Engine
{
    // The state stream a networked script reads or writes.
    public sealed class MessageStream
    {
        internal IntPtr native;
        private MessageStream() {}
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
