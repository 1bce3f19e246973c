// The real VeskEngine from a private program folder: exit codes, the
// segments and their keys, commands and published status, the log buffer
// and the log file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "indexer/platform/codes.h"
#include "tests/indexer/engine/engine_harness.h"

namespace {

using engine_test::ProgramFolderCopy;
using engine_test::RunningEngine;
using engine_test::RunToEnd;
using engine_test::SegmentsGone;
using engine_test::WaitUntil;
namespace fs = std::filesystem;

struct ExitCase {
  const char* name;
  std::vector<std::string> arguments;  // "CONFIG" stands for a valid configuration
  int exitCode;
};

TEST(EngineProcess, ExitCodesOfStartUp) {
  const ExitCase cases[] = {
      {"no arguments", {}, EXIT_CONFIG_FAILED},
      {"missing config", {"/nonexistent/none.vcfg"}, EXIT_CONFIG_FAILED},
      {"config name looked for in the program folder", {"absent.vcfg"}, EXIT_CONFIG_FAILED},
      {"unknown option alone", {"-zzz"}, EXIT_CONFIG_FAILED},
      {"-p without value", {"CONFIG", "-p"}, EXIT_USAGE},
      // ftok keeps the id's low byte: 357 would reach the engine of 101.
      {"-p 0", {"CONFIG", "-p", "0"}, EXIT_USAGE},
      {"-p 256", {"CONFIG", "-p", "256"}, EXIT_USAGE},
      {"-p 357", {"CONFIG", "-p", "357"}, EXIT_USAGE},
      {"-p -1", {"CONFIG", "-p", "-1"}, EXIT_USAGE},
      {"-p 7x", {"CONFIG", "-p", "7x"}, EXIT_USAGE},
      {"offline with update", {"CONFIG", "-o", "-u"}, EXIT_USAGE},
      {"console mode without enough arguments", {"CONFIG", "-c"}, EXIT_CONFIG_FAILED},
      {"add page without its argument", {"CONFIG", "-s", "-addpage"}, EXIT_USAGE},
  };
  for (const ExitCase& c : cases) {
    ProgramFolderCopy copy;
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
      arguments.push_back(argument == "CONFIG" ? copy.WriteConfig() : argument);
    }
    EXPECT_EQ(RunToEnd(copy.Engine(), arguments), c.exitCode) << c.name;
    // A failed start-up leaves at most unattached segments; the next start
    // on the same keys removes them.
    RunningEngine next;
    ASSERT_TRUE(next.Launch(copy, {copy.WriteConfig()}, 0)) << c.name << ": " << next.Output();
    EXPECT_EQ(next.Quit(), EXIT_OK) << c.name;
    EXPECT_TRUE(SegmentsGone(copy.Folder(), 0)) << c.name;
  }
}

// Started without a front end, an engine that fails after creating its
// segments (a configuration that cannot be loaded) removes them itself.
TEST(EngineProcess, FailedStartUpRemovesItsOwnSegments) {
  ProgramFolderCopy copy;
  std::string output;
  EXPECT_EQ(RunToEnd(copy.Engine(), {"/nonexistent/none.vcfg", "-p", copy.IdText()}, &output),
            EXIT_CONFIG_FAILED);
  EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id()));
  // No front end read the log: its lines, the reason among them, are on
  // standard output.
  EXPECT_NE(output.find("\nInitPluginSupport\n"), std::string::npos) << output;
  EXPECT_NE(output.find("/nonexistent/none.vcfg"), std::string::npos) << output;
}

TEST(EngineProcess, MarkerFileThatCannotBeCreatedEndsWithTen) {
  ProgramFolderCopy copy;
  // A folder in the marker file's place: the file cannot be opened for writing.
  fs::create_directory(copy.Folder() + "/.VeskLogBuffer");
  std::string output;
  EXPECT_EQ(RunToEnd(copy.Engine(), {copy.WriteConfig()}, &output), EXIT_SHARED_MEMORY);
  EXPECT_NE(output.find("Error: Could not create or access temporary file: " + copy.Folder() +
                        "/.VeskLogBuffer"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("Vesk engine launch success"), std::string::npos);
}

TEST(EngineProcess, SecondEngineOnTheSameKeyExitsTenAnotherProjectIdStarts) {
  ProgramFolderCopy copy;
  std::string config = copy.WriteConfig();
  RunningEngine first;
  ASSERT_TRUE(first.Launch(copy, {config}));

  std::string output;
  EXPECT_EQ(RunToEnd(copy.Engine(), {config, "-p", copy.IdText()}, &output), EXIT_SHARED_MEMORY);
  EXPECT_NE(output.find("Error: Failed to create shared memory section (section already exists?): "),
            std::string::npos)
      << output;
  // The refused engine did not disturb the running one.
  uint32_t beat = first.Heartbeat();
  EXPECT_TRUE(WaitUntil([&] { return first.Heartbeat() > beat; }));

  RunningEngine other;
  ASSERT_TRUE(other.Launch(copy, {config, "-p", "7"}, 7));
  EXPECT_EQ(other.Quit(), EXIT_OK);
  EXPECT_EQ(first.Quit(), EXIT_OK);
  EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id()));
  EXPECT_TRUE(SegmentsGone(copy.Folder(), 7));
}

TEST(EngineProcess, StartRemovesUnattachedSegmentsOnItsOwnKeysOnly) {
  ProgramFolderCopy copy;
  std::string config = copy.WriteConfig();
  // A first start creates the marker files; then leave a stale log buffer on
  // this copy's key and a segment on the key of another project id.
  RunningEngine first;
  ASSERT_TRUE(first.Launch(copy, {config}));
  ASSERT_EQ(first.Quit(), EXIT_OK);
  key_t own = ftok((copy.Folder() + "/.VeskLogBuffer").c_str(), copy.Id());
  key_t other = ftok((copy.Folder() + "/.VeskLogBuffer").c_str(), copy.Id() + 1);
  int stale = shmget(own, 64, IPC_CREAT | IPC_EXCL | 0600);
  int foreign = shmget(other, 64, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_NE(stale, -1);
  ASSERT_NE(foreign, -1);

  for (const std::string& log : copy.LogFiles()) fs::remove(log);
  RunningEngine engine;
  ASSERT_TRUE(engine.Launch(copy, {config, "-debug"}));
  // Logged before the log buffer exists: the log file has it.
  std::vector<std::string> logs = copy.LogFiles();
  ASSERT_EQ(logs.size(), 1u);
  std::ifstream in(logs[0]);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("13|"), std::string::npos) << text;
  EXPECT_NE(text.find("|Successfully cleaned up unattached shared memory segments."),
            std::string::npos)
      << text;
  shmid_ds info;
  EXPECT_NE(shmctl(stale, IPC_STAT, &info), 0);   // removed
  EXPECT_EQ(shmctl(foreign, IPC_STAT, &info), 0); // left alone
  shmctl(foreign, IPC_RMID, nullptr);
  EXPECT_EQ(engine.Quit(), EXIT_OK);
}

TEST(EngineProcess, SegmentsAreForTheOwnerOnly) {
  ProgramFolderCopy copy;
  RunningEngine engine;
  ASSERT_TRUE(engine.Launch(copy, {copy.WriteConfig()}));
  key_t key = ftok((copy.Folder() + "/VeskEngine").c_str(), copy.Id());
  int id = shmget(key, 0, 0);
  ASSERT_NE(id, -1);
  shmid_ds info;
  ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
  EXPECT_EQ(info.shm_perm.mode & 0777, 0600u);
  EXPECT_EQ(info.shm_segsz, kSharedStatusSize);
  key_t logKey = ftok((copy.Folder() + "/.VeskLogBuffer").c_str(), copy.Id());
  int logId = shmget(logKey, 0, 0);
  ASSERT_NE(logId, -1);
  ASSERT_EQ(shmctl(logId, IPC_STAT, &info), 0);
  EXPECT_EQ(info.shm_segsz, kSharedLogBufferSize);
  EXPECT_EQ(engine.Quit(), EXIT_OK);
}

TEST(EngineProcess, CommandsChangeThePublishedStatus) {
  ProgramFolderCopy copy;
  RunningEngine engine;
  ASSERT_TRUE(engine.Launch(copy, {copy.WriteConfig()}));
  EXPECT_EQ(engine.EngineStatus(), STATUS_READY);

  // Stop before any run: the stop flag is already raised, nothing happens.
  ASSERT_TRUE(engine.Client().SendCommand(CMD_STOP, 5000));
  ASSERT_TRUE(WaitUntil([&] { return ReadLittleEndian32(engine.Status().command.bytes) == 0; }));
  EXPECT_EQ(engine.EngineStatus(), STATUS_READY);

  ASSERT_TRUE(engine.Client().SendCommand(CMD_PAUSE, 5000));
  EXPECT_TRUE(engine.WaitForStatus(STATUS_PAUSED));
  EXPECT_TRUE(engine.WaitForRecord("Indexing paused. Waiting to be resumed..."));

  ASSERT_TRUE(engine.Client().SendCommand(CMD_RESUME, 5000));
  EXPECT_TRUE(engine.WaitForStatus(STATUS_READY));

  // Unknown command words are cleared and do nothing.
  for (uint32_t command : {6u, 10u, 99u}) {
    ASSERT_TRUE(engine.Client().SendCommand(command, 5000));
    ASSERT_TRUE(WaitUntil([&] { return ReadLittleEndian32(engine.Status().command.bytes) == 0; }));
    EXPECT_EQ(engine.EngineStatus(), STATUS_READY) << command;
  }

  EXPECT_EQ(engine.Quit(), EXIT_OK);
  EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id()));
}

TEST(EngineProcess, StartRunsToTheEndAndWaitsForQuit) {
  ProgramFolderCopy copy;
  RunningEngine engine;
  ASSERT_TRUE(engine.Launch(copy, {copy.WriteConfig()}));
  ASSERT_TRUE(engine.Client().SetStartOptions(false, false, 5000));
  ASSERT_TRUE(engine.Client().SendCommand(CMD_START, 5000));
  // Whatever the run's outcome, its end is handed over and the engine then
  // publishes status 17 until quit.
  ASSERT_TRUE(engine.WaitForStatus(STATUS_WAITING_QUIT, 60000));
  bool ended = false;
  for (const LogRecord& record : engine.Records()) {
    ended = ended || record.text.rfind("Indexing completed", 0) == 0 ||
            record.text.rfind("Indexing failed", 0) == 0;
  }
  engine.PumpLog();
  for (const LogRecord& record : engine.Records()) {
    ended = ended || record.text.rfind("Indexing completed", 0) == 0 ||
            record.text.rfind("Indexing failed", 0) == 0;
  }
  EXPECT_TRUE(ended);

  // Only quit is taken now: another command stays in the block, status 17.
  ASSERT_TRUE(engine.Client().SendCommand(CMD_START, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  SharedStatusBlock block = engine.Status();
  EXPECT_EQ(ReadLittleEndian32(block.command.bytes), static_cast<uint32_t>(CMD_START));
  EXPECT_EQ(ReadLittleEndian32(block.engineStatus.bytes), static_cast<uint32_t>(STATUS_WAITING_QUIT));

  EXPECT_EQ(engine.Quit(), EXIT_OK);
  EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id()));
}

TEST(EngineProcess, HeldStatusLockStopsThePollsButNotTheEngine) {
  ProgramFolderCopy copy;
  RunningEngine engine;
  ASSERT_TRUE(engine.Launch(copy, {copy.WriteConfig()}));
  key_t key = ftok((copy.Folder() + "/VeskEngine").c_str(), copy.Id());
  auto* block = static_cast<SharedStatusBlock*>(shmat(shmget(key, 0, 0), nullptr, 0));
  ASSERT_NE(block, reinterpret_cast<SharedStatusBlock*>(-1));

  ASSERT_TRUE(TryTakeLockWord(block->statusLock));
  uint32_t beat = LoadSharedWord(block->heartbeat);
  StoreSharedWord(block->command, CMD_PAUSE);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(LoadSharedWord(block->heartbeat), beat);
  EXPECT_EQ(LoadSharedWord(block->command), static_cast<uint32_t>(CMD_PAUSE));
  ReleaseLockWord(block->statusLock);

  // Once released, the command is taken and the heartbeat goes on.
  EXPECT_TRUE(engine.WaitForStatus(STATUS_PAUSED));
  EXPECT_GT(engine.Heartbeat(), beat);
  shmdt(block);
  EXPECT_EQ(engine.Quit(), EXIT_OK);
}

// A command is taken within milliseconds of its writing, while the heartbeat
// keeps its 300 ms period. The bounds are loose for a loaded machine: the
// medians of a 300 ms poll would be about 150 ms.
TEST(EngineProcess, TakesACommandWithinMillisecondsAndKeepsTheHeartbeatPeriod) {
  ProgramFolderCopy copy;
  RunningEngine engine;
  ASSERT_TRUE(engine.Launch(copy, {copy.WriteConfig()}));
  ControlClient& client = engine.Client();
  auto start = std::chrono::steady_clock::now();
  uint32_t beat = client.Peek(&SharedStatusBlock::heartbeat);
  std::vector<double> pickups;
  for (int i = 0; i < 12; ++i) {
    uint32_t command = i % 2 == 0 ? CMD_PAUSE : CMD_RESUME;
    ASSERT_TRUE(client.SendCommand(command, 5000));
    auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return client.Peek(&SharedStatusBlock::command) != command; }, 5000));
    pickups.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
    // The command's effect is published with it.
    EXPECT_TRUE(engine.WaitForStatus(i % 2 == 0 ? STATUS_PAUSED : STATUS_READY, 5000));
  }
  double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  uint32_t beats = client.Peek(&SharedStatusBlock::heartbeat) - beat;
  std::sort(pickups.begin(), pickups.end());
  EXPECT_LT(pickups[pickups.size() / 2], 60.0);
  EXPECT_LE(beats, static_cast<uint32_t>(elapsed / 300) + 2) << elapsed << " ms";
  EXPECT_EQ(engine.Quit(), EXIT_OK);
}

TEST(EngineProcess, LogRecordsAndLogFileLines) {
  ProgramFolderCopy copy;
  std::string config = copy.WriteConfig();
  RunningEngine engine;
  ASSERT_TRUE(engine.Launch(copy, {config}));
  ASSERT_TRUE(engine.WaitForRecord("Config file loaded: "));
  ASSERT_TRUE(engine.Client().SendCommand(CMD_PAUSE, 5000));
  ASSERT_TRUE(engine.WaitForRecord("Indexing paused."));
  EXPECT_EQ(engine.Quit(), EXIT_OK);

  const std::vector<LogRecord>& records = engine.Records();
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records[0].text, "Core Engine: Version 7.0 (Build: Beta 8) on Linux");
  EXPECT_EQ(records[0].type, static_cast<uint32_t>(LOG_INFO));
  bool loaded = false;
  uint32_t now = static_cast<uint32_t>(time(nullptr));
  for (const LogRecord& record : records) {
    EXPECT_LE(record.time, now);
    EXPECT_GT(record.time, now - 600);
    if (record.text == "Config file loaded: " + config) {
      loaded = true;
      EXPECT_EQ(record.type, static_cast<uint32_t>(LOG_INIT));
    }
  }
  EXPECT_TRUE(loaded);

  // One log file in temp/, named with the start time, one line per record.
  std::vector<std::string> files = copy.LogFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(fs::path(files[0]).filename().string(),
                               std::regex("core_indexlog_1[0-9]{2}[0-9]{10}\\.txt")))
      << files[0];
  std::ifstream in(files[0]);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), records.size());
  const std::regex form("([0-9]{2})\\|[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\|(.*)");
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, form)) << lines[i];
    EXPECT_EQ(std::stoi(match[1].str()), static_cast<int>(records[i].type));
    EXPECT_EQ(match[2].str(), records[i].text);
  }
}

TEST(EngineProcess, EngineStartedFromThePathUsesItsOwnFolder) {
  ProgramFolderCopy copy;
  std::string config = copy.WriteConfig();
  EngineProcess process;
  // argv[0] "VeskEngine" without a folder, found through PATH.
  std::string path = copy.Folder() + ":" + (getenv("PATH") != nullptr ? getenv("PATH") : "");
  ASSERT_TRUE(process.Start("/usr/bin/env",
                            {"PATH=" + path, "VeskEngine", config, "-p", copy.IdText()}));
  ControlClient client;
  ASSERT_TRUE(WaitUntil([&] {
    process.ReadLines();
    return client.Attach(copy.Folder(), copy.Id()) || process.Exited();
  }));
  ASSERT_TRUE(client.Attached());
  EXPECT_TRUE(fs::exists(copy.Folder() + "/.VeskLogBuffer"));
  EXPECT_EQ(copy.LogFiles().size(), 1u);
  client.SendQuit();
  ASSERT_TRUE(process.WaitForExit(20000));
  EXPECT_EQ(process.ExitCode(), EXIT_OK);
  client.Detach();
  EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id()));
}

TEST(EngineProcess, ClosedStandardOutputDoesNotEndTheEngine) {
  ProgramFolderCopy copy;
  EngineProcess pipeline;
  // The reader of the engine's output ends at once; the engine goes on
  // printing its status lines into the closed pipe.
  ASSERT_TRUE(pipeline.Start("/bin/bash",
                             {"-c", "set -o pipefail; \"$0\" \"$1\" -p \"$2\" | true",
                              copy.Engine(), copy.WriteConfig(), copy.IdText()}));
  ControlClient client;
  ASSERT_TRUE(
      WaitUntil([&] { return client.Attach(copy.Folder(), copy.Id()) || pipeline.Exited(); }));
  ASSERT_TRUE(client.Attached());
  SharedStatusBlock block;
  ASSERT_TRUE(client.ReadStatus(&block, 5000));
  uint32_t beat = ReadLittleEndian32(block.heartbeat.bytes);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(client.ReadStatus(&block, 5000));
  EXPECT_GT(ReadLittleEndian32(block.heartbeat.bytes), beat + 2);
  client.SendQuit();
  ASSERT_TRUE(pipeline.WaitForExit(20000));
  EXPECT_EQ(pipeline.ExitCode(), EXIT_OK);
  client.Detach();
  EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id()));
}

}  // namespace
