// HTTP and HTTPS requests as scripts see them: a request starts when it is
// made and is read once done; a coroutine that yields one resumes when it
// completes. Dispose (or the finalizer) gives the engine's request back.
using System;
using System.Runtime.CompilerServices;
using Engine.Scenes;

namespace Engine.Networking
{
    public sealed class HttpRequest : IDisposable
    {
        internal IntPtr native;

        HttpRequest() {}
        public HttpRequest(string url) { Create(url, null, null); }
        // A body (even an empty one) makes a POST; headers alternate names and values.
        public HttpRequest(string url, byte[] body) { Create(url, body, null); }
        public HttpRequest(string url, byte[] body, string[] headers) { Create(url, body, headers); }

        ~HttpRequest() { DisposeInternal(true); }
        public void Dispose() { DisposeInternal(false); GC.SuppressFinalize(this); }

        // Through the download cache: served from the cache folder when that version is there.
        public static HttpRequest LoadFromCacheOrDownload(string url, VersionHash hash, int version)
        {
            HttpRequest request = new HttpRequest();
            request.LoadThroughCache(url, ref hash, version);
            return request;
        }

        // Waits for the response; "" when it fails (the failure is reported).
        public static string FetchText(string url) { return FetchTextNow(url); }

        public string text { get { return GetText(); } }
        // Empty until the request is done.
        public byte[] bytes { get { return GetBytes(); } }
        public int bytesDownloaded { get { return GetBytesDownloaded(); } }
        public float progress { get { return GetProgress(); } }
        public float uploadProgress { get { return GetUploadProgress(); } }
        public float remainingTime { get { return GetRemainingTime(); } }
        public bool isDone { get { return GetIsDone(); } }
        // Null when there is no error.
        public string error { get { return GetError(); } }
        public string url { get { return GetUrl(); } }
        public int priority { get { return GetPriority(); } set { SetPriority(value); } }
        public AssetCollection assetCollection { get { return GetAssetCollection(); } }
        public Engine.Rendering.FlatTexture texture { get { return GetTextureInternal(false); } }
        public Engine.Rendering.FlatTexture textureNonReadable { get { return GetTextureInternal(true); } }
        public ReflectedObject GetMediaStream(bool threeD, bool stream, int kind) { return GetMediaStreamInternal(threeD, stream, kind); }

        public static VersionHash HashFromText(string text) { VersionHash hash; HashFromTextInternal(text, out hash); return hash; }
        public static string HashToText(VersionHash hash) { return HashToText(hash.word0, hash.word1, hash.word2, hash.word3); }
        // Always zero: no engine-wide object is handed to scripts.
        public static IntPtr engineHandle { get { IntPtr handle; GetEngineHandleInternal(out handle); return handle; } }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Create(string url, byte[] body, string[] headers);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string FetchTextNow(string url);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void LoadThroughCache(string url, ref VersionHash hash, int version);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void DisposeInternal(bool defer);
        [MethodImpl(MethodImplOptions.InternalCall)] extern string GetText();
        [MethodImpl(MethodImplOptions.InternalCall)] extern byte[] GetBytes();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetBytesDownloaded();
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetProgress();
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetUploadProgress();
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetRemainingTime();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsDone();
        [MethodImpl(MethodImplOptions.InternalCall)] extern string GetError();
        [MethodImpl(MethodImplOptions.InternalCall)] extern string GetUrl();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetPriority();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPriority(int priority);
        [MethodImpl(MethodImplOptions.InternalCall)] extern AssetCollection GetAssetCollection();
        [MethodImpl(MethodImplOptions.InternalCall)] extern Engine.Rendering.FlatTexture GetTextureInternal(bool nonReadable);
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject GetMediaStreamInternal(bool threeD, bool stream, int kind);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ReflectedObject GetMediaObject();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void HashFromTextInternal(string text, out VersionHash hash);
        // The 32 hex digits of the 16 bytes of four little-endian words.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string HashToText(uint w0, uint w1, uint w2, uint w3);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void WriteLogText(string text);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetEngineHandleInternal(out IntPtr handle);
    }
}
