// Loops for the HTTP, outside-service and hash-text benchmarks: through the
// engine assembly's calls, and through bare classes whose internal calls do
// the same work with no conventions around them.
using System;
using System.Runtime.CompilerServices;
using System.Threading;
using Engine;
using Engine.Networking;

namespace HttpBench
{
    public static class BareService
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr Query(IntPtr objectAddress);
    }

    public static class BareHash
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string ToText(uint w0, uint w1, uint w2, uint w3);
    }

    public static class Loops
    {
        // One download: the request made, waited for and its bytes read into a script array.
        public static int Download(string url)
        {
            using (HttpRequest request = new HttpRequest(url))
            {
                while (!request.isDone) Thread.SpinWait(64);
                return request.bytes.Length;
            }
        }

        public static long ServiceQueries(IntPtr handle, int count)
        {
            long sum = 0;
            for (int i = 0; i < count; ++i) sum += (long)OutsideService.ObjectQuery0(handle);
            return sum;
        }
        public static long BareServiceQueries(IntPtr address, int count)
        {
            long sum = 0;
            for (int i = 0; i < count; ++i) sum += (long)BareService.Query(address);
            return sum;
        }

        public static int HashTexts(int count)
        {
            int length = 0;
            for (int i = 0; i < count; ++i) length += HttpRequest.HashToText(0x01234567u, 0x89abcdefu, 0xfedcba98u, (uint)i).Length;
            return length;
        }
        public static int BareHashTexts(int count)
        {
            int length = 0;
            for (int i = 0; i < count; ++i) length += BareHash.ToText(0x01234567u, 0x89abcdefu, 0xfedcba98u, (uint)i).Length;
            return length;
        }
    }
}
