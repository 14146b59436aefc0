#pragma once
// A reference to another object. In memory the target's instance id (0 = none);
// in streams 12 bytes, no padding: with archive flag kArchiveFileReferences the
// stored form {file id, path id} that the object-file manager resolves, without
// it the instance id followed by 8 zero bytes.

#include <cstdint>

#include "objects/model/InstanceId.h"
#include "objects/model/ObjectFileManager.h"

namespace engine {

struct ObjectReference {
    InstanceId instanceId = 0;

    friend bool operator==(const ObjectReference& a, const ObjectReference& b) { return a.instanceId == b.instanceId; }
};

// The bytes of one reference in a stream.
constexpr uint32_t kStreamedReferenceSize = 12;

}  // namespace engine
