// Scripts that use the multiplayer calls and report what they saw.
using System;
using Engine;
using Engine.Networking;

namespace Fixtures
{
    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Explicit)]
    struct BoolBits
    {
        [System.Runtime.InteropServices.FieldOffset(0)] public bool flag;
        [System.Runtime.InteropServices.FieldOffset(0)] public int bits;
    }

    public static class Net
    {
        static string Guard(Func<string> action)
        {
            try { return action(); }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        public static string Limit(int limit) { Network.maxConnections = limit; return Network.maxConnections.ToString(); }

        public static string Connections()
        {
            NetworkPlayer[] players = Network.connections;
            string text = players.Length.ToString();
            foreach (NetworkPlayer player in players) text += " " + player.id;
            return text;
        }

        public static string Facilitator() { return Network.facilitatorAddress + ":" + Network.facilitatorPort; }
        public static void SetFacilitator(string address, int port) { Network.facilitatorAddress = address; Network.facilitatorPort = port; }

        public static string Tests() { return Network.TestConnection(false) + " " + Network.TestConnection(false) + " " + Network.TestConnection(true) + " " + Network.TestConnectionNat(false); }

        public static string PingTwice(string host)
        {
            Ping ping = new Ping(host);
            string before = ping.isDone + " " + ping.time + " " + ping.host;
            ping.Release();
            ping.Release();
            string after = ping.isDone + " " + Guard(() => ping.time.ToString()) + " " + Guard(() => ping.host);
            return before + " | " + after;
        }

        public static string ViewIds()
        {
            NetworkViewId scene = new NetworkViewId(0, 7, 1);
            NetworkViewId allocated = new NetworkViewId(0, 7, 0);
            NetworkViewId same = new NetworkViewId(0, 7, 1);
            NetworkViewId empty = NetworkViewId.unassigned;
            return (scene == allocated) + " " + (scene == same) + " " + (scene != allocated) + " " +
                empty.levelPrefix + empty.number + empty.kind + " " + scene + " " + allocated;
        }

        public static string StreamBool(SyncStream stream, int raw)
        {
            // A script bool holding 2, as native code may leave one.
            BoolBits bits = new BoolBits();
            bits.bits = raw;
            stream.Serialize(ref bits.flag);
            return stream.isReading + " " + stream.isWriting + " " + bits.bits;
        }

        public static string StreamText(SyncStream stream, string value)
        {
            string before = value;
            stream.Serialize(ref value);
            return (value ?? "null") + " " + object.ReferenceEquals(before, value);
        }

        public static string StreamWithoutNative(SyncStream stream) { return Guard(() => stream.isReading.ToString()); }

        public static string Hosts()
        {
            HostRecord[] hosts = HostDirectory.PollHostList();
            string text = hosts.Length.ToString();
            foreach (HostRecord h in hosts)
                text += " [" + h.firstValue + " " + h.gameType + " " + h.gameName + " " + h.connectedPlayers + "/" + h.playerLimit + " " +
                    string.Join(",", h.addresses) + " " + h.port + " " + h.secondValue + " " + h.comment + " " + h.guid + "]";
            return text;
        }

        public static void Passwords(string proxy, string incoming)
        {
            Network.proxyPassword = proxy;
            Network.incomingPassword = incoming;
            Network.ConnectToAddress("10.1.1.1", 25000, 0, incoming);
        }
        public static string ReadPasswords() { return Network.proxyPassword + " " + Network.incomingPassword; }

        // Every kind of call once, for the report when no services are installed.
        public static string Everything()
        {
            return Network.StartServer(4, 25000, false) + " " + Network.peerType + " " + Network.connections.Length + " [" +
                Network.GetPlayerAddress(1) + "] " + Network.facilitatorPort + " " + Network.TestConnection(true) + " " +
                HostDirectory.PollHostList().Length + " [" + HostDirectory.GetAddress() + "] " + Network.GetTime() + " " +
                NetworkViewId.unassigned + "|" + Network.ClassQuery();
        }
    }
}
