/*
 * Keeps the running lights in a circular doubly linked list whose nodes live inside the light
 * components, and works out which of them matter to a camera. The list object is created and
 * destroyed explicitly through a file-level pointer, and the searches that walk it give an empty
 * array or null while that pointer is null. Relevance is a chain of rejections ending in a range
 * test; the main light is the one with the highest computed brightness.
 * findBrightestDirectionalLight joins both: it filters the list, picks an index, then maps that
 * index back to a component.
 */
#include "lighting/lights/ActiveLightList.h"

#include <new>

#include "core/memory/Memory.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/lights/LightConstants.h"

namespace engine {

namespace {
ActiveLightList* gActiveLights = nullptr;

// The node must be linked, since both neighbours are dereferenced. Nulling its links is what marks
// it as unlisted: add and remove test `next` for exactly that.
void unlink(ActiveLightNode& node) {
    node.previous->next = node.next;
    node.next->previous = node.previous;
    node.previous = nullptr;
    node.next = nullptr;
}
}  // namespace

ActiveLightList::ActiveLightList() {
    // An empty ring is the head pointing at itself, so linking and unlinking need no null checks
    // at either end.
    head_.previous = &head_;
    head_.next = &head_;
}

ActiveLightList::~ActiveLightList() {
    while (!empty()) unlink(*head_.next);
}

void ActiveLightList::add(LightComponent* light) {
    ActiveLightNode& node = light->activeListNode();
    // Relinking a node that is still in the ring would leave its old neighbours pointing at it and
    // break the circle.
    if (node.next != nullptr) unlink(node);
    node.light = light;
    node.previous = head_.previous;
    node.next = &head_;
    // Must run before head_.previous changes: in the other order this would write the new node's
    // own `next` and make it point at itself.
    head_.previous->next = &node;
    head_.previous = &node;
}

void ActiveLightList::remove(LightComponent* light) {
    ActiveLightNode& node = light->activeListNode();
    if (node.next != nullptr) unlink(node);
}

int32_t ActiveLightList::count() const {
    int32_t n = 0;
    for (const ActiveLightNode* node = head_.next; node != &head_; node = node->next) ++n;
    return n;
}

ActiveLightList* getActiveLightList() { return gActiveLights; }

void createActiveLightList() {
    if (gActiveLights != nullptr) return;
    void* block = memAllocateSimple(sizeof(ActiveLightList), kMemBookkeeping, 16, ENGINE_MEM_SITE);
    gActiveLights = new (block) ActiveLightList();
}

void destroyActiveLightList() {
    if (gActiveLights == nullptr) return;
    gActiveLights->~ActiveLightList();
    memFree(gActiveLights, kMemBookkeeping);
    gActiveLights = nullptr;
}

DynamicArray<LightComponent*> getLightsOfType(int32_t type, int32_t layer) {
    DynamicArray<LightComponent*> lights(kMemDefault);
    // The layer bounds keep the shift below defined, as 1u may be shifted by 0 to 31 only.
    if (gActiveLights == nullptr || layer < 0 || layer > 31) return lights;
    for (const ActiveLightNode* node = gActiveLights->first(); node != gActiveLights->head(); node = node->next) {
        const LightSharedData& data = node->light->sharedData();
        if (data.lightType == type && (data.cullingMask & (1u << layer)) != 0) lights.push_back(node->light);
    }
    return lights;
}

bool hasUsableRange(const LightSharedData& light) {
    switch (light.lightType) {
        case kLightSpot:
            return light.getEffectiveRange() >= kMinSpotLightSize && light.spotAngle >= kMinSpotLightSize;
        case kLightPoint:
            return light.getEffectiveRange() >= kMinPointLightRange;
        default:
            return true;
    }
}

bool isLightRelevantForCamera(const LightSharedData& light, uint32_t cameraCullingMask) {
    if (light.lightType == kLightArea) return false;
    if (light.bakeIndex >= 0 && light.bakeMode != kLightBakeRealtime) return false;
    if ((light.cullingMask & cameraCullingMask) == 0) return false;
    if (light.intensity < kMinLightIntensity) return false;
    return hasUsableRange(light);
}

float computeLightBrightness(const LightSharedData& light) {
    const double weighted = static_cast<double>(light.color.g) * kLightLuminanceGreen +
                            static_cast<double>(light.color.r) * kLightLuminanceRed +
                            static_cast<double>(light.color.b) * kLightLuminanceBlue;
    // White at intensity 2 gives 1.0 x 2 = 2, or 32 with shadows, so a shadowed light loses only
    // to one more than 16 times as bright.
    float brightness = static_cast<float>(static_cast<double>(static_cast<float>(weighted)) *
                                          static_cast<double>(light.intensity));
    if (light.shadowSettings.shadowType != 0) brightness *= kShadowedLightPreference;
    return brightness;
}

int32_t selectMainLight(const LightSharedData* const* lights, int32_t count) {
    // Starting below zero lets a black light with brightness 0 still be chosen.
    float best = -1.0f;
    int32_t result = -1;
    for (int32_t i = 0; i < count; ++i) {
        const float brightness = computeLightBrightness(*lights[i]);
        if (lights[i]->renderMode == kLightRenderNotImportant) continue;
        if (brightness > best) {
            best = brightness;
            result = i;
        }
    }
    return result;
}

namespace {
bool isCandidate(const LightSharedData& data, bool filter) {
    return data.lightType == kLightDirectional && (!filter || isLightRelevantForCamera(data, 0xffffffffu));
}
}  // namespace

LightComponent* findBrightestDirectionalLight(bool filter) {
    if (gActiveLights == nullptr) return nullptr;
    DynamicArray<const LightSharedData*> records(kMemScratch);
    records.reserve(8);
    for (const ActiveLightNode* node = gActiveLights->first(); node != gActiveLights->head(); node = node->next) {
        if (isCandidate(node->light->sharedData(), filter)) records.push_back(&node->light->sharedData());
    }
    int32_t index = selectMainLight(records.data(), records.size());
    if (index < 0) return nullptr;
    // Walks the list again with the same filter, so candidates come in the order of `records`.
    // Only candidates reach the decrement: with index 1 the first one lowers it to 0 and the
    // second is returned.
    for (const ActiveLightNode* node = gActiveLights->first(); node != gActiveLights->head(); node = node->next) {
        if (isCandidate(node->light->sharedData(), filter) && index-- == 0) return node->light;
    }
    return nullptr;
}

}  // namespace engine
