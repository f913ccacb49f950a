/*
 * Carries out the script's file actions on Windows through Win32 calls. Copies go to a partial
 * file beside the destination and are then moved over it. DELETE tries the file first and inspects
 * attributes only after that fails, and whole folder trees go through the shell.
 */
#include <filesystem>
#include <string>

#include "os/files.h"
#include "os/text.h"
#include "os/windows_api.h"
#include "script/file_actions.h"

namespace ovix {
TActionProblem CopyFileIfExists(const std::filesystem::path& source,
                                const std::filesystem::path& destination) {
  if (!IsFileAt(source)) return "the file to copy does not exist";
  RemoveStalePartialFilesOnce(destination.parent_path());
  const std::filesystem::path partial = PartialFileBeside(destination);
  // FALSE as the last argument lets CopyFileW overwrite a file already at the partial name.
  if (CopyFileW(source.c_str(), partial.c_str(), FALSE) && MoveReplacing(partial, destination)) {
    return std::nullopt;
  }
  DeleteFileW(partial.c_str());
  return "the copy cannot be written there";
}

TActionProblem RemoveFile(const std::filesystem::path& path) {
  const wchar_t* wide = path.c_str();
  if (DeleteFileW(wide)) return std::nullopt;
  // The error is saved before GetFileAttributesW runs, since that call can replace the last error.
  const DWORD error = GetLastError();
  // A link to a directory is removed as a directory entry; a real one is kept.
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // A reparse point flagged as a directory is a link to a folder, and RemoveDirectoryW removes
    // the link, not its target.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return "this is a folder, which DELETE keeps";
    if (RemoveDirectoryW(wide)) return std::nullopt;
    return "the link cannot be deleted";
  }
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
  return "the file cannot be deleted";
}

bool RemoveDirectoryTree(const std::filesystem::path& directory) {
  // A list of one entry: the path and two terminators.
  std::wstring from = directory.native();
  from.push_back(L'\0');
  from.push_back(L'\0');
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  // These flags keep the shell from showing progress or asking for confirmation. A result of 0
  // means the tree is gone.
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  return SHFileOperationW(&operation) == 0;
}

}  // namespace ovix
