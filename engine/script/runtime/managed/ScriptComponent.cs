// The bases of game scripts. A class derived from ScriptComponent is a
// component of an entity; one derived from StandaloneScript lives without an
// entity. The engine hosts both in its native script component.
namespace Engine
{
    public partial class ScriptComponent : ToggleableComponent {}

    public class StandaloneScript : ReflectedObject {}
}
