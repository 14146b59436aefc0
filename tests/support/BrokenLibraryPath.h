#pragma once
// A search path on which an outside library the engine opens at its first use
// is a broken file, for the processes a death test starts:
//
//     BrokenLibraryPath broken(platform::httpLibraryName());
//     GTEST_FLAG_SET(death_test_style, "threadsafe");
//     EXPECT_EXIT({ ...use the library... }, ExitedWithCode(0), "could not be loaded");
//
// The system's loader reads LD_LIBRARY_PATH when a process starts, so only a
// process started after this (the "threadsafe" death test's own) sees it; the
// previous value comes back when it goes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace engine::test {

class BrokenLibraryPath {
public:
    explicit BrokenLibraryPath(const char* soname) {
        folder_ = ::testing::TempDir() + "broken-library-" + soname;
        std::error_code ignored;
        std::filesystem::create_directories(folder_, ignored);
        if (FILE* file = std::fopen((folder_ + "/" + soname).c_str(), "wb")) {
            std::fputs("not a shared library", file);
            std::fclose(file);
        }
        const char* before = std::getenv("LD_LIBRARY_PATH");
        hadBefore_ = before != nullptr;
        if (hadBefore_) before_ = before;
        setenv("LD_LIBRARY_PATH", folder_.c_str(), 1);
    }

    ~BrokenLibraryPath() {
        if (hadBefore_) {
            setenv("LD_LIBRARY_PATH", before_.c_str(), 1);
        } else {
            unsetenv("LD_LIBRARY_PATH");
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    BrokenLibraryPath(const BrokenLibraryPath&) = delete;
    BrokenLibraryPath& operator=(const BrokenLibraryPath&) = delete;

private:
    std::string folder_;
    std::string before_;
    bool hadBefore_ = false;
};

}  // namespace engine::test
