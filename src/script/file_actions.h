#pragma once
// What the script's COPY, DELETE and DELETEDIR commands do to the file system, on paths of this
// system that the script host resolved. None of these raise a failure, so a script goes on past
// them; what was left undone is told in plain words, for a front end that reports it (the window
// shows nothing of it).

#include <filesystem>
#include <optional>
#include <string>

namespace ovix {

// Why a file action left something undone.
using TActionProblem = std::optional<std::string>;

// Copies source over destination when source is a file, through a file beside the
// destination, so that a copy cut short never leaves the destination cut off; a refused
// copy changes nothing.
TActionProblem CopyFileIfExists(const std::filesystem::path& source,
                                const std::filesystem::path& destination);
// Deletes a file, or a link to a directory; never a directory itself. Nothing to delete
// is no problem.
TActionProblem RemoveFile(const std::filesystem::path& path);
// Deletes a directory with everything below it, for good and without questions;
// true on success.
bool RemoveDirectoryTree(const std::filesystem::path& directory);

}  // namespace ovix
