// What decides which fields of a script are stored with its component: public
// fields are, private ones only with StoredAttribute or in a class carrying
// StoreAllFieldsAttribute. A class implementing IStoreCallbacks hears when its
// fields are about to be written and when they have all been read.
using System;

namespace Engine
{
    [AttributeUsage(AttributeTargets.Field)]
    public sealed class StoredAttribute : Attribute {}

    [AttributeUsage(AttributeTargets.Class | AttributeTargets.Struct)]
    public sealed class StoreAllFieldsAttribute : Attribute {}

    public interface IStoreCallbacks
    {
        // Before the fields are written; not called for describing the layout.
        void BeforeStore();
        // After every field of a read, base classes included.
        void AfterLoad();
    }
}
