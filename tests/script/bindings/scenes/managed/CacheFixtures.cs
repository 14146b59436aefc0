// Scripts that use the download cache and report what they saw.
using System;
using Engine.Scenes;

namespace Fixtures
{
    public static class Cache
    {
        public static int SetExpiration(int seconds) { DownloadCache.expirationDelay = seconds; return DownloadCache.expirationDelay; }
        public static string Space() { return DownloadCache.spaceOccupied + " " + DownloadCache.spaceFree + " " + DownloadCache.maximumAvailableDiskSpace; }
        public static void SetMaximum(long bytes) { DownloadCache.maximumAvailableDiskSpace = (ulong)bytes; }
        public static bool Delete(string name) { return DownloadCache.DeleteCacheFolder(name); }
        static VersionHash Hash(uint first) { return new VersionHash(first, 0x22222222u, 0x33333333u, 0x44444444u); }
        public static bool IsCached(string name, uint first) { return DownloadCache.IsVersionCached(name, Hash(first)); }
        public static bool MarkUsed(string name, uint first) { return DownloadCache.MarkAsUsed(name, Hash(first)); }
        public static bool Clean() { return DownloadCache.CleanCache(); }
        public static string Folders()
        {
            CacheFolder[] folders = DownloadCache.GetCacheFolders();
            string text = folders.Length.ToString();
            foreach (CacheFolder folder in folders) text += " " + folder.name + ":" + folder.expirationDelay + ":" + folder.entryCount;
            return text;
        }
        public static string Flags()
        {
            string before = DownloadCache.enabled + " " + DownloadCache.readOnly;
            DownloadCache.enabled = false;
            string off = DownloadCache.enabled.ToString();
            DownloadCache.enabled = true;
            return before + " " + off + " " + DownloadCache.IsVersionCachedByName("x") + " " + DownloadCache.IndexOfCacheFolder("x");
        }
    }
}
