/*
 * Tests the library's sealed log. OrvLogFormatter turns each spdlog message into a plain line with
 * a UTC stamp and a fixed location tag, seals it and writes it as one Base64 line, and
 * tools::SealedLogReader opens such text again given the key. The OrvLogFilesTest fixture points
 * OrvLog at a temporary directory and key through environment variables and resets it around each
 * test. Tests then switch the log on with logEnable, write through i, v and w, flush, and read the
 * day file back or inspect RecordingSink instances injected through setSinkFactories. Other tests
 * cover observer replacement during logging, a full queue, a wrong-length key and DiagnosticLog
 * lines reaching the log.
 */
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "platform/base/DiagnosticLog.h"
#include "platform/crypto/Base64.h"
#include "src/log/OrvLog.h"
#include "src/log/OrvLogFormatter.h"
#include "src/log/OrvLogLocation.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "tools/logcat/SealedLogReader.h"

namespace tzsdk {
namespace {

// Sixteen bytes, the length the key check in the wrong-length test demands.
constexpr const char* kKey = "0123456789abcdef";

// A fixed UTC second, logger name and level make the formatted stamp and line predictable.
spdlog::details::log_msg messageAt(std::time_t utcSeconds, spdlog::source_loc where,
                                   std::string_view text) {
  spdlog::details::log_msg msg(where, "TZSDK", spdlog::level::info, text);
  msg.time = spdlog::log_clock::from_time_t(utcSeconds);
  return msg;
}

// Opens sealed text with the log reader, the way a support engineer would.
std::vector<std::string> openAll(const std::string& sealedText, const std::string& key,
                                 std::vector<std::size_t>* failed = nullptr) {
  // The reader calls back once per opened line with its text, and once per failed line with only
  // its number; numbering starts at 1, as the expected failures {1, 2} show.
  std::istringstream in(sealedText);
  std::vector<std::string> plain;
  tools::SealedLogReader(key).read(
      in, [&](std::size_t, const std::string& line) { plain.push_back(line); },
      [&](std::size_t number) {
        if (failed) failed->push_back(number);
      });
  return plain;
}

std::string slurp(const std::string& path) {
  // Binary mode keeps the file's bytes, including multi-byte UTF-8 text, unchanged.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(OrvLogFormatter, SealsThePlainLineSoTheReaderGetsItBackExactly) {
  OrvLogFormatter formatter(kKey);
  const auto msg = messageAt(1714550400, OrvLogLocation::info(), "init sdk");  // 2024-05-01 08:00
  // plainLine is static and needs no key: stamp, "+0000", the bracketed location tag and the text,
  // each separated by one space.
  EXPECT_EQ(OrvLogFormatter::plainLine(msg), "2024-05-01 08:00:00 +0000 [OrvLog:35] init sdk");

  spdlog::memory_buf_t out;
  formatter.format(msg, out);
  const std::string sealed(out.data(), out.size());
  ASSERT_FALSE(sealed.empty());
  EXPECT_EQ(sealed.back(), '\n');
  // The only newline being at the last index means the sealed form is one line ending in its
  // terminator.
  EXPECT_EQ(sealed.find('\n'), sealed.size() - 1) << "one line, no breaks inside the Base64";
  EXPECT_EQ(openAll(sealed, kKey),
            std::vector<std::string>{"2024-05-01 08:00:00 +0000 [OrvLog:35] init sdk"});
}

TEST(OrvLogFormatter, SealedLengthCountsUtf8BytesOfAChineseText) {
  OrvLogFormatter formatter(kKey);
  const auto msg = messageAt(0, OrvLogLocation::warning(), "wss连接失败");
  const std::string plain = OrvLogFormatter::plainLine(msg);
  EXPECT_EQ(plain, "1970-01-01 00:00:00 +0000 [OrvLog:47] wss连接失败");
  const std::string sealed = formatter.seal(plain);
  const auto combined = crypto::Base64::decode(sealed);
  ASSERT_TRUE(combined);
  // The decoded length is the plain line's byte count plus a fixed 28 bytes, so the length follows
  // UTF-8 bytes, not characters.
  EXPECT_EQ(combined->size(), 12 + plain.size() + 16);
  // Each of the four Chinese characters counts three bytes, so the plain line is longer than the
  // same line with four one-byte dots.
  EXPECT_GT(plain.size(), std::string_view("1970-01-01 00:00:00 +0000 [OrvLog:47] wss....").size())
      << "Chinese characters take three bytes each";
}

TEST(OrvLogFormatter, SealingTwiceGivesTwoLinesAndAWrongKeyOpensNeither) {
  OrvLogFormatter formatter(kKey);
  const std::string a = formatter.seal("same");
  const std::string b = formatter.seal("same");
  EXPECT_NE(a, b) << "a fresh nonce for every line";
  std::vector<std::size_t> failed;
  // With the other key neither line opens; both come back only as numbers 1 and 2, never as text.
  EXPECT_TRUE(openAll(a + "\n" + b + "\n", "fedcba9876543210", &failed).empty());
  EXPECT_EQ(failed, (std::vector<std::size_t>{1, 2}));
}

TEST(SealedLogReader, ReportsTamperedAndGarbledLinesByNumberAndNeverAsText) {
  OrvLogFormatter formatter(kKey);
  std::string good = formatter.seal("good line");
  std::string tampered = formatter.seal("secret text");
  tampered[20] = tampered[20] == 'A' ? 'B' : 'A';
  std::vector<std::size_t> failed;
  const auto plain = openAll(good + "\n" + tampered + "\nnot base64 at all!\n", kKey, &failed);
  EXPECT_EQ(plain, std::vector<std::string>{"good line"});
  EXPECT_EQ(failed, (std::vector<std::size_t>{2, 3}));
}

class OrvLogFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Overwrite flag 1 replaces any value already set; the reset follows so the test starts from a
    // reset log with both variables in place.
    setenv("TZSDK_LOG_DIR", dir_.path().c_str(), 1);
    setenv("TZSDK_LOG_KEY", kKey, 1);
    OrvLog::resetForTesting();
  }
  void TearDown() override {
    // The log is reset before the variables are removed, so the next test starts from the state
    // SetUp builds.
    OrvLog::resetForTesting();
    unsetenv("TZSDK_LOG_DIR");
    unsetenv("TZSDK_LOG_KEY");
  }
  // Serves as the log directory; tests check it is the log file's parent and, with a bad key, that
  // it stays empty.
  test::TempDir dir_;
};

TEST_F(OrvLogFilesTest, AReplacedObserverIsNeverCalledOnceTheReplacementReturns) {
  // Another thread logs all along; each observer is replaced and then marked gone, as a test's
  // log capture is destroyed. A call still running on the old one would see it gone.
  OrvLog::setSinkFactories({nullptr, nullptr});
  // The null sink factories leave the observer as the path under test.
  OrvLog::logEnable(true);
  std::atomic<bool> stop{false};
  std::thread logger([&] {
    while (!stop) OrvLog::i("from another thread");
  });
  int lateCalls = 0;
  std::mutex lateMutex;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int round = 0; round < 50; ++round) {
    // shared_ptr captures keep alive and calls valid even if the log still holds the closure after
    // this round ends.
    auto alive = std::make_shared<std::atomic<bool>>(true);
    auto calls = std::make_shared<std::atomic<int>>(0);
    OrvLog::setObserver([&lateMutex, &lateCalls, alive, calls](OrvLogLevel, std::string_view) {
      ++*calls;
      std::this_thread::yield();
      // The yield widens the window in which a replacement can land mid-call; a call that sees
      // alive false after it is cleared counts as late.
      if (!*alive) {
        std::lock_guard lock(lateMutex);
        ++lateCalls;
      }
    });
    // Replaced only once the other thread is using it.
    while (*calls == 0 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    ASSERT_GT(calls->load(), 0) << "the logging thread never reached the observer";
    // alive is cleared only after this returns, so lateCalls stays 0 only if setObserver(nullptr)
    // waits for any call still running on the old observer.
    OrvLog::setObserver(nullptr);
    *alive = false;
  }
  stop = true;
  logger.join();
  std::lock_guard lock(lateMutex);
  EXPECT_EQ(lateCalls, 0);
}

TEST_F(OrvLogFilesTest, EveryLevelLineLandsSealedWithItsFixedLocation) {
  OrvLog::logEnable(true);
  OrvLog::i("info line");
  OrvLog::v("verbose line");
  OrvLog::w("警告 line");
  // The flush puts all three lines on disk before the file is read.
  OrvLog::flush();

  const auto files = OrvLog::currentLogFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::path(files[0]).parent_path(), dir_.path());
  std::vector<std::size_t> failed;
  const auto lines = openAll(slurp(files[0]), kKey, &failed);
  EXPECT_TRUE(failed.empty());
  ASSERT_EQ(lines.size(), 3u);
  // The stamp is 26 characters: 10 for the date, a space, 8 for the time, a space, "+0000" and a
  // space; the regex checks that prefix and substr(26) leaves the tag and text.
  const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \+0000 )");
  const char* expected[] = {"[OrvLog:35] info line", "[OrvLog:41] verbose line",
                            "[OrvLog:47] 警告 line"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::regex_search(lines[i].substr(0, 26), stamp)) << lines[i];
    EXPECT_EQ(lines[i].substr(26), expected[i]);
  }
}

TEST_F(OrvLogFilesTest, TwoFileSinksOnOneDayFileKeepEveryLineWhole) {
  // A second switch-on adds a second sink writing the same day's file: each line lands
  // twice, and neither sink may cut into a line the other is writing.
  OrvLog::logEnable(true);
  // The second switch-on adds a second file sink; currentLogFiles then lists the same path twice.
  OrvLog::logEnable(true);
  const std::string text(150, 'x');
  constexpr int kLines = 500;
  // Lines of over 150 characters, each written by both sinks: any interleaving inside a line would
  // make it fail to open, so there must be no failures and exactly 1000 lines.
  for (int i = 0; i < kLines; ++i) OrvLog::i(text + std::to_string(i));
  OrvLog::flush();

  const auto files = OrvLog::currentLogFiles();
  ASSERT_EQ(files.size(), 2u);
  ASSERT_EQ(files[0], files[1]);
  std::vector<std::size_t> failed;
  const auto lines = openAll(slurp(files[0]), kKey, &failed);
  EXPECT_TRUE(failed.empty()) << failed.size() << " lines do not open";
  EXPECT_EQ(lines.size(), 2u * kLines);
}

TEST_F(OrvLogFilesTest, AKeyOfTheWrongLengthLeavesFilesOffWithoutCrashing) {
  // Replaces the 16-byte key from SetUp with a five-byte one before the log is switched on.
  setenv("TZSDK_LOG_KEY", "short", 1);
  testing::internal::CaptureStderr();
  OrvLog::logEnable(true);
  OrvLog::i("not written anywhere sealed");
  OrvLog::flush();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("TZSDK_LOG_KEY must be exactly 16 bytes"), std::string::npos) << err;
  EXPECT_TRUE(OrvLog::currentLogFiles().empty());
  // Nothing is created in the log directory, not even an empty file.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// Keeps every payload it receives; can hold the logger's thread inside a line.
class RecordingSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Copies under base_sink's mutex_, which spdlog also holds while calling sink_it_, so a copy
  // never sees a half-added payload.
  std::vector<std::string> payloads() {
    std::lock_guard lock(mutex_);
    return payloads_;
  }
  // Must be called before the line to hold is logged, as the queue test does.
  void holdNextLine() { hold_ = true; }
  // Returns once sink_it_ has set held_, that is, once the logger's thread is parked inside a
  // line.
  void waitUntilHeld() {
    std::unique_lock lock(gateMutex_);
    gate_.wait(lock, [&] { return held_; });
  }
  // Clearing hold_ under gateMutex_ and notifying wakes the parked sink_it_; later lines pass
  // straight through.
  void release() {
    {
      std::lock_guard lock(gateMutex_);
      hold_ = false;
    }
    gate_.notify_all();
  }

 protected:
  // The payload is recorded before any wait, so a held line is already counted; only the raw
  // payload is kept, without the formatter.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    payloads_.emplace_back(msg.payload.data(), msg.payload.size());
    std::unique_lock lock(gateMutex_);
    // base_sink's mutex_ stays locked for the whole wait, so payloads() from another thread blocks
    // until release.
    if (hold_) {
      held_ = true;
      gate_.notify_all();
      gate_.wait(lock, [&] { return !hold_; });
    }
  }
  // Payloads live in memory, so there is nothing to flush.
  void flush_() override {}

 private:
  std::mutex gateMutex_;
  std::condition_variable gate_;
  std::vector<std::string> payloads_;
  bool hold_ = false;
  // Never cleared, so once one line has been held, waitUntilHeld returns at once.
  bool held_ = false;
};

TEST_F(OrvLogFilesTest, SwitchedOffNothingReachesEitherSinkAndOnAgainAddsAFileSink) {
  // The system-log factory returns one sink on every call, while the file factory makes a new sink
  // per call, so files.size() counts calls.
  auto systemLog = std::make_shared<RecordingSink>();
  std::vector<std::shared_ptr<RecordingSink>> files;
  OrvLog::setSinkFactories({[&] { return systemLog; },
                            [&] {
                              files.push_back(std::make_shared<RecordingSink>());
                              return files.back();
                            }});
  // Logged before any switch-on, it reaches neither sink.
  OrvLog::i("before");  // never enabled yet
  OrvLog::logEnable(true);
  OrvLog::i("on");
  // While off, all three levels are dropped, as both sinks end with only "on".
  OrvLog::logEnable(false);
  OrvLog::i("off i");
  OrvLog::v("off v");
  OrvLog::w("off w");
  OrvLog::flush();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(systemLog->payloads(), std::vector<std::string>{"on"});
  EXPECT_EQ(files[0]->payloads(), std::vector<std::string>{"on"});

  OrvLog::logEnable(true);
  OrvLog::w("again");
  OrvLog::flush();
  // The second switch-on calls the file factory again; files[0] stays registered, so "again" lands
  // in both file sinks but once in the system-log sink.
  ASSERT_EQ(files.size(), 2u) << "each switch-on registers one more file sink";
  EXPECT_EQ(files[0]->payloads(), (std::vector<std::string>{"on", "again"}));
  EXPECT_EQ(files[1]->payloads(), std::vector<std::string>{"again"});
  EXPECT_EQ(systemLog->payloads(), (std::vector<std::string>{"on", "again"}))
      << "the shared system-log sink is registered once";
}

TEST_F(OrvLogFilesTest, AFullQueueDropsTheOldestLinesAndSaysHowManyOnceDrained) {
  auto sink = std::make_shared<RecordingSink>();
  // The file factory returns null, so the recording sink is the only sink.
  OrvLog::setSinkFactories({[&] { return sink; }, [] { return nullptr; }});
  OrvLog::logEnable(true);
  // Set before "first" is logged so that line parks the logger's thread.
  sink->holdNextLine();
  OrvLog::i("first");
  sink->waitUntilHeld();  // the logger's thread is now stuck inside "first"
  constexpr int kQueued = 8192 + 100;
  for (int n = 0; n < kQueued; ++n) OrvLog::i("line " + std::to_string(n));
  sink->release();
  // Let the queue drain before asking for a flush, which would otherwise push out one more.
  while (sink->payloads().size() < 1 + 8192) std::this_thread::yield();
  // The drop notice comes last, after the 8192 kept lines.
  OrvLog::flush();

  const auto payloads = sink->payloads();
  EXPECT_EQ(OrvLog::droppedLineCount(), 100u);
  ASSERT_GE(payloads.size(), 3u);
  EXPECT_EQ(payloads[0], "first");
  EXPECT_EQ(payloads[1], "line 100") << "the oldest lines gave way";
  EXPECT_EQ(payloads.back(), "log queue was full: 100 lines were dropped");
}

TEST(OrvLogPlatformLines, ThePlatformsDiagnosticLinesBecomeLinesOfTheLibrarysLogOnceItIsOn) {
  // No fixture here, so the test resets the log itself.
  OrvLog::resetForTesting();
  DiagnosticLog::setSink(nullptr);
  // With no sink set, this line goes nowhere and must not appear in the capture later.
  DiagnosticLog::warning("before the log is on");  // nowhere to go
  test::LogCapture log;  // turns the log on
  DiagnosticLog::info("speech recognition: connecting to wss://host/asr/v2/1");
  DiagnosticLog::warning("speech recognition: the service reported error 4002: authentication failed");
  // Once the switch is off, DiagnosticLog lines stop reaching the capture, so only the two lines
  // in between remain, info staying info and warning staying warning.
  OrvLog::logEnable(false);
  DiagnosticLog::warning("while the switch is off");
  EXPECT_EQ(log.lines(), (std::vector<test::LogCapture::Line>{
                             {OrvLogLevel::info, "speech recognition: connecting to wss://host/asr/v2/1"},
                             {OrvLogLevel::warning,
                              "speech recognition: the service reported error 4002: authentication failed"}}));
}

}  // namespace
}  // namespace tzsdk
