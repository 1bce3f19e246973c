// The converter runner over stand-in converters: one small shell script,
// installed under every converter's name in a test program folder's
// plugins/, records the argument vector it was given and then exits, writes,
// hangs, floods or dies as the test asks through its environment.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/acquire/converter_runner.h"
#include "indexer/acquire/filters.h"
#include "indexer/engine/config_lists.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/run_hooks.h"
#include "indexer/platform/child_process.h"
#include "indexer/platform/file_types.h"
#include "tests/indexer/acquire/acquire_fixtures.h"
#include "tests/support/capture_logger.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using acquire_test::TempFolder;

// Records "$0"'s own name and each argument on a line of its own, then acts
// by VESK_STUB_MODE: "write" (default) puts VESK_STUB_TEXT into the file
// VESK_STUB_OUT or, when that is empty, on standard output; "silent" writes
// nothing; "hang" waits in a child process; "signal" dies of SIGSEGV; "flood"
// writes without end; "big" writes 100,000 bytes. Exits with VESK_STUB_EXIT.
constexpr const char kStub[] =
    "#!/bin/sh\n"
    "log=\"${VESK_STUB_ARGS:-/dev/null}\"\n"
    "basename \"$0\" > \"$log\"\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$log\"; done\n"
    "echo 'converter chatter on stderr' >&2\n"
    "case \"${VESK_STUB_MODE:-write}\" in\n"
    "  hang) sleep 30 & echo $! > \"$log.pid\"; wait ;;\n"
    "  signal) ulimit -c 0; kill -SEGV $$ ;;\n"
    "  flood) yes 'flood of text' > \"$VESK_STUB_OUT\" ;;\n"
    "  big) head -c 100000 /dev/zero | tr '\\0' x > \"$VESK_STUB_OUT\" ;;\n"
    "  silent) ;;\n"
    "  *) if [ -n \"$VESK_STUB_OUT\" ]; then printf '%s\\n' \"$VESK_STUB_TEXT\" > \"$VESK_STUB_OUT\";\n"
    "     else printf '%s\\n' \"$VESK_STUB_TEXT\"; fi ;;\n"
    "esac\n"
    "exit \"${VESK_STUB_EXIT:-0}\"\n";

// Created on the first call and deliberately kept until the process ends, because the logging code
// holds the pointer from SetActiveLogger(). The messages are therefore shared between tests, and
// SetUp() has to clear them.
CaptureLogger& Logger() {
  static CaptureLogger* logger = [] {
    auto* l = new CaptureLogger;
    SetActiveLogger(l);
    return l;
  }();
  return *logger;
}


// A final newline adds no empty entry, and empty text gives an empty vector. An argument that
// itself contains a newline comes back as two entries.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The stream is a temporary, so the file is complete and closed before chmod() makes it
// executable.
void WriteExecutable(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), 0755);
}

// A program folder whose plugins/ holds the stub under the given names, and
// a folder on PATH with a wpd2text stub.
class StubConverters : public ::testing::Test {
 protected:
  // Puts the process-wide settings back to a known state before the stubs are installed. PATH has
  // to be saved before Install() changes it, since Install() builds the new value from oldPath_.
  void SetUp() override {
    Logger().messages.clear();
    Logger().types.clear();
    InitStartupLimits();
    ResetConfig();
    ResetPluginSettings();
    ClearUnsupportedExtensions();
    // Small enough for the output limit to be reached quickly: the stub's "big" mode writes
    // 100,000 bytes against these 65,536.
    g_Config.MaxFileSizeLimit = 65536;
    oldPath_ = getenv("PATH") != nullptr ? getenv("PATH") : "";
    oldFolder_ = fs::current_path().string();
    args_ = temp_.Path() + "/args.txt";
    out_ = temp_.Folder("out") + "/vesk_plugin.out";
    // The blank in the name would show up as an extra argument if a command line were split at
    // blanks.
    input_ = temp_.Write("site/in file.dat", "document bytes");
    setenv("VESK_STUB_ARGS", args_.c_str(), 1);
    // With these unset the stub falls back to its defaults: it writes an empty line to standard
    // output and exits with 0. This also undoes what an earlier test left behind.
    for (const char* name : {"VESK_STUB_MODE", "VESK_STUB_EXIT", "VESK_STUB_OUT", "VESK_STUB_TEXT"})
      unsetenv(name);
    Install({"druvel", "slankor", "gralix", "pennmoor", "pdftotext", "odt2txt", "exiftool",
             "swf2html"},
            true);
  }
  // The working folder is restored here as well because a failed ASSERT in the file name test
  // returns while the process is still inside its "names" folder.
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("VESK_STUB_ARGS");
    fs::current_path(oldFolder_);
  }

  // Puts the stub into plugins/ under each name (and wpd2text on PATH).
  void Install(std::initializer_list<const char*> names, bool wpd) {
    // Starting from an empty folder lets a second call take converters away, as the detection test
    // does when it keeps only exiftool.
    fs::remove_all(temp_.Path() + "/dist");
    for (const char* name : names) WriteExecutable(temp_.Path() + "/dist/plugins/" + name, kStub);
    fs::remove_all(temp_.Path() + "/bin");
    // Without it, a wpd2text that cannot start its program (a wrapper that
    // ends with 127) stands in front of any installed one.
    WriteExecutable(temp_.Path() + "/bin/wpd2text", wpd ? kStub : "#!/bin/sh\nexit 127\n");
    // Built from the saved PATH, not the current one, so repeated calls do not stack entries. The
    // stub folder comes first and hides an installed wpd2text.
    std::string path = temp_.Path() + "/bin:" + oldPath_;
    setenv("PATH", path.c_str(), 1);
    std::snprintf(ProgramFolder, sizeof ProgramFolder, "%s/dist", temp_.Path().c_str());
    // The results of the previous detection are cleared before InitPluginSupport() runs again;
    // otherwise types found by an earlier call could still count as supported. ProgramFolder must
    // already point at the new folder by then.
    std::memset(FileTypeSupport, 0, sizeof FileTypeSupport);
    ClearUnsupportedExtensions();
    InitPluginSupport();
  }

  // Converts input as type with the stub exiting code; the result.
  bool Convert(int32_t type, int code, const char* name = nullptr) {
    // The stub reads its exit code from the environment, which the converter inherits from this
    // process.
    setenv("VESK_STUB_EXIT", std::to_string(code).c_str(), 1);
    // Cleared first so that a reason read afterwards belongs to this conversion.
    SetSkipReason(SKIP_NONE);
    // With the old record gone, a missing file after the call means that no stub was started.
    std::remove(args_.c_str());
    return ConvertToText(input_.c_str(), out_.c_str(), name != nullptr ? name : input_.c_str(),
                         type);
  }
  // The first entry is the name the stub was started under, which tells the converters apart
  // although they share one script.
  std::vector<std::string> Args() { return Lines(vesk_test::ReadWholeFile(args_)); }
  bool Logged(int32_t type, const std::string& text) { return Logger().Has(type, text); }

  TempFolder temp_;
  // The saved PATH and working folder, then three paths below temp_: the stub's argument record,
  // the converter output and the input document.
  std::string oldPath_, oldFolder_, args_, out_, input_;
};

// Asks for support with the full set of stubs, then installs exiftool alone and expects the other
// converter types to be switched off, with their extensions listed and the searched paths logged.
TEST_F(StubConverters, DetectionMarksTheTypesOfTheConvertersFound) {
  // wpd2text is not started before the first question about WPD files.
  EXPECT_FALSE(fs::exists(args_));
  // The WPD question in this loop is what starts wpd2text and creates the record checked below.
  for (int32_t type : {FILETYPE_DOC, FILETYPE_PDF, FILETYPE_PPT, FILETYPE_XLS, FILETYPE_WPD,
                       FILETYPE_SWF, FILETYPE_IMAGE, FILETYPE_MEDIA, FILETYPE_OFFICE2007,
                       FILETYPE_ODT}) {
    EXPECT_TRUE(IsFileTypeSupported(type)) << type;
  }
  EXPECT_TRUE(IsFileTypeSupported(FILETYPE_ZIP));  // the built-in readers
  EXPECT_TRUE(IsFileTypeSupported(FILETYPE_TORRENT));
  EXPECT_TRUE(IsFileTypeSupported(FILETYPE_MP3));
  EXPECT_EQ(g_UnsupportedExtensions.Count, 0);
  // wpd2text was started once, without arguments: its usage text went nowhere.
  EXPECT_EQ(Args(), std::vector<std::string>{"wpd2text"});
  // Removing the record shows whether the next question starts the program again. The file stays
  // absent, so the first answer was remembered.
  std::remove(args_.c_str());
  EXPECT_TRUE(IsFileTypeSupported(FILETYPE_WPD));
  EXPECT_FALSE(fs::exists(args_));
  EXPECT_TRUE(Logged(LOG_INIT, "Plugin for DOC files found. DOC file support enabled."));

  // Here wpd2text exists but exits with 127, so being found on PATH is not enough to enable WPD
  // support.
  Install({"exiftool"}, false);
  for (int32_t type : {FILETYPE_DOC, FILETYPE_PDF, FILETYPE_PPT, FILETYPE_XLS, FILETYPE_WPD,
                       FILETYPE_SWF, FILETYPE_OFFICE2007, FILETYPE_ODT}) {
    EXPECT_FALSE(IsFileTypeSupported(type)) << type;
  }
  EXPECT_TRUE(IsFileTypeSupported(FILETYPE_IMAGE));
  // Extensions of the missing Office and OpenDocument converters are listed as unsupported, while
  // .jpg below is not, because exiftool is still there.
  for (const char* extension : {".doc", ".dot", ".ppt", ".pps", ".pot", ".xls", ".xlt", ".docx",
                                ".xlsx", ".pptx", ".ppsx", ".odt", ".sxw", ".ods", ".odp"}) {
    EXPECT_TRUE(IsUnsupportedExtension(extension)) << extension;
  }
  EXPECT_FALSE(IsUnsupportedExtension(".jpg"));
  const std::string plugins = temp_.Path() + "/dist/plugins/";
  EXPECT_TRUE(Logged(LOG_INIT, "Plugin for DOC files not found (" + plugins + "druvel)"));
  EXPECT_TRUE(Logged(LOG_INIT, "Plugin for Office 2007 (" + plugins + "pennmoor) files not found"));
  EXPECT_TRUE(Logged(LOG_INIT, "Plugin for PDF files not found (" + plugins + "pdftotext)"));
}

// Compares whole argument vectors, program name included, so a missing, added or reordered
// argument fails. wpd2text and exiftool receive no output path because their text is taken from
// standard output.
TEST_F(StubConverters, EachRunnerGetsExactlyItsArguments) {
  const std::string in = input_, out = out_;
  struct Case {
    int32_t type;
    std::vector<std::string> args;  // the program's name first
  } cases[] = {
      {FILETYPE_DOC, {"druvel", in, out}},
      {FILETYPE_PDF, {"pdftotext", "-htmlmeta", "-enc", "UTF-8", "-layout", in, out}},
      {FILETYPE_PPT, {"slankor", in, out}},
      {FILETYPE_XLS, {"gralix", in, out}},
      {FILETYPE_WPD, {"wpd2text", in}},
      {FILETYPE_SWF, {"swf2html", "-o", out, in}},
      {FILETYPE_OFFICE2007, {"pennmoor", in, out, "-i"}},
      {FILETYPE_ODT, {"odt2txt", "--encoding=UTF-8", "--output=" + out, in}},
      {FILETYPE_IMAGE, {"exiftool", in}},
      {FILETYPE_MEDIA, {"exiftool", in}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Convert(c.type, 0)) << c.type << Logger().All();
    EXPECT_EQ(Args(), c.args) << c.type;
  }
  // The settings that change the command lines.
  g_Config.PluginPdfMeta = 0;
  // Against the first PDF case, switching the metadata off drops -htmlmeta and method 2 drops
  // -layout.
  g_Config.PluginPdfMethod = 2;
  ASSERT_TRUE(Convert(FILETYPE_PDF, 0));
  EXPECT_EQ(Args(), (std::vector<std::string>{"pdftotext", "-enc", "UTF-8", in, out}));
  // Method 1 puts -raw in the place of -layout. The metadata setting is still 0 from above, so
  // -htmlmeta stays away.
  g_Config.PluginPdfMethod = 1;
  g_Config.PluginPdfUsePassword = 1;
  // The dollar sign and the blank must arrive unchanged: a shell would expand "$t" and split the
  // password in two.
  std::snprintf(g_Config.PluginPdfPassword, sizeof g_Config.PluginPdfPassword, "s3cr$t pw");
  ASSERT_TRUE(Convert(FILETYPE_PDF, 0));
  EXPECT_EQ(Args(),
            (std::vector<std::string>{"pdftotext", "-opw", "s3cr$t pw", "-enc", "UTF-8", "-raw",
                                      in, out}));
  EXPECT_EQ(Logger().All().find("s3cr$t"), std::string::npos) << "the password is never logged";
  // The last Office argument is put together from the settings: "-i" with metadata, "-" without
  // it, and "-is" once text-only is added to metadata.
  g_Config.PluginOfficeMeta = 0;
  ASSERT_TRUE(Convert(FILETYPE_OFFICE2007, 0));
  EXPECT_EQ(Args().back(), "-");
  g_Config.PluginOfficeTextOnly = 1;
  g_Config.PluginOfficeMeta = 1;
  ASSERT_TRUE(Convert(FILETYPE_OFFICE2007, 0));
  EXPECT_EQ(Args().back(), "-is");
  // Commands do get logged, so the password check above is made against a log that has had the
  // chance to contain it.
  EXPECT_TRUE(Logged(LOG_PLUGIN, "About to send command "));
}

// Runs the stub with a chosen exit code for one file type after another and checks the return
// value, the skip reason and the error text. The same code means different things to different
// converters: 3 is a protected file for PDF but an unrecognised format for PPT.
TEST_F(StubConverters, ExitCodesGiveEachRunnersTexts) {
  const std::string in = input_, out = out_;
  struct Case {
    int32_t type;
    int code;
    bool ok;
    // Some entries hold just a part of the message, such as "Error processing DOC file (", which
    // leaves out the path that follows.
    std::string line;  // logged error line, "" for none
    // Among these cases, exit code 3 from the PDF converter is the one that sets a reason; the
    // other failures leave SKIP_NONE.
    SkipReason reason;
  } cases[] = {
      {FILETYPE_DOC, 1, false, "[DOC plugin error] Could not open DOC file (error reading from: " + in + ")", SKIP_NONE},
      {FILETYPE_DOC, 3, false, "[DOC plugin error] Error processing DOC file (", SKIP_NONE},
      {FILETYPE_DOC, 4, false, "[DOC plugin error] File is password protected", SKIP_NONE},
      {FILETYPE_DOC, 9, false, "[DOC plugin error] Failed to scan " + in, SKIP_NONE},
      {FILETYPE_PDF, 1, false, "[PDF plugin error] Failed to read or parse PDF file", SKIP_NONE},
      {FILETYPE_PDF, 2, false, "[PDF plugin error] Failed to write output file " + out, SKIP_NONE},
      {FILETYPE_PDF, 3, false, "[PDF plugin error] This file is protected by Acrobat Security", SKIP_PDF_PROTECTED},
      {FILETYPE_PDF, 99, false, "[PDF plugin error] Error while converting PDF file. Exit code: 99", SKIP_NONE},
      {FILETYPE_PPT, 3, false, "[PPT plugin error] Could not recognise PPT file format", SKIP_NONE},
      {FILETYPE_PPT, 7, false, "[PPT plugin error] PPT file created with PowerPoint 2007", SKIP_NONE},
      {FILETYPE_PPT, 9, false, "[PPT plugin error] PPT file appears to be corrupted. Root list is invalid.", SKIP_NONE},
      {FILETYPE_PPT, 12, false, "[PPT plugin error] Error while converting PPT file. Exit code: 12", SKIP_NONE},
      {FILETYPE_XLS, 1, false, "[XLS plugin error] Could not recognise XLS file format. File may be password protected.", SKIP_NONE},
      {FILETYPE_XLS, 2, false, "[XLS plugin error] Failed to convert XLS file due to format or read error. Exit code: 2", SKIP_NONE},
      {FILETYPE_WPD, 2, false, "[WPD plugin error] Could not open WPD file (error reading from: " + in + ")", SKIP_NONE},
      {FILETYPE_WPD, 5, false, "[WPD plugin error] Error while converting WPD file. Exit code: 5", SKIP_NONE},
      {FILETYPE_SWF, 3, false, "[SWF plugin error] Could not recognise SWF file format", SKIP_NONE},
      {FILETYPE_SWF, 4, false, "[SWF plugin error] Failed to scan " + in, SKIP_NONE},
      {FILETYPE_OFFICE2007, 2, false, "[Office 2007 plugin error] Unable to write temporary files required (" + in + ")", SKIP_NONE},
      {FILETYPE_OFFICE2007, 6, false, "[Office 2007 plugin error] Error while converting Office 2007 file (error code: 6)", SKIP_NONE},
      {FILETYPE_ODT, 1, false, "[OpenDocument plugin error] Could not open OpenDocument file (error reading from: " + in + ")", SKIP_NONE},
      {FILETYPE_ODT, 3, false, "[OpenDocument plugin error] Could not recognise OpenDocument file format", SKIP_NONE},
      {FILETYPE_ODT, 8, false, "[OpenDocument plugin error] Error while converting OpenDocument file (error code: 8)", SKIP_NONE},
      {FILETYPE_IMAGE, 1, true, "", SKIP_NONE},  // exiftool: every exit code is success
      {FILETYPE_MEDIA, 2, true, "", SKIP_NONE},
      {FILETYPE_XLS, 0, true, "", SKIP_NONE},
  };
  for (const Case& c : cases) {
    // Without this, the error of one case would still be there for the next, and the check for
    // zero errors in the success cases would fail.
    Logger().messages.clear();
    Logger().types.clear();
    EXPECT_EQ(Convert(c.type, c.code), c.ok) << c.type << " exit " << c.code;
    EXPECT_EQ(GetSkipReason(), c.reason) << c.type << " exit " << c.code;
    if (!c.line.empty()) {
      EXPECT_TRUE(Logged(LOG_ERROR, c.line)) << c.line << "\n" << Logger().All();
    } else {
      EXPECT_EQ(Logger().Count(LOG_ERROR), 0) << Logger().All();
    }
    // Nothing the converter printed reaches the log.
    EXPECT_EQ(Logger().All().find("chatter"), std::string::npos);
  }
}

// Reuses one output path through a success, a silent success, a failure and a standard-output
// conversion, so text left over from the step before would be noticed.
TEST_F(StubConverters, OutputFileNeverHoldsAnEarlierFilesText) {
  setenv("VESK_STUB_OUT", out_.c_str(), 1);
  setenv("VESK_STUB_TEXT", "first document text", 1);
  ASSERT_TRUE(Convert(FILETYPE_PDF, 0));
  EXPECT_EQ(vesk_test::ReadWholeFile(out_), "first document text\n");
  // A converter that exits 0 and writes nothing leaves an empty output.
  setenv("VESK_STUB_MODE", "silent", 1);
  ASSERT_TRUE(Convert(FILETYPE_PDF, 0));
  // The file exists but is empty, so a caller reading it after a success gets no text rather than
  // "first document text" from the run before.
  EXPECT_TRUE(fs::exists(out_));
  EXPECT_EQ(vesk_test::ReadWholeFile(out_), "");
  // A failing one leaves none.
  ASSERT_FALSE(Convert(FILETYPE_DOC, 3));
  EXPECT_FALSE(fs::exists(out_));
  // Standard-output converters write into the output file.
  unsetenv("VESK_STUB_MODE");
  // With no output file named, the stub prints its text, and the runner has to bring that into
  // out_.
  unsetenv("VESK_STUB_OUT");
  setenv("VESK_STUB_TEXT", "XPTitle: stdout text", 1);
  ASSERT_TRUE(Convert(FILETYPE_IMAGE, 0));
  EXPECT_EQ(vesk_test::ReadWholeFile(out_), "XPTitle: stdout text\n");
  // An output that cannot be removed fails the conversion.
  fs::remove(out_);
  // A folder with a file in it cannot be removed by a plain remove, whatever the user's rights,
  // which makes the failure repeatable. An empty folder would not do, as remove() deletes those.
  fs::create_directory(out_);
  std::ofstream(out_ + "/keep") << "x";
  EXPECT_FALSE(Convert(FILETYPE_PDF, 0));
  EXPECT_TRUE(Logged(LOG_ERROR, "Could not remove the previous converter output"));
  fs::remove_all(out_);
}

// Covers converters that do not end normally or write too much. The stub's exit code is 0
// throughout, so the failures have to come from the time limit, the signal or the output size.
TEST_F(StubConverters, HungCrashedAndFloodingConvertersFail) {
  g_Config.PluginUseTimeout = 1;
  // In milliseconds, as the expected message "within 300 ms" shows. It is far below the 30 seconds
  // the hanging stub would sleep.
  g_Config.PluginTimeoutValue = 300;
  EXPECT_EQ(ConverterTimeLimitMs(), 300);
  setenv("VESK_STUB_OUT", out_.c_str(), 1);
  struct Case {
    const char* mode;
    int32_t type;
    std::string line;
    SkipReason reason;
  } cases[] = {
      {"hang", FILETYPE_PDF, "[PDF plugin error] Plugin program did not finish within 300 ms",
       SKIP_NONE},
      {"signal", FILETYPE_DOC, "[DOC plugin error] Plugin program was ended by signal 11",
       SKIP_NONE},
      {"signal", FILETYPE_IMAGE, ". Only filename is indexed.", SKIP_NONE},
      {"flood", FILETYPE_ODT, "Converter output exceeds the maximum file size limit of 65536",
       SKIP_MAX_FILE_SIZE},
      {"big", FILETYPE_XLS, "Converter output exceeds the maximum file size limit of 65536",
       SKIP_MAX_FILE_SIZE},
  };
  for (const Case& c : cases) {
    setenv("VESK_STUB_MODE", c.mode, 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Convert(c.type, 0)) << c.mode;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Under the stub's 30 second sleep, so waiting for the sleep to finish fails here, yet wide
    // enough for a slow machine.
    EXPECT_LT(seconds, 20.0) << c.mode;
    EXPECT_TRUE(Logged(LOG_ERROR, c.line)) << c.line << "\n" << Logger().All();
    EXPECT_EQ(GetSkipReason(), c.reason) << c.mode;
  }
  // The hung converter's own child went with it.
  std::string pid = vesk_test::ReadWholeFile(args_ + ".pid");
  // The stub writes this file beside its record in "hang" mode. Convert() deletes the record for
  // the later cases but not this file, so the process number is still available.
  ASSERT_FALSE(pid.empty());
  pid.erase(pid.find_last_not_of("\n") + 1);
  bool gone = false;
  // The kill takes effect shortly after the conversion returns, so the process is polled up to 200
  // times with 10 ms between, about 2 seconds in total.
  for (int i = 0; i < 200 && !gone; ++i) {
    std::string stat = vesk_test::ReadWholeFile("/proc/" + pid + "/stat");
    // An empty text means the /proc entry has gone. A state of Z after the bracketed command name
    // is a zombie: it has ended and merely waits to be reaped, so it counts as gone.
    gone = stat.empty() || stat.find(") Z") != std::string::npos;
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "sleep " << pid << " still runs";

  g_Config.PluginUseTimeout = 0;
  // Switching the setting off does not remove the limit; the built-in default takes over.
  EXPECT_EQ(ConverterTimeLimitMs(), kDefaultConverterTimeLimitMs);
}

// Passes names full of shell characters, option-like names and a line break, with the working
// folder set to the one that holds the file.
TEST_F(StubConverters, FileNamesReachTheConverterAsOneArgument) {
  for (const char* name : {"with blank.pdf", "quote\"s'.pdf", "dollar$HOME.pdf",
                           "back`touch made-by-backquote`.pdf", "$(touch made-by-dollar).pdf",
                           "semi;touch made-by-semicolon;.pdf", "-x.pdf", "--help", "star*?.pdf",
                           "new\nline.pdf"}) {
    std::string folder = temp_.Folder("names");
    std::string path = folder + "/" + name;
    std::ofstream(path) << "pdf";
    // A relative name, as a caller in the folder may pass it.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    ASSERT_TRUE(ConvertToText(name, out_.c_str(), name, FILETYPE_PDF)) << name;
    std::vector<std::string> args = Lines(vesk_test::ReadWholeFile(args_));
    // A leading dash would be read as an option, so "-x.pdf" is expected as "./-x.pdf". Other
    // names arrive unchanged.
    std::string expected = name[0] == '-' ? std::string("./") + name : std::string(name);
    // The record has one line per argument, so a name with a line break spans two and cannot be
    // compared this way. For that name the successful conversion is the check.
    if (std::strchr(name, '\n') == nullptr) {
      ASSERT_GE(args.size(), 2u) << name;
      // pdftotext gets the input and then the output as its last two arguments, so the name is
      // second from the end whatever options come first.
      EXPECT_EQ(args[args.size() - 2], expected) << name;
    }
    // No shell ran: nothing of the name was executed.
    for (const char* made : {"made-by-backquote", "made-by-dollar", "made-by-semicolon"}) {
      EXPECT_FALSE(fs::exists(folder + "/" + made)) << name;
    }
    // Leave the folder before it is deleted, so that the next round does not start from a removed
    // working folder.
    fs::current_path(oldFolder_);
    fs::remove_all(folder);
  }
}

// The bytes and the path are the same in both calls; just the name passed as the third argument
// differs. The retry therefore depends on that name's extension and not on the path, which ends in
// .dat.
TEST_F(StubConverters, DocFailureIsRetriedAsOffice2007ByItsName) {
  EXPECT_FALSE(Convert(FILETYPE_DOC, 3, "report.docx"));
  EXPECT_TRUE(Logged(LOG_PLUGIN, "Re-trying file as Office 2000 file in case of incorrect file "
                                 "type specified (report.docx)"));
  // The stub overwrites its record at each start, so this shows the last program run. It also
  // exits with 3, which is why the retried conversion still fails.
  EXPECT_EQ(Args()[0], "pennmoor");
  // The retry line of the first call has to go, or the check for its absence below would find it.
  Logger().messages.clear();
  Logger().types.clear();
  EXPECT_FALSE(Convert(FILETYPE_DOC, 3, "report.doc"));
  EXPECT_EQ(Args()[0], "druvel");
  EXPECT_FALSE(Logged(LOG_PLUGIN, "Re-trying"));
}

// Covers the ways a conversion ends without a converter being started: unreadable input, types
// that need none, switched-off images and a type the runner does not handle.
TEST_F(StubConverters, InputThatCannotBeOpenedAndTypesWithoutConverter) {
  SetSkipReason(SKIP_NONE);
  EXPECT_FALSE(ConvertToText((temp_.Path() + "/gone.pdf").c_str(), out_.c_str(), "gone.pdf",
                             FILETYPE_PDF));
  EXPECT_EQ(GetSkipReason(), SKIP_OPEN_FAILED);
  // The message carries the name argument, "gone.pdf", and not the full path that was opened.
  EXPECT_TRUE(Logged(LOG_ERROR, "Failed to read plugin supported binary file: gone.pdf"));
  // RTF, DjVu and MHT have no converter here: success without output.
  for (int32_t type : {FILETYPE_RTF, FILETYPE_DJVU, FILETYPE_MHT}) {
    EXPECT_TRUE(Convert(type, 0)) << type;
    // Convert() deleted the record beforehand, so its absence proves that no stub ran for this
    // type.
    EXPECT_FALSE(fs::exists(args_)) << type;
  }
  // Images with both image flags off are not converted.
  g_Config.PluginImageMeta = 0;
  g_Config.PluginImageTechnical = 0;
  // Unlike RTF, DjVu and MHT above, which succeed without output, a switched-off image counts as
  // not converted.
  EXPECT_FALSE(Convert(FILETYPE_IMAGE, 0));
  EXPECT_FALSE(fs::exists(args_));
  EXPECT_FALSE(Convert(FILETYPE_HTML, 0));
  EXPECT_TRUE(Logged(LOG_ERROR, "Error: Could not recognize file type "));
}

TEST(ChildProcessTest, StartFailuresAndPathLookUp) {
  ChildResult missing = RunChildProcess({"/nonexistent/program"}, ChildRunOptions());
  // A program that cannot be executed is told apart from one that ran and failed: the end is
  // kNotStarted and the code holds the errno value, not an exit status.
  EXPECT_EQ(missing.end, ChildEnd::kNotStarted);
  EXPECT_EQ(missing.code, ENOENT);
  // An empty argument vector names no program and must be reported as a failed start.
  EXPECT_EQ(RunChildProcess({}, ChildRunOptions()).end, ChildEnd::kNotStarted);
  std::string sh = FindProgramOnPath("sh");
  ASSERT_FALSE(sh.empty());
  ChildResult exited = RunChildProcess({sh, "-c", "exit 7"}, ChildRunOptions());
  EXPECT_EQ(exited.end, ChildEnd::kExited);
  EXPECT_EQ(exited.code, 7);
  // Standard input is /dev/null: a program that reads it ends at once.
  ChildResult reader = RunChildProcess({sh, "-c", "read line; exit 3"}, ChildRunOptions());
  // read meets the end of input at once and the shell goes on to exit 3. With an inherited
  // terminal it would wait for a line.
  EXPECT_EQ(reader.code, 3);
  EXPECT_EQ(FindProgramOnPath("no-such-program-here"), "");
  // The "./" is added for a leading dash. In "/abs/-x" the dash comes later, where no program
  // takes it for an option, so the path stays as it is.
  EXPECT_EQ(FileArgument("-rf"), "./-rf");
  EXPECT_EQ(FileArgument("/abs/-x"), "/abs/-x");
}

}  // namespace
