// Classes whose own members the member collection tests list.
namespace MemberTests
{
    public class Base
    {
        public int baseField;
        public void BaseMethod() {}
        public class BaseNested {}
    }

    public class Derived : Base
    {
        public int first;
        public static float second;
        public void MethodA() {}
        public static void MethodB(int value) {}
        public class InnerA
        {
            public class Deep {}
        }
        public struct InnerB {}
    }

    // No constructor, field or nested class.
    public static class Bare {}

    public class UsesAbsent
    {
        public void Before() {}
        public void NeedsAbsent(Absent.Thing thing) {}
        public void After() {}
    }
}
