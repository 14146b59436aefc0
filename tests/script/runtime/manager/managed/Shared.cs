// Game classes of the script manager's tests, the same in both versions of
// the game assembly.
namespace GameTests
{
    public class Outer
    {
        public class Middle
        {
            public class Inner {}
        }
    }

    public class Player : Engine.ScriptComponent
    {
        public static int Constructed;
        public Player() { ++Constructed; }
    }

    public class Helper : Engine.StandaloneScript {}

    public static class EngineState
    {
        public static int InitializeCount() { return Engine.Internal.EngineRuntime.InitializeCount; }
        public static int BaseFolderEndsWithSlash()
        {
            string folder = Engine.Internal.EngineFolders.BaseFolder;
            return folder.Length > 1 && folder[folder.Length - 1] == '/' ? 1 : 0;
        }
    }

    public class ThrowsInConstructor : Engine.StandaloneScript
    {
        public ThrowsInConstructor() { throw new System.InvalidOperationException("constructor fails"); }
    }
}
