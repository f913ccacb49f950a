// The script's file actions on real files, through Windows paths.

#include "script/file_actions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "os/files.h"
#include "support/sandbox.h"

#ifdef _WIN32
#include "os/windows_api.h"
#endif

namespace ovix {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;

class FileActionsTest : public ::testing::Test {
 protected:
  // P builds the Windows-style path that the existence tests take, and L turns that same path into
  // a local filesystem path through the sandbox. The copy, delete and tree-removal calls below all
  // take local paths from L.
  std::string P(const std::string& relative) const { return box.Dir() + "\\" + relative; }
  fs::path L(const std::string& relative) const { return box.Local(P(relative)); }
  // Parent folders are made first, so nested names such as "dir\\inner.txt" can be written in one
  // call. Binary mode writes the text byte for byte.
  void Write(const std::string& relative, const std::string& text) const {
    fs::create_directories(L(relative).parent_path());
    std::ofstream(L(relative), std::ios::binary) << text;
  }
  // A missing file reads as "<missing>" through value_or. A comparison with it then fails as an
  // ordinary mismatch rather than as an access to an empty optional.
  std::string Read(const std::string& relative) const {
    return ReadWholeFile(L(relative)).value_or("<missing>");
  }
  Sandbox box;
};

// Each existence test is true only for its own kind of entry. A directory is no file, a file is no
// directory, and a missing path is neither. A trailing backslash still names the directory.
TEST_F(FileActionsTest, ExistenceTestsTellFilesFromDirectories) {
  Write("res_mods\\config.xml", "x");
  EXPECT_TRUE(FileExists(P("res_mods\\config.xml")));
  EXPECT_FALSE(FileExists(P("res_mods")));
  EXPECT_FALSE(FileExists(P("missing.xml")));
  EXPECT_TRUE(DirectoryExists(P("res_mods")));
  EXPECT_TRUE(DirectoryExists(P("res_mods\\")));
  EXPECT_FALSE(DirectoryExists(P("res_mods\\config.xml")));
  EXPECT_FALSE(DirectoryExists(P("nothing")));
}

TEST_F(FileActionsTest, CopyReplacesAnExistingFileAndTellsWhatItCannotDo) {
  Write("a.txt", "new");
  Write("b.txt", "old");
  // std::nullopt means the copy was made; any failure comes back as a message. After the failed
  // copy from missing.txt, b.txt still holds "new".
  EXPECT_EQ(CopyFileIfExists(L("a.txt"), L("b.txt")), std::nullopt);
  EXPECT_EQ(Read("b.txt"), "new");
  EXPECT_EQ(CopyFileIfExists(L("missing.txt"), L("b.txt")), "the file to copy does not exist");
  EXPECT_EQ(Read("b.txt"), "new");
  // No folder is made for the destination.
  EXPECT_EQ(CopyFileIfExists(L("a.txt"), L("nofolder\\c.txt")), "the copy cannot be written there");
  EXPECT_FALSE(fs::exists(L("nofolder")));
  // A directory is no file to copy, nor one to copy over.
  fs::create_directories(L("dir\\inner"));
  EXPECT_EQ(CopyFileIfExists(L("dir"), L("d.txt")), "the file to copy does not exist");
  EXPECT_FALSE(fs::exists(L("d.txt")));
  // Copying onto an existing directory fails with the same message as a destination whose folder
  // is missing.
  EXPECT_EQ(CopyFileIfExists(L("a.txt"), L("dir")), "the copy cannot be written there");
  // Nothing is left beside the destinations.
  EXPECT_EQ(box.FilesIn(box.Dir()), "a.txt;b.txt;dir;");
  EXPECT_EQ(box.FilesIn(P("dir")), "inner;");
}

TEST_F(FileActionsTest, DeleteRemovesFilesButNeverDirectories) {
  Write("a.txt", "x");
  Write("dir\\inner.txt", "y");
  EXPECT_EQ(RemoveFile(L("a.txt")), std::nullopt);
  EXPECT_FALSE(fs::exists(L("a.txt")));
  EXPECT_EQ(RemoveFile(L("a.txt")), std::nullopt);  // already gone: nothing happens
  // A directory is refused with a message, and the file inside it is left as it was.
  EXPECT_EQ(RemoveFile(L("dir")), "this is a folder, which DELETE keeps");
  EXPECT_EQ(Read("dir\\inner.txt"), "y");
}

#ifndef _WIN32
// The existence test follows the link to the directory, but RemoveFile removes the link itself:
// afterwards the link is gone and target\\kept.txt still reads "k".
TEST_F(FileActionsTest, DeleteRemovesALinkToADirectoryButNotItsTarget) {
  Write("target\\kept.txt", "k");
  fs::create_directory_symlink(L("target"), L("link"));
  EXPECT_TRUE(DirectoryExists(P("link")));
  RemoveFile(L("link"));
  EXPECT_FALSE(fs::is_symlink(L("link")));
  EXPECT_EQ(Read("target\\kept.txt"), "k");
}
#endif

// A link describes itself to some calls; the tests must see what it leads to.
TEST_F(FileActionsTest, ExistenceTestsFollowLinks) {
  Write("real.txt", "x");
  fs::create_directories(L("realdir"));
  // Success is judged by checking is_symlink afterwards, not by the create call's result. The
  // error_code overloads keep a refusal from throwing, so the test reaches the skip instead of
  // failing.
  const auto link = [&](const std::string& target, const std::string& name, bool directory) {
#ifdef _WIN32
    const DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    CreateSymbolicLinkW(L(name).c_str(), L(target).c_str(), flags);
#else
    std::error_code ignored;
    if (directory) {
      fs::create_directory_symlink(L(target), L(name), ignored);
    } else {
      fs::create_symlink(L(target), L(name), ignored);
    }
#endif
    std::error_code error;
    return fs::is_symlink(L(name), error);
  };
  // Wine 8 answers the call for a link with success and makes none.
  if (!link("real.txt", "file-link", false) || !link("gone.txt", "dangling", false) ||
      !link("realdir", "dir-link", true)) {
    // If any one of the three links is missing, the whole test is skipped.
    GTEST_SKIP() << "this system makes no symbolic links";
  }
  EXPECT_TRUE(FileExists(P("file-link")));
  EXPECT_FALSE(DirectoryExists(P("file-link")));
  // The dangling link points at gone.txt, which is never written, so both existence tests are
  // false for it.
  EXPECT_FALSE(FileExists(P("dangling")));
  EXPECT_FALSE(DirectoryExists(P("dangling")));
  EXPECT_TRUE(DirectoryExists(P("dir-link")));
  EXPECT_FALSE(FileExists(P("dir-link")));
}

// RemoveDirectoryTree accepts a path with a trailing backslash and returns true once it has
// removed the tree. A second call on the same path finds nothing and returns false, while the
// sibling keep.txt is untouched.
TEST_F(FileActionsTest, DeleteDirectoryTreeRemovesEverythingBelow) {
  Write("old_mods\\0.9.1\\a\\b.txt", "x");
  Write("old_mods\\top.txt", "y");
  Write("keep.txt", "z");
  EXPECT_TRUE(DirectoryExists(P("old_mods\\")));
  EXPECT_TRUE(RemoveDirectoryTree(L("old_mods\\")));
  EXPECT_FALSE(fs::exists(L("old_mods")));
  EXPECT_EQ(Read("keep.txt"), "z");
  EXPECT_FALSE(RemoveDirectoryTree(L("old_mods\\")));
}

}  // namespace
}  // namespace ovix
