// The scripts of the scene and application bindings' benchmarks.
using System.Runtime.CompilerServices;
using Engine;
using Engine.Scenes;

namespace BenchScenes
{
    public static class Loops
    {
        // Through the application binding.
        public static int Engine(string name, int count)
        {
            int found = 0;
            for (int i = 0; i < count; ++i) if (Application.HasCommandLineOption(name)) ++found;
            return found;
        }

        // Through the bare internal call.
        public static int Bare(string name, int count)
        {
            int found = 0;
            for (int i = 0; i < count; ++i) if (BareHasOption(name)) ++found;
            return found;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool BareHasOption(string name);

        public static AsyncOperation LoadScene(int buildIndex) { return SceneManager.LoadSceneAsync(buildIndex, true); }
    }
}

namespace BenchScenes
{
    public static class ResourceLoops
    {
        // Through the resource binding: every path of the list, `rounds` times.
        public static int Engine(string[] paths, int rounds)
        {
            int found = 0;
            for (int r = 0; r < rounds; ++r)
                foreach (string path in paths) if (Resources.Load(path, typeof(GameEntity)) != null) ++found;
            return found;
        }

        // Through the bare internal call.
        public static int Bare(string[] paths, int rounds)
        {
            int found = 0;
            for (int r = 0; r < rounds; ++r)
                foreach (string path in paths) if (BareLoad(path) != null) ++found;
            return found;
        }
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        static extern GameEntity BareLoad(string path);
    }
}
