// The values a remote call carries besides the plain ones: a player and a
// network view's id, each with the engine's own layout.
namespace Engine
{
    // A player of the session by its id (0 is the server).
    public partial struct NetworkPlayer
    {
        public int id;
        public NetworkPlayer(int id) { this.id = id; }
    }

    // The id of a network view: level prefix, number, kind (0 allocated, 1 scene).
    public partial struct NetworkViewId
    {
        public int levelPrefix, number, kind;
        public NetworkViewId(int levelPrefix, int number, int kind)
        {
            this.levelPrefix = levelPrefix;
            this.number = number;
            this.kind = kind;
        }
    }
}
