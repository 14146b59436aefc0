// The exception the engine raises for failures of its own that a script
// should see (as opposed to the core library's argument and state errors).
namespace Engine
{
    public class EngineException : System.Exception
    {
        public EngineException() {}
        public EngineException(string message) : base(message) {}
        public EngineException(string message, System.Exception inner) : base(message, inner) {}
    }
}
