#pragma once
// Lets the optional animation module drive the width scale of a line-like
// renderer (polylines and trails): every property name binds, to the name's
// hash; the value is the renderer's LineParameters::widthScale, written
// through LineParameters::unshare so that a geometry job's block stays as it
// was. One binding per class, made at the class's start-up while the module's
// interface exists and freed at its shut-down.
//
// Threads: main thread only. Memory: kMemPropertyBinding.

#include <cstdint>

#include "objects/model/PropertyBinder.h"

namespace engine {

class LineParameters;

// The renderer's block slot of an animated object (the binding's class).
using LineParametersSlot = LineParameters** (*)(void* renderer);

constexpr int32_t kPolylineWidthBindingKind = 29;
constexpr int32_t kTrailWidthBindingKind = 30;

class LineWidthScaleBinding final : public PropertyBinder {
public:
    LineWidthScaleBinding(int32_t classId, LineParametersSlot slot) : classId_(classId), slot_(slot) {}

    bool bind(const char* path, bool flag, PropertyBinding* binding) override;
    int32_t valueType(PropertyBinding* binding) override;
    float getFloat(const PropertyBinding* binding) override;
    void setFloat(const PropertyBinding* binding, float value) override;
    int32_t classId() const { return classId_; }

private:
    int32_t classId_;
    LineParametersSlot slot_;
};

// Made and registered once (kind 29 for class 120, 30 for class 96) when the
// module's interface exists; the previous binding of the class stays.
LineWidthScaleBinding* createLineWidthScaleBinding(LineWidthScaleBinding*& global, int32_t classId, int32_t kind,
                                                   LineParametersSlot slot);
void destroyLineWidthScaleBinding(LineWidthScaleBinding*& global);

}  // namespace engine
