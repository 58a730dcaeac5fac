#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"
#include "platform/DiskObject.h"

using namespace velquor;
using velquor::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string S(const fs::path& p) { return p.string(); }

// Changes the current folder for the scope (the tests of relative paths need a known one).
struct CurrentFolder {
    explicit CurrentFolder(const fs::path& p) : saved(fs::current_path()) { fs::current_path(p); }
    ~CurrentFolder() { fs::current_path(saved); }
    fs::path saved;
};

}  // namespace

TEST(DiskObject, CreatesEveryMissingParentAndReportsALevelThatIsAFile) {
    TempDir dir;
    std::vector<std::string> shown;
    CDiskObject disk([&](const std::string& t) { shown.push_back(t); });
    fs::create_directory(dir / "a");

    ASSERT_TRUE(disk.CreateDirectoryPath(S(dir / "a" / "b" / "c")));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(disk.GetErrorText().empty());
    // Each level is shown on its way down, the last one being the folder itself.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[shown.size() - 3], S(dir / "a"));
    EXPECT_EQ(shown[shown.size() - 2], S(dir / "a" / "b"));
    EXPECT_EQ(shown.back(), S(dir / "a" / "b" / "c"));
    // Creating what exists is fine.
    EXPECT_TRUE(disk.CreateDirectoryPath(S(dir / "a" / "b" / "c") + "/"));

    test::WriteFile(dir / "file", "x");
    EXPECT_FALSE(disk.CreateDirectoryPath(S(dir / "file" / "sub")));
    EXPECT_EQ(disk.GetErrorText(), "Not a directory " + S(dir / "file" / "sub"));

    EXPECT_FALSE(disk.CreateDirectoryPath(""));
    EXPECT_EQ(disk.GetErrorText(), CDiskObject::kInternalError);
}

TEST(DiskObject, TestsOfFilesAndFoldersResolveRelativePathsWithoutChangingTheCurrentFolder) {
    TempDir dir;
    fs::create_directories(dir / "work" / "sub");
    test::WriteFile(dir / "work" / "a.txt", "a");
    test::WriteFile(dir / "work" / "sub" / "b.txt", "b");
    CurrentFolder cwd(dir / "work" / "sub");
    CDiskObject disk;

    EXPECT_TRUE(disk.FileExists("b.txt"));
    EXPECT_TRUE(disk.FileExists("../a.txt"));
    EXPECT_TRUE(disk.FileExists("./../sub/b.txt"));
    EXPECT_FALSE(disk.FileExists("missing.txt"));
    EXPECT_TRUE(disk.GetErrorText().empty());
    EXPECT_FALSE(disk.FileExists(S(dir / "work")));  // a folder is no file
    EXPECT_TRUE(disk.GetErrorText().empty());
    EXPECT_TRUE(disk.DirectoryExists(".."));
    EXPECT_TRUE(disk.DirectoryExists(S(dir / "work" / "sub") + "/"));
    EXPECT_FALSE(disk.DirectoryExists("b.txt"));  // a file is no folder
    EXPECT_FALSE(disk.DirectoryExists(""));
    EXPECT_EQ(disk.GetErrorText(), CDiskObject::kInternalError);
    // Wild cards are refused, not expanded.
    EXPECT_FALSE(disk.FileExists("*.txt"));
    EXPECT_EQ(disk.GetErrorText(), CDiskObject::kInternalError);
    EXPECT_EQ(fs::current_path(), fs::canonical(dir / "work" / "sub"));

    struct stat st {};
    ASSERT_TRUE(disk.QueryFileInformation("../a.txt", &st));
    EXPECT_EQ(st.st_size, 1);
}

TEST(DiskObject, ListsFilesSortedAndFoldersInPreOrder) {
    TempDir dir;
    for (const char* f : {"b.txt", "A.txt", "a.txt", ".hidden", "noext"}) test::WriteFile(dir / f, "x");
    fs::create_directories(dir / "b" / "x");
    fs::create_directories(dir / "a");
    test::WriteFile(dir / "a" / "z.log", "x");
    test::WriteFile(dir / "b" / "x" / "y.log", "x");
    fs::create_directory_symlink(dir / "a", dir / "link-to-a");
    CDiskObject disk;

    std::vector<std::string> files;
    ASSERT_TRUE(disk.ListFiles(S(dir.Path()), files, 0));
    // Byte order; folders are not listed; a link is listed as an entry of its own.
    EXPECT_EQ(files, (std::vector<std::string>{".hidden", "A.txt", "a.txt", "b.txt", "link-to-a", "noext"}));

    std::vector<std::string> txt{"B.txt"};  // entries already there take part in the ordering
    ASSERT_TRUE(disk.ListFilesMatching("*.txt", S(dir.Path()), txt, 1));
    EXPECT_EQ(txt, (std::vector<std::string>{S(dir / "A.txt"), S(dir / "a.txt"), S(dir / "b.txt"), "B.txt"}));

    std::vector<std::string> none;
    EXPECT_TRUE(disk.ListFiles(S(dir / "missing"), none, 0));
    EXPECT_TRUE(none.empty());

    std::vector<std::string> folders;
    ASSERT_TRUE(disk.ListAllSubdirectories(S(dir.Path()), folders, 0));
    EXPECT_EQ(folders, (std::vector<std::string>{"a", "b", "b/x"}));  // the link is not walked into
    folders.clear();
    ASSERT_TRUE(disk.ListAllSubdirectories(S(dir.Path()), folders, 1));
    EXPECT_EQ(folders.front(), S(dir / "a") + "/");

    std::vector<std::string> all;
    ASSERT_TRUE(disk.ListAllFilesMatching("*.log", S(dir.Path()), all, 0));
    EXPECT_EQ(all, (std::vector<std::string>{"a/z.log", "b/x/y.log"}));
}

TEST(DiskObject, CopiesFilesListsAndTrees) {
    TempDir dir;
    test::WriteFile(dir / "src" / "one.txt", "1");
    test::WriteFile(dir / "src" / "deep" / "two.txt", "22");
    fs::create_directories(dir / "src" / "empty");
    CDiskObject disk;

    ASSERT_TRUE(disk.CopyFileAs(S(dir / "src" / "one.txt"), S(dir / "out" / "new"), "renamed.txt"));
    EXPECT_EQ(test::ReadWholeFile(dir / "out" / "new" / "renamed.txt"), "1");
    // An existing target is overwritten.
    test::WriteFile(dir / "out" / "one.txt", "old and longer");
    ASSERT_TRUE(disk.CopyFileToDirectory(S(dir / "src" / "one.txt"), S(dir / "out")));
    EXPECT_EQ(test::ReadWholeFile(dir / "out" / "one.txt"), "1");
    // A missing source fails without a text.
    EXPECT_FALSE(disk.CopyFileAs(S(dir / "src" / "missing"), S(dir / "out"), "x"));
    EXPECT_TRUE(disk.GetErrorText().empty());
    // A target that is a symbolic link is never written through.
    test::WriteFile(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / "out" / "trap.txt");
    EXPECT_FALSE(disk.CopyFileAs(S(dir / "src" / "one.txt"), S(dir / "out"), "trap.txt"));
    EXPECT_FALSE(disk.GetErrorText().empty());
    EXPECT_EQ(test::ReadWholeFile(dir / "victim"), "keep");

    EXPECT_FALSE(disk.CopyFileList({}, S(dir / "out")));
    EXPECT_EQ(disk.GetErrorText(), CDiskObject::kInternalError);
    ASSERT_TRUE(disk.CopyFileList({"", S(dir / "src" / "deep" / "two.txt")}, S(dir / "list")));
    EXPECT_EQ(test::ReadWholeFile(dir / "list" / "two.txt"), "22");

    ASSERT_TRUE(disk.CopyDirectoryTree(S(dir / "src"), S(dir / "copy")));
    EXPECT_EQ(test::ReadWholeFile(dir / "copy" / "one.txt"), "1");
    EXPECT_EQ(test::ReadWholeFile(dir / "copy" / "deep" / "two.txt"), "22");
    EXPECT_TRUE(fs::is_directory(dir / "copy" / "empty"));
    EXPECT_FALSE(disk.CopyDirectoryTree(S(dir / "src"), S(dir / "src" / "inner")));  // never into itself

    // A missing source folder lists as empty: the target is made and nothing copied.
    ASSERT_TRUE(disk.CopyDirectoryFiles(S(dir / "nothing"), S(dir / "made")));
    EXPECT_TRUE(fs::is_directory(dir / "made"));

    // Moves: refused one inside the other, else copied and the source removed.
    EXPECT_FALSE(disk.MoveDirectoryTree(S(dir / "copy"), S(dir / "copy" / "b")));
    EXPECT_TRUE(disk.GetErrorText().empty());
    ASSERT_TRUE(disk.MoveDirectoryTree(S(dir / "copy"), S(dir / "moved")));
    EXPECT_FALSE(fs::exists(dir / "copy"));
    EXPECT_EQ(test::ReadWholeFile(dir / "moved" / "deep" / "two.txt"), "22");
    ASSERT_TRUE(disk.RenameFileInPlace(S(dir / "moved" / "one.txt"), "uno.txt"));
    EXPECT_FALSE(fs::exists(dir / "moved" / "one.txt"));
    EXPECT_TRUE(fs::exists(dir / "moved" / "uno.txt"));
    ASSERT_TRUE(disk.RenameDirectoryTo(S(dir / "moved"), "final"));
    EXPECT_TRUE(fs::is_directory(dir / "final" / "deep"));

    // A new name holding a separator is refused and leaves the previous text alone.
    disk.CreateDirectoryPath("");
    EXPECT_FALSE(disk.RenameDirectoryTo(S(dir / "final"), "x/y"));
    EXPECT_EQ(disk.GetErrorText(), CDiskObject::kInternalError);
}

TEST(DiskObject, RemovesATreeWithoutFollowingItsSymbolicLinks) {
    TempDir dir;
    test::WriteFile(dir / "outside" / "precious.dat", "keep me");
    test::WriteFile(dir / "outside-file", "keep me too");
    test::WriteFile(dir / "tree" / "top.txt", "t");
    test::WriteFile(dir / "tree" / "a" / "x" / "deep.txt", "d");
    test::WriteFile(dir / "tree" / "b" / "b.txt", "b");
    fs::create_directory_symlink(dir / "outside", dir / "tree" / "a" / "link-to-outside");
    fs::create_symlink(dir / "outside-file", dir / "tree" / "b" / "link-to-file");
    fs::create_directory_symlink(dir / "tree", dir / "tree" / "b" / "loop");
    CDiskObject disk;

    ASSERT_TRUE(disk.RemoveDirectories(S(dir / "tree"))) << disk.GetErrorText();
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(test::ReadWholeFile(dir / "outside" / "precious.dat"), "keep me");
    EXPECT_EQ(test::ReadWholeFile(dir / "outside-file"), "keep me too");

    // A folder given as a link is not followed either.
    fs::create_directory_symlink(dir / "outside", dir / "alias");
    EXPECT_FALSE(disk.RemoveDirectories(S(dir / "alias")));
    EXPECT_TRUE(fs::exists(dir / "outside" / "precious.dat"));

    // A missing folder: the system's text and the folder.
    EXPECT_FALSE(disk.RemoveDirectories(S(dir / "gone")));
    EXPECT_NE(disk.GetErrorText().find("No such file or directory"), std::string::npos) << disk.GetErrorText();
    EXPECT_NE(disk.GetErrorText().find(S(dir / "gone")), std::string::npos);

    // Deleting the files of a tree keeps its folders.
    test::WriteFile(dir / "t2" / "f", "x");
    test::WriteFile(dir / "t2" / "s" / "g", "x");
    ASSERT_TRUE(disk.DeleteDirectoryTreeFiles(S(dir / "t2")));
    EXPECT_TRUE(fs::is_directory(dir / "t2" / "s"));
    EXPECT_TRUE(fs::is_empty(dir / "t2" / "s"));
    EXPECT_FALSE(fs::exists(dir / "t2" / "f"));

    ASSERT_TRUE(disk.CreateEmptyFile(S(dir / "made" / "by" / "empty.txt")));
    EXPECT_EQ(fs::file_size(dir / "made" / "by" / "empty.txt"), 0u);
}
