// Scripts that make HTTP requests against the test's loopback server and
// report what they saw.
using System;
using System.Collections;
using System.Threading;
using Engine;
using Engine.Networking;
using Engine.Scenes;

namespace Fixtures
{
    public static class Http
    {
        // Waits (bounded) for the request to finish.
        static bool Wait(HttpRequest request)
        {
            for (int i = 0; i < 20000 && !request.isDone; ++i) Thread.Sleep(1);
            return request.isDone;
        }

        public static string Get(string url)
        {
            using (HttpRequest request = new HttpRequest(url))
            {
                if (!Wait(request)) return "timeout";
                return request.text + "|" + request.bytes.Length + "|" + request.bytesDownloaded + "|" + (request.error ?? "null");
            }
        }

        public static string Post(string url, string body)
        {
            using (HttpRequest request = new HttpRequest(url, System.Text.Encoding.UTF8.GetBytes(body)))
            {
                if (!Wait(request)) return "timeout";
                return request.text;
            }
        }

        public static string WithHeaders(string url, string[] headers)
        {
            using (HttpRequest request = new HttpRequest(url, null, headers))
            {
                return Wait(request) ? "done" : "timeout";
            }
        }

        public static string Failing(string url)
        {
            using (HttpRequest request = new HttpRequest(url))
            {
                if (!Wait(request)) return "timeout";
                return (request.error ?? "null") + "|" + request.text;
            }
        }

        // The bytes of a request that has not finished yet.
        public static string BytesWhileRunning(string url)
        {
            using (HttpRequest request = new HttpRequest(url))
            {
                byte[] early = request.bytes;
                string seen = request.isDone ? "done-too-early" : (early == null ? "null" : early.Length.ToString());
                Wait(request);
                return seen + " " + request.bytes.Length;
            }
        }

        public static string Texture(string url)
        {
            using (HttpRequest request = new HttpRequest(url))
            {
                if (!Wait(request)) return "timeout";
                Engine.Rendering.FlatTexture texture = request.texture;
                return texture == null ? "null" : texture.width + "x" + texture.height;
            }
        }

        public static string FetchText(string url) { return "[" + HttpRequest.FetchText(url) + "]"; }

        public static string DisposeTwice(string url)
        {
            HttpRequest request = new HttpRequest(url);
            request.Dispose();
            request.Dispose();
            try { bool done = request.isDone; return "no exception " + done; }
            catch (NullReferenceException e) { return "NullReferenceException " + e.Message; }
        }

        public static string HashRoundTrip(uint w0, uint w1, uint w2, uint w3)
        {
            VersionHash hash = new VersionHash(w0, w1, w2, w3);
            string text = HttpRequest.HashToText(hash);
            VersionHash back = HttpRequest.HashFromText(text);
            bool same = back.word0 == w0 && back.word1 == w1 && back.word2 == w2 && back.word3 == w3;
            return text + " " + same;
        }

        public static string EngineHandle() { return HttpRequest.engineHandle.ToString(); }

        public static void Log(string text) { HttpRequest.WriteLogText(text); }

        public static string Cached(string url, uint first, int version)
        {
            VersionHash hash = new VersionHash(first, 0x22222222u, 0x33333333u, 0x44444444u);
            using (HttpRequest request = HttpRequest.LoadFromCacheOrDownload(url, hash, version))
            {
                for (int i = 0; i < 20000 && !request.isDone; ++i) Thread.Sleep(1);
                return request.isDone + " " + (request.error ?? "null") + " " + (request.bytes == null ? "null" : "bytes");
            }
        }
    }

    // A script whose coroutine waits for a request.
    public class HttpWaiter : ScriptComponent
    {
        public static void Begin(HttpWaiter waiter, string url) { waiter.StartCoroutine(waiter.Fetch(url)); }
        IEnumerator Fetch(string url)
        {
            HttpRequest request = new HttpRequest(url);
            Record.Add("wait");
            yield return request;
            Record.Add("resumed " + request.isDone + " " + request.bytesDownloaded);
            request.Dispose();
        }
    }
}
