// The files layer's identity questions, answered from the application settings
// once start-up has installed the forwarder.

#include <gtest/gtest.h>

#include "LifecycleTestHelpers.h"
#include "app/settings/ApplicationSettings.h"
#include "files/cache/ApplicationIdentity.h"
#include "shell/ApplicationIdentityForwarder.h"

namespace engine::test {
namespace {

// Reads the identity texts through the cache layer's free functions while the forwarder is
// installed, first without settings, then with an ApplicationSettings in slot 0, and finally with
// the forwarder taken out again.
class ApplicationIdentityForwarderTest : public ::testing::Test {
protected:
    void SetUp() override { installApplicationIdentityForwarder(); }
    void TearDown() override { uninstallApplicationIdentityForwarder(); }
    EngineClassesSession session;
};

TEST_F(ApplicationIdentityForwarderTest, TheTextsComeFromTheApplicationSettings) {
    EXPECT_EQ(cache::identityFolderGroupName(), EngineString("")) << "no settings yet";
    auto* settings = session.makeManager<ApplicationSettings>(0);
    settings->folderGroupName = "Studio";
    settings->folderApplicationName = "Game";
    settings->applicationTag = "-tag";
    EXPECT_EQ(cache::identityFolderGroupName(), EngineString("Studio"));
    EXPECT_EQ(cache::identityFolderApplicationName(), EngineString("Game"));
    EXPECT_EQ(cache::identityApplicationTag(), EngineString("-tag"));
    // The settings stay loaded here, so the empty text below comes from the missing forwarder and
    // not from missing settings. TearDown uninstalls a second time, so the call has to work when
    // nothing is installed.
    uninstallApplicationIdentityForwarder();
    EXPECT_EQ(cache::getApplicationIdentity(), nullptr);
    EXPECT_EQ(cache::identityFolderGroupName(), EngineString("")) << "taken out again";
}

}  // namespace
}  // namespace engine::test
