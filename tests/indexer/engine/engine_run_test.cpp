// Commands while a real offline run is working through a site of many small
// pages: pause holds it, stop ends it as partially completed, quit ends the
// process at once without touching the index already in the output folder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "indexer/engine/command_loop.h"
#include "indexer/platform/codes.h"
#include "tests/indexer/engine/engine_harness.h"
#include "tests/support/test_files.h"

namespace {

using engine_test::ProgramFolderCopy;
using engine_test::RunningEngine;
using engine_test::SegmentsGone;
using engine_test::WaitUntil;
namespace fs = std::filesystem;

constexpr int kPages = 20000;


int32_t FilesIndexed(RunningEngine& engine) {
  return atoi(engine_test::FieldText(engine.Status().filesIndexed).c_str());
}

// Starts the run and waits until it has indexed some pages.
void StartAndWaitForPages(RunningEngine& engine) {
  ASSERT_TRUE(engine.Client().SetStartOptions(false, false, 5000));
  ASSERT_TRUE(engine.Client().SendCommand(CMD_START, 5000));
  ASSERT_TRUE(WaitUntil([&] {
    engine.PumpLog();
    return FilesIndexed(engine) > 0;
  }, 60000));
}

TEST(EngineRun, QuitDuringARunLeavesTheExistingIndexAlone) {
  ProgramFolderCopy copy;
    const std::string old = copy.Root() + "/out/vesk_dictionary.vdat";
  { std::ofstream(old) << "the index of an earlier run\n"; }
  RunningEngine engine;
  ASSERT_TRUE(engine.Launch(copy, {copy.WriteSite(kPages)}));
  StartAndWaitForPages(engine);
  // Held by a pause, the run is certainly still active when quit arrives.
  ASSERT_TRUE(engine.Client().SendCommand(CMD_PAUSE, 5000));
  ASSERT_TRUE(engine.WaitForStatus(STATUS_PAUSED));
  ASSERT_LT(FilesIndexed(engine), kPages) << "the run ended before quit could be tested";
  EXPECT_EQ(engine.Quit(), EXIT_OK);
  EXPECT_TRUE(vesk_test::ReadWholeFile(old) == "the index of an earlier run\n") << "the old index was replaced";
  EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id()));
}

// A front end killed (SIGKILL) after the run never sends quit: the engine,
// alone on its status segment, quits by itself and leaves nothing behind.
TEST(EngineRun, EngineLeftAloneAfterItsRunQuitsByItself) {
  ProgramFolderCopy copy;
  RunningEngine engine;
  ASSERT_TRUE(engine.Launch(copy, {copy.WriteSite(3)}));
  StartAndWaitForPages(engine);
  ASSERT_TRUE(engine.WaitForStatus(STATUS_WAITING_QUIT, 60000));
  engine.Client().Detach();  // as the end of a killed front end does
  ASSERT_TRUE(engine.Process().WaitForExit(static_cast<int>(kAloneQuitMilliseconds) + 60000));
  EXPECT_EQ(engine.Process().ExitCode(), EXIT_OK);
  std::string log;
  for (const std::string& file : copy.LogFiles()) log += vesk_test::ReadWholeFile(file);
  EXPECT_NE(log.find("No front end has been attached for 60 seconds since the run ended; quitting"),
            std::string::npos)
      << log;
  EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id()));
}

TEST(EngineRun, PauseHoldsTheRunStopEndsItPartially) {
  ProgramFolderCopy copy;
  RunningEngine engine;
  ASSERT_TRUE(engine.Launch(copy, {copy.WriteSite(kPages, "#LOGDEBUGMODE:1\n")}));
  StartAndWaitForPages(engine);

  ASSERT_TRUE(engine.Client().SendCommand(CMD_PAUSE, 5000));
  ASSERT_TRUE(engine.WaitForStatus(STATUS_PAUSED));
  // Let a page in progress finish, then the count stands still.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int32_t held = FilesIndexed(engine);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(FilesIndexed(engine), held);
  ASSERT_LT(held, kPages);

  // A second start during the run is refused (a debug message).
  ASSERT_TRUE(engine.Client().SendCommand(CMD_START, 5000));
  EXPECT_TRUE(engine.WaitForRecord("Core engine has already started"));
  EXPECT_EQ(engine.EngineStatus(), static_cast<uint32_t>(STATUS_PAUSED));

  // Stop while paused: the run resumes to see the stop and ends partially.
  ASSERT_TRUE(engine.Client().SendCommand(CMD_STOP, 5000));
  ASSERT_TRUE(engine.WaitForStatus(STATUS_WAITING_QUIT, 120000));
  EXPECT_TRUE(engine.WaitForRecord("Partial indexing completed (stopped by user) at "));
  EXPECT_EQ(engine.Quit(), EXIT_OK);
}

TEST(EngineRun, ALongRunLosesNoLogRecord) {
  ProgramFolderCopy copy;
  RunningEngine engine;
  ASSERT_TRUE(engine.Launch(copy, {copy.WriteSite(1500)}));
  ASSERT_TRUE(engine.Client().SendCommand(CMD_START, 5000));
  ASSERT_TRUE(WaitUntil([&] {
    engine.PumpLog();
    return engine.EngineStatus() == STATUS_WAITING_QUIT;
  }, 120000));
  // The published counters are the run's.
  EXPECT_EQ(FilesIndexed(engine), 1500);
  EXPECT_EQ(engine_test::FieldText(engine.Status().pagesProcessed), "1500");
  // Peak memory as measured, in the block and in the summary.
  SharedStatusBlock block = engine.Status();
  long physical = atol(engine_test::FieldText(block.peakPhysicalMemory).c_str());
  long virtualPeak = atol(engine_test::FieldText(block.peakVirtualMemory).c_str());
  EXPECT_GT(physical, 0);
  EXPECT_GE(virtualPeak, physical);
  EXPECT_TRUE(engine.WaitForRecord("Peak physical memory used: "));
  for (const LogRecord& record : engine.Records()) {
    for (const char* prefix : {"Peak physical memory used: ", "Peak virtual memory used: "}) {
      if (record.text.rfind(prefix, 0) == 0) EXPECT_GT(atol(record.text.c_str() + strlen(prefix)), 0) << record.text;
    }
  }
  EXPECT_EQ(engine.Quit(), EXIT_OK);
  std::vector<std::string> files = copy.LogFiles();
  ASSERT_EQ(files.size(), 1u);
  std::ifstream in(files[0]);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_EQ(engine.Records().size(), lines);
  EXPECT_TRUE(engine.WaitForRecord("Indexing completed at "));
}

}  // namespace
