/*
 * Carries out the file operations on POSIX systems. Windows paths resolve through
 * ResolveWindowsPath, replacing moves use rename, syncing uses fsync, and each file made is passed
 * on to NoteEntryMade.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "os/files.h"
#include "os/windows_path.h"

namespace ovix {

namespace fs = std::filesystem;

std::optional<std::filesystem::path> LocalPath(std::string_view windowsPath) {
  return ResolveWindowsPath(windowsPath);
}

bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename replaces an existing file in one step but fails across file systems. In that case
  // MoveOrCopyReplacing copies instead.
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool SyncToDisk(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool SyncFileAt(const std::filesystem::path& path) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  const bool synced = fsync(file) == 0;
  close(file);
  return synced;
}

void NoteFileMade(const std::filesystem::path& file) { NoteEntryMade(file); }

bool IsFileAt(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return fs::exists(status) && !fs::is_directory(status);
}

bool IsFolderAt(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool FileExists(std::string_view path) {
  const auto local = LocalPath(path);
  return local && IsFileAt(*local);
}

bool DirectoryExists(std::string_view path) {
  const auto local = LocalPath(path);
  return local && IsFolderAt(*local);
}

std::optional<std::filesystem::path> UserDataFolder() {
  if (const char* own = getenv("OVIX_DATA_DIR"); own != nullptr && *own != '\0') return own;
  // XDG_DATA_HOME counts only when it is absolute, as the XDG base directory rules require. A
  // relative or empty value falls through to the default under the home folder.
  if (const char* data = getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return std::filesystem::path(data) / "ovix-updater";
  }
  const std::string home = HomeFolder();
  if (home.empty()) return std::nullopt;
  return std::filesystem::path(home) / ".local" / "share" / "ovix-updater";
}

}  // namespace ovix
