// The engine's command line: configuration file, start options (recorded
// only; a run starts on the front end's start command), console echo, debug
// logging and the project id of the shared-memory keys.
#pragma once

#include <cstdint>

// Size of the argument text of -addpage and its siblings (2,111 characters).
constexpr int32_t kCommandArgumentSize = 2112;

// What the command line asked for; all flags 0 or 1, initially 0.
struct CommandLineRequest {
  uint8_t spider;         // -s
  uint8_t offline;        // -o
  uint8_t report;         // -r
  uint8_t addPage;        // -addpage, -addpages
  uint8_t addStartPoint;  // -addstartpt, -addstartpts
  uint8_t fromFile;       // -addpages, -addstartpts, -deletepages: the argument names a list file
  uint8_t deletePages;    // -deletepage, -deletepages
  uint8_t autoRun;        // any start option, -c
  uint8_t consoleEcho;    // -c
  uint8_t incremental;    // -u, -addpage(s), -addstartpt(s); the start command overwrites it
  uint8_t update;         // -u; the start command overwrites it
  char argumentText[kCommandArgumentSize];  // URL, path or list file of the option
};

extern CommandLineRequest g_CommandLine;

// Result of ParseCommandLine when the engine goes on starting.
constexpr int32_t kCommandLineOk = -1;

// Parses argv[1..argc-1] into g_CommandLine, ConfigFilePath and ProjectId
// (ProgramFolder must be set). Returns kCommandLineOk, or the exit code the
// process must end with (EXIT_USAGE, EXIT_CONFIG_FAILED); the usage texts go
// to MessageBox. A -c or -debug option changes the first character of its
// argument to lower case in place.
int32_t ParseCommandLine(char** argv, int32_t argc);
