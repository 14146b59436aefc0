// The session manager's network views: the three lists, the index by id, the
// scene ids, and the state sends of the frame's update.

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "net/session/NetSessionManager.h"
#include "net/session/NetView.h"

namespace engine::net {

void NetView::storeViewId(const NetworkViewId& id) {
    viewId_ = id;
    if (manager_ != nullptr) manager_->viewIdChanged();
}

void NetView::leaveManager() {
    if (manager_ != nullptr) manager_->unlinkView(*this);
}

void NetSessionManager::linkView(NetView& view) {
    if (view.manager_ != nullptr && view.manager_ != this) view.manager_->unlinkView(view);
    view.manager_ = this;
    allViews_.pushBack(view.viewNode_);
}

void NetSessionManager::linkSyncedView(NetView& view) {
    if (view.manager_ != nullptr && view.manager_ != this) view.manager_->unlinkView(view);
    view.manager_ = this;
    syncedViews_.pushBack(view.syncNode_);
    viewIndexDirty_ = true;
}

void NetSessionManager::linkUnsyncedView(NetView& view) {
    if (view.manager_ != nullptr && view.manager_ != this) view.manager_->unlinkView(view);
    view.manager_ = this;
    unsyncedViews_.pushBack(view.syncNode_);
    viewIndexDirty_ = true;
}

void NetSessionManager::unlinkFromSync(NetView& view) {
    if (view.manager_ != this) return;
    view.syncNode_.unlink();
    viewIndexDirty_ = true;
}

void NetSessionManager::unlinkView(NetView& view) {
    if (view.manager_ != this) return;
    view.syncNode_.unlink();
    view.viewNode_.unlink();
    view.manager_ = nullptr;
    viewIndexDirty_ = true;
}

void NetSessionManager::leaveViews() {
    for (ViewList* list : {&syncedViews_, &unsyncedViews_, &allViews_}) {
        while (ViewListNode* node = list->first()) {
            node->view->manager_ = nullptr;
            node->unlink();
        }
    }
    viewIndex_.clear();
    viewIndexDirty_ = true;
}

void NetSessionManager::rebuildViewIndex() {
    viewIndex_.rebuild([this](auto&& add) {
        for (ViewList* list : {&syncedViews_, &unsyncedViews_})
            for (ViewListNode* node = list->first(); node != nullptr; node = list->after(node))
                add(node->view->getViewId(), node->view);  // the first view with the id stays
    });
    viewIndexDirty_ = false;
}

NetView* NetSessionManager::findView(const NetworkViewId& id) {
    if (viewIndexDirty_) rebuildViewIndex();
    if (NetView* found = viewIndex_.find(id)) return found;
    networkLogError("The id %s names no view", id.toString().c_str());
    return nullptr;
}

NetworkViewId NetSessionManager::nextSceneViewId() {
    int32_t highest = 0;
    for (ViewListNode* node = allViews_.first(); node != nullptr; node = allViews_.after(node)) {
        const NetworkViewId& id = node->view->getViewId();
        if (id.kind == 1 && id.number > highest) highest = id.number;
    }
    return NetworkViewId::makeScene(highest + 1);
}

NetworkViewId NetSessionManager::registerSceneViewId(const NetView& view, const NetworkViewId& wanted) {
    bool taken = wanted.kind != 1 || wanted.number == 0;
    for (ViewList* list : {&syncedViews_, &unsyncedViews_}) {
        for (ViewListNode* node = list->first(); node != nullptr && !taken; node = list->after(node))
            taken = node->view != &view && node->view->getViewId() == wanted;
    }
    if (!taken) return wanted;
    const NetworkViewId next = nextSceneViewId();
    reportError(formatString("The scene view id %s is taken or not a scene id; the view gets %s",
                             wanted.toString().c_str(), next.toString().c_str())
                    .c_str(),
                0, __FILE__, __LINE__, kReportMessage, view.viewInstanceId());
    return next;
}

void NetSessionManager::rebuildSendTargets() {
    ++sendTargetsVersion_;
    sendTargets_.resize(players_.size());
    for (size_t i = 0; i < players_.size(); ++i) {
        const PlayerRecord& record = players_[i];
        const int32_t first = playerIndex_.find(record.address);
        const uint32_t mask = players_[first >= 0 ? static_cast<size_t>(first) : i].sendGroupMask;
        sendTargets_[i] = SendTarget{record.playerId, record.slotIndex, record.address, record.viaRelay, mask};
    }
}

void NetSessionManager::sendViewStates() {
    SystemAddress own;
    getOwnAddress(&own);
    // The views live apart in memory: the node two ahead and the lines of the
    // view one ahead are fetched while this one sends, so their loads overlap.
    ViewListNode* node = syncedViews_.first();
    if (node != nullptr) __builtin_prefetch(node->next);
    while (node != nullptr) {
        // The view may leave the list while it sends.
        ViewListNode* next = syncedViews_.after(node);
        if (next != nullptr) {
            __builtin_prefetch(next->next);
            next->view->prefetchSendState();
        }
        NetView& view = *node->view;
        if (isSendGroupEnabled(view.getGroup())) {
            if (isServer())
                view.sendStateExceptOwner();
            else if (isClient() && view.getOwner() == own)
                view.sendState(serverAddress_, false);
        }
        node = next;
    }
}

void NetSessionManager::resetViewsNetworkState() {
    for (ViewListNode* node = allViews_.first(); node != nullptr; node = allViews_.after(node))
        node->view->resetNetworkState();
}

}  // namespace engine::net
