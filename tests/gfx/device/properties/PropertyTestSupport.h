#pragma once
// Shared fixtures of the property tests: a fresh name registry per test, the
// colour space as a fake setting, and a texture object that answers what a
// property table asks of one.

#include <gtest/gtest.h>

#include <cstdint>

#include "app/settings/SettingsAccess.h"
#include "gfx/device/properties/BindableTexture.h"
#include "gfx/device/properties/PropertyNameRegistry.h"

namespace engine::test {

class FakeColorSpaceSettings final : public ApplicationSettingsAccess {
public:
    int32_t activeColorSpace() const override { return colorSpace; }
    bool deviceJobFenceFlag() const override { return false; }
    void setDeviceJobFenceFlag(bool) override {}

    int32_t colorSpace = 0;
};

class FakeTexture final : public BindableTexture {
public:
    TextureId getTextureId() const override { return id; }
    TextureId getAlternateTextureId() const override { return alternateId; }
    int32_t getDimensionKind() const override { return dimension; }
    int32_t getAuxiliaryWord() const override { return auxiliary; }
    int32_t getWidth() const override { return width; }
    int32_t getHeight() const override { return height; }
    int32_t getAlternateWidth() const override { return alternateWidth; }
    int32_t getAlternateHeight() const override { return alternateHeight; }
    float getTexelWidth() const override { return 1.0f / static_cast<float>(width); }
    float getTexelHeight() const override { return 1.0f / static_cast<float>(height); }
    int32_t getUsageMode() const override { return usageMode; }
    int32_t getColorSpaceFlag() const override { return colorSpaceFlag; }

    TextureId id = 7;
    TextureId alternateId = 8;
    int32_t dimension = 2;
    int32_t auxiliary = 3;
    int32_t width = 64;
    int32_t height = 32;
    int32_t alternateWidth = 16;
    int32_t alternateHeight = 8;
    int32_t usageMode = 0;
    int32_t colorSpaceFlag = 0;
};

// A fresh registry for every test (ids count from 0 again) and the colour space installed.
class PropertyTest : public ::testing::Test {
protected:
    void SetUp() override {
        destroyPropertyNameRegistry();
        createPropertyNameRegistry();
        setApplicationSettingsAccess(&settings);
    }
    void TearDown() override {
        setApplicationSettingsAccess(nullptr);
        destroyPropertyNameRegistry();
    }

    FakeColorSpaceSettings settings;
};

}  // namespace engine::test
