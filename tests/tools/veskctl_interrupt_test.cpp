// veskctl driving a real offline run over a site of many small pages:
// Ctrl-C stops the run (exit 2), a second Ctrl-C quits at once, and every
// log record reaches the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/indexer/engine/engine_harness.h"

namespace {

using engine_test::ProgramFolderCopy;
using engine_test::RunToEnd;
using engine_test::SegmentsGone;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

namespace {

// Starts `veskctl run`, waits until pages are being indexed, interrupts it
// `interrupts` times (with signal) and returns its exit code and output.
// A signal of 0 stands for `veskctl quit` given from another shell.
int InterruptedRun(const ProgramFolderCopy& copy, int interrupts, std::string* output,
                   int signal = SIGINT) {
  EngineProcess veskctl;
  // Through the shell only to see veskctl's messages on standard error too.
  if (!veskctl.Start("/bin/sh", {"-c", "exec \"$0\" run \"$1\" -p \"$2\" 2>&1",
                                 copy.Veskctl(), copy.WriteSite(20000), copy.IdText()})) {
    return -1;
  }
  std::string collected;
  auto pump = [&] {
    for (const std::string& line : veskctl.ReadLines()) collected += line + "\n";
  };
  bool indexing = engine_test::WaitUntil([&] {
    pump();
    return Contains(collected, "Indexing ") || veskctl.Exited();
  }, 60000);
  for (int i = 0; indexing && i < interrupts; ++i) {
    if (signal != 0) {
      kill(veskctl.Pid(), signal);
    } else {
      engine_test::RunToEnd(copy.Veskctl(), {"quit", "-p", copy.IdText()});
    }
    // The next interrupt follows as soon as veskctl has acted on this one:
    // signals sent closer together merge into one, and a later one can come
    // after the stopped run has already ended.
    if (i + 1 < interrupts) {
      engine_test::WaitUntil([&] {
        pump();
        return Contains(collected, "veskctl: stopping the run") || veskctl.Exited();
      }, 20000);
    }
  }
  engine_test::WaitUntil([&] {
    pump();
    return veskctl.Exited();
  }, 120000);
  pump();
  *output = collected + veskctl.PendingText();
  return veskctl.ExitCode();
}

TEST(VeskctlRun, CtrlCStopsTheRunAndExitsTwo) {
  ProgramFolderCopy copy;
  std::string output;
  EXPECT_EQ(InterruptedRun(copy, 1, &output), 2) << output;
  EXPECT_TRUE(Contains(output, "Partial indexing completed (stopped by user)")) << output;
  EXPECT_TRUE(Contains(output, "veskctl: run stopped by the user")) << output;
  EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id()));
}

// A terminal that closes (HUP) or a plain kill (TERM) stops the run like
// Ctrl-C: the engine ends and leaves nothing behind.
TEST(VeskctlRun, HangUpAndTerminateStopTheRunLikeCtrlC) {
  for (int signal : {SIGTERM, SIGHUP}) {
    ProgramFolderCopy copy;
    std::string output;
    EXPECT_EQ(InterruptedRun(copy, 1, &output, signal), 2) << signal << output;
    EXPECT_TRUE(Contains(output, "veskctl: run stopped by the user")) << signal << output;
    EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id())) << signal;
  }
}

TEST(VeskctlRun, QuitFromAnotherShellIsAUserEnd) {
  ProgramFolderCopy copy;
  std::string output;
  EXPECT_EQ(InterruptedRun(copy, 1, &output, 0), 2) << output;
  EXPECT_TRUE(Contains(output, "veskctl: the engine was told to quit by another command")) << output;
  EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id()));
}

TEST(VeskctlRun, SecondCtrlCQuitsAtOnce) {
  ProgramFolderCopy copy;
  std::string output;
  EXPECT_EQ(InterruptedRun(copy, 2, &output), 2) << output;
  EXPECT_TRUE(Contains(output, "veskctl: quitting")) << output;
  EXPECT_FALSE(Contains(output, "the engine ended unexpectedly")) << output;
  EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id()));
}

TEST(VeskctlRun, EveryLogRecordIsShown) {
  ProgramFolderCopy copy;
  std::string output;
  ASSERT_EQ(RunToEnd(copy.Veskctl(), {"run", copy.WriteSite(1500), "-p", copy.IdText()}, &output, 180000), 0)
      << output;
  std::vector<std::string> files = copy.LogFiles();
  ASSERT_EQ(files.size(), 1u);
  std::ifstream in(files[0]);
  size_t fileLines = 0;
  for (std::string line; std::getline(in, line);) ++fileLines;
  size_t shown = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 11 && line[0] == '[' && line[9] == ']') ++shown;
  }
  EXPECT_EQ(shown, fileLines);
}

}  // namespace
