// Attributes of a script's camera-image method, read when the component
// registers it with its entity's camera.
using System;

namespace Engine
{
    // The method turns a high-range image into a low-range one.
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class ToneMappingImageAttribute : Attribute {}

    // The method runs after the opaque geometry instead of at the end of the frame.
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class OpaqueStageImageAttribute : Attribute {}
}
