/*
 * Keeps a single debug view that walks the scene description's object records, holds one chosen
 * renderer and its system, and draws that system's texture and the object's bounds. The candidate
 * list is rebuilt for every move, so the view stores a position and ids instead of pointers to
 * renderers. A frame runs the timer step, the object look-up, the texture refresh and the drawing,
 * in that order. Creating the view also registers its destroy callback and fills the script
 * service table, and destroying it undoes both before the memory is released.
 */
#include "gi/debug/GIDebugView.h"

#include <new>

#include "core/log/CallbackHub.h"
#include "core/memory/Memory.h"
#include "core/services/HighResolutionClock.h"
#include "core/services/ServiceSlots.h"
#include "gfx/textures/FlatTexture.h"
#include "gi/debug/GIDebugDrawing.h"
#include "gi/manager/GIManager.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "renderers/RigidMeshRenderer.h"
#include "script/bindings/GIBindingServices.h"

namespace engine::gi {
namespace {

// Null until getGIDebugView makes the view and null again after destroyGIDebugView, so a later
// request builds a new one with default settings.
GIDebugView* gView = nullptr;

// The C++ remainder takes the sign of the dividend, so a negative result is lifted by count: with
// count 5, position -1 becomes 4 and position 7 becomes 2. The count must be positive, which the
// callers ensure by returning early on an empty list.
int32_t wrapIndex(int64_t position, int32_t count) {
    int64_t wrapped = position % count;
    if (wrapped < 0) wrapped += count;
    return static_cast<int32_t>(wrapped);
}

}  // namespace

void collectDebugCandidates(DynamicArray<GIDebugCandidate>& out) {
    out.clear();
    SceneTextureSettings* settings = getSceneTextureSettings();
    if (!settings) return;
    const SceneGIDescription& description = settings->embeddedRecord();
    RenderExtensionInterface* extension = getRenderExtensionInterface();
    for (const GIObjectRecord& record : description.rendererPlacements) {
        GIDebugCandidate candidate;
        const int32_t id = objectKeyOf(record);
        // A render-extension object split over several systems has a record
        // per cell: it is listed once, by the first record of its split object.
        int32_t firstSystem = -1;
        if (extension && extension->isGIObject(id) && findSplitObject(description, id, &firstSystem, nullptr, nullptr) &&
            objectRecordOfSystem(description, firstSystem) != &record) {
            continue;
        }
        // A record without a live object still becomes a candidate, so one missing renderer does
        // not shift the positions of the others.
        candidate.renderer = id != 0 ? resolveInstanceId(id) : nullptr;
        if (record.systemIndex >= 0 && record.systemIndex < description.systems.size()) {
            candidate.system = systemHashOf(description.systems[record.systemIndex]);
        }
        out.push_back(candidate);
    }
}

void GIDebugView::select(int32_t offset) {
    DynamicArray<GIDebugCandidate> candidates(kMemScratch);
    collectDebugCandidates(candidates);
    const int32_t count = candidates.size();
    if (count == 0) return;
    // Reducing the offset first and adding in 64 bits keeps the sum from overflowing. With 5
    // candidates, index 3 and offset 9 give 3 + 4 = 7, which wraps to 2. The wrap also brings an
    // index kept from a longer list back into range.
    index = wrapIndex(static_cast<int64_t>(index) + offset % count, count);
    const GIDebugCandidate& chosen = candidates[index];
    // The index has moved even when the entry has no renderer. The earlier renderer and system
    // then stay selected, and the next move continues from the new position.
    if (chosen.renderer) {
        renderer = chosen.renderer->getInstanceId();
        system = chosen.system;
    }
}

void GIDebugView::step(int32_t count) {
    DynamicArray<GIDebugCandidate> candidates(kMemScratch);
    collectDebugCandidates(candidates);
    const int32_t n = candidates.size();
    if (n == 0 || count == 0) return;
    const int32_t direction = count > 0 ? 1 : -1;
    // Widened before the negation, because the smallest int32 has no positive counterpart in 32
    // bits.
    int64_t remaining = count > 0 ? static_cast<int64_t>(count) : -static_cast<int64_t>(count);
    int32_t position = wrapIndex(index, n);
    // After the first step each one depends only on the index it starts
    // from, so the indices run into a cycle: a huge count is cut to what is
    // left of it modulo the cycle.
    DynamicArray<int64_t> stepAt(kMemScratch);
    stepAt.resize(n);
    for (int64_t& at : stepAt) at = -1;
    int64_t taken = 0;
    bool cycleCut = false;
    while (remaining > 0) {
        position = wrapIndex(static_cast<int64_t>(position) + direction, n);
        // Reaching the current index again means no entry on the way had another system, so the
        // selection stays as it is.
        if (position == index) break;
        const GIDebugCandidate& candidate = candidates[position];
        // Entries of the current system are passed over without using up a step.
        if (candidate.system == system) continue;
        index = position;
        // Unlike select, this also takes an entry without a renderer. The id is then 0, and
        // updateAt draws nothing for it.
        renderer = candidate.renderer ? candidate.renderer->getInstanceId() : 0;
        system = candidate.system;
        --remaining;
        ++taken;
        // stepAt holds the value of taken when an entry was last chosen. If an entry chosen at
        // step 2 comes up again at step 5 with 100 steps left, the cycle is 3 long and 100 % 3 = 1
        // step remains. One cut is enough, as the rest is then shorter than a cycle.
        if (!cycleCut && stepAt[index] >= 0) {
            remaining %= taken - stepAt[index];
            cycleCut = true;
        }
        stepAt[index] = taken;
    }
}

void GIDebugView::clearTexture() {
    // The hash goes together with the texture: if it stayed, refreshTexture would take the missing
    // texture for a current one.
    contentHash = Hash128();
    if (texture) destroyObject(texture);
    texture = nullptr;
}

void GIDebugView::setEnabled(bool on) { setEnabledAt(on, getRealTimeSeconds()); }

void GIDebugView::setEnabledAt(bool on, double now) {
    // Only a real change drops the selection. Enabling a view that is already on keeps its index,
    // restarts the timer and takes the entry at that index again.
    if ((enabled != 0) != on) {
        index = 0;
        renderer = 0;
        system = Hash128();
        clearTexture();
    }
    enabled = on ? 1 : 0;
    if (on) {
        nextStepTime = now + interval;
        select(0);
    }
}

void GIDebugView::refreshTexture() {
    GIManager* manager = getGIManager();
    if (!manager) return;
    const Hash128 hash = manager->debugContentHash(system, kind);
    if (hash == contentHash) return;
    clearTexture();
    texture = manager->buildDebugTexture(system, kind);
    // Stored even when the build returned null, so a failed build is not repeated every frame
    // while the data stays the same.
    contentHash = hash;
}

void GIDebugView::update() { updateAt(getRealTimeSeconds()); }

void GIDebugView::updateAt(double now) {
    if (!getGlobalModeFlag() || !hasGIManager()) return;
    if (enabled && !paused && now > nextStepTime) {
        // Counted from now and not from the missed deadline, so a long stall causes one step
        // instead of a burst.
        nextStepTime = now + interval;
        select(1);
    }
    // Looked up by id each frame, since the object may have gone after it was chosen. Switching
    // the view off sets the id to 0, which ends the update here until something is selected.
    ReflectedObject* object = renderer != 0 ? findLiveObject(renderer) : nullptr;
    if (!object) return;
    refreshTexture();
    // The view's filter is meant for this panel alone, so the texture's own mode is remembered and
    // put back after the draw.
    const int32_t previousFilter = texture ? texture->samplerSettings().filterMode : 0;
    if (texture) texture->setFilterMode(filterMode);
    if (object->isDerivedFrom(*RigidMeshRenderer::staticDescriptor())) {
        drawGIDebugBounds(static_cast<RigidMeshRenderer*>(object)->getWorldBounds());
    } else if (AABB bounds; giExtensionObjectBounds(renderer, bounds)) {
        drawGIDebugBounds(bounds);
    }
    drawGIDebugTexture(texture, 1, object, static_cast<GIOutputKind>(kind), 1.0f);
    if (texture) texture->setFilterMode(previousFilter);
}

bool hasGIDebugView() { return gView != nullptr; }

namespace {

// The view's part of the scripts' GI calls (script/bindings/GIBindingServices.h):
// shown is flag A, paused flag B (held), the output kind the 32-bit value.
void installDebugViewScriptServices() {
    // The entries test hasGIDebugView first because getGIDebugView would create the view. A
    // script's query therefore does not make one and answers false or 0.
    GIBindingServices& services = giBindingServices();
    services.hasDebugView = [] { return hasGIDebugView(); };
    services.refreshDebugView = [] {
        if (hasGIDebugView()) getGIDebugView()->clearTexture();
    };
    services.setDebugViewEnabled = [](bool on) {
        if (hasGIDebugView()) getGIDebugView()->setEnabled(on);
    };
    services.debugFlagA = [] { return hasGIDebugView() && getGIDebugView()->enabled != 0; };
    services.debugFlagB = [] { return hasGIDebugView() && getGIDebugView()->paused != 0; };
    services.setDebugFlagB = [](bool on) {
        if (hasGIDebugView()) getGIDebugView()->paused = on ? 1 : 0;
    };
    services.debugValue = [] { return hasGIDebugView() ? getGIDebugView()->kind : 0; };
    services.setDebugValue = [](int32_t value) {
        if (hasGIDebugView()) getGIDebugView()->kind = value;
    };
    services.stepSelection = [](int32_t count) {
        if (hasGIDebugView()) getGIDebugView()->select(count);
    };
    services.stepSelectionSkipping = [](int32_t count) {
        if (hasGIDebugView()) getGIDebugView()->step(count);
    };
}

void removeDebugViewScriptServices() {
    GIBindingServices& services = giBindingServices();
    services.hasDebugView = nullptr;
    services.refreshDebugView = nullptr;
    services.setDebugViewEnabled = nullptr;
    services.debugFlagA = nullptr;
    services.debugFlagB = nullptr;
    services.setDebugFlagB = nullptr;
    services.debugValue = nullptr;
    services.setDebugValue = nullptr;
    services.stepSelection = nullptr;
    services.stepSelectionSkipping = nullptr;
}

}  // namespace

GIDebugView* getGIDebugView() {
    if (!gView) {
        void* memory = memAllocate(sizeof(GIDebugView), alignof(GIDebugView), kMemProbeSets, 0, __FILE__, __LINE__);
        // Nothing has been registered yet at this point, so a failed allocation leaves no trace
        // and the next call tries again.
        if (!memory) return nullptr;
        gView = new (memory) GIDebugView();
        getCallbackHub().destroyingSceneObjects().add(&destroyGIDebugView);
        installDebugViewScriptServices();
    }
    return gView;
}

void updateGIDebugViewIfAny() {
    if (gView) gView->update();
}

void destroyGIDebugView() {
    if (!gView) return;
    removeDebugViewScriptServices();
    getCallbackHub().destroyingSceneObjects().remove(&destroyGIDebugView);
    // The class holds the texture as a raw pointer and has no destructor of its own, so the
    // texture must be released before the view is destroyed.
    gView->clearTexture();
    gView->~GIDebugView();
    memFree(gView, kMemProbeSets);
    gView = nullptr;
}

}  // namespace engine::gi
