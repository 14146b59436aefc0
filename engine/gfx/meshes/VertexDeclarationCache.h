#pragma once
// The vertex declarations of the engine's built-in vertex layouts, made once
// on the graphics device after it exists. The device owns the declarations;
// releasing the built-in layouts forgets them before the device goes.
//
// Threads: created and released on the main thread; builtinLayout may be read
// from any thread between the two.

#include <cstdint>

namespace engine {

struct DeviceVertexDeclaration;

// The built-in layouts, by index.
enum BuiltinVertexLayout : int32_t {
    kBuiltinLayoutPosition = 0,
    kBuiltinLayoutPositionColor = 1,
    kBuiltinLayoutPositionTexCoord = 2,
    kBuiltinLayoutPositionColorTexCoord = 3,
    kBuiltinLayoutPositionNormalTexCoord = 4,
    kBuiltinVertexLayoutCount
};

class VertexDeclarationCache {
public:
    // Through the calling thread's device; reported and nothing without one.
    // A second call while they exist does nothing.
    static void createBuiltinLayouts();
    static void releaseBuiltinLayouts();
    // Null before creation; an index outside the list is reported and gives null.
    static DeviceVertexDeclaration* builtinLayout(int32_t index);
};

}  // namespace engine
