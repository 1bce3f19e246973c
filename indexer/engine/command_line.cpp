/*
 * Turns the program's arguments into the request in g_CommandLine, and sets the config file path,
 * the project ID and the debug log switches directly. ParseCommandLine walks the arguments once
 * from left to right; an argument without a dash is the config file, and an option is matched by
 * its first letter or against the table of options that take a text. A refusal ends the walk with
 * an exit code, usually after a message box, and leaves what earlier arguments have set.
 * ProgramFolder must be filled in beforehand, because bare config names are resolved against it.
 */
#include "indexer/engine/command_line.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/shared_status.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/url_path.h"

CommandLineRequest g_CommandLine;

namespace {

constexpr const char kNoConfig[] = "No config file specified";
constexpr const char kNotEnough[] = "Not enough parameters";
constexpr const char kExamplePage[] = "http://www.example.com/page.html";
constexpr const char kExampleSite[] = "http://www.example.com/";
constexpr const char kExampleList[] = "startpoints.txt";
constexpr const char kWebAddress[] = "http://www.example.com/vesk/";

// Hands the code back so that a caller can show the message and leave in one return statement.
int32_t Refuse(const char* text, const char* caption, int32_t code) {
  MessageBox(nullptr, text, caption);
  return code;
}

int32_t RefuseWith(const char* prefix, const char* example, const char* suffix,
                   const char* caption) {
  char text[1024];
  snprintf(text, sizeof text, "%s%s%s", prefix, example, suffix);
  return Refuse(text, caption, EXIT_USAGE);
}

// Copies text into a field of `size` bytes; false when it does not fit.
bool CopyField(char* field, size_t size, const char* text) {
  size_t length = strlen(text);
  if (length >= size) return false;
  memcpy(field, text, length + 1);
  return true;
}

// A bare name such as vesk.vcfg is looked up in ProgramFolder, while conf/vesk.vcfg is used as
// given and so depends on the current directory.
bool SetConfigPath(const char* argument) {
  int written = strchr(argument, '/') != nullptr
                    ? snprintf(ConfigFilePath, sizeof ConfigFilePath, "%s", argument)
                    : snprintf(ConfigFilePath, sizeof ConfigFilePath, "%s%c%s", ProgramFolder, '/',
                               argument);
  // snprintf returns the length the full path would have had, so a value of at least the buffer
  // size means it was cut. The path is emptied so that no later step opens a different file by the
  // shortened name.
  if (written < 0 || static_cast<size_t>(written) >= sizeof ConfigFilePath) {
    ConfigFilePath[0] = '\0';
    return false;
  }
  return true;
}

// The options that take the next argument as their argument text.
struct ArgumentOption {
  // Without the dash; compared without regard to case.
  const char* word;
  // Counts the program name too: 5 stands for program, config file, mode, option and its text; the
  // delete options need no mode and so ask for 4.
  int32_t minimumArgc;
  // Each is 0 or 1 and is ORed into the request field of the same name.
  uint8_t addPage, addStartPoint, fromFile, deletePages, incremental;
  const char* textPrefix;
  const char* textExample;
  const char* textSuffix;
};

// A new word must not begin with s, o, r or u: the parser takes those letters as mode options
// before it searches this table.
const ArgumentOption kArgumentOptions[] = {
    {"addpage", 5, 1, 0, 0, 0, 1,
     "Incremental add page requires an indexing mode, config file\nand URL/filepath to be "
     "specified.\nEg: veskindexer.exe vesk.vcfg -s -addpage ",
     kExamplePage, ""},
    {"addpages", 5, 1, 0, 1, 0, 1,
     "Incremental add pages requires an indexing mode, config file\nand a text file to be "
     "specified.\nEg: veskindexer.exe vesk.vcfg -s -addpages newpageslist.txt",
     "", ""},
    {"addstartpt", 5, 0, 1, 0, 0, 1,
     "Incremental add start point requires an indexing mode, config file\nand a URL/folder to be "
     "specified.\nEg: veskindexer.exe vesk.vcfg -s -addstartpt ",
     kExampleSite, ""},
    {"addstartpts", 5, 0, 1, 1, 0, 1,
     "Incremental add start points requires an indexing mode, config file\nand a text file to be "
     "specified.\nEg: veskindexer.exe vesk.vcfg -s -addstartpts ",
     kExampleList, ""},
    {"deletepage", 4, 0, 0, 0, 1, 0,
     "Delete page requires a config file and URL to be specified\nEg. veskindexer.exe vesk.vcfg "
     "-deletepage ",
     kExamplePage, "\n"},
    {"deletepages", 4, 0, 0, 1, 1, 0,
     "Delete pages requires a config file and text file to be specified\nEg. veskindexer.exe "
     "vesk.vcfg -delete ",
     kExamplePage, "\n"},
};

}  // namespace

// Returns kCommandLineOk or the exit code of the first refusal. Only argumentText is reset here;
// the request's flags are only ever set, so the request must start out cleared. The option letters
// in argv are changed in place.
int32_t ParseCommandLine(char** argv, int32_t argc) {
  CommandLineRequest& request = g_CommandLine;
  request.argumentText[0] = '\0';
  for (int32_t i = 1; i < argc; ++i) {
    char* argument = argv[i];
    if (argument == nullptr) continue;
    if (argument[0] != '-') {
      // Each further argument without a dash replaces the path, so the last one counts.
      if (!SetConfigPath(argument)) return EXIT_USAGE;
      continue;
    }
    if (argument[1] != '\0') {
      // Only the first letter needs folding, for the letter tests below; the table search ignores
      // case itself. A lone "-" has no letter and ends up at the invalid option message.
      argument[1] = static_cast<char>(tolower(static_cast<unsigned char>(argument[1])));
    }
    const char* word = argument + 1;
    const char letter = word[0];
    bool hasNext = i + 1 < argc && argv[i + 1] != nullptr;

    // Only the first letter is looked at, so -spider works like -s. The argument count shows that
    // something besides the option was given, not that it is a config file.
    if (letter == 's' || letter == 'o' || letter == 'r') {
      if (argc < 3) {
        const char* text =
            letter == 's' ? "Autorun Spider mode requires a config file to be specified.\nEg: "
                            "veskindexer.exe -s vesk.vcfg"
            : letter == 'o' ? "Autorun Offline mode requires a config file to be specified.\nEg: "
                              "veskindexer.exe -o vesk.vcfg"
                            : "Autorun Report mode requires a config file to be specified.\nEg: "
                              "veskindexer.exe -r vesk.vcfg";
        return Refuse(text, kNoConfig, EXIT_USAGE);
      }
      request.autoRun = 1;
      if (letter == 's') request.spider = 1;
      if (letter == 'o') request.offline = 1;
      if (letter == 'r') request.report = 1;
      continue;
    }
    if (letter == 'u') {
      if (argc < 4) {
        return Refuse(
            "Incremental update mode requires an indexing modeand config file to be "
            "specified.\nEg: veskindexer.exe -s -u vesk.vcfg",
            kNotEnough, EXIT_USAGE);
      }
      // An update is also an incremental run, so both flags are set; the check after the loop
      // relies on update alone.
      request.autoRun = request.incremental = request.update = 1;
      continue;
    }
    // Searched before the letters p, d and c are tested, because -deletepage would otherwise be
    // taken for -d and switch on debug logging.
    const ArgumentOption* option = nullptr;
    for (const ArgumentOption& candidate : kArgumentOptions) {
      if (_stricmp(word, candidate.word) == 0) option = &candidate;
    }
    if (option != nullptr) {
      // The count alone is not enough: "vesk.vcfg -s -d -addpage" reaches 5 with the program name,
      // yet no text follows the option.
      if (argc < option->minimumArgc || !hasNext) {
        return RefuseWith(option->textPrefix, option->textExample, option->textSuffix, kNotEnough);
      }
      // Advancing i consumes the text; otherwise the next round would take it for a config file
      // path.
      const char* next = argv[++i];
      // The spider flag is known only if -s came earlier on the line, so -s has to precede
      // -addpage for this check to apply. The list variant is exempt because its text is a file
      // name.
      if (option->addPage && !option->fromFile && request.spider && !UrlIsA(next, URLIS_URL)) {
        return RefuseWith(
            "You have specified incremental add page option with spider mode\nusing an invalid "
            "URL. Note that you can only add a URL when using -addpage with spider mode.\nEg: "
            "veskindexer.exe vesk.vcfg -s -addpage ",
            kExamplePage, "", "Invalid URL for incremental addpage with spider mode");
      }
      // A longer text would be cut into a different page or file name.
      if (!CopyField(request.argumentText, sizeof request.argumentText, next)) return EXIT_USAGE;
      request.autoRun = 1;
      // ORed so that several options add up. There is just one argumentText, though, so the text
      // of the last such option remains.
      request.addPage |= option->addPage;
      request.addStartPoint |= option->addStartPoint;
      request.fromFile |= option->fromFile;
      request.deletePages |= option->deletePages;
      request.incremental |= option->incremental;
      continue;
    }
    if (letter == 'p') {
      // A -p without its value would start the engine on the wrong keys.
      if (!hasNext) return EXIT_USAGE;
      // The id is the low byte of the shared-memory keys: any other value
      // would reach another project's engine.
      const char* text = argv[++i];
      char* end = nullptr;
      // strtol reports overflow only through errno and does not clear it on success, so an old
      // value would make a good number look bad.
      errno = 0;
      long id = strtol(text, &end, 10);
      // An end equal to text means no digits were found, as for an empty argument; a non-zero *end
      // means trailing characters, as in "12x". The range is checked on the long, before the value
      // is narrowed to int32_t.
      if (errno != 0 || end == text || *end != '\0' || id < kMinProjectId || id > kMaxProjectId) {
        char message[256];
        snprintf(message, sizeof message, "Invalid project id \"%.32s\": it must be a number from %d to %d",
                 text, kMinProjectId, kMaxProjectId);
        return Refuse(message, "Invalid project id", EXIT_USAGE);
      }
      ProjectId = static_cast<int32_t>(id);
      continue;
    }
    if (letter == 'd') {
      // Goes straight into the configuration rather than the request, and does not turn on
      // autoRun.
      g_Config.LogDebugMode = 1;
      g_Config.LogWriteToFile = 1;
      continue;
    }
    if (letter == 'c') {
      if (argc < 4) {
        char text[1024];
        snprintf(text, sizeof text,
                 "Console mode requires an auto-run option and config file to be specified.\neg. "
                 "\"%s\"\n\nFor more information, see the Users Guide or visit our website at\n%s",
                 "VeskIndexer.exe -c -s vesk.vcfg", kWebAddress);
        // Refuses with EXIT_CONFIG_FAILED, where the other options return EXIT_USAGE.
        return Refuse(text, "Missing command line parameters", EXIT_CONFIG_FAILED);
      }
      request.autoRun = request.consoleEcho = 1;
      continue;
    }
    // Does not end the parse: after the message the loop goes on with the next argument, and the
    // unknown option has no other effect.
    MessageBox(nullptr,
               "You have specified an invalid option as a parameter.\nPlease check the Vesk "
               "documentation for valid options and parameters.",
               "Invalid option or parameter specified");
  }
  // Checked after the loop because -o and -u may come in either order. Tests update, not
  // incremental, so -o together with -addpage passes.
  if (request.offline && request.update) {
    return Refuse("Incremental update is not available for offline mode.",
                  "Illegal parameter combination", EXIT_USAGE);
  }
  return kCommandLineOk;
}
