#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MeshesTestSupport.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "renderers/BillboardCardAsset.h"
#include "renderers/BillboardCardRenderer.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine::test {
namespace {

class CountingCardListener final : public BillboardCardListener {
public:
    void assetDestroyed() override {}
    void assetChanged() override { ++changes; }
    int32_t changes = 0;
};

class BillboardCardBindingsTest : public MeshBindingTest {
protected:
    BillboardCardAsset* newCard() {
        auto* card = static_cast<BillboardCardAsset*>(scriptWrapperEngineObject(call("Cards", "New", {})));
        if (card != nullptr) keep(card);
        return card;
    }
};

TEST_F(BillboardCardBindingsTest, ANewCardIsEmptyAndItsListsAreClearedWithANewVersion) {
    BillboardCardAsset* card = newCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(ints("Cards", "Empty", {wrap(card)}), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(text("Cards", "FillVertices", {wrap(card), 3, 3}), "0/1/same");
    EXPECT_EQ(text("Cards", "FillIndices", {wrap(card)}), "0");
}

TEST_F(BillboardCardBindingsTest, AListGetterReusesALongEnoughArray) {
    BillboardCardAsset* card = newCard();
    call("Cards", "SetOutline", {wrap(card), 3, 6});
    ASSERT_EQ(card->getVertexCount(), 3);
    ASSERT_EQ(card->getIndexCount(), 6);
    ASSERT_EQ(card->getImageCount(), 1);
    const struct {
        int32_t stale, capacity;
        const char* result;
    } cases[] = {
        {0, 8, "3/1/same 0 1 2"},
        {5, 5, "3/1/same 0 1 2"},
        {1, 2, "3/1/new 0 1 2"},
        {0, 0, "3/1/new 0 1 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text("Cards", "FillVertices", {wrap(card), c.stale, c.capacity}), c.result)
            << c.stale << "/" << c.capacity;
    }
    EXPECT_EQ(text("Cards", "FillIndices", {wrap(card)}), "6 0 1 2 3 4 5");
}

// A list whose count runs past its item array gives only the items it holds.
TEST_F(BillboardCardBindingsTest, ASetterTakesNoMoreThanTheListsArrayHolds) {
    BillboardCardAsset* card = newCard();
    const struct {
        int32_t held, claimed, stored;
    } cases[] = {{2, 1000, 2}, {4, 3, 3}, {0, 5, 0}, {3, -2, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(integer("Cards", "OverstatedCount", {wrap(card), c.held, c.claimed}), c.stored)
            << c.held << " held, " << c.claimed << " claimed";
    }
    const std::string raised = text("Cards", "SetNull", {wrap(card)});
    EXPECT_EQ(raised.rfind("NullReferenceException", 0), 0u) << raised;
}

TEST_F(BillboardCardBindingsTest, SettingTheWidthToItsValueNotifiesNoRenderer) {
    BillboardCardAsset* card = newCard();
    CountingCardListener listener;
    card->addListener(&listener);
    call("Cards", "SetWidth", {wrap(card), 2.0f});
    EXPECT_EQ(listener.changes, 1);
    call("Cards", "SetWidth", {wrap(card), 2.0f});
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(floats("Cards", "Size", {wrap(card), 2.0f, 3.0f, -0.5f}), (std::vector<float>{2, 3, -0.5f}));
    EXPECT_EQ(listener.changes, 3);
    card->removeListener(&listener);
}

TEST_F(BillboardCardBindingsTest, MaterialAndRendererLinkRoundTrip) {
    BillboardCardAsset* card = newCard();
    EXPECT_TRUE(boolean("Cards", "MaterialRoundTrip", {wrap(card), wrap(makeMaterial("card"))}));
    auto* renderer = make<BillboardCardRenderer>("card renderer");
    EXPECT_TRUE(boolean("Cards", "Link", {wrap(renderer), wrap(card)}));
    EXPECT_EQ(renderer->assetReference().instanceId, card->getInstanceId());
}

}  // namespace
}  // namespace engine::test
