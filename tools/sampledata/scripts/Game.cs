// The sample game's scripts.
using Engine;

namespace SampleGame
{
    public class SampleGame : Engine.ScriptComponent {}

    // Turns its entity about the world's y axis by a stored number of degrees
    // each frame (frames, not time: every run shows the same pictures).
    public class CubeSpinner : Engine.ScriptComponent
    {
        public float degreesPerFrame;

        void OnStart()
        {
            Debug.Log("CubeSpinner started on '" + entity.name + "'");
        }

        void OnFrame()
        {
            transform.Rotate(new Vector3(0, 1, 0), degreesPerFrame);
        }
    }
}
