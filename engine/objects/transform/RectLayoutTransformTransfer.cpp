// RectLayoutTransform's stored form: the transform's fields, then the layout
// values anchorMin, anchorMax, anchoredPosition, sizeDelta and pivot, each two
// floats. The rect itself and the two flag bytes are not stored: every read
// marks the rect dirty, and set-up derives it again. The reference remap is the
// transform's.

#include "objects/model/ClassIds.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/FieldRenameRegistry.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/transform/RectLayoutTransform.h"

namespace engine {

namespace {

constexpr const char* kAnchorMinField = "anchorMin";
constexpr const char* kAnchorMaxField = "anchorMax";
constexpr const char* kAnchoredPositionField = "anchoredPosition";
constexpr const char* kSizeDeltaField = "sizeDelta";
constexpr const char* kPivotField = "pivot";
// Data written before the field got its current name.
constexpr const char* kFormerAnchoredPositionField = "anchorOffset";

template <bool Swapped>
void readLayoutFields(ArchiveReader& transfer, RectLayoutTransform& rect) {
    readField<Swapped>(transfer, rect.anchorMin);
    readField<Swapped>(transfer, rect.anchorMax);
    readField<Swapped>(transfer, rect.anchoredPosition);
    readField<Swapped>(transfer, rect.sizeDelta);
    readField<Swapped>(transfer, rect.pivot);
    rect.rectDirty = 1;
}

}  // namespace

void RectLayoutTransform::registerFieldRenames() {
    registerRenamedFieldForClassAndDerived(kClassNameRectLayoutTransform,
                                           kFormerAnchoredPositionField, kAnchoredPositionField);
}

void RectLayoutTransform::transferSafeRead(ConvertingReader& transfer) {
    TransformComponent::transferSafeRead(transfer);
    convertField(transfer, kAnchorMinField, anchorMin);
    convertField(transfer, kAnchorMaxField, anchorMax);
    convertField(transfer, kAnchoredPositionField, anchoredPosition);
    convertField(transfer, kSizeDeltaField, sizeDelta);
    convertField(transfer, kPivotField, pivot);
    rectDirty = 1;
}

void RectLayoutTransform::transferSchema(SchemaTreeBuilder& transfer) {
    TransformComponent::transferSchema(transfer);
    schemaField(transfer, kAnchorMinField, anchorMin, 0);
    schemaField(transfer, kAnchorMaxField, anchorMax, 0);
    schemaField(transfer, kAnchoredPositionField, anchoredPosition, 0);
    schemaField(transfer, kSizeDeltaField, sizeDelta, 0);
    schemaField(transfer, kPivotField, pivot, 0);
}

void RectLayoutTransform::transferReadSwapped(ArchiveReader& transfer) {
    TransformComponent::transferReadSwapped(transfer);
    readLayoutFields<true>(transfer, *this);
}

void RectLayoutTransform::transferRead(ArchiveReader& transfer) {
    TransformComponent::transferRead(transfer);
    readLayoutFields<false>(transfer, *this);
}

// The transform's write copies the node's values into the stored fields first.
void RectLayoutTransform::transferWrite(ArchiveWriter& transfer) {
    TransformComponent::transferWrite(transfer);
    writeField(transfer, anchorMin);
    writeField(transfer, anchorMax);
    writeField(transfer, anchoredPosition);
    writeField(transfer, sizeDelta);
    writeField(transfer, pivot);
}

}  // namespace engine
