#pragma once
// Copies the persistent state of one object into another of the same class
// without per-class code: the source's streamed write into a byte array, the
// target's streamed read from it, both passes marked as an in-memory copy
// (kArchiveMemoryCopy). References copy as instance ids, so the copy refers to
// the same targets.
//
// Failures are reported: objects of different classes are not copied, nor
// objects whose class lays out each instance on its own (hasInstanceLayout)
// when the two schema trees differ; a size mismatch after the write or a read
// past the bytes is reported and the copy goes on. The caller owns both
// objects; one thread.

#include <cstdint>

#include "core/containers/DynamicArray.h"

namespace engine {

class ReflectedObject;

// Then the target's preparePass and finishSetup (kSetupAfterCreation).
void copySerializedState(ReflectedObject* source, ReflectedObject* target);
// Empties the array first (freeing owned storage).
void writeObjectToBuffer(ReflectedObject* object, DynamicArray<uint8_t>* bytes, uint32_t flags);
// Reads with the object's memory label for containers without storage.
void readObjectFromBuffer(ReflectedObject* object, const DynamicArray<uint8_t>& bytes, uint32_t flags);

}  // namespace engine
