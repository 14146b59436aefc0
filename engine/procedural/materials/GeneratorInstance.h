#pragma once
// A linked generator instance of the generation library, shared by a
// material and the manager's copies of its generation data. The reference
// count is atomic: a copy may drop the last reference on the worker. The
// last release releases the library instance.

#include "core/memory/MemoryLabel.h"
#include "objects/model/RefCountedData.h"
#include "procedural/library/GenerationLibrary.h"

namespace engine {

class GeneratorInstance final : public RefCountedData {
public:
    explicit GeneratorInstance(genlib::GeneratorHandle handle) : handle_(handle) {}
    genlib::GeneratorHandle handle() const { return handle_; }
    void releaseShared() { release(kMemProcedural); }

private:
    ~GeneratorInstance() override {
        if (handle_ != nullptr) genlib::releaseGeneratorInstance(handle_);
    }
    genlib::GeneratorHandle handle_;
};

// Null when memory runs out (the handle is then released).
GeneratorInstance* createGeneratorInstanceHolder(genlib::GeneratorHandle handle);

}  // namespace engine
