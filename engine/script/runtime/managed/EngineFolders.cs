// The folders the engine hands to scripts after each assembly load.
namespace Engine.Internal
{
    public static class EngineFolders
    {
        // The data folder, with a trailing slash.
        public static string BaseFolder { get; private set; } = "";

        public static void SetBaseFolder(string folder) { BaseFolder = folder ?? ""; }
    }
}
