// Multiplayer as scripts see it: the session (servers, connections, players,
// groups, views, networked objects, NAT help, the tester, the proxy and the
// passwords), the synchronised component, the sync stream, view identities,
// the host directory and pings.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Engine
{
    public partial struct NetworkViewId
    {
        public static NetworkViewId unassigned { get { NetworkViewId id; GetEmptyInternal(out id); return id; } }
        // All three fields count: two ids that differ only in kind are different.
        public static bool operator ==(NetworkViewId a, NetworkViewId b) { return EqualsInternal(ref a, ref b); }
        public static bool operator !=(NetworkViewId a, NetworkViewId b) { return !EqualsInternal(ref a, ref b); }
        public override bool Equals(object other) { return other is NetworkViewId && this == (NetworkViewId)other; }
        public override int GetHashCode() { return levelPrefix ^ (number << 8) ^ (kind << 30); }
        public override string ToString() { return ToTextInternal(ref this); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetEmptyInternal(out NetworkViewId id);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool EqualsInternal(ref NetworkViewId a, ref NetworkViewId b);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string ToTextInternal(ref NetworkViewId id);
    }
}

namespace Engine.Networking
{
    // The 12 bytes naming a player to the session manager.
    [StructLayout(LayoutKind.Sequential)]
    public struct PlayerIdentity { public int word0, word1, word2; }

    public static class Network
    {
        public static int StartServer(int connections, int port, bool natHelp) { return StartServerInternal(connections, port, natHelp); }
        public static void CloseConnection(NetworkPlayer player, bool notify) { CloseConnectionInternal(ref player, notify); }
        public static int GetRoundTripTime(NetworkPlayer player) { return GetPlayerRoundTripInternal(ref player); }
        public static bool IsOwnPlayer(PlayerIdentity identity) { return IsOwnPlayerInternal(ref identity); }
        public static int GetPlayerIndex(PlayerIdentity identity) { int index; return GetPlayerIndexInternal(ref identity, out index); }
        public static void SetReceivingEnabled(NetworkPlayer player, int group, bool enabled) { SetReceiveGroupInternal(ref player, group, enabled); }
        public static void SetSendingEnabled(NetworkPlayer player, int group, bool enabled) { SetPlayerSendGroupInternal(ref player, group, enabled); }
        public static NetworkViewId AllocateViewId() { NetworkViewId id; AllocateViewIdInternal(out id); return id; }
        public static void Destroy(NetworkViewId view) { DestroyViewInternal(ref view); }
        public static void DestroyPlayerObjects(NetworkPlayer player) { DestroyPlayerObjectsInternal(ref player); }
        public static int RemoveRemoteCalls(NetworkPlayer player, NetworkViewId view, int group) { return RemoveRemoteCallsInternal(ref player, ref view, group); }
        public static NetSyncComponent Find(NetworkViewId view) { return FindSyncComponentInternal(ref view); }
        public static ReflectedObject Instantiate(ReflectedObject prefab, Vector3 position, Quaternion rotation, int group) { return InstantiateInternal(prefab, ref position, ref rotation, group); }

        public static int maxConnections { get { return GetMaxConnections(); } set { SetMaxConnections(value); } }
        public static NetworkPlayer[] connections { get { return GetConnections(); } }
        public static int peerType { get { return GetPeerType(); } }
        public static bool isServer { get { return GetIsServer(); } }
        public static bool isClient { get { return GetIsClient(); } }
        public static string facilitatorAddress { get { return GetFacilitatorAddress(); } set { SetFacilitatorAddress(value); } }
        public static int facilitatorPort { get { return GetFacilitatorPort(); } set { SetFacilitatorPort(value); } }
        public static string proxyPassword { get { return GetProxyPassword(); } set { SetProxyPassword(value); } }
        public static string incomingPassword { get { return GetIncomingPassword(); } set { SetIncomingPassword(value); } }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern int StartServerInternal(int connections, int port, bool natHelp);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int StartServerWithoutNatHelp(int connections, int port);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ConnectToAddress(string address, int remotePort, int localPort, string password);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ConnectToAddressList(string[] addresses, int remotePort, int localPort, string password);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ConnectToGuid(string guid, string password);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Disconnect(int timeoutMilliseconds);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CloseConnectionInternal(ref NetworkPlayer player, bool notify);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void InitializeSecurity();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetPeerType();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetIsServer();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetIsClient();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMaxConnections();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMaxConnections(int limit);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern NetworkPlayer[] GetConnections();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetLogLevel();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetLogLevel(int level);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetMessageQueueRunning();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetMessageQueueRunning(bool running);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetSendRate();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSendRate(float rate);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetLevelPrefix(int prefix);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetViewIdReserve();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetViewIdReserve(int reserve);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern double GetTime();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int SessionQuery();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ModuleQuery();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ClassQuery();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetPlayerAddress(int player);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetPlayerPort(int player);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetPlayerGuid(int player);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetPlayerRoundTripInternal(ref NetworkPlayer player);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsOwnPlayerInternal(ref PlayerIdentity identity);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetPlayerIndexInternal(ref PlayerIdentity identity, out int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetOwnAddress();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOwnPort();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetExternalPort();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetOwnGuid();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetLocalAddress();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool HasPublicAddress();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetReceiveGroupInternal(ref NetworkPlayer player, int group, bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSendGroup(int group, bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetPlayerSendGroupInternal(ref NetworkPlayer player, int group, bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void AllocateViewIdInternal(out NetworkViewId id);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void DestroyViewInternal(ref NetworkViewId view);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void DestroyPlayerObjectsInternal(ref NetworkPlayer player);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int RemoveRemoteCallsInternal(ref NetworkPlayer player, ref NetworkViewId view, int group);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern NetSyncComponent FindSyncComponentInternal(ref NetworkViewId view);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ReflectedObject InstantiateInternal(ReflectedObject prefab, ref Vector3 position, ref Quaternion rotation, int group);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetNatHelp();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetNatHelp(bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetFacilitatorAddress();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetFacilitatorPort();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFacilitatorPort(int port);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFacilitatorAddress(string address);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int TestConnection(bool force);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int TestConnectionNat(bool force);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetTesterAddress();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetTesterPort();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetTesterPort(int port);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetTesterAddress(string address);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetProxyAddress();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetProxyAddress(string address);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetProxyPort();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetProxyPort(int port);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetUseProxy();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetUseProxy(bool use);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetProxyPassword();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetProxyPassword(string password);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetIncomingPassword();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetIncomingPassword(string password);
    }

    public sealed class NetSyncComponent : ToggleableComponent
    {
        public NetworkViewId viewId { get { NetworkViewId id; GetViewIdInternal(out id); return id; } set { SetViewIdInternal(ref value); } }
        // 0..31; a larger group is reported and the old one kept.
        public int group { get { return GetGroup(); } set { SetGroup(value); } }
        public EntityComponent observed { get { return GetObserved(); } set { SetObserved(value); } }
        public void SendRemoteCallToPlayer(string method, NetworkPlayer player, object[] arguments) { SendRemoteCallToPlayerInternal(method, ref player, arguments); }
        public bool SetScope(NetworkPlayer player, bool relevant) { return SetScopeInternal(ref player, relevant); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetViewIdInternal(out NetworkViewId id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetViewIdInternal(ref NetworkViewId id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetGroup();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetGroup(int group);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSynchronization(int setting);
        [MethodImpl(MethodImplOptions.InternalCall)] extern EntityComponent GetObserved();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetObserved(EntityComponent component);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SendRemoteCall(string method, int mode, object[] arguments);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SendRemoteCallToPlayerInternal(string method, ref NetworkPlayer player, object[] arguments);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool SetScopeInternal(ref NetworkPlayer player, bool relevant);
    }

    // The stream a synchronised script's state goes through; read or written, never both.
    public sealed class SyncStream
    {
        internal IntPtr native;
        SyncStream() {}
        public bool isReading { get { return GetIsReading(); } }
        public bool isWriting { get { return GetIsWriting(); } }
        public void Serialize(ref bool value) { SerializeBool(ref value); }
        public void Serialize(ref string value) { SerializeText(ref value); }
        public void Serialize(ref int value) { SerializeInt(ref value); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsReading();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsWriting();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SerializeBool(ref bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SerializeChar(ref sbyte value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SerializeShort(ref short value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SerializeInt(ref int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SerializeFloat(ref float value, float tolerance);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SerializeRotation(ref Quaternion value, float tolerance);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SerializeVector(ref Vector3 value, float tolerance);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SerializeViewId(ref NetworkViewId value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SerializeText(ref string value);
    }

    // One host of the directory's list.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class HostRecord
    {
        public int firstValue;
        public string gameType;
        public string gameName;
        public int connectedPlayers;
        public int playerLimit;
        public string[] addresses;
        public int port;
        public int secondValue;
        public string comment;
        public string guid;
    }

    public static class HostDirectory
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetAddress();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetAddress(string address);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetPort();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetPort(int port);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetUpdateValue();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetUpdateValue(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetDedicatedServer();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDedicatedServer(bool dedicated);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RequestHostList(string gameType);
        // At most once per 2 seconds.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RegisterHost(string gameType, string gameName, string comment);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UnregisterHost();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ClearHostList();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern HostRecord[] PollHostList();
    }

    // A ping of a host on the session's ping thread; Release (or the finalizer) gives it back.
    public sealed class Ping : IDisposable
    {
        internal IntPtr native;
        public Ping(string host) { Construct(host); }
        ~Ping() { Release(); }
        public void Dispose() { Release(); GC.SuppressFinalize(this); }
        public bool isDone { get { return GetIsDone(); } }
        // Milliseconds; -1 until done.
        public int time { get { return GetTime(); } }
        public string host { get { return GetHost(); } }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Construct(string host);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Release();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsDone();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetTime();
        [MethodImpl(MethodImplOptions.InternalCall)] extern string GetHost();
    }
}
