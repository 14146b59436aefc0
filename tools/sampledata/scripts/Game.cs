// The sample game's scripts.
namespace SampleGame
{
    public class SampleGame : Engine.ScriptComponent {}
}
