#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MeshesTestSupport.h"
#include "renderers/DetailLevelGroup.h"
#include "renderers/DetailLevelGroupManager.h"
#include "renderers/RigidMeshRenderer.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class DetailLevelBindingsTest : public MeshBindingTest {
protected:
    void SetUp() override {
        MeshBindingTest::SetUp();
        if (IsSkipped()) return;
        if (getDetailLevelGroupManager() == nullptr) createDetailLevelGroupManager();
    }
    void setHeights(DetailLevelGroup* g, std::vector<float> heights, float fade = 0.1f,
                    ReflectedObject* renderer = nullptr) {
        call("DetailLevels", "SetHeights",
             {wrap(g), std::move(heights), fade, renderer != nullptr ? wrap(renderer) : nullptr});
    }
    std::vector<float> heightsOf(const DetailLevelGroup* g) {
        std::vector<float> values;
        for (int32_t i = 0; i < g->levelCount(); ++i) values.push_back(g->levels()[i].relativeHeight);
        return values;
    }
};

TEST_F(DetailLevelBindingsTest, HeightsThatDoNotDecreaseAreReportedAndTheOldLevelsKept) {
    auto* g = make<DetailLevelGroup>("group");
    setHeights(g, {0.5f, 0.1f});
    const struct {
        std::vector<float> heights;
    } cases[] = {{{0.6f, 0.3f, 0.3f}}, {{0.2f, 0.4f}}, {{2.0f, 1.0f}}};
    for (const auto& c : cases) {
        ReportCapture capture;
        setHeights(g, c.heights);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
        EXPECT_TRUE(capture.contains("group"));
        EXPECT_EQ(heightsOf(g), (std::vector<float>{0.5f, 0.1f}));
    }
}

TEST_F(DetailLevelBindingsTest, HeightsAndFadeWidthsAreClampedIntoZeroToOne) {
    auto* g = make<DetailLevelGroup>("group");
    auto* renderer = make<RigidMeshRenderer>("renderer");
    setHeights(g, {1.5f, -0.5f}, 3.0f, renderer);
    EXPECT_EQ(floats("DetailLevels", "Levels", {wrap(g)}), (std::vector<float>{1, 1, 2, 1, 0, 0, 1, 2, 1, 0}));
    ASSERT_EQ(g->levelCount(), 2);
    EXPECT_EQ(g->levels()[0].renderers[0].instanceId, renderer->getInstanceId());
}

TEST_F(DetailLevelBindingsTest, NineLevelsKeepTheFirstEight) {
    auto* g = make<DetailLevelGroup>("group");
    ReportCapture capture;
    setHeights(g, {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f});
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    EXPECT_TRUE(capture.contains("8"));
    EXPECT_EQ(heightsOf(g), (std::vector<float>{0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f}));
}

TEST_F(DetailLevelBindingsTest, ForcingLevelMinusOneClearsTheForcedLevel) {
    auto* g = make<DetailLevelGroup>("group");
    setHeights(g, {0.5f, 0.25f});
    ASSERT_TRUE(g->isRegistered());
    DetailLevelGroupManager* manager = getDetailLevelGroupManager();
    call("DetailLevels", "Force", {wrap(g), 1});
    EXPECT_EQ(manager->record(g->managerIndex()).forcedMask, 2u);
    call("DetailLevels", "Force", {wrap(g), -1});
    EXPECT_EQ(manager->record(g->managerIndex()).forcedMask, 0u);
    call("DetailLevels", "Force", {wrap(g), 1});
    ReportCapture capture;
    call("DetailLevels", "Force", {wrap(g), 2});
    EXPECT_EQ(capture.count(), 1u) << "a level past the last is reported";
    EXPECT_EQ(manager->record(g->managerIndex()).forcedMask, 2u);
}

TEST_F(DetailLevelBindingsTest, TheStateExpiryTimeMustBePositive) {
    const float before = getDetailLevelGroupManager()->crossFadeDuration();
    EXPECT_EQ(text("DetailLevels", "SetExpiry", {2.5f}), "none 2.5");
    for (const float bad : {0.0f, -1.0f, NAN}) {
        const std::string result = text("DetailLevels", "SetExpiry", {bad});
        EXPECT_EQ(result.rfind("ArgumentException", 0), 0u) << result;
        EXPECT_NE(result.find(" 2.5"), std::string::npos) << result;
    }
    getDetailLevelGroupManager()->setCrossFadeDuration(before);
}

TEST_F(DetailLevelBindingsTest, SettingsAreStored) {
    auto* g = make<DetailLevelGroup>("group");
    EXPECT_EQ(text("DetailLevels", "Settings", {wrap(g), 1, 1}), "1/True/" + std::to_string(g->levelCount()));
    EXPECT_EQ(g->size(), 4.0f);
    EXPECT_EQ(g->localReferencePoint().z, 3.0f);
}

}  // namespace
}  // namespace engine::test
