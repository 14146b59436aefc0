// The fixture script of the render-now golden: the camera the test hands it
// rendered at once, outside the frame loop, into the camera's own target.
using Engine.Rendering;

namespace RenderNowTests
{
    public static class Renders
    {
        public static void RenderNow(CameraComponent camera)
        {
            camera.RenderNow();
        }
    }
}
