// The sample game's assembly without its CubeSpinner class.
namespace SampleGame
{
    public class SampleGame : Engine.ScriptComponent {}
}
