/*
 * Checks the process-wide backend that makes added containers readable under one fixed path
 * prefix. It is created on first use, enters the file system's routing with its first container
 * and leaves it with the last. The tests follow that cycle, then cover a handle attached while
 * nothing is mounted and an instance destroyed while still mounted.
 */
#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "files/archives/ArchiveBackend.h"
#include "files/archives/ArchiveMountBackend.h"

namespace engine::archives::test {
namespace {

class ArchiveMountBackendTest : public ArchiveTest {
protected:
    // The instance outlives a single test unless it is destroyed here. It goes before the base
    // teardown because destroying it can still have to unmount it from the file system.
    void TearDown() override {
        destroyArchiveMountBackend();
        ArchiveTest::TearDown();
    }
    static std::string mounted(const char* name) { return std::string(kArchiveMountPrefix) + "/" + name; }
};

TEST_F(ArchiveMountBackendTest, MountedFromTheFirstContainerToTheLast) {
    writeArchive(memoryPath("one"), {{"a.txt", "one"}});
    writeArchive(memoryPath("two"), {{"b.txt", "two"}});
    containers::BlockCompressedReader* one = openReader(memoryPath("one"));
    containers::BlockCompressedReader* two = openReader(memoryPath("two"));
    ArchiveMountBackend* backend = getArchiveMountBackend();
    EXPECT_EQ(getArchiveMountBackend(), backend) << "one instance";
    // Asking for the instance does not mount it, so the path below still finds nothing.
    EXPECT_FALSE(backend->isMounted());
    EXPECT_EQ(readPath(mounted("a.txt").c_str()), "<missing>");

    EXPECT_TRUE(backend->addContainer(one));
    EXPECT_TRUE(backend->isMounted());
    EXPECT_EQ(fileSystem->findBackend(mounted("a.txt").c_str()), backend);
    EXPECT_EQ(readPath(mounted("a.txt").c_str()), "one");
    {
        // Readers that resolve their path first (the object-file page source)
        // must get the mounted path back, not one joined to the data folder.
        const EngineString previous = fileSystem->setBaseFolder("/data/folder");
        EXPECT_EQ(std::string(fileSystem->resolvePath(mounted("a.txt").c_str()).c_str()), mounted("a.txt"));
        EXPECT_TRUE(fileSystem->isOwnPath(mounted("a.txt").c_str()));
        // The earlier base folder is put back so that the remaining steps run under the setting
        // they started with.
        fileSystem->setBaseFolder(previous.c_str());
    }
    backend->addContainer(two);
    EXPECT_EQ(readPath(mounted("b.txt").c_str()), "two");

    // Its entries go at once, but the other container keeps the backend mounted.
    backend->removeContainer(one);
    EXPECT_TRUE(backend->isMounted());
    EXPECT_EQ(readPath(mounted("a.txt").c_str()), "<missing>");
    backend->removeContainer(two);
    EXPECT_FALSE(backend->isMounted()) << "unmounted after the last";
    EXPECT_NE(fileSystem->findBackend(mounted("b.txt").c_str()), backend);
    EXPECT_EQ(backend->archive() != nullptr, true) << "the archive stays for the next container";
    one->release();
    two->release();
}

TEST_F(ArchiveMountBackendTest, WithoutContainersHandlesGoToTheDefaultBackend) {
    ArchiveMountBackend* backend = getArchiveMountBackend();
    // Removing null with nothing added is accepted and leaves the backend unmounted.
    backend->removeContainer(nullptr);
    vfs::FileHandle handle;
    std::strcpy(handle.path, "::archives::/x");
    backend->attach(handle);
    // Even a path with the mount prefix gets the default backend when there is no container to
    // serve it.
    EXPECT_EQ(handle.pathBackend, fileSystem->defaultBackend());
    handle.release();
    handle.clear();
}

TEST_F(ArchiveMountBackendTest, DestroyingAMountedInstanceUnmountsIt) {
    writeArchive(memoryPath("one"), {{"a.txt", "one"}});
    containers::BlockCompressedReader* one = openReader(memoryPath("one"));
    ArchiveMountBackend* backend = getArchiveMountBackend();
    backend->addContainer(one);
    // The container is still added at this point, so the destruction itself has to take the prefix
    // out of the routing.
    destroyArchiveMountBackend();
    EXPECT_EQ(readPath(mounted("a.txt").c_str()), "<missing>");
    EXPECT_NE(getArchiveMountBackend(), nullptr) << "created anew on use";
    // Destroying the backend did not use up the test's reference, which is still released here.
    one->release();
}

}  // namespace
}  // namespace engine::archives::test
