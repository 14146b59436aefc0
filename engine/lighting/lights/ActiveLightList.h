#pragma once
// The running lights: one circular intrusive list through each light
// component's node, in the order lights started running (a light added again
// moves to the tail), and the decisions made over it for a camera: which
// lights matter to it and which directional light is the main one.
//
// Threads: the list is touched on the main thread only. The queries read
// shared light records and may run anywhere.

#include <cstdint>

#include "core/containers/DynamicArray.h"

namespace engine {

class LightComponent;
class LightSharedData;

struct ActiveLightNode {
    ActiveLightNode* previous = nullptr;
    ActiveLightNode* next = nullptr;
    LightComponent* light = nullptr;  // null for the head
};

class ActiveLightList {
public:
    ActiveLightList();
    ActiveLightList(const ActiveLightList&) = delete;
    ActiveLightList& operator=(const ActiveLightList&) = delete;
    ~ActiveLightList();

    // Appends at the tail; a listed light is unlinked first.
    void add(LightComponent* light);
    // No effect for an unlinked light.
    void remove(LightComponent* light);
    bool empty() const { return head_.next == &head_; }
    int32_t count() const;

    // Iteration from the head's next node back to the head.
    const ActiveLightNode* head() const { return &head_; }
    const ActiveLightNode* first() const { return head_.next; }

private:
    ActiveLightNode head_;
};

// Null before createActiveLightList and after destroyActiveLightList.
ActiveLightList* getActiveLightList();
void createActiveLightList();
// Unlinks whatever is still listed, then frees the head.
void destroyActiveLightList();

// In list order: the lights of that type whose culling mask has bit `layer`.
DynamicArray<LightComponent*> getLightsOfType(int32_t type, int32_t layer);

// Constants of the choice of lights (luminance weights, shadow preference, floors).
constexpr double kLightLuminanceRed = 0.3;
constexpr double kLightLuminanceGreen = 0.59;
constexpr double kLightLuminanceBlue = 0.11;
constexpr float kShadowedLightPreference = 16.0f;
constexpr float kMinLightIntensity = 0.01f;
constexpr float kMinSpotLightSize = 0.001f;
constexpr float kMinPointLightRange = 0.001f;

// False for an area light, a baked light (bake index >= 0) whose bake mode is
// not 1, a mask that shares no bit with the camera's, an intensity below the
// minimum; otherwise hasUsableRange.
bool isLightRelevantForCamera(const LightSharedData& light, uint32_t cameraCullingMask);
bool hasUsableRange(const LightSharedData& light);
// float(luminance of the user colour) x intensity, each step rounded to float;
// x the shadow preference when the light has shadows.
float computeLightBrightness(const LightSharedData& light);
// The brightest light not of render mode 2; ties keep the earlier. -1 when none.
int32_t selectMainLight(const LightSharedData* const* lights, int32_t count);
// The directional light selectMainLight picks from the list, in list order;
// with `filter`, only lights relevant to a camera that sees every layer.
LightComponent* findBrightestDirectionalLight(bool filter);

}  // namespace engine
