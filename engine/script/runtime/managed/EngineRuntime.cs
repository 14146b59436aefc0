// What the engine calls in its assembly at fixed points: the initialisation
// after the engine assembly loads, the data folder's base folder after every
// load, and the three questions the engine asks about a script class.
namespace Engine.Internal
{
    public static class EngineRuntime
    {
        // How many times the engine initialised the assembly in this domain.
        public static int InitializeCount;
        // The data folder, with a trailing slash.
        public static string BaseFolder = "";

        public static void Initialize() { ++InitializeCount; }

        public static void SetBaseFolder(string folder) { BaseFolder = folder ?? ""; }
    }

    public static class ScriptServices
    {
        // The class whose components an added component of this class links to; none by default.
        public static System.Type LinkedClassOf(System.Type type)
        {
            object[] marks = type.GetCustomAttributes(typeof(LinkedClassAttribute), true);
            return marks.Length > 0 ? ((LinkedClassAttribute)marks[0]).Linked : null;
        }

        // The class rule a class declares; 0 when none.
        public static object ClassRuleOf(System.Type type)
        {
            object[] marks = type.GetCustomAttributes(typeof(ClassRuleAttribute), true);
            return marks.Length > 0 ? ((ClassRuleAttribute)marks[0]).Rule : 0;
        }

        // The class information word a class declares; 0 when none.
        public static object ClassInfoOf(System.Type type)
        {
            object[] marks = type.GetCustomAttributes(typeof(ClassInfoAttribute), true);
            return marks.Length > 0 ? ((ClassInfoAttribute)marks[0]).Info : System.IntPtr.Zero;
        }
    }

    [System.AttributeUsage(System.AttributeTargets.Class)]
    public sealed class LinkedClassAttribute : System.Attribute
    {
        public readonly System.Type Linked;
        public LinkedClassAttribute(System.Type linked) { Linked = linked; }
    }

    [System.AttributeUsage(System.AttributeTargets.Class)]
    public sealed class ClassRuleAttribute : System.Attribute
    {
        public readonly int Rule;
        public ClassRuleAttribute(int rule) { Rule = rule; }
    }

    [System.AttributeUsage(System.AttributeTargets.Class)]
    public sealed class ClassInfoAttribute : System.Attribute
    {
        public readonly System.IntPtr Info;
        public ClassInfoAttribute(long info) { Info = new System.IntPtr(info); }
    }
}
