// One install or update from start to end, and its undo.

#include "install/install.h"

#include <chrono>
#include <filesystem>
#include <optional>

#include "game/clients.h"
#include "install/install_log.h"
#include "install/script_check.h"
#include "net/service_lists.h"
#include "net/text_decoding.h"
#include "net/transfer_codes.h"
#include "os/files.h"
#include "os/process.h"
#include "os/text.h"
#include "ovix_version.h"
#include "script/install_journal.h"
#include "trust/trusted_keys.h"

namespace ovix {
namespace {

using namespace std::chrono_literals;

// How long the wait for the script sleeps between looks at the download.
constexpr auto kScriptDownloadPoll = 10ms;

// Where the journals are kept, and the game folder as this system names it.
std::pair<std::optional<std::filesystem::path>, std::optional<std::filesystem::path>> JournalPlaces(
    const std::string& gameFolder) {
  // Either place may be missing; every caller gives up, or skips the journal, when one of the two
  // is.
  return {UserDataFolder(), LocalPath(gameFolder)};
}

}  // namespace

// These are the words the install log gets for each outcome; None, and any value not listed,
// yields an empty string.
const char* InstallOutcomeWords(TInstallOutcome outcome) {
  switch (outcome) {
    case TInstallOutcome::Installed:
      return "installed";
    case TInstallOutcome::NoGameFolder:
      return "not installed: no game folder";
    case TInstallOutcome::ClientRunning:
      return "not installed: the game's client runs";
    case TInstallOutcome::ScriptDownloadFailed:
      return "not installed: the install script did not arrive";
    case TInstallOutcome::NoScript:
      return "not installed: the install script is empty";
    case TInstallOutcome::DownloadFailed:
      return "not installed: a download by the script failed";
    case TInstallOutcome::Busy:
      return "not installed: another install or undo of this game folder runs";
    case TInstallOutcome::Error:
      return "not installed: an error stopped the install";
    case TInstallOutcome::Closing:
      return "not installed: the program was closed during it";
    case TInstallOutcome::None:
      break;
  }
  return "";
}

// The key list is rebuilt with the built-in keys first and the supplied ones after, so every
// signature check below accepts the built-in keys whatever the caller passed.
TInstall::TInstall(TInstallView& view, TInstallServices services)
    : view_(view), services_(std::move(services)) {
  // The address as the requests are appended to it, and every answer signed by a key of these.
  services_.serviceUrl = services_.serviceUrl.empty() ? DefaultUpdateServiceUrl()
                                                      : ServiceBaseUrl(services_.serviceUrl);
  std::vector<TPublicKey> keys = BuiltInTrustedKeys();
  keys.insert(keys.end(), services_.trustedKeys.begin(), services_.trustedKeys.end());
  services_.trustedKeys = std::move(keys);
}

TInstall::~TInstall() = default;

// An empty string means there is no user data folder, so there is no log either.
std::string TInstall::LogPath() {
  const std::optional<std::filesystem::path> data = UserDataFolder();
  return data ? (*data / "install.log").string() : std::string();
}

// Writes nothing while no log is open: during a dry run, without a user data folder, or outside
// Run.
void TInstall::Log(std::string_view text) const {
  if (log_) log_->Line(text);
}

// The language is asked for on each call, so a switch by the player takes effect on the next text.
std::string_view TInstall::Tr(const TCatalogueEntry& entry) const {
  return Text(entry, view_.Language());
}

// The checks run in this order: no folder, then a running client, then the folder hold; only after
// the hold is taken is anything reset or logged.
TInstallOutcome TInstall::Run(const TInstallChoices& choices) {
  const auto told = [this](TInstallOutcome outcome) {
    view_.Outcome(outcome);
    return outcome;
  };
  if (choices.gameFolder.empty()) {
    told(TInstallOutcome::NoGameFolder);
    view_.Message(Tr(txtDirectoryNotDetected), TNoticeKind::Warning);
    return TInstallOutcome::NoGameFolder;
  }
  if (IsProcessRunning("worldoftanks.exe")) {
    told(TInstallOutcome::ClientRunning);
    view_.Message(Tr(txtCloseClient), TNoticeKind::Information);
    return TInstallOutcome::ClientRunning;
  }
  // A dry run changes nothing, and may look on while another install runs.
  if (!choices.dryRun && !HoldGameFolder(choices.gameFolder)) return told(TInstallOutcome::Busy);
  // Releases the hold on every way out of Run, exceptions included; OfferUndo runs before this, so
  // the undo it starts reuses the hold Run already has.
  struct TLetGo {
    std::optional<TFileLock>& hold;
    ~TLetGo() { hold.reset(); }
  } letGo{gameFolderHold_};
  // These flags and counts belong to one run; EndJournal and OfferUndo read them, so a value left
  // over from an earlier run would mislead both.
  view_.Running(true);
  downloadFailed_ = false;
  changedGame_ = false;
  gameChanges_ = 0;
  const std::optional<std::filesystem::path> data = UserDataFolder();
  // A log file is opened only for a real run and only where a user data folder exists.
  if (data && !choices.dryRun) log_ = std::make_unique<TInstallLog>(*data);
  Log(std::string("install by " OVIX_PRODUCT_NAME " " OVIX_VERSION_TEXT " into ") +
      choices.gameFolder + " (client " +
      (choices.clientVersion.empty() ? "of unknown version" : choices.clientVersion) + ")");
  // Stays Error only if RunSteps throws, and that case returns from the catch block.
  TInstallOutcome outcome = TInstallOutcome::Error;
  try {
    outcome = told(RunSteps(choices));
  } catch (...) {
    // The player gets the error report and the choices back, then the offer to undo.
    told(TInstallOutcome::Error);
    // The error line is logged before Finish writes the outcome words, so the log reads cause
    // first, then result.
    Log("error: " + ExceptionText(std::current_exception(), "an unknown error"));
    Finish(TInstallOutcome::Error);
    // The words of the generic error report.
    view_.Message(ExceptionText(std::current_exception(), "Unknown error."), TNoticeKind::Warning);
    // Must follow Finish: EndJournal sets changedGame_, and OfferUndo asks only when it is true.
    OfferUndo(choices.gameFolder);
    // The log is closed after the undo, so the undo's report goes into this install's log.
    log_.reset();
    return TInstallOutcome::Error;
  }
  // Closing leaves everything as it is; the journal, unfinished, offers the undo next time.
  if (outcome == TInstallOutcome::Closing) {
    // Finish is skipped on purpose: the journal is not ended, so it stays unfinished for
    // OfferToFinishUndo.
    Log(InstallOutcomeWords(outcome));
    log_.reset();
    return outcome;
  }
  Finish(outcome);
  // Only a failed download gets the offer; the other outcomes finish without asking.
  if (outcome == TInstallOutcome::DownloadFailed) OfferUndo(choices.gameFolder);
  log_.reset();
  return outcome;
}

void TInstall::Finish(TInstallOutcome outcome) {
  // The journal ends before the outcome is logged and before the view leaves its running state.
  EndJournal(outcome);
  Log(InstallOutcomeWords(outcome));
  view_.Running(false);
}

void TInstall::BeginJournal(const std::string& gameFolder) {
  const auto [data, game] = JournalPlaces(gameFolder);
  // Without both places the run simply goes on with no journal and no warning.
  if (!data || !game) return;
  std::string error;
  journal_ = TInstallJournal::Begin(*data, *game, error);
  // A journal that cannot begin does not stop the install; the player is warned that it cannot be
  // undone.
  if (!journal_) {
    Log("no journal, so no undo: " + error);
    view_.Warning("the install cannot be undone: " + error);
    return;
  }
  Log("journal: " + journal_->Folder().string());
  // Each change the journal records is copied into the install log as the record's words and its
  // path.
  journal_->onRecord = [this](TJournalRecord change, const std::filesystem::path& path) {
    if (log_) log_->Line(std::string(RecordWords(change)) + " " + path.string(), false);
  };
}

void TInstall::EndJournal(TInstallOutcome outcome) {
  if (!journal_) return;
  // A change the journal missed cannot be undone: that is worth a warning, not silence.
  if (gameChanges_ > 0 && !journal_->Changed()) {
    const std::string problem = "the install changed " + std::to_string(gameChanges_) +
                                " things in the game folder that its journal did not record, "
                                "so they cannot be undone";
    Log("warning: " + problem);
    view_.Warning(problem);
  }
  // Only Installed ends the journal as a success; every other outcome ends it otherwise.
  journal_->End(outcome == TInstallOutcome::Installed);
  // Kept after the journal is released, so OfferUndo can still tell whether there is anything to
  // undo.
  changedGame_ = journal_->Changed();
  journal_.reset();
}

void TInstall::OfferUndo(const std::string& gameFolder) {
  if (changedGame_ && view_.Question(Tr(txtUndoInstall))) Undo(gameFolder, false);
}

bool TInstall::HoldGameFolder(const std::string& gameFolder) {
  // Returning true while a hold exists lets Undo run inside Run without locking the folder a
  // second time.
  if (gameFolderHold_) return true;
  const auto [data, game] = JournalPlaces(gameFolder);
  if (!data || !game) return true;  // no journal either: nothing another process could undo
  bool busy = false;
  // The lock lives in the user data folder, per game folder; busy means another process holds it.
  gameFolderHold_ = LockGameFolder(*data, *game, busy);
  if (busy) view_.Message(Tr(txtGameFolderBusy), TNoticeKind::Information);
  return !busy;
}

void TInstall::OfferToFinishUndo(const std::string& gameFolder) {
  const auto [data, game] = JournalPlaces(gameFolder);
  if (!data || !game) return;
  // An unfinished journal of a folder another process holds is that process's live install.
  bool busy = false;
  // The lock is held in a local while the journals are checked; returning early releases it.
  std::optional<TFileLock> hold = LockGameFolder(*data, *game, busy);
  if (busy) return;
  // Damaged journals are set aside and reported one by one, each with every reason given.
  for (const TSetAsideJournal& damaged : SetAsideDamagedJournals(*data, *game)) {
    TInstallLog log(*data);
    std::string problem =
        "the journal " + damaged.folder.string() + " cannot be believed, so no undo will use it:";
    for (const std::string& why : damaged.damage) problem += " " + why + ";";
    log.Line("warning: " + problem);
    view_.Warning(problem);
  }
  // Without an unfinished journal, or if the player declines, nothing is undone and the hold goes
  // at return.
  if (!HasUnfinishedJournal(*data, *game)) return;
  if (view_.Question(Tr(txtUndoInstall))) {
    // The hold is handed to the member so that Undo's HoldGameFolder finds it and does not lock
    // again.
    gameFolderHold_ = std::move(hold);
    Undo(gameFolder, false);
    gameFolderHold_.reset();
  }
}

// Returns true only when the report says Undone; every refusal or failure returns false.
bool TInstall::Undo(const std::string& gameFolder, bool force) {
  const auto [data, game] = JournalPlaces(gameFolder);
  if (!data || !game) return false;
  // The client holds its files open, and would run on a half-restored folder.
  if (IsProcessRunning("worldoftanks.exe")) {
    view_.Message(Tr(txtCloseClient), TNoticeKind::Information);
    return false;
  }
  // Only a hold taken by this call is released after it; a hold owned by the caller stays with the
  // caller.
  const bool held = gameFolderHold_.has_value();
  if (!HoldGameFolder(gameFolder)) return false;
  const TUndoReport report = UndoLastInstall(*data, *game, force);
  if (!held) gameFolderHold_.reset();
  // Inside Run the report goes into the open log; otherwise a log is opened just for it.
  if (log_) {
    LogUndo(*log_, gameFolder, report);
  } else {
    TInstallLog log(*data);
    LogUndo(log, gameFolder, report);
  }
  view_.Undone(report);
  // With nothing to undo the view gets the report but no message.
  if (report.result == TUndoResult::NothingToUndo) return false;
  const bool undone = report.result == TUndoResult::Undone;
  view_.Message(Tr(undone ? txtUndoDone : txtUndoNotDone),
                undone ? TNoticeKind::Information : TNoticeKind::Warning);
  return undone;
}

TInstallOutcome TInstall::RunSteps(const TInstallChoices& choices) {
  std::string script;
  // The default address is the service address, then the script request, then the version key.
  std::string address = services_.serviceUrl + std::string(kScriptRequest) + choices.versionKey;
  if (!choices.customScript.empty()) {
    // A custom script is read from a file when it names a file this system finds; otherwise it is
    // taken as the address to download from instead.
    if (const std::optional<std::filesystem::path> file = GivenFile(choices.customScript)) {
      const std::optional<std::string> bytes = ReadWholeFile(*file);
      // The throw reaches Run's catch, so the player sees the error and may be offered the undo.
      if (!bytes) throw std::runtime_error("Cannot read the script file " + choices.customScript);
      script = DecodeText(*bytes);
    } else {
      address = choices.customScript;
    }
  }
  // The status is taken when fed: the player may switch the language meanwhile.
  FeedPercent(0);
  Log(script.empty() ? "script from " + address : "script from the file " + choices.customScript);
  // Script text is downloaded only when none has been read yet; the answer must carry a signature
  // by one of the trusted keys.
  if (script.empty()) {
    FeedStatus(Tr(txtDownloadingScript));
    TAsyncDownloader downloader(*this, address);
    downloader.RequireSignature(services_.trustedKeys);
    downloader.Start();
    // Destroying the downloader cancels a transfer still running and waits for it.
    App().PumpUntil([&] { return downloader.Finished(); }, kScriptDownloadPoll);
    // Closing is checked before the transfer result, since a cancelled transfer would otherwise
    // look like a failed download.
    if (App().Terminated()) return TInstallOutcome::Closing;
    if (downloader.Result() != kTransferOk) return TInstallOutcome::ScriptDownloadFailed;
    script = downloader.GetString();
  }
  // An empty script, read or downloaded, ends the run before anything is changed.
  if (script.empty()) return TInstallOutcome::NoScript;
  FeedPercent(5);
  FeedStatus(Tr(txtCollectingInfo));
  // A script PrepareScript rejects ends as Error by return, not by throw, so no undo is offered.
  if (!PrepareScript(script, choices)) return TInstallOutcome::Error;
  FeedPercent(10);
  if (choices.dryRun) {
    RunScriptDry(script, choices);
  } else {
    // The journal begins just before the real run, so it records only what the script changes.
    BeginJournal(choices.gameFolder);
    RunScript(script, true, choices);
  }
  // Closed during the run, the install is unfinished whatever the script got to.
  if (App().Terminated()) return TInstallOutcome::Closing;
  view_.Progress(100, 100);
  // The script runs to its end even after a failed download; the flag DownloadFailed set then
  // decides the outcome.
  return downloadFailed_ ? TInstallOutcome::DownloadFailed : TInstallOutcome::Installed;
}

// Lists are fetched from the same service address and checked against the same keys as the script.
void TInstall::RequestList(std::string_view request, TAsyncDownloadCallback received) {
  TAsyncDownloader::Create(*this, services_.serviceUrl + std::string(request), std::move(received),
                           services_.trustedKeys);
}

void TInstall::DownloadProgress(std::int64_t received, std::int64_t total) {
  view_.Progress(received, total);
}

// The flag is set before the player is told; RunSteps reads it once the script ends.
void TInstall::DownloadFailed(std::uint32_t code, const std::string& url) {
  downloadFailed_ = true;
  TellFailedTransfer(code, url);
}

void TInstall::TellFailedTransfer(std::uint32_t code, const std::string& url) {
  view_.TransferFailed(url, code);
  view_.Progress(100, 100, TBarState::Failed);
  // An unsigned answer is told as a refusal rather than as a download error.
  if (code == kTransferNotSigned) {
    AnswerNotSigned(url);
    return;
  }
  view_.Message(std::string(Tr(txtDownloadError)) + "\r\n" + MonikerText(code),
                TNoticeKind::Warning);
}

void TInstall::AnswerNotSigned(const std::string& url) {
  // The log always gets the English words, while the player sees them in the language chosen.
  Log(url + ": " + std::string(Text(txtNotSigned, lngEN)));
  view_.AnswerRefused(url);
  view_.Message(std::string(Tr(txtNotSigned)), TNoticeKind::Warning);
}

}  // namespace ovix
