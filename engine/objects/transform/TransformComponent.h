#pragma once
// Places an entity in the world; through it entities form a hierarchy. For
// now it holds the tree links only (parent pointer, children in sibling
// order); placement, hierarchy storage and change messages grow on it in place.
//
// Main thread only. A refused reparenting returns false and changes nothing.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "objects/model/EntityComponent.h"

namespace engine {

// setParent flags.
constexpr uint32_t kParentKeepWorldPlacement = 0x1;
constexpr uint32_t kParentKeepLocalValues = 0x2;
constexpr uint32_t kParentRelinkOnly = 0x8;

class TransformComponent : public EntityComponent {
public:
    // Children empty under the creation label; no parent.
    TransformComponent(MemoryLabel label, int32_t mode);
    ~TransformComponent() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    TransformComponent* getParent() const { return parent_; }
    int32_t childCount() const { return children_.size(); }
    TransformComponent* childAt(int32_t index) const { return children_[index]; }
    const DynamicArray<TransformComponent*>& children() const { return children_; }

    // Moves this transform (with its subtree) under newParent, or makes it a root
    // (null). Refused (false) while an involved entity is being destroyed
    // (silently), while one is propagating its activity (reported), and under
    // this transform's own subtree (silently). The tree links are all there is
    // yet, so every call relinks only, whatever the flags.
    bool setParent(TransformComponent* newParent, uint32_t flags);
    bool isInSubtreeOf(const TransformComponent& root) const;

private:
    void removeChild(TransformComponent* child);

    DynamicArray<TransformComponent*> children_;
    TransformComponent* parent_ = nullptr;
};

}  // namespace engine
