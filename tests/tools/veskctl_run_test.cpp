// veskctl against the real VeskEngine: a whole session through `run`, the
// control subcommands on a running engine, and their exit codes.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "indexer/platform/codes.h"
#include "tests/indexer/engine/engine_harness.h"

namespace {

namespace fs = std::filesystem;
using engine_test::ProgramFolderCopy;
using engine_test::RunningEngine;
using engine_test::RunToEnd;
using engine_test::SegmentsGone;
using engine_test::WaitUntil;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs a shell command line; what it prints on both streams goes to *said.
// Returns its exit status, -1 when it did not exit normally.
int ShellSays(const std::string& command, std::string* said) {
  said->clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) *said += buffer;
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VeskctlRun, WholeSessionEndsWithTheRunsOutcome) {
  ProgramFolderCopy copy;
  std::string output;
  int code = RunToEnd(copy.Veskctl(), {"run", copy.WriteSite(3), "-p", copy.IdText()}, &output);
  EXPECT_TRUE(Contains(output, "Core Engine: Version 7.0 (Build: Beta 8) on Linux")) << output;
  EXPECT_TRUE(Contains(output, "Config file loaded: ")) << output;
  // The engine's status lines are not shown.
  EXPECT_FALSE(Contains(output, "Status: ")) << output;
  if (Contains(output, "Indexing completed")) {
    EXPECT_EQ(code, 0) << output;
    EXPECT_TRUE(Contains(output, "veskctl: run completed")) << output;
  } else {
    EXPECT_TRUE(Contains(output, "Indexing failed")) << output;
    EXPECT_EQ(code, 1) << output;
    EXPECT_TRUE(Contains(output, "veskctl: run failed")) << output;
  }
  EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id()));
}

// "Indexing completed" is logged before the index is put in place: a run
// that found nothing, or whose new index could not replace the old one, must
// still end as a failure, with the old index untouched.
TEST(VeskctlRun, RunThatPutsNoIndexInPlaceFails) {
  struct Case {
    const char* name;
    int pages;              // pages in the site
    const char* extra;      // configuration lines
    bool blockOutput;       // folders named like the wordmap and search.cgi in out/
    const char* outcome;    // the engine's run-outcome record
    const char* verdict;    // veskctl's last word
  };
  const Case cases[] = {
      {"empty site", 0, "", false, "Run outcome code 4: ",
       "veskctl: run failed: nothing was found to index"},
      {"missing start folder", 0, "#STARTDIR:/nonexistent/vesk-site\n", false,
       "Run outcome code 4: ", "veskctl: run failed: nothing was found to index"},
      {"index files cannot be replaced", 3, "", true, "Run outcome code 5: ",
       "veskctl: run failed: finalisation failed"},
  };
  for (const Case& c : cases) {
    ProgramFolderCopy copy;
    std::string config = copy.WriteSite(c.pages, c.extra);
    if (c.blockOutput) {
      fs::create_directories(copy.Root() + "/out/vesk_wordmap.vdat/keep");
      fs::create_directories(copy.Root() + "/out/search.cgi");
    }
    std::string output;
    EXPECT_EQ(RunToEnd(copy.Veskctl(), {"run", config, "-p", copy.IdText()}, &output), 1)
        << c.name << "\n" << output;
    EXPECT_TRUE(Contains(output, c.outcome)) << c.name << "\n" << output;
    EXPECT_TRUE(Contains(output, c.verdict)) << c.name << "\n" << output;
    EXPECT_FALSE(Contains(output, "veskctl: run completed")) << c.name << "\n" << output;
    // Nothing of a new index went live beside the old (here: absent) one.
    EXPECT_FALSE(fs::exists(copy.Root() + "/out/vesk_dictionary.vdat")) << c.name;
    EXPECT_FALSE(fs::exists(copy.Root() + "/out/settings.vdat")) << c.name;
    EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id())) << c.name;
  }
}

// This build merges no pages into an existing index: a run asked to do so
// fails at once and leaves the existing index and the folder as they were.
TEST(VeskctlRun, IncrementalRunsAreRefusedAndTouchNothing) {
  for (const char* option : {"--incremental", "--update"}) {
    ProgramFolderCopy copy;
    std::string config = copy.WriteSite(3);
    std::string output;
    ASSERT_EQ(RunToEnd(copy.Veskctl(), {"run", config, "-p", copy.IdText()}, &output), 0) << output;
    auto listing = [&] {  // name and modification time of every file in out/
      std::set<std::string> files;
      for (const auto& entry : fs::directory_iterator(copy.Root() + "/out"))
        files.insert(entry.path().filename().string() + " " +
                     std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count()));
      return files;
    };
    const std::set<std::string> before = listing();
    { std::ofstream(copy.Root() + "/site/added.html") << "<html><body>added page</body></html>\n"; }
    EXPECT_EQ(RunToEnd(copy.Veskctl(), {"run", config, option, "-p", copy.IdText()}, &output), 1)
        << option << "\n" << output;
    EXPECT_TRUE(Contains(output, "Incremental indexing is not available in this build")) << output;
    EXPECT_TRUE(Contains(output, "veskctl: run failed")) << output;
    EXPECT_EQ(listing(), before) << option;
    EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id())) << option;
  }
}

TEST(VeskctlRun, SpiderRunThatReachesNoPageIsAFailedRun) {
  ProgramFolderCopy copy;
  std::string output;
  // Nothing listens on port 1: the start URL cannot be downloaded.
  std::string config = copy.WriteConfig(
      "spider.vcfg", "#CURRENTMODE:1\n#SPIDERURL:http://127.0.0.1:1/\n#BASEURL:http://127.0.0.1:1/\n");
  EXPECT_EQ(RunToEnd(copy.Veskctl(), {"run", config, "-p", copy.IdText()}, &output), 1);
  EXPECT_TRUE(Contains(output, "http://127.0.0.1:1/ (Invalid URL or domain name)")) << output;
  EXPECT_TRUE(Contains(output, "No files found to spider from http://127.0.0.1:1/")) << output;
  EXPECT_TRUE(Contains(output, "veskctl: run failed")) << output;
  EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id()));
}

TEST(VeskctlRun, ConfigurationThatCannotBeLoadedFails) {
  ProgramFolderCopy copy;
  std::string broken = copy.Root() + "/broken.vcfg";
  { std::ofstream(broken) << "not a configuration file\n"; }
  const std::string configs[] = {copy.Root() + "/missing.vcfg", broken};
  for (const std::string& config : configs) {
    std::string output;
    EXPECT_EQ(RunToEnd(copy.Veskctl(), {"run", config, "-p", copy.IdText()}, &output), 1)
        << config;
    EXPECT_TRUE(Contains(output, "InitPluginSupport")) << output;  // the engine's log was read
    // veskctl removes what the ended engine left.
    EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id())) << config;
  }
}

TEST(VeskctlRun, RefusedWhileAnotherEngineRunsOnTheSameFolder) {
  ProgramFolderCopy copy;
  std::string config = copy.WriteConfig();
  RunningEngine engine;
  ASSERT_TRUE(engine.Launch(copy, {config}));
  std::string refused;
  EXPECT_EQ(RunToEnd(copy.Veskctl(), {"run", config, "-p", copy.IdText()}, &refused), 1);
  // The other engine's log is its own front end's, not this run's.
  EXPECT_FALSE(Contains(refused, "Config file loaded: ")) << refused;
  // The running engine still answers; another project id runs beside it.
  uint32_t beat = engine.Heartbeat();
  EXPECT_TRUE(WaitUntil([&] { return engine.Heartbeat() > beat; }));
  std::string output;
  RunToEnd(copy.Veskctl(), {"run", config, "-p", "3"}, &output);
  EXPECT_TRUE(Contains(output, "Config file loaded: ")) << output;
  EXPECT_TRUE(SegmentsGone(copy.Folder(), 3));
  EXPECT_EQ(engine.Quit(), EXIT_OK);
}

TEST(VeskctlRun, UsageErrors) {
  ProgramFolderCopy copy;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"run"}, {"run", "a.vcfg", "-p"}, {"run", "a.vcfg", "--bogus"},
        {"frobnicate"}}) {
    EXPECT_EQ(RunToEnd(copy.Veskctl(), arguments), 1);
  }
  // Project ids outside 1..255 would wrap onto another project's engine.
  std::string config = copy.WriteConfig();
  for (const char* id : {"0", "256", "357", "-1", "1e2"}) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"run", config, "-p", id}, {"status", "-p", id}, {"stop", "-p", id}}) {
      EXPECT_EQ(RunToEnd(copy.Veskctl(), arguments), 1) << id;
    }
    std::string said;
    ShellSays("'" + copy.Veskctl() + "' status -p " + id, &said);
    EXPECT_TRUE(Contains(said, "veskctl: -p needs a project id from 1 to 255")) << id << said;
  }
}

TEST(VeskctlControl, CommandsOnARunningEngine) {
  ProgramFolderCopy copy;
  RunningEngine engine;
  ASSERT_TRUE(engine.Launch(copy, {copy.WriteConfig()}));
  const std::vector<std::string> dir{"--dir", copy.Folder(), "-p", copy.IdText()};
  auto veskctl = [&](const std::string& verb, std::string* output) {
    std::vector<std::string> arguments{verb};
    arguments.insert(arguments.end(), dir.begin(), dir.end());
    return RunToEnd(copy.Veskctl(), arguments, output);
  };
  std::string output;
  EXPECT_EQ(veskctl("status", &output), 0);
  EXPECT_TRUE(Contains(output, "status: 0 (ready)")) << output;
  EXPECT_TRUE(Contains(output, "start time: N/A")) << output;
  EXPECT_TRUE(Contains(output, "elapsed: 00:00:00")) << output;

  EXPECT_EQ(veskctl("pause", &output), 0);
  EXPECT_TRUE(Contains(output, "status 16 (paused)")) << output;
  EXPECT_EQ(engine.EngineStatus(), static_cast<uint32_t>(STATUS_PAUSED));
  EXPECT_EQ(veskctl("resume", &output), 0);
  EXPECT_EQ(engine.EngineStatus(), static_cast<uint32_t>(STATUS_READY));
  EXPECT_EQ(veskctl("stop", &output), 0);

  // veskctl in the program folder finds the engine without --dir.
  EXPECT_EQ(RunToEnd(copy.Veskctl(), {"status", "-p", copy.IdText()}, &output), 0);
  EXPECT_EQ(RunToEnd(copy.Veskctl(), {"status", "-p", "5"}, &output), 1);

  EXPECT_EQ(veskctl("quit", &output), 0);
  EXPECT_TRUE(engine.Process().WaitForExit(20000));
  EXPECT_EQ(engine.Process().ExitCode(), EXIT_OK);
  engine.Client().Detach();
  EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id()));
  EXPECT_EQ(veskctl("status", &output), 1);
}

// The state of one process from /proc: 'T' when it is stopped.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// A killed engine leaves its segments behind, with the status it had when
// it died: status says that no engine answers, not that one is at work.
// An engine process that is there but does not count its heartbeat (here
// stopped by SIGSTOP) does not answer either.
TEST(VeskctlControl, StatusOfAKilledEngineIsNoRunningEngine) {
  struct Case {
    const char* name;
    bool running;  // killed during a run (status "indexing" in its block)
    int signal;
    const char* verdict;
  };
  const Case cases[] = {
      {"killed while ready", false, SIGKILL, "veskctl: no engine answers (its process "},
      {"killed while indexing", true, SIGKILL, "veskctl: no engine answers (its process "},
      {"stopped", false, SIGSTOP, "veskctl: no engine answers (its heartbeat has stopped)"},
  };
  for (const Case& c : cases) {
    ProgramFolderCopy copy;
    {
      RunningEngine engine;
      ASSERT_TRUE(engine.Launch(copy, {c.running ? copy.WriteSite(5000) : copy.WriteConfig()})) << c.name;
      if (c.running) {
        ASSERT_TRUE(engine.Client().SetStartOptions(false, false, 5000));
        ASSERT_TRUE(engine.Client().SendCommand(CMD_START, 5000));
        ASSERT_TRUE(engine.WaitForStatus(STATUS_INDEXING, 60000)) << c.name;
      }
      const pid_t pid = engine.Process().Pid();
      if (c.signal == SIGKILL) {
        engine.Process().Kill();
        ASSERT_TRUE(engine.Process().WaitForExit(20000)) << c.name;
      } else {
        // Stopped with the status lock free, so that status can read the block.
        ASSERT_TRUE(WaitUntil([&] {
          kill(pid, SIGSTOP);
          if (!WaitUntil([&] { return ProcessState(pid) == 'T'; }, 5000)) return false;
          if (engine.Client().Peek(&SharedStatusBlock::statusLock) == 0) return true;
          kill(pid, SIGCONT);
          return false;
        })) << c.name;
      }
      std::string said;
      const int code = ShellSays("'" + copy.Veskctl() + "' status -p " + copy.IdText(), &said);
      if (c.signal == SIGSTOP) kill(pid, SIGCONT);
      EXPECT_EQ(code, 1) << c.name << "\n" << said;
      EXPECT_TRUE(Contains(said, c.verdict)) << c.name << "\n" << said;
      if (c.signal == SIGKILL) {
        EXPECT_TRUE(Contains(said, "process " + std::to_string(pid) + " has ended")) << c.name << said;
      }
      EXPECT_FALSE(Contains(said, "status: ")) << c.name << "\n" << said;
    }
    // The harness quits the stopped engine and removes what a killed one left.
    EXPECT_TRUE(SegmentsGone(copy.Folder(), copy.Id())) << c.name;
  }
}

}  // namespace
