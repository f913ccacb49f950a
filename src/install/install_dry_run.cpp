// The dry run: the script against a host that changes nothing and tells,
// line by line, what the install would do.

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "install/install.h"
#include "install/script_check.h"
#include "net/transfer_codes.h"
#include "os/files.h"
#include "os/folders.h"
#include "os/process.h"
#include "os/text.h"
#include "script/folder_scope.h"
#include "script/interpreter.h"
#include "script/split_arguments.h"
#include "script/unpack.h"
#include "trust/sha256.h"

namespace ovix {
namespace {

namespace fs = std::filesystem;

// How many scanned characters pass between the times the view is let keep alive.
constexpr unsigned kCallsPerPump = 4096;

// Paths compared as the system would find them: through the drive mapping, without case.
std::string Key(const fs::path& local) { return AsciiLowerCase(local.generic_string()); }

// A size the probe did not announce is told as such, not as zero.
std::string Size(const std::optional<std::uint64_t>& bytes) {
  return bytes ? std::to_string(*bytes) + " bytes" : std::string("size not announced");
}

}  // namespace

// What exists is what would exist by then: the files and folders the earlier lines would
// write, make or delete stand over what is on disk.
class TInstall::DryRunHost final : public TScriptHost {
 public:
  // When the game folder has no local path, game_ stays empty and no line is refused as taking the
  // game folder.
  DryRunHost(TInstall& install, const std::string& gameFolder)
      : in_(install), view_(install.view_) {
    if (const std::optional<fs::path> game = LocalPath(gameFolder)) game_.emplace(*game);
  }

  void Scanned(const TScannedLine& line) override {
    // Only lines that are both performed and blank are considered.
    if (!line.performed || !line.blank) return;
    // IF is told as running its block only when its value is exactly "1".
    if (line.keyword == TKeyword::If) {
      const std::string value(ArgumentsText(line.rest));
      Tell("IF " + value + ": the block " + (value == "1" ? "runs" : "is skipped"));
    } else if (line.keyword == TKeyword::IfExists || line.keyword == TKeyword::IfNotExists) {
      // The test is remembered, so the FileExists call that follows can say which way the block
      // goes.
      test_ = line.keyword;
    }
  }

  // Status text is shown only when its code matches the player's language or English; others are
  // dropped.
  void Status(std::string_view code, std::string_view text) override {
    if (code == in_.Tr(txtLanguageCode) || code == Text(txtLanguageCode, lngEN))
      in_.FeedStatus(text);
  }
  void Percent(int value) override { in_.FeedPercent(value); }

  bool GetFile(const std::string& url, const std::string& destination,
               std::string_view more) override {
    // The address is only probed, into a scratch file, never downloaded into the destination.
    const TAddressProbe probe = in_.Transport().Probe(url, Scratch(".probe"));
    if (probe.code != kTransferOk) {
      Tell("GETFILE " + url + " to " + destination + ": would fail, " + MonikerText(probe.code));
      // Reported like a real failure, so the dry run can end as DownloadFailed.
      in_.DownloadFailed(probe.code, url);
    } else {
      Tell("GETFILE " + url + " to " + destination + ": reachable, " + Size(probe.size) +
           (ExpectedSha256(more) ? "; moved into place only if its SHA-256 matches" : ""));
      if (const std::optional<fs::path> local = LocalPath(destination)) {
        // A reachable file is counted as existing from here on, and its address is kept for a
        // later UNPACK.
        files_[Key(*local)] = true;
        fetched_[Key(*local)] = url;
      }
    }
    // False once the program is closing, so the script stops at this line.
    return !in_.App().Terminated();
  }

  void Unpack(const std::string& archive, const std::string& destinationDirectory) override {
    const std::string head = "UNPACK " + archive + " into " + destinationDirectory + ": ";
    // An archive an earlier GETFILE would fetch is fetched now, for a look at its members.
    TNamedPath source = NamedPath(archive);
    std::optional<fs::path> fetchedCopy;
    if (source.local) {
      // An archive that exists only because an earlier GETFILE would fetch it is downloaded into
      // the temporary folder, named with this process's id.
      if (const auto found = fetched_.find(Key(*source.local)); found != fetched_.end()) {
        const fs::path temporary = LocalTemporaryFolder();
        if (!temporary.empty()) {
          fetchedCopy = temporary / ("ovix-dry-run-" + std::to_string(CurrentProcessId()) + ".zip");
        }
        // The fetch is abandoned if there is no temporary folder, if it fails, or if the program
        // starts closing during it.
        if (!fetchedCopy || in_.Transport().Fetch(found->second, *fetchedCopy,
                                                  [this](std::uint64_t, std::uint64_t) {
                                                    return !in_.App().Terminated();
                                                  }) != kTransferOk) {
          Remove(fetchedCopy);
          Tell(head + "its members are unknown: the archive could not be fetched for a look");
          return;
        }
        // Its words stay the script's.
        source.local = fetchedCopy;
      } else if (!Exists(source.local)) {
        // An archive neither on disk nor fetched by an earlier line makes the real UNPACK fail
        // too, so the same error is thrown.
        throw TUnpackError("Cannot unpack \"" + archive + "\": the file would not exist.");
      }
    }
    // Told in the script's own terms: below the destination as the script names it.
    const TNamedPath destination = NamedPath(destinationDirectory);
    const std::optional<fs::path>& localDestination = destination.local;
    // For example, destination "C:\Game\mods\" with a member at mods/a/b.txt below its local
    // folder is shown as "C:\Game\mods\a\b.txt"; a path outside the destination is shown as its
    // local path.
    const auto shown = [&](const fs::path& local) {
      const fs::path relative =
          localDestination ? local.lexically_relative(*localDestination) : fs::path();
      if (relative.empty() || *relative.begin() == "..") return local.string();
      std::string path = destinationDirectory;
      while (path.ends_with('\\')) path.pop_back();
      for (const fs::path& part : relative) path.append(1, '\\').append(part.string());
      return path;
    };
    try {
      // Each planned folder and file is marked as existing, so later lines see what the unpack
      // would leave.
      PlanUnpack(
          source, destination,
          [&](const fs::path& local, TPlannedKind kind) {
            if (kind == TPlannedKind::NewFolder) {
              folders_[Key(local)] = true;
              Tell(head + "would make the folder " + shown(local));
            } else {
              files_[Key(local)] = true;
              Tell(head + (kind == TPlannedKind::NewFile ? "would write " : "would replace ") +
                   shown(local));
            }
          },
          [&](std::string_view member, std::string_view reason) {
            Tell(head + "would skip " + std::string(member) + ": " + std::string(reason));
          });
    } catch (...) {
      // The temporary copy is removed whether the plan succeeds or throws.
      Remove(fetchedCopy);
      throw;
    }
    Remove(fetchedCopy);
  }

  void Copy(const std::string& source, const std::string& destination) override {
    const std::string head = "COPY " + source + " to " + destination + ": ";
    const std::optional<fs::path> to = LocalPath(destination);
    // The checks go in the order the real COPY meets them: the game folder, then the source, then
    // a folder in the way.
    if (TakesGameFolder(head, to)) return;
    if (!Exists(LocalPath(source))) {
      Tell(head + "the source does not exist, nothing would be copied");
      return;
    }
    if (FolderExists(to)) {
      Tell(head + "would fail: a folder stands there");
      return;
    }
    Tell(head + (Exists(to) ? "would replace " : "would write ") + destination);
    // The destination counts as an existing file for the lines after this one.
    if (to) files_[Key(*to)] = true;
  }

  void RemoveFile(const std::string& path) override {
    const std::optional<fs::path> local = LocalPath(path);
    if (TakesGameFolder("DELETE " + path + ": ", local)) return;
    if (!Exists(local)) {
      Tell("DELETE " + path + ": there is no such file");
      return;
    }
    Tell("DELETE " + path + ": would delete it");
    // False masks a file still on disk, so later tests see it as deleted.
    files_[Key(*local)] = false;
  }

  void RemoveDirectoryTree(const std::string& directory) override {
    const std::optional<fs::path> local = LocalPath(directory);
    if (TakesGameFolder("DELETEDIR " + directory + ": ", local)) return;
    if (!local) return;
    std::string prefix = Key(*local);
    // The trailing "/" keeps a prefix such as "/a/b/" from matching "/a/bc".
    if (!prefix.ends_with('/')) prefix += '/';
    // Files are counted before the planned entries below are erased, so files written by earlier
    // lines are included.
    Tell("DELETEDIR " + directory + ": would delete the folder and the " +
         std::to_string(FilesBelow(*local, prefix)) + " files in it");
    // Whatever the earlier lines put there goes with it.
    std::erase_if(files_, [&](const auto& entry) { return entry.first.starts_with(prefix); });
    std::erase_if(folders_, [&](const auto& entry) { return entry.first.starts_with(prefix); });
    // Kept so that files on disk below this folder read as absent from now on.
    gone_.push_back(prefix);
  }

  bool FileExists(const std::string& path) override {
    const bool exists = Exists(LocalPath(path));
    // The block runs when IfExists meets an existing file or IfNotExists meets a missing one.
    const bool runs = (test_ == TKeyword::IfExists) == exists;
    Tell(std::string(KeywordWord(test_)) + " " + path + ": the file " +
         (exists ? "exists" : "does not exist") + ", so the block " +
         (runs ? "runs" : "is skipped"));
    return exists;
  }

  bool DirectoryExists(const std::string& path) override { return FolderExists(LocalPath(path)); }

  void GuardCaught(std::string_view failure) override {
    Tell("the block would fail here (" + std::string(failure) +
         ") and go on as if its file did not exist");
  }

  void Pump() override {
    // The view is let keep alive on every 4096th call only.
    if (++pumpCalls_ % kCallsPerPump == 0) view_.KeepAlive();
  }

 private:
  // The game folder, or one holding it, which the real run refuses to take away.
  bool TakesGameFolder(const std::string& head, const std::optional<fs::path>& local) const {
    // The refusal covers the game folder and every folder holding it, not files inside it.
    if (!local || !game_ || !game_->IsFolderOrAbove(*local)) return false;
    Tell(head + "would be refused: " + std::string(kGameFolderItself));
    return true;
  }

  bool Exists(const std::optional<fs::path>& local) const {
    if (!local) return false;
    const std::string key = Key(*local);
    // What earlier lines did wins over the disk; otherwise a file on disk counts unless it lies
    // below a deleted folder.
    if (const auto found = files_.find(key); found != files_.end()) return found->second;
    return !Gone(key) && IsFileAt(*local);
  }

  bool FolderExists(const std::optional<fs::path>& local) const {
    if (!local) return false;
    std::string folder = Key(*local);
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    if (const auto found = folders_.find(folder); found != folders_.end()) return found->second;
    return !Gone(folder) && IsFolderAt(*local);
  }

  // The files below a folder by then: those on disk that earlier lines would leave, and
  // those they would write.
  std::size_t FilesBelow(const fs::path& directory, const std::string& prefix) const {
    // A set, so a file both on disk and written by an earlier line is counted once.
    std::set<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(directory, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      std::error_code ignored;
      const std::string file = Key(it->path());
      const auto known = files_.find(file);
      // Folders are not counted, nor files below a deleted folder or deleted themselves.
      if (!it->is_directory(ignored) && !Gone(file) && (known == files_.end() || known->second))
        found.insert(file);
    }
    for (const auto& [file, exists] : files_)
      if (exists && file.starts_with(prefix)) found.insert(file);
    return found.size();
  }

  // Below a folder an earlier DELETEDIR would delete.
  bool Gone(const std::string& key) const {
    return std::any_of(gone_.begin(), gone_.end(), [&](const std::string& prefix) {
      // The second test matches the deleted folder itself, whose key lacks the trailing "/".
      return key.starts_with(prefix) || key + "/" == prefix;
    });
  }

  fs::path Scratch(const char* what) const {
    return PartialFileBeside(LocalTemporaryFolder() / ("ovix-dry-run" + std::string(what)));
  }

  // Errors are ignored, and nothing happens when there is no file.
  static void Remove(const std::optional<fs::path>& file) {
    std::error_code ignored;
    if (file) fs::remove(*file, ignored);
  }

  void Tell(const std::string& action) const { view_.DryRunAction(action); }

  TInstall& in_;
  TInstallView& view_;
  // Resolved once: each COPY, DELETE and DELETEDIR is judged against it.
  std::optional<TFolderScope> game_;
  TKeyword test_ = TKeyword::IfExists;          // the test whose file is asked about next
  std::map<std::string, bool> files_;           // written (true) or deleted (false)
  std::map<std::string, bool> folders_;         // made
  std::map<std::string, std::string> fetched_;  // a GETFILE's destination: its address
  std::vector<std::string> gone_;               // folders deleted, with a trailing "/"
  unsigned pumpCalls_ = 0;
};

int TInstall::RunScriptDry(const std::string& script, const TInstallChoices& choices) {
  // The host, and everything it remembers, lives for this one run only.
  DryRunHost host(*this, choices.gameFolder);
  return static_cast<int>(ovix::RunScript(host, script, true));
}

}  // namespace ovix
