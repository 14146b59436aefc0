// Scenes as scripts see them: a scene is its handle (0 for none); the scene
// list loads, unloads, creates and merges scenes and finds them by name,
// path, build index or place in the list.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace Engine.Scenes
{
    // 0 not loaded, 1 loading, 2 loaded, 3 unloading.
    public enum SceneLoadState { NotLoaded = 0, Loading = 1, Loaded = 2, Unloading = 3 }

    public struct Scene
    {
        internal int handle;

        public int Handle { get { return handle; } }
        public bool IsValid() { return IsValidInternal(handle); }
        public bool isLoaded { get { return IsLoadedInternal(handle); } }
        public SceneLoadState loadState { get { return (SceneLoadState)GetLoadStateInternal(handle); } }
        // -1 for a scene that is not in the build list (or no scene).
        public int buildIndex { get { return GetBuildIndexInternal(handle); } }
        public int rootCount { get { return GetRootCountInternal(handle); } }
        // Null for no scene.
        public string path { get { return GetPathInternal(handle); } }
        // Only a scene made at run time may be renamed.
        public string name { get { return GetNameInternal(handle); } set { SetNameInternal(handle, value); } }

        public GameEntity[] GetRootObjects()
        {
            var roots = new List<GameEntity>(rootCount);
            GetRootObjects(roots);
            return roots.ToArray();
        }
        // Fills the list (it grows when it is too short); no scene leaves it as it is.
        public void GetRootObjects(List<GameEntity> roots)
        {
            if (roots == null) throw new ArgumentNullException("roots");
            GetRootObjectsInternal(handle, roots);
        }

        public override int GetHashCode() { return handle; }
        public override bool Equals(object other) { return other is Scene && ((Scene)other).handle == handle; }
        public static bool operator ==(Scene a, Scene b) { return a.handle == b.handle; }
        public static bool operator !=(Scene a, Scene b) { return a.handle != b.handle; }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsValidInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsLoadedInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetLoadStateInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetBuildIndexInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetRootCountInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRootObjectsInternal(int handle, object list);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetPathInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetNameInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetNameInternal(int handle, string name);
    }

    public static class SceneManager
    {
        // Every listed scene, whatever its state.
        public static int sceneCount { get { return GetLoadedSceneCount(); } }
        public static int sceneCountInBuildSettings { get { return GetBuildSceneCount(); } }

        public static Scene GetActiveScene() { Scene scene; GetActiveSceneInternal(out scene); return scene; }
        // False when the scene is still loading or already active.
        public static bool SetActiveScene(Scene scene) { return SetActiveSceneInternal(ref scene); }
        public static Scene GetSceneAt(int index) { Scene scene; GetSceneAtInternal(index, out scene); return scene; }
        public static Scene GetSceneByBuildIndex(int index) { Scene scene; GetSceneByBuildIndexInternal(index, out scene); return scene; }
        public static Scene GetSceneByPath(string path) { Scene scene; GetSceneByPathInternal(path, out scene); return scene; }
        public static Scene GetSceneByName(string name) { Scene scene; GetSceneByNameInternal(name, out scene); return scene; }
        public static Scene CreateScene(string name) { Scene scene; CreateSceneInternal(name, out scene); return scene; }
        // The source's roots move into the destination, then the source unloads.
        public static void MergeScenes(Scene source, Scene destination) { MergeScenesInternal(ref source, ref destination); }
        public static void MoveEntityToScene(GameEntity entity, Scene scene) { MoveObjectToSceneInternal(entity, ref scene); }

        // Null when the scene is unknown (the engine reports why).
        public static AsyncOperation LoadSceneAsync(string name, bool additive) { return LoadSceneAsyncInternal(name, -1, additive, false); }
        public static AsyncOperation LoadSceneAsync(int buildIndex, bool additive) { return LoadSceneAsyncInternal(null, buildIndex, additive, false); }

        // A name with a slash is a path; build index -1 selects the name.
        public static bool UnloadSceneNow(string name) { bool done; UnloadSceneInternal(name, -1, true, out done); return done; }
        public static bool UnloadSceneNow(int buildIndex) { bool done; UnloadSceneInternal("", buildIndex, true, out done); return done; }
        public static bool UnloadSceneNow(Scene scene) { return UnloadSceneNow(scene.path.Length != 0 ? scene.path : scene.name); }
        public static AsyncOperation UnloadSceneAsync(string name) { bool started; return UnloadSceneInternal(name, -1, false, out started); }
        public static AsyncOperation UnloadSceneAsync(int buildIndex) { bool started; return UnloadSceneInternal("", buildIndex, false, out started); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetActiveSceneInternal(out Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void MergeScenesInternal(ref Scene source, ref Scene destination);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetLoadedSceneCount();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetBuildSceneCount();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool SetActiveSceneInternal(ref Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSceneByBuildIndexInternal(int index, out Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSceneAtInternal(int index, out Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AsyncOperation LoadSceneAsyncInternal(string name, int buildIndex, bool additive, bool secondFlag);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void MoveObjectToSceneInternal(GameEntity entity, ref Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSceneByPathInternal(string path, out Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSceneByNameInternal(string name, out Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateSceneInternal(string name, out Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AsyncOperation UnloadSceneInternal(string name, int buildIndex, bool immediately, out bool result);
        // "" for an index outside the build list.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetScenePathByBuildIndex(int index);
        // -1 when the text names no scene of the build list.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetBuildIndexByScenePath(string path);
    }
}
