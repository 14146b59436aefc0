// Scripts that read the optional services and the lookups.
using System;
using Engine;

namespace Fixtures
{
    public static class Services
    {
        public static string Read()
        {
            Vector2 value = new Vector2();
            int first = EngineServices.ObjectAndVector(null, ref value, 1);
            int second = EngineServices.ObjectAndVector(null, ref value, 2);
            return first + " " + second + " " + (EngineServices.ProviderValue() == IntPtr.Zero ? "none" : "value") + " " +
                   EngineServices.ProviderFlag() + " " + (EngineServices.ProviderQuery(true) == IntPtr.Zero ? "none" : "value");
        }

        public static string TypeOfClassId(int classId)
        {
            Type type = EngineLookup.ScriptTypeOfClassId(classId);
            return type == null ? "null" : type.FullName;
        }

        public static string Primitive(int kind)
        {
            GameEntity made = EngineLookup.CreatePrimitive(kind);
            return made == null ? "null" : made.name;
        }
    }
}
