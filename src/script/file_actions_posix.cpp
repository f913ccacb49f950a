/*
 * Carries out the script's file actions on POSIX through std::filesystem. Copies go to a partial
 * file beside the destination and are then moved over it. DELETE keeps real folders, and tree
 * removal reports whether it succeeded.
 */
#include <filesystem>

#include "os/files.h"
#include "script/file_actions.h"

namespace ovix {
namespace fs = std::filesystem;

TActionProblem CopyFileIfExists(const fs::path& source, const fs::path& destination) {
  if (!IsFileAt(source)) return "the file to copy does not exist";
  RemoveStalePartialFilesOnce(destination.parent_path());
  const fs::path partial = PartialFileBeside(destination);
  std::error_code error;
  if (fs::copy_file(source, partial, fs::copy_options::overwrite_existing, error) &&
      MoveReplacing(partial, destination)) {
    NoteFileMade(destination);
    return std::nullopt;
  }
  fs::remove(partial, error);
  return "the copy cannot be written there";
}

TActionProblem RemoveFile(const fs::path& path) {
  std::error_code error;
  // A link goes, whatever it points at; a real directory stays.
  const bool link = fs::is_symlink(path, error);
  // For a link, is_directory and exists are never asked, since both follow the link. A link to a
  // folder therefore goes as a link, and a dangling link is still removed rather than taken as
  // missing.
  if (!link && fs::is_directory(path, error)) return "this is a folder, which DELETE keeps";
  if (!link && !fs::exists(path, error)) return std::nullopt;
  if (fs::remove(path, error)) return std::nullopt;
  return "the file cannot be deleted";
}

bool RemoveDirectoryTree(const fs::path& directory) {
  std::error_code error;
  if (!fs::exists(directory, error)) return false;
  fs::remove_all(directory, error);
  return !error;
}

}  // namespace ovix
