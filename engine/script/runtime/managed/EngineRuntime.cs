// What the engine calls in its assembly after the engine assembly loads.
namespace Engine.Internal
{
    public static class EngineRuntime
    {
        // How many times the engine initialised the assembly in this domain.
        public static int InitializeCount;

        public static void Initialize() { ++InitializeCount; }
    }
}
