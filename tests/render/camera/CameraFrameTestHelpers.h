/*
 * Runs the real camera manager and render loop, but turns what they do into lists of names that a
 * test can compare. The tests, the recorder and the message handlers share one log: a test puts
 * cameras and actions in, and the other two look cameras up there and append what happened. A
 * camera missing from the log's list may still render, but leaves no trace. The recorder replaces
 * the render function after the module has started, and the previous function returns before the
 * module stops.
 */
#pragma once
// The camera fixture with what the frame tests watch: the per-camera render
// replaced by a recorder of the cameras it drew, and handlers of the pre-cull,
// pre-render and post-render messages on a listener component beside the
// camera, each running the test's action for that message.

#include "gfx/textures/targets/RenderTargetTexture.h"
#include <functional>
#include <string>
#include <vector>

#include "objects/entities/MessageDispatchTable.h"
#include "render/CameraManager.h"
#include "render/RenderLoop.h"
#include "render/camera/CameraRenderEntry.h"
#include "render/camera/CameraTestHelpers.h"
#include "render/culling/CullingTypes.h"

namespace engine::test {

// The camera pointers are not owned. The recorder reads through every one of them, so a test that
// destroys a camera must take it off the list first.
struct CameraFrameLog {
    std::vector<CameraComponent*> cameras;
    std::vector<std::string> drawn;
    std::vector<std::string> messages;
    std::function<void(CameraComponent*)> onPreCull;
    std::function<void(CameraComponent*)> onPreRender;

    // The listener and the camera are separate components, so they are matched by the entity they
    // share. The result is null when no logged camera sits on that entity.
    CameraComponent* cameraOf(const EntityComponent* receiver) const {
        for (CameraComponent* camera : cameras) {
            if (camera->getEntity() == receiver->getEntity()) return camera;
        }
        return nullptr;
    }
};

// The handlers and the recorder are static functions with no test object to reach, so the log is a
// function-local static. Being in an inline function, it is one object for all sources that
// include this header.
inline CameraFrameLog& frameLog() {
    static CameraFrameLog log;
    return log;
}

class CameraFrameFixture : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        // The log outlives a test, so each one starts from an empty log.
        frameLog() = CameraFrameLog{};
        makeDevice();
        // Restarted after makeDevice, so that the module starts with the new device in place.
        stopRenderLoopModule();
        startRenderLoopModule();
        MessageDispatchTable& table = getMessageDispatchTable();
        table.addHandler(gTestTransformListenerDescriptor, messages::CameraPreCullMessage, &onPreCull, nullptr);
        table.addHandler(gTestTransformListenerDescriptor, messages::CameraPreRenderMessage, &onPreRender, nullptr);
        table.addHandler(gTestTransformListenerDescriptor, messages::CameraPostRenderMessage, &onPostRender, nullptr);
        // Follows the last addHandler, so that all three handlers are in the table when the bits
        // are built.
        buildMessageHandlerBits();
        previousRender_ = setRenderCameraFunction(&recordRender);
    }

    void TearDown() override {
        // Renders made target surfaces: they go before the device does.
        releaseAllRenderTargets();
        setRenderCameraFunction(previousRender_);
        // The actions often capture locals of the test body by reference, and those are gone by
        // now. Dropping them here keeps later shutdown messages from calling them.
        frameLog() = CameraFrameLog{};
        stopRenderLoopModule();
        CameraFixture::TearDown();
    }

    // A reset camera beside a listener on an active entity; not yet running.
    CameraComponent* makeWatchedCamera(const char* name, float cameraDepth = 0.0f) {
        TransformComponent* transform = node(name, nullptr, true);
        build(transform);
        auto* camera = make<CameraComponent>(*CameraComponent::staticDescriptor());
        camera->resetToDefaults();
        // The field is written directly because the camera is in no list yet; a running camera
        // needs setDepth, which also moves it.
        camera->depth = cameraDepth;
        transform->getEntity()->addComponentRaw(camera);
        transform->getEntity()->refreshInterestBits();
        frameLog().cameras.push_back(camera);
        return camera;
    }

    CameraComponent* makeRunningCamera(const char* name, float cameraDepth = 0.0f) {
        CameraComponent* camera = makeWatchedCamera(name, cameraDepth);
        camera->finishSetup(kSetupActivated);
        // A camera that fails to start is reported here rather than showing up later as a missing
        // name.
        EXPECT_TRUE(camera->isRunning());
        return camera;
    }

    static std::vector<std::string> drawn() { return frameLog().drawn; }

private:
    // The render function receives path data and no camera, so the camera is found by comparing
    // pointers.
    static void recordRender(RenderPathData* pathData, int32_t, CullingResults&, IntermediateTargetCache*, int32_t) {
        for (CameraComponent* camera : frameLog().cameras) {
            if (camera->renderPathData == pathData) frameLog().drawn.push_back(camera->getEntity()->getName());
        }
    }
    static void onMessage(ReflectedObject* receiver, const char* what,
                          const std::function<void(CameraComponent*)>& action) {
        CameraComponent* camera = frameLog().cameraOf(static_cast<EntityComponent*>(receiver));
        if (camera == nullptr) return;
        // Logged before the action runs, so the entry exists even if the action stops the camera.
        frameLog().messages.push_back(std::string(what) + " " + camera->getEntity()->getName());
        if (action) action(camera);
    }
    static void onPreCull(ReflectedObject* receiver, int32_t, MessageArgument&) {
        onMessage(receiver, "pre-cull", frameLog().onPreCull);
    }
    static void onPreRender(ReflectedObject* receiver, int32_t, MessageArgument&) {
        onMessage(receiver, "pre-render", frameLog().onPreRender);
    }
    static void onPostRender(ReflectedObject* receiver, int32_t, MessageArgument&) {
        // The null pointer becomes an empty function, so post-render messages are logged without
        // an action.
        onMessage(receiver, "post-render", nullptr);
    }

    RenderCameraFunction previousRender_ = nullptr;
};

}  // namespace engine::test
