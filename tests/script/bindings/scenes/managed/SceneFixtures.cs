// Scripts that use the scene list and report what they saw as text.
using System;
using System.Collections.Generic;
using System.Reflection;
using Engine;
using Engine.Scenes;

namespace Fixtures
{
    public static class Scenes
    {
        // A scene value of the handle, as the engine hands them out.
        static Scene Of(int handle)
        {
            object scene = new Scene();
            typeof(Scene).GetField("handle", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(scene, handle);
            return (Scene)scene;
        }

        static string Raised(Action action)
        {
            try { action(); return "ok"; }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        public static string Describe(int handle)
        {
            Scene scene = Of(handle);
            string path = scene.path;
            string name = scene.name;
            return scene.IsValid() + " " + scene.isLoaded + " " + (int)scene.loadState + " " + scene.buildIndex + " " +
                   scene.rootCount + " " + (path == null ? "null" : "'" + path + "'") + " " + (name == null ? "null" : "'" + name + "'");
        }

        public static string Rename(int handle, string name) { return Raised(() => { Scene scene = Of(handle); scene.name = name; }); }

        public static string Merge(int source, int destination) { return Raised(() => SceneManager.MergeScenes(Of(source), Of(destination))); }

        public static string SetActive(int handle) { try { return SceneManager.SetActiveScene(Of(handle)).ToString(); } catch (Exception e) { return e.GetType().Name + ": " + e.Message; } }

        public static int Active() { return SceneManager.GetActiveScene().Handle; }

        public static string Create(string name) { try { return SceneManager.CreateScene(name).Handle.ToString(); } catch (Exception e) { return e.GetType().Name + ": " + e.Message; } }

        public static string UnloadNow(string name, int buildIndex)
        {
            try { return (buildIndex == -1 ? SceneManager.UnloadSceneNow(name) : SceneManager.UnloadSceneNow(buildIndex)).ToString(); }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        public static string UnloadAsync(string name)
        {
            try { AsyncOperation operation = SceneManager.UnloadSceneAsync(name); return operation == null ? "null" : "operation"; }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        public static string PathOfBuildIndex(int index)
        {
            string path = SceneManager.GetScenePathByBuildIndex(index);
            return path == null ? "null" : "'" + path + "'";
        }

        public static int BuildIndexOf(string path) { return SceneManager.GetBuildIndexByScenePath(path); }

        public static string At(int index) { try { return SceneManager.GetSceneAt(index).Handle.ToString(); } catch (Exception e) { return e.GetType().Name + ": " + e.Message; } }

        public static string ByBuildIndex(int index) { try { return SceneManager.GetSceneByBuildIndex(index).Handle.ToString(); } catch (Exception e) { return e.GetType().Name + ": " + e.Message; } }

        public static int ByName(string name) { return SceneManager.GetSceneByName(name).Handle; }
        public static int ByPath(string path) { return SceneManager.GetSceneByPath(path).Handle; }
        public static int Counts() { return SceneManager.sceneCount * 100 + SceneManager.sceneCountInBuildSettings; }

        static AsyncOperation started;
        public static string LoadInBackground(int buildIndex)
        {
            started = SceneManager.LoadSceneAsync(buildIndex, true);
            return started == null ? "null" : "operation";
        }
        public static AsyncOperation Started() { return started; }
        public static string LoadUnknown(string name) { return SceneManager.LoadSceneAsync(name, true) == null ? "null" : "operation"; }

        // The names of the roots, read into a list whose item array starts with room for one.
        public static string Roots(int handle)
        {
            var roots = new List<GameEntity>(1);
            roots.Add(null);
            Of(handle).GetRootObjects(roots);
            var names = new List<string>();
            foreach (GameEntity root in roots) names.Add(root == null ? "null" : root.name);
            names.Sort(StringComparer.Ordinal);
            return roots.Count + ":" + string.Join(",", names.ToArray());
        }

        public static string MoveTo(GameEntity entity, int handle) { return Raised(() => SceneManager.MoveEntityToScene(entity, Of(handle))); }
    }
}
