/*
 * Keeps the values of one card in a counted block and runs the asset's listener list. The setters
 * share one path: leave when there is no block, make the block private through unshareData, write,
 * and for the three sizes call notifyListeners. The list is threaded through link fields inside
 * the listeners, so joining needs no allocation, and a listener can be in one list at a time.
 * After prepareForDestruction data_ is null: setters then do nothing and getLocalBounds works with
 * zeros.
 */
#include "renderers/BillboardCardAsset.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ReflectedObject.h"

namespace engine {

namespace {

ClassDescriptor gBillboardCardAssetDescriptor{};

BillboardCardData* newCardData(MemoryLabel label) {
    void* block = memAllocateSimple(sizeof(BillboardCardData), label, 16, ENGINE_MEM_SITE);
    return new (block) BillboardCardData(label);
}

// A negative count, or a null source with a positive count, empties the array instead of failing.
// The bytes are copied with memcpy, so T must be trivially copyable.
template <typename T>
void copyInto(DynamicArray<T>& array, const T* source, int32_t count) {
    if (count < 0 || (count > 0 && source == nullptr)) count = 0;
    array.resize(count);
    if (count > 0) std::memcpy(array.data(), source, sizeof(T) * static_cast<size_t>(count));
}

}  // namespace

BillboardCardData::BillboardCardData(const BillboardCardData& other)
    : RefCountedData(),
      label(other.label),
      cardWidth(other.cardWidth),
      cardHeight(other.cardHeight),
      baseOffset(other.baseOffset),
      imageRects(other.imageRects),
      outlineVertices(other.outlineVertices),
      outlineIndices(other.outlineIndices) {}

BillboardCardAsset::BillboardCardAsset(MemoryLabel label, int32_t mode) : NamedAsset(label, mode) {
    data_ = newCardData(label);
    // The qualified name fixes the call to this class's version, which is also what a virtual call
    // inside a constructor would reach.
    BillboardCardAsset::resetToDefaults();
}

BillboardCardAsset::~BillboardCardAsset() {
    firstListener_ = nullptr;
    releaseData();
}

ClassDescriptor* BillboardCardAsset::staticDescriptor() { return &gBillboardCardAssetDescriptor; }
const ClassDescriptor* BillboardCardAsset::classDescriptor() const { return &gBillboardCardAssetDescriptor; }

void registerBillboardCardAssetClass() {
    ClassRegistration record = makeClassRegistration(
        &gBillboardCardAssetDescriptor, NamedAsset::staticDescriptor(), &createObjectFactory<BillboardCardAsset>,
        kClassNameBillboardCardAsset, kClassIdBillboardCardAsset, sizeof(BillboardCardAsset), false);
    registerClassRecord(record);
}

void BillboardCardAsset::releaseData() {
    if (data_ == nullptr) return;
    // The label is copied out first, because release may free the block that holds it.
    const MemoryLabel label = data_->label;
    data_->release(label);
    data_ = nullptr;
}

void BillboardCardAsset::resetToDefaults() {
    NamedAsset::resetToDefaults();
    if (data_ == nullptr) return;
    // Render nodes may still hold the block, so the zeros must go into a private copy.
    unshareData();
    data_->cardWidth = 0.0f;
    data_->cardHeight = 0.0f;
    data_->baseOffset = 0.0f;
    data_->imageRects = DynamicArray<Vector4>(data_->label);
    data_->outlineVertices = DynamicArray<Vector2>(data_->label);
    data_->outlineIndices = DynamicArray<uint16_t>(data_->label);
}

void BillboardCardAsset::prepareForDestruction() {
    BillboardCardListener* listener = firstListener_;
    firstListener_ = nullptr;
    while (listener != nullptr) {
        // The links are read and cleared before the callback. With listening_ already false, a
        // removeListener call from inside assetDestroyed returns at once and cannot disturb the
        // walk.
        BillboardCardListener* next = listener->nextListener_;
        listener->previousListener_ = nullptr;
        listener->nextListener_ = nullptr;
        listener->listening_ = false;
        listener->assetDestroyed();
        listener = next;
    }
    releaseData();
    NamedAsset::prepareForDestruction();
}

// A count of 1 means the asset is the sole holder and may write in place. Otherwise it copies,
// gives up its own reference and leaves the old block to the other holders. Pointers taken from
// data_ earlier may therefore be stale afterwards.
void BillboardCardAsset::unshareData() {
    if (data_ == nullptr || data_->referenceCount() == 1) return;
    void* block = memAllocateSimple(sizeof(BillboardCardData), data_->label, 16, ENGINE_MEM_SITE);
    BillboardCardData* copy = new (block) BillboardCardData(*data_);
    data_->release(data_->label);
    data_ = copy;
}

void BillboardCardAsset::setCardWidth(float width) {
    if (data_ == nullptr || data_->cardWidth == width) return;
    unshareData();
    data_->cardWidth = width;
    notifyListeners();
}

void BillboardCardAsset::setCardHeight(float height) {
    if (data_ == nullptr || data_->cardHeight == height) return;
    unshareData();
    data_->cardHeight = height;
    notifyListeners();
}

void BillboardCardAsset::setBaseOffset(float offset) {
    if (data_ == nullptr || data_->baseOffset == offset) return;
    unshareData();
    data_->baseOffset = offset;
    notifyListeners();
}

void BillboardCardAsset::setImageRects(const Vector4* rects, int32_t count) {
    if (data_ == nullptr) return;
    unshareData();
    copyInto(data_->imageRects, rects, count);
}

void BillboardCardAsset::setOutlineVertices(const Vector2* vertices, int32_t count) {
    if (data_ == nullptr) return;
    unshareData();
    copyInto(data_->outlineVertices, vertices, count);
}

void BillboardCardAsset::setOutlineIndices(const uint16_t* indices, int32_t count) {
    if (data_ == nullptr) return;
    unshareData();
    copyInto(data_->outlineIndices, indices, count);
}

// Width serves for both x and z, so the box encloses the card at any turn about the vertical axis.
// Width 2, height 4 and base 1 give centre y 3 and extent (1, 2, 1), so y runs from 1 to 5.
void BillboardCardAsset::getLocalBounds(AABB& out) const {
    const float width = data_ != nullptr ? data_->cardWidth : 0.0f;
    const float height = data_ != nullptr ? data_->cardHeight : 0.0f;
    const float base = data_ != nullptr ? data_->baseOffset : 0.0f;
    out.center = Vector3{0.0f, base + height * 0.5f, 0.0f};
    out.extent = Vector3{width * 0.5f, height * 0.5f, width * 0.5f};
}

void BillboardCardAsset::addListener(BillboardCardListener* listener) {
    // Adding a listener twice would tie the list into a loop; listening_ turns the second call
    // into a no-op.
    if (listener == nullptr || listener->listening_) return;
    listener->previousListener_ = nullptr;
    listener->nextListener_ = firstListener_;
    if (firstListener_ != nullptr) firstListener_->previousListener_ = listener;
    firstListener_ = listener;
    listener->listening_ = true;
}

void BillboardCardAsset::removeListener(BillboardCardListener* listener) {
    if (listener == nullptr || !listener->listening_) return;
    if (listener->previousListener_ != nullptr) {
        listener->previousListener_->nextListener_ = listener->nextListener_;
    } else if (firstListener_ == listener) {
        firstListener_ = listener->nextListener_;
    }
    if (listener->nextListener_ != nullptr) listener->nextListener_->previousListener_ = listener->previousListener_;
    listener->previousListener_ = nullptr;
    listener->nextListener_ = nullptr;
    listener->listening_ = false;
}

void BillboardCardAsset::notifyListeners() {
    for (BillboardCardListener* listener = firstListener_; listener != nullptr;) {
        // Read before the call, so a listener may remove itself in assetChanged.
        BillboardCardListener* next = listener->nextListener_;
        listener->assetChanged();
        listener = next;
    }
}

}  // namespace engine
