// The sample game's assembly whose CubeSpinner cancels a quit on its first
// frame, outside any quitting handler, and asks to quit on its third.
using Engine;
using Engine.Scenes;

namespace SampleGame
{
    public class SampleGame : Engine.ScriptComponent {}

    public class CubeSpinner : Engine.ScriptComponent
    {
        public float degreesPerFrame;
        int frames;

        void OnFrame()
        {
            ++frames;
            if (frames == 1) Application.CancelQuit();
            if (frames == 3)
            {
                Debug.Log("CubeSpinner asks to quit");
                Application.Quit();
            }
        }
    }
}
