// The download cache as scripts see it: the active cache's space and expiry,
// cleaning, deleting cache folders, cached versions of downloads by name and
// 128-bit hash, and the cache folders below the cache root.
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Engine.Scenes
{
    // A 128-bit version hash, passed to the engine as its 16 bytes.
    [StructLayout(LayoutKind.Sequential)]
    public struct VersionHash
    {
        public uint word0, word1, word2, word3;
        public VersionHash(uint word0, uint word1, uint word2, uint word3)
        {
            this.word0 = word0; this.word1 = word1; this.word2 = word2; this.word3 = word3;
        }
    }

    // One folder below the cache root: its name, expiration delay in seconds and entry count.
    [StructLayout(LayoutKind.Sequential)]
    public struct CacheFolder
    {
        public string name;
        public int expirationDelay;
        public int entryCount;
    }

    public static class DownloadCache
    {
        public static ulong spaceOccupied { get { return GetUsedSpace(); } }
        // 0 when the cache holds more than its maximum.
        public static ulong spaceFree { get { return GetFreeSpace(); } }
        // A value above the cache's limit is reported and refused.
        public static ulong maximumAvailableDiskSpace { get { return GetMaximumSpace(); } set { SetMaximumSpace(value); } }
        // Seconds; above 150 days reported and clamped.
        public static int expirationDelay { get { return GetExpirationDelay(); } set { SetExpirationDelay(value); } }
        public static bool readOnly { get { return GetIsReadOnly(); } }
        public static bool ready { get { return GetReady(); } }
        public static bool enabled { get { return GetEnabled(); } set { SetEnabled(value); } }

        public static bool IsVersionCached(string name, VersionHash hash) { return IsVersionCachedInternal(name, ref hash); }
        // Stamps the entry with the current time; false when it is not cached.
        public static bool MarkAsUsed(string name, VersionHash hash) { return MarkAsUsedInternal(name, ref hash); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern ulong GetUsedSpace();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ulong GetFreeSpace();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ulong GetMaximumSpace();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMaximumSpace(ulong bytes);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetExpirationDelay();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetExpirationDelay(int seconds);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetIsReadOnly();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetReady();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetCompressDownloads(bool compress);
        // False while an entry is in use or when the folder cannot be emptied.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool CleanCache();
        // "" is the cache root.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool DeleteCacheFolder(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsVersionCachedInternal(string name, ref VersionHash hash);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool MarkAsUsedInternal(string name, ref VersionHash hash);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern CacheFolder[] GetCacheFolders();
        // Not available here: always false and -1.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsVersionCachedByName(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int IndexOfCacheFolder(string name);
    }
}
