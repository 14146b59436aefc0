/*
 * Checks path helpers that work on text alone, without touching the file system. Most tests are
 * tables of inputs with expected results, and one row often feeds several functions so that their
 * differences stand side by side. The main ones are which separators count, whether a match must
 * end at a component boundary, and what happens to empty parts. The last test covers the checks
 * that keep data paths and entry names inside their folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text/PathUtils.h"

namespace engine {
namespace {

// Goes by size, not by terminator, so embedded zeros survive the comparison.
std::string plain(const StdString& text) { return std::string(text.data(), text.size()); }

TEST(PathUtils, Components) {
    struct Case {
        const char* path;
        const char* extension;
        const char* withoutExtension;
        const char* last;
        const char* afterFirst;
        const char* fileName;
    };
    // An extension starts at the last dot of the last component. The dot in "a.b/c" belongs to a
    // folder and does not count, while ".hidden" is all extension and leaves an empty file name.
    const Case cases[] = {
        {"a.b/c", "", "a.b/c", "c", "c", "c"},
        {"a/b.tar.gz", "gz", "a/b.tar", "b.tar.gz", "b.tar.gz", "b.tar"},
        {"file.txt", "txt", "file", "file.txt", "", "file"},
        {"dir/", "", "dir/", "", "", ""},
        {"noext", "", "noext", "noext", "", "noext"},
        {"x/y/.hidden", "hidden", "x/y/", ".hidden", "y/.hidden", ""},
        {"", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain(pathExtension(c.path)), c.extension) << c.path;
        EXPECT_EQ(plain(deletePathExtension(c.path)), c.withoutExtension) << c.path;
        EXPECT_EQ(plain(lastPathComponent(c.path)), c.last) << c.path;
        EXPECT_EQ(plain(pathAfterFirstComponent(c.path)), c.afterFirst) << c.path;
        EXPECT_EQ(plain(fileNameWithoutExtension(c.path)), c.fileName) << c.path;
        EXPECT_STREQ(lastPathComponentN(c.path, std::strlen(c.path)), c.last) << c.path;
    }
    const char text[] = "a/b/c|d/e";
    // Within five characters the last slash is at index 3, so the answer starts at 4. Searching
    // the whole text would find the slash before "e".
    EXPECT_EQ(lastPathComponentN(text, 5), text + 4) << "only the given length is searched";
}

TEST(PathUtils, DeleteLastComponent) {
    struct Case {
        const char* path;
        const char* slashOnly;
        const char* anySeparator;
    };
    // Trailing slashes go together with the component before them, so "a/b/" gives "a", and a
    // leading slash survives as the root. With a backslash path the slash-only form finds no
    // separator and returns nothing: "a\b\c" becomes empty.
    const Case cases[] = {
        {"a/b/c", "a/b", "a/b"},  {"a/b/", "a", "a"},       {"/a", "/", "/"},   {"a", "", ""},
        {"", "", ""},             {"a//b", "a", "a"},       {"//a", "/", "/"},  {"a\\b\\c", "", "a\\b"},
        {"a/b\\c", "a", "a/b"},   {"/a/b//", "/a", "/a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain(deleteLastPathComponent(c.path)), c.slashOnly) << c.path;
        EXPECT_EQ(plain(deleteLastPathComponentAnySeparator(c.path)), c.anySeparator) << c.path;
    }
}

TEST(PathUtils, LeadingSlash) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // One slash is removed, and just when another kind of character follows: "//x" and a lone "/"
    // stay as they are.
    const Case cases[] = {{"/x", "x"}, {"//x", "//x"}, {"/", "/"}, {"x", "x"}, {"", ""}, {"/a/b", "a/b"}};
    for (const Case& c : cases) EXPECT_EQ(plain(removeLeadingSlash(c.path)), c.expected) << c.path;
}

TEST(PathUtils, AppendComponent) {
    struct Case {
        const char* a;
        const char* b;
        const char* slash;
        const char* backslash;
    };
    // Each form recognises only its own separator at the joint. "a/" and "/b" merge to "a/b" with
    // slashes, but the backslash form sees none of its own and inserts one. An empty side adds no
    // separator.
    const Case cases[] = {
        {"a/", "/b", "a/b", "a/\\/b"}, {"a", "b", "a/b", "a\\b"},  {"", "b", "b", "b"},
        {"a", "", "a", "a"},           {"a/", "b", "a/b", "a/\\b"}, {"a", "/b", "a/b", "a\\/b"},
        {"a\\", "\\b", "a\\/\\b", "a\\b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain(appendPathComponent(c.a, c.b)), c.slash) << c.a << " + " << c.b;
        EXPECT_EQ(plain(appendPathComponentBackslash(c.a, c.b)), c.backslash) << c.a << " + " << c.b;
    }
}

TEST(PathUtils, RebaseOnlyMovesPathsUnderTheBase) {
    struct Case {
        const char* path;
        const char* base;
        const char* root;
        const char* expected;
    };
    // The base must end at a component boundary: "database/x" starts with "data", but a letter
    // follows. An empty base puts the whole path under the root, and a path equal to the base
    // gives the root alone. Case matters, and backslashes become slashes even when nothing is
    // moved.
    const Case cases[] = {
        {"data/maps/a.bin", "data", "out", "out/maps/a.bin"},
        {"data\\maps\\a.bin", "data\\", "C:\\out", "C:/out/maps/a.bin"},
        {"data/maps", "data/maps", "out", "out"},
        {"data/x", "", "out", "out/data/x"},
        {"database/x", "data", "out", "database/x"},  // not a whole component
        {"other/x", "data", "out", "other/x"},         // does not start with the base
        {"da", "data", "out", "da"},                    // shorter than the base
        {"Data/x", "data", "out", "Data/x"},
        {"other\\x", "data", "out", "other/x"},        // unchanged apart from the slashes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain(rebasePath(c.path, c.base, c.root)), c.expected) << c.path << " from " << c.base;
    }
}

TEST(PathUtils, BackslashesAndPrefixes) {
    char text[] = "a\\b\\c/d";
    char* end = backslashesToSlashes(text);
    EXPECT_STREQ(text, "a/b/c/d");
    // The text is changed in place and the result points at its terminator.
    EXPECT_EQ(end, text + std::strlen(text));
    // The length 7 is passed because a plain C string would end after "a\b".
    StdString whole("a\\b\0c\\d", 7);
    convertBackslashes(whole);
    EXPECT_EQ(plain(whole), std::string("a/b\0c/d", 7)) << "the whole string, past an embedded zero";

    struct Case {
        const char* text;
        const char* prefix;
        bool anchored;
        const char* rest;
    };
    // An anchored prefix must stand at the start; otherwise it may be found further in. All
    // separators after it are skipped too, three of them in the first row, and an empty prefix
    // still skips a leading one.
    const Case cases[] = {
        {"assets//\\file", "assets", true, "file"},
        {"x/assets/file", "assets", true, "x/assets/file"},
        {"x/assets/file", "assets", false, "file"},
        {"x/file", "assets", false, "x/file"},
        {"/file", "", true, "file"},
        {"assets", "assets", true, ""},
    };
    for (const Case& c : cases) {
        const char* rest = skipPathPrefix(c.text, c.prefix, std::strlen(c.prefix), c.anchored);
        EXPECT_STREQ(rest, c.rest) << c.text << " / " << c.prefix;
    }
    const char* absent = "x/file";
    // Compares addresses, not characters, so a caller can recognise "not found" by getting its own
    // pointer back.
    EXPECT_EQ(skipPathPrefix(absent, "assets", 6, false), absent) << "an absent prefix returns the text itself";
}

TEST(PathUtils, PrefixMatchesWholeComponentsIgnoringCase) {
    struct Case {
        const char* path;
        const char* prefix;
        bool expected;
    };
    // "data/ma" ends inside the component "Maps" and is refused, while a trailing slash on the
    // prefix is accepted.
    const Case cases[] = {
        {"Data/Maps/a.bin", "data/maps", true}, {"Data/Maps/a.bin", "data/ma", false},
        {"Data/Maps/a.bin", "data/maps/", true}, {"Data/Maps/a.bin", "", true},
        {"Data/Maps", "data/maps", true},        {"Data", "data/maps", false},
        {"Datb/Maps", "data", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathHasPrefixIgnoreCase(StdString(c.path), c.prefix), c.expected) << c.path << " / " << c.prefix;
    }
}

TEST(PathUtils, DataPathsStayInsideTheirFolder) {
    struct Case {
        const char* path;
        DataPathCheck check;
        const char* plainPath;
    };
    // Each ".." takes back one component, and going below the start is an error even if the path
    // comes down again: "a/../../b" reaches depth 1, 0, then -1. Backslashes count as separators,
    // so they cannot hide such a step.
    const Case cases[] = {
        {"Assets/Scenes/Main.scene", DataPathCheck::plain, "Assets/Scenes/Main.scene"},
        {"a//b/./c/", DataPathCheck::plain, "a/b/c"},
        {"a\\b\\..\\c", DataPathCheck::plain, "a/c"},
        {"a/b/../../c", DataPathCheck::plain, "c"},
        {"a/..", DataPathCheck::plain, ""},
        {"::archives::pack/level0", DataPathCheck::plain, "::archives::pack/level0"},
        {"..", DataPathCheck::climbsOut, ""},
        {"../outside.txt", DataPathCheck::climbsOut, ""},
        {"a/../../b", DataPathCheck::climbsOut, ""},
        {"a\\..\\..\\b", DataPathCheck::climbsOut, ""},
        {"/etc/passwd", DataPathCheck::absolute, ""},
        {"\\server\\share", DataPathCheck::absolute, ""},
    };
    for (const Case& c : cases) {
        StdString out;
        EXPECT_EQ(normalizeDataPath(c.path, &out), c.check) << c.path;
        // The output is compared for accepted paths only; the other rows leave it open.
        if (c.check == DataPathCheck::plain) {
            EXPECT_EQ(plain(out), c.plainPath) << c.path;
        }
    }

    struct Entry {
        const char* name;
        bool contained;
    };
    // Entry names are judged strictly, not normalised: "pack/./a" is refused although it would
    // reduce to "pack/a". Dots within a longer name, as in "a..b", are ordinary characters.
    const Entry entries[] = {
        {"level0", true},     {"pack/a.bin", true}, {"a..b", true},     {".hidden", true},
        {"", false},          {".", false},         {"..", false},      {"pack/..", false},
        {"pack/./a", false},  {"../a", false},      {"a\\..\\b", false}, {"/abs", false},
    };
    for (const Entry& e : entries) EXPECT_EQ(isContainedEntryName(e.name), e.contained) << e.name;
}

}  // namespace
}  // namespace engine
