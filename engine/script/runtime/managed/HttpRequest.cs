// The script side of an HTTP request: a coroutine that yields one goes on
// when the request completes. The engine reads the first field.
using System;
using System.Runtime.InteropServices;

namespace Engine.Networking
{
    [StructLayout(LayoutKind.Sequential)]
    public class HttpRequest
    {
        internal IntPtr native;
        protected HttpRequest() {}
    }
}
