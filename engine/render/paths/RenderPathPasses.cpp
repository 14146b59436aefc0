/*
 * Forwards each pass call to a function pointer in one shared table, so callers need not depend on
 * the code that draws. Installing a set swaps the whole table, and an empty slot turns its call
 * into a no-op, or into false for the fog query. Nothing here locks the table, so a set must be
 * installed before rendering threads read it.
 */
#include "render/paths/RenderPathPasses.h"

namespace engine {

namespace {

// Starts with every slot null, so calls made before the first install do nothing.
RenderPathPasses gPasses;

}  // namespace

// A slot left null in the new set is emptied, not kept. The previous set comes back by value, so
// passing it in again restores it.
RenderPathPasses setRenderPathPasses(const RenderPathPasses& passes) {
    const RenderPathPasses previous = gPasses;
    gPasses = passes;
    return previous;
}

// Refers to the live table, so a later install shows through it. To change one slot, copy this,
// edit the copy and install that.
const RenderPathPasses& getRenderPathPasses() { return gPasses; }

void renderForwardPath(CameraRenderContext& context, DynamicArray<RenderQueueEntry>& queue, CullingResults& results,
                       bool opaque, bool afterDeferred, bool clear, uint32_t flags) {
    // The queue is passed on as non-const, so the installed function may reorder or change the
    // caller's entries.
    if (gPasses.renderForwardPath != nullptr)
        gPasses.renderForwardPath(context, queue, results, opaque, afterDeferred, clear, flags);
}

void renderMotionPass(CameraRenderContext& context) {
    if (gPasses.renderMotionPass != nullptr) gPasses.renderMotionPass(context);
}

void renderQueueIntoDepth(const DynamicArray<RenderQueueEntry>& queue, RenderNodeData* nodes,
                          const ReplacementPair& replacement, bool noBatch, ShaderPassContext& commandState) {
    if (gPasses.renderQueueIntoDepth != nullptr)
        gPasses.renderQueueIntoDepth(queue, nodes, replacement, noBatch, commandState);
}

void renderQueueWithReplacementShader(const DynamicArray<RenderQueueEntry>& queue, RenderNodeData* nodes,
                                      ShaderAsset* shader, const char* tagName, ShaderPassContext& commandState) {
    if (gPasses.renderQueueWithReplacementShader != nullptr)
        gPasses.renderQueueWithReplacementShader(queue, nodes, shader, tagName, commandState);
}

void renderNodesIntoDepth(RenderNodeData* nodes, const ReplacementPair& replacement, bool noBatch,
                          ShaderPassContext& commandState) {
    if (gPasses.renderNodesIntoDepth != nullptr) gPasses.renderNodesIntoDepth(nodes, replacement, noBatch, commandState);
}

void renderNodesWithReplacementShader(RenderNodeData* nodes, ShaderAsset* shader, const char* tagName,
                                      ShaderPassContext& commandState) {
    if (gPasses.renderNodesWithReplacementShader != nullptr)
        gPasses.renderNodesWithReplacementShader(nodes, shader, tagName, commandState);
}

void renderCameraSkybox(CameraComponent& camera) {
    if (gPasses.renderSkybox != nullptr) gPasses.renderSkybox(camera);
}

void setupCameraForPass(CameraComponent& camera, uint32_t flags) {
    if (gPasses.setupForPass != nullptr) gPasses.setupForPass(camera, flags);
}

// The null test short-circuits, so false can mean either fog off or no slot installed.
bool getSceneFogEnabled() { return gPasses.getFogEnabled != nullptr && gPasses.getFogEnabled(); }

void setSceneFogEnabled(bool enabled) {
    if (gPasses.setFogEnabled != nullptr) gPasses.setFogEnabled(enabled);
}

}  // namespace engine
