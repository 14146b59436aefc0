// What the engine asks the script side about a script class. The answers
// are the neutral ones until the component rules give classes attributes
// that change them.
using System;

namespace Engine.Internal
{
    public static class ClassServices
    {
        // The class whose instances an entity holds at most once; null when none.
        public static Type LinkedClassOf(Type type) { return null; }

        // The class rule of the class's script bindings.
        public static object ClassRuleOf(Type type) { return 0; }

        // The class information word that script class bindings keep.
        public static object ClassInfoOf(Type type) { return IntPtr.Zero; }
    }
}
