// The sample game's scripts.
using Engine;

namespace SampleGame
{
    public class SampleGame : Engine.ScriptComponent {}

    // Turns its entity about the world's y axis by a stored number of degrees
    // each frame (frames, not time: every run shows the same pictures).
    public class CubeSpinner : Engine.ScriptComponent
    {
        public float degreesPerFrame;

        void OnStart()
        {
            Debug.Log("CubeSpinner started on '" + entity.name + "'");
        }

        void OnFrame()
        {
            transform.Rotate(new Vector3(0, 1, 0), degreesPerFrame);
        }
    }
}

namespace SampleGame
{
    using System.Globalization;
    using Engine.Networking;

    // The two-player sample: serves on 127.0.0.1 at the stored port or, when
    // the port is taken, joins the player serving there; once in a session it
    // instantiates the ship prefab on every peer and moves its own ship along
    // x by a fixed step each frame, logging where it put it. Frames are paced
    // by a short sleep so that two players on one machine overlap.
    public class Session : Engine.ScriptComponent
    {
        public int port;
        public GameEntity prefab;
        const float Step = 0.05f;
        int moves;
        int waited;
        bool serving;
        GameEntity mine;
        bool failed;

        public static string Text(float value) { return value.ToString("F2", CultureInfo.InvariantCulture); }

        void OnStart()
        {
            int served = Network.StartServer(4, port, false);
            if (served == 0)
            {
                serving = true;
                Debug.Log("session: serving on port " + port);
                return;
            }
            int joining = Network.ConnectToAddress("127.0.0.1", port, 0, "");
            Debug.Log("session: port " + port + " is taken (" + served + "); joining it (" + joining + ")");
        }

        void OnFrame()
        {
            System.Threading.Thread.Sleep(15);
            if (failed) return;
            if (mine == null)
            {
                bool inSession = serving ? Network.peerType == 1 : Network.peerType == 2 && Network.connections.Length > 0;
                // A joining player waits a few frames for its view ids.
                if (!inSession || (!serving && ++waited < 10)) return;
                ShipPrefab();
                return;
            }
            ++moves;
            Vector3 at = mine.transform.position;
            mine.transform.position = new Vector3(moves * Step, at.y, at.z);
            Debug.Log("session: own ship at x=" + Text(moves * Step));
        }

        void ShipPrefab()
        {
            if (prefab == null)
            {
                Debug.Log("session: no ship prefab");
                failed = true;
                return;
            }
            float z = serving ? 1 : -1;
            mine = Network.Instantiate(prefab, new Vector3(0, 0, z), new Quaternion(0, 0, 0, 1), 0) as GameEntity;
            if (mine == null)
            {
                Debug.Log("session: the ship was not instantiated");
                failed = true;
                return;
            }
            mine.GetComponent<Ship>().mine = true;
            Debug.Log("session: own ship " + mine.GetComponent<NetSyncComponent>().viewId + " instantiated");
        }
    }

    // On every networked copy of the ship: a copy that is not this player's
    // logs its arrival, then each position it is moved to.
    public class Ship : Engine.ScriptComponent
    {
        [System.NonSerialized] public bool mine;
        bool copy;
        bool told;
        float lastX;

        void OnNetworkInstantiated(MessageInfo info) { copy = true; }

        void OnFrame()
        {
            if (!copy || mine) return;
            float x = transform.position.x;
            string id = entity.GetComponent<NetSyncComponent>().viewId.ToString();
            if (!told)
            {
                told = true;
                lastX = x;
                Debug.Log("ship: the other player's ship " + id + " arrived at x=" + Session.Text(x));
                return;
            }
            if (x == lastX) return;
            lastX = x;
            Debug.Log("ship: the other player's ship " + id + " at x=" + Session.Text(x));
        }
    }
}
