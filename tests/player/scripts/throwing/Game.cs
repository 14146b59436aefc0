// The sample game's assembly whose CubeSpinner throws from every frame.
using System;

namespace SampleGame
{
    public class SampleGame : Engine.ScriptComponent {}

    public class CubeSpinner : Engine.ScriptComponent
    {
        public float degreesPerFrame;

        void OnFrame()
        {
            throw new InvalidOperationException("the spinner's bearing seized");  // line: throw
        }
    }
}
