// The engine's fallback for a call with one argument that the method's
// parameter cannot take as it is: the method is found by name on the target's
// class or its bases and called with the argument converted to the
// parameter's type where the argument converts (numbers and texts).
using System;
using System.Reflection;

namespace Engine.Internal
{
    public static class CallSupport
    {
        const BindingFlags kInstanceMethods =
            BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.DeclaredOnly;

        public static object InvokeWithArgument(object target, string methodName, object argument)
        {
            for (Type type = target.GetType(); type != null; type = type.BaseType)
            {
                foreach (MethodInfo method in type.GetMethods(kInstanceMethods))
                {
                    if (method.Name != methodName) continue;
                    ParameterInfo[] parameters = method.GetParameters();
                    if (parameters.Length != 1) continue;
                    object passed;
                    if (!TryConvert(argument, parameters[0].ParameterType, out passed)) continue;
                    try
                    {
                        return method.Invoke(target, new object[] { passed });
                    }
                    catch (TargetInvocationException raised)
                    {
                        throw raised.InnerException;
                    }
                }
            }
            string given = argument != null ? argument.GetType().Name : "null";
            throw new ArgumentException(methodName + " of " + target.GetType().Name +
                                        " takes no argument of type " + given);
        }

        static bool TryConvert(object argument, Type wanted, out object passed)
        {
            passed = argument;
            if (argument == null) return !wanted.IsValueType;
            if (wanted.IsInstanceOfType(argument)) return true;
            if (!(argument is IConvertible) || !(wanted.IsPrimitive || wanted == typeof(string) || wanted.IsEnum))
                return false;
            try
            {
                passed = wanted.IsEnum ? Enum.ToObject(wanted, argument) : Convert.ChangeType(argument, wanted);
                return true;
            }
            catch (Exception)
            {
                return false;
            }
        }
    }
}
