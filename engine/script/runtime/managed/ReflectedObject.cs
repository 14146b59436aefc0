// The script side of engine objects. Every engine object a script sees has one
// wrapper of the class that stands for its native class; the wrapper's first
// field holds the engine object's address and becomes zero once the engine
// object is gone. The engine sets it: scripts never write it.
namespace Engine
{
    public partial class ReflectedObject
    {
        internal System.IntPtr enginePointer;

        // True while the engine object behind the wrapper lives.
        public bool IsAlive { get { return enginePointer != System.IntPtr.Zero; } }
    }

    public partial class EntityComponent : ReflectedObject {}
    public partial class ToggleableComponent : EntityComponent {}
    public partial class TransformComponent : EntityComponent {}
    public partial class GameEntity : ReflectedObject {}
    public class NamedAsset : ReflectedObject {}
    public class ManagerBase : ReflectedObject {}
    public class GlobalManagerBase : ManagerBase {}
}
