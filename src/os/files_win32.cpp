/*
 * Carries out the file operations on Windows, where paths are already native: resolution only
 * widens them to UTF-16, and NoteFileMade has nothing to record. Existence checks go through
 * Attributes, which follows reparse points to their targets. UserDataFolder tries OVIX_DATA_DIR
 * first, then LOCALAPPDATA, then AppData\Local under USERPROFILE.
 */
#include <io.h>

#include <cstdlib>

#include "os/files.h"
#include "os/handle_win32.h"
#include "os/text.h"
#include "os/windows_api.h"

namespace ovix {
namespace {

// What the path leads to, links followed: GetFileAttributesW describes a link itself, so
// a link whose target is gone would count as an existing file.
DWORD Attributes(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  // Plain entries, and the failure value, are returned as they are. Only a reparse point needs the
  // handle opened below.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return attributes;
  }
  // No access is asked for, so no other program's sharing mode can refuse the open.
  const UniqueHandle target(
      CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!target.valid() || !GetFileInformationByHandle(target.get(), &information)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return information.dwFileAttributes;
}

}  // namespace

std::optional<std::filesystem::path> LocalPath(std::string_view windowsPath) {
  if (windowsPath.empty()) return std::nullopt;
  std::wstring path = Widen(windowsPath);
  // Windows would take the drive's current directory.
  if (path.size() == 2 && path[1] == L':') path += L'\\';
  return std::filesystem::path(std::move(path));
}

bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on the disk. Without
  // MOVEFILE_COPY_ALLOWED, a move to another volume fails rather than copying.
  return MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool SyncToDisk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool SyncFileAt(const std::filesystem::path& path) {
  // FlushFileBuffers needs a handle with write access, hence GENERIC_WRITE even though nothing is
  // written.
  const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() && FlushFileBuffers(file.get()) != FALSE;
}

void NoteFileMade(const std::filesystem::path&) {}

bool IsFileAt(const std::filesystem::path& path) {
  const DWORD attributes = Attributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolderAt(const std::filesystem::path& path) {
  const DWORD attributes = Attributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(std::string_view path) { return IsFileAt(Widen(path)); }

bool DirectoryExists(std::string_view path) { return IsFolderAt(Widen(path)); }

std::optional<std::filesystem::path> UserDataFolder() {
  if (const wchar_t* own = _wgetenv(L"OVIX_DATA_DIR"); own != nullptr && *own != L'\0') {
    return std::filesystem::path(own);
  }
  for (const wchar_t* variable : {L"LOCALAPPDATA", L"USERPROFILE"}) {
    const wchar_t* folder = _wgetenv(variable);
    if (folder == nullptr || *folder == L'\0') continue;
    std::filesystem::path base(folder);
    // When only USERPROFILE is set, the local application data folder is built beneath it. The
    // leading 'U' tells that variable apart from LOCALAPPDATA.
    if (variable[0] == L'U') base = base / L"AppData" / L"Local";
    return base / L"Ovix Updater";
  }
  return std::nullopt;
}

}  // namespace ovix
