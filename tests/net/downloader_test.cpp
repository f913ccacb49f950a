/*
 * Tests TAsyncDownloader against a fake transport that answers by the shape of its address, with a
 * host that records progress and failures and pumps a headless UI thread. Each test makes a
 * sandbox and a host, then starts downloads either held by the test (Download to a destination, or
 * Start to a temporary file) or made by Create with a callback. It pumps messages until they
 * finish and checks what stands at the destination, which temporary files remain, which codes were
 * reported and how many progress hand-overs arrived. The registry's JoinAll waits for the
 * Create-made downloads before their effects are counted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "net/async_downloader.h"
#include "net/transfer_codes.h"
#include "os/files.h"
#include "os/folders.h"
#include "support/sandbox.h"
#include "support/wait_until.h"
#include "ui/headless/headless_application.h"

namespace ovix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::Sandbox;

// Answers by the address: "ok:<body>", "fail:<code>:<partial body>", or "hold",
// which keeps reporting progress until it is told to stop.
class FakeTransport final : public TTransport {
 public:
  std::uint32_t Fetch(const std::string& url, const fs::path& file,
                      const TransferProgress& progress) override {
    ++fetches;
    // The file is opened, and so emptied, before any branch runs, so even a failing or aborted
    // branch leaves an empty or partial file at the path the downloader gave.
    std::ofstream out(file, std::ios::binary);
    if (url.rfind("ok:", 0) == 0) {
      const std::string body = url.substr(3);
      const auto total = static_cast<std::uint64_t>(body.size());
      // Reports every position from 0 to the total inclusive, and writes the body only afterwards,
      // so an abort leaves the file empty; "ok:new content" gives 12 reports, the last (11, 11).
      for (std::uint64_t i = 0; i <= total; ++i) {
        if (!progress(i, total)) return kTransferAborted;
      }
      out << body;
      return kTransferOk;
    }
    if (url.rfind("fail:", 0) == 0) {
      // For "fail:800C0007:half a fi" the eight characters after "fail:" are read as hex, giving
      // 0x800C0007, and the text after the second colon, "half a fi", is left as a partial body.
      out << url.substr(14);
      return static_cast<std::uint32_t>(std::stoul(url.substr(5, 8), nullptr, 16));
    }
    if (url == "hold") {
      // Reports growing positions with a total of 0 every millisecond; only after 30 s does it
      // give up by itself, which is how the tests tell an abort from a timeout.
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      for (std::uint64_t i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
        // `aborted` is set by AbortAll from another thread, hence atomic.
        if (aborted || !progress(i, 0)) return kTransferAborted;
        std::this_thread::sleep_for(1ms);
      }
      return kTransferFailed;
    }
    if (url.rfind("no-size:", 0) == 0) {
      // Steps far quicker than the bar is updated without a total, then the end.
      const std::uint64_t steps = std::stoull(url.substr(8));
      // "no-size:5000" reports 1000, 2000 up to 5,000,000 with no total, and writes no body.
      for (std::uint64_t i = 1; i <= steps; ++i) {
        if (!progress(i * 1000, 0)) return kTransferAborted;
      }
      return kTransferOk;
    }
    if (url == "throw") throw std::bad_alloc();
    if (url.rfind("plant:", 0) == 0) {
      // Another's file at the destination itself, and a transfer that fails.
      const std::string partial = file.string();
      // Cuts the path at its last ".ovix-" to get the destination and writes the text there;
      // without that marker the whole path is kept and the file being fetched is written instead.
      std::ofstream(partial.substr(0, partial.rfind(".ovix-")), std::ios::binary) << url.substr(6);
      return kTransferNotFound;
    }
    if (url.rfind("large:", 0) == 0) {
      const std::uint64_t total = std::stoull(url.substr(6));
      // Reports only the first and last positions and writes nothing, so a large total costs no
      // time.
      return progress(0, total) && progress(total, total) ? kTransferOk : kTransferAborted;
    }
    if (url == "flood") {
      // 1,000,001 reports in steps of two, far more than the bar can show.
      constexpr std::uint64_t kTotal = 2'000'000;
      for (std::uint64_t i = 0; i <= kTotal; i += 2) {
        if (!progress(i, kTotal)) return kTransferAborted;
      }
      return kTransferOk;
    }
    return kTransferInvalidUrl;
  }
  // Only the "hold" branch looks at this flag.
  void AbortAll() override { aborted = true; }
  std::atomic<int> fetches{0};
  std::atomic<bool> aborted{false};
};

// Host for the downloader under test; both callbacks expect the UI thread and keep what they are
// told for the checks.
class Host final : public TDownloadHost {
 public:
  ui::Application& App() override { return app; }
  TTransport& Transport() override { return transport; }
  TDownloadRegistry& Downloads() override { return registry; }
  void DownloadProgress(std::int64_t received, std::int64_t total) override {
    EXPECT_TRUE(app.IsUiThread());
    ++progressSteps;
    lastPosition = received;
    lastTotal = total;
  }
  void DownloadFailed(std::uint32_t code, const std::string& url) override {
    EXPECT_TRUE(app.IsUiThread());
    failures.push_back(code);
    failedUrls.push_back(url);
  }
  // Pumps until the condition holds; false after the deadline.
  template <typename Condition>
  bool PumpUntil(Condition done) {
    // Messages are processed while waiting, so hand-overs posted from transfer threads reach the
    // callbacks.
    return test::WaitUntil(done, 30s, [this] { app.ProcessMessages(); });
  }

  ui::HeadlessApplication app;
  FakeTransport transport;
  TDownloadRegistry registry;
  int progressSteps = 0;
  // -1 until the first progress hand-over arrives.
  std::int64_t lastPosition = -1;
  std::int64_t lastTotal = -1;
  std::vector<std::uint32_t> failures;
  std::vector<std::string> failedUrls;
};

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(DownloaderTest, ASuccessfulDownloadReplacesTheDestinationAndLeavesNothingElse) {
  Sandbox box;
  Host host;
  const std::string destination = box.Dir() + "\\settings.xml";
  WriteFile(box.Local(destination), "old");
  TAsyncDownloader downloader(host, "ok:new content");
  downloader.Download(box.Local(destination));
  ASSERT_TRUE(host.PumpUntil([&] { return downloader.Finished(); }));
  EXPECT_EQ(downloader.Destination(), box.Local(destination));
  EXPECT_EQ(downloader.GetString(), "new content");
  // Only the destination is left: the downloader's part file is gone.
  EXPECT_EQ(box.FilesIn(box.Dir()), "settings.xml;");
  // 11 is the length of "new content".
  EXPECT_EQ(host.lastPosition, 11);
  EXPECT_EQ(host.lastTotal, 11);
  EXPECT_TRUE(host.failures.empty());
}

TEST(DownloaderTest, ItsOwnTemporaryFileGoesWithItAndAGivenDestinationStays) {
  Sandbox box;
  Host host;
  // Names of this program's temporary downloads; comparing the set before and after shows that
  // downloaders without a destination take their temporary file with them.
  const auto temporaryFiles = [] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(LocalTemporaryFolder())) {
      if (entry.path().filename().string().starts_with("Ovix_Updater_")) {
        names.insert(entry.path().filename().string());
      }
    }
    return names;
  };
  const std::set<std::string> before = temporaryFiles();
  {
    TAsyncDownloader downloader(host, "ok:the script");
    downloader.Start();
    ASSERT_TRUE(host.PumpUntil([&] { return downloader.Finished(); }));
    EXPECT_EQ(downloader.GetString(), "the script");
  }
  std::string list;
  TAsyncDownloader::Create(host, "ok:a list", [&](const std::string& text) { list = text; });
  ASSERT_TRUE(host.PumpUntil([&] { return !list.empty(); }));
  // Waits for the Create-made download's thread, so its temporary file is gone before the count.
  host.registry.JoinAll();
  EXPECT_EQ(list, "a list");
  EXPECT_EQ(temporaryFiles(), before);

  const std::string destination = box.Dir() + "\\kept.zip";
  {
    TAsyncDownloader downloader(host, "ok:archive");
    downloader.Download(box.Local(destination));
    ASSERT_TRUE(host.PumpUntil([&] { return downloader.Finished(); }));
  }
  // A given destination outlives the downloader.
  EXPECT_EQ(ReadWholeFile(box.Local(destination)), "archive");
}

TEST(DownloaderTest, TheBarEndsWhereTheTransferEndedAlsoWithoutATotal) {
  Sandbox box;
  Host host;
  TAsyncDownloader downloader(host, "no-size:5000");
  downloader.Download(box.Local(box.Dir() + "\\file.bin"));
  ASSERT_TRUE(host.PumpUntil([&] { return downloader.Finished(); }));
  EXPECT_EQ(host.lastPosition, 5'000'000);
  EXPECT_EQ(host.lastTotal, 0);
  // 5000 reports collapse into fewer than 100 hand-overs.
  EXPECT_LT(host.progressSteps, 100);
}

TEST(DownloaderTest, AFailedDownloadKeepsTheOldFileAndReportsItsCodeOnce) {
  Sandbox box;
  Host host;
  const std::string destination = box.Dir() + "\\settings.xml";
  WriteFile(box.Local(destination), "old");
  TAsyncDownloader downloader(host, "fail:800C0007:half a fi");
  downloader.Download(box.Local(destination));
  ASSERT_TRUE(host.PumpUntil([&] { return downloader.Finished(); }));
  // The code parsed from the address is the result and is reported once, with the address.
  EXPECT_EQ(downloader.Result(), 0x800C0007u);
  EXPECT_EQ(host.failures, std::vector<std::uint32_t>{0x800C0007});
  EXPECT_EQ(host.failedUrls, std::vector<std::string>{"fail:800C0007:half a fi"});
  // GetString reads the destination, which still holds the old text.
  EXPECT_EQ(downloader.GetString(), "old");
  EXPECT_EQ(box.FilesIn(box.Dir()), "settings.xml;");
}

TEST(DownloaderTest, AFailureWithoutAnOldFileLeavesNoFileAndAnEmptyText) {
  Sandbox box;
  Host host;
  TAsyncDownloader downloader(host, "fail:800C0005:partial");
  downloader.Start();
  ASSERT_TRUE(host.PumpUntil([&] { return downloader.Finished(); }));
  EXPECT_EQ(downloader.GetString(), "");
  // Started without a destination: the failed temporary file is removed too.
  EXPECT_FALSE(fs::exists(downloader.Destination()));
  EXPECT_EQ(host.failures.size(), 1u);
}

TEST(DownloaderTest, TheTemporaryDestinationIsNamedByTheLocalTime) {
  Sandbox box;
  Host host;
  TAsyncDownloader downloader(host, "ok:x");
  // A file of this system's own temporary folder, never named by a Windows path.
  const fs::path& file = downloader.Destination();
  ASSERT_FALSE(LocalTemporaryFolder().empty());
  EXPECT_EQ(file.parent_path(), LocalTemporaryFolder());
  const std::string name = file.filename().string();
  ASSERT_EQ(name.rfind("Ovix_Updater_", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  downloader.Start();
  ASSERT_TRUE(host.PumpUntil([&] { return downloader.Finished(); }));
  EXPECT_EQ(downloader.GetString(), "x");

  const fs::path a = fs::path("t") / "a", b = fs::path("t") / "b";
  // A folder and a number give folder/Ovix_Updater_<number>.tmp; asking again with the same number
  // adds _1, then _2.
  EXPECT_EQ(TemporaryDownloadName(a, 7), a / "Ovix_Updater_7.tmp");
  EXPECT_EQ(TemporaryDownloadName(a, 86399999), a / "Ovix_Updater_86399999.tmp");
  // Two in the same millisecond never share a file.
  EXPECT_EQ(TemporaryDownloadName(b, 50709042), b / "Ovix_Updater_50709042.tmp");
  EXPECT_EQ(TemporaryDownloadName(b, 50709042), b / "Ovix_Updater_50709042_1.tmp");
  EXPECT_EQ(TemporaryDownloadName(b, 50709042), b / "Ovix_Updater_50709042_2.tmp");
}

TEST(DownloaderTest, ACallbackGetsTheTextOnTheUiThreadAndNeitherBarNorMessage) {
  Sandbox box;
  Host host;
  std::vector<std::string> received;
  // The text starts with a UTF-8 byte order mark, which the callback does not get: it receives
  // "list".
  TAsyncDownloader::Create(host, "ok:\xEF\xBB\xBFlist", [&](const std::string& data) {
    EXPECT_TRUE(host.app.IsUiThread());
    received.push_back(data);
  });
  TAsyncDownloader::Create(host, "fail:800C0005:partial",
                           [&](const std::string& data) { received.push_back("failed:" + data); });
  ASSERT_TRUE(host.PumpUntil([&] { return received.size() == 2; }));
  host.registry.JoinAll();
  // The two transfers may finish in either order.
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, (std::vector<std::string>{"failed:", "list"}));
  // A callback download moves no bar, reports no failure and shows no message.
  EXPECT_EQ(host.progressSteps, 0);
  EXPECT_TRUE(host.failures.empty());
  EXPECT_TRUE(host.app.Messages().empty());
}

// A callback gets an answer only from a transfer that succeeded: not what stands at the
// destination after a failure, not one that threw, not one too large to hold.
TEST(DownloaderTest, ACallbackGetsNothingFromATransferThatFailed) {
  Sandbox box;
  Host host;
  std::vector<std::string> received;
  // One byte more than an answer held in memory may have.
  const std::string tooLarge = "large:" + std::to_string(kAnswerLimit + 1);
  for (const std::string& url :
       {std::string("plant:planted list"), std::string("throw"), tooLarge}) {
    TAsyncDownloader::Create(host, url, [&](const std::string& data) { received.push_back(data); });
  }
  ASSERT_TRUE(host.PumpUntil([&] { return received.size() == 3; }));
  host.registry.JoinAll();
  // Each callback was called, with an empty text.
  EXPECT_EQ(received, (std::vector<std::string>{"", "", ""}));

  // Without a callback the failure is reported, with its own code when too large.
  for (const auto& [url, code] : std::initializer_list<std::pair<std::string, std::uint32_t>>{
           {"throw", kTransferFailed}, {tooLarge, kTransferTooLarge}}) {
    TAsyncDownloader downloader(host, url);
    downloader.Start();
    ASSERT_TRUE(host.PumpUntil([&] { return downloader.Finished(); }));
    EXPECT_EQ(downloader.Result(), code) << url;
  }
  EXPECT_EQ(host.failures, (std::vector<std::uint32_t>{kTransferFailed, kTransferTooLarge}));
  // A file of any size may be downloaded to a destination.
  TAsyncDownloader archive(host, tooLarge);
  archive.Download(box.Local(box.Dir() + "\\large.bin"));
  ASSERT_TRUE(host.PumpUntil([&] { return archive.Finished(); }));
  EXPECT_EQ(archive.Result(), kTransferOk);
}

TEST(DownloaderTest, TerminatingAbandonsTransfersQuietlyAndShutdownJoinsThem) {
  Sandbox box;
  Host host;
  int callbacks = 0;
  TAsyncDownloader::Create(host, "hold", [&](const std::string&) { ++callbacks; });
  auto owned = std::make_unique<TAsyncDownloader>(host, "hold");
  owned->Start();
  ASSERT_TRUE(host.PumpUntil([&] { return host.progressSteps > 0; }));
  const auto terminated = std::chrono::steady_clock::now();
  // Terminate, then JoinAll: both held transfers must end well before their 30 s.
  host.app.Terminate();
  host.registry.JoinAll();
  ASSERT_TRUE(test::WaitUntil([&] { return owned->Finished(); }, 30s));
  // Abandoned: a held transfer would only give up by itself after 30 s.
  EXPECT_EQ(owned->Result(), kTransferAborted);
  EXPECT_LT(std::chrono::steady_clock::now() - terminated, 15s);
  owned.reset();
  // The callback download ended without calling back.
  EXPECT_EQ(callbacks, 0);  // dropped: the UI thread no longer serves hand-overs
  EXPECT_TRUE(host.failures.empty());
}

TEST(DownloaderTest, ProgressIsHandedOverOnlyWhenTheBarCanShowIt) {
  Sandbox box;
  Host host;
  TAsyncDownloader downloader(host, "flood");
  downloader.Start();
  ASSERT_TRUE(host.PumpUntil([&] { return downloader.Finished(); }));
  // At most one per visible change of the bar (a thousandth), at least the first and last.
  EXPECT_LE(host.progressSteps, 1002);
  EXPECT_GE(host.progressSteps, 2);
  EXPECT_EQ(host.lastPosition, 2'000'000);
  EXPECT_EQ(host.lastTotal, 2'000'000);
}

TEST(DownloaderTest, ManyShortLivedDownloadersComeAndGoCleanly) {
  Sandbox box;
  Host host;
  std::atomic<int> done{0};
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 10; ++i) {
      TAsyncDownloader::Create(host, "ok:abc", [&](const std::string& data) {
        if (data == "abc") ++done;
      });
    }
    auto owned = std::make_unique<TAsyncDownloader>(host, "ok:x");
    // Odd rounds start the held downloader; even rounds destroy it unstarted.
    if (round % 2) owned->Start();  // a never-started one just goes
    host.app.ProcessMessages();
  }
  ASSERT_TRUE(host.PumpUntil([&] { return done.load() == 200; }));
  // Reap then JoinAll, after which the registry must hold no downloads.
  host.registry.Reap();
  host.registry.JoinAll();
  EXPECT_EQ(host.registry.Count(), 0u);
}

}  // namespace
}  // namespace ovix
