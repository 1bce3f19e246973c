/*
 * Reads a language file into a list of entries and writes the recognised ones as settings. Load
 * opens the file and hands it to Read, which settles the encoding from the first bytes and passes
 * the lines to ParseLine; that resolves names to slot numbers. WriteLanguageStrings then works
 * from the slots to find which texts are absent.
 */
#include "indexer/core/language_file.h"

#include <cstring>
#include <string>
#include <vector>

#include "indexer/core/settings_file.h"
#include "indexer/core/settings_format.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/win32_file_api.h"

// Text before "STR_" is ignored, and the search for '=' starts at the name, so an earlier '=' does
// not split the line. Later ones stay in the text: "STR_A=x=y" gives the name "STR_A" and the text
// "x=y". Overlong names and texts are cut. On false the entry is left untouched.
bool LanguageFile::ParseLine(const char* line, Entry* entry) {
  if (line == nullptr || std::strlen(line) < 2 || line[0] == '#') return false;
  const char* name = std::strstr(line, "STR_");
  if (name == nullptr) return false;
  const char* equals = std::strchr(name, '=');
  size_t nameLength = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
  entry->name.assign(name, nameLength < static_cast<size_t>(kLanguageNameMax)
                               ? nameLength
                               : static_cast<size_t>(kLanguageNameMax));
  entry->text.clear();
  if (equals != nullptr) {
    const char* text = equals + 1;
    size_t textLength = std::strlen(text);
    entry->text.assign(text, textLength < static_cast<size_t>(kLanguageTextMax)
                                 ? textLength
                                 : static_cast<size_t>(kLanguageTextMax));
  }
  // A line without '=' names no text: it is reported like an unknown name.
  entry->slot = equals != nullptr ? FindLanguageStringSlot(entry->name.c_str()) : -1;
  return true;
}

// The stream must be seekable, because the bytes read to detect a mark are read again when they
// turn out to be text.
LanguageFile::Result LanguageFile::Read(FILE* file) {
  entries_.clear();
  unsigned char mark[3] = {0, 0, 0};
  size_t got = std::fread(mark, 1, sizeof mark, file);
  if (got == 0) return std::ferror(file) ? Result::ReadFailed : Result::Empty;
  bool utf16 = got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE;
  long start = 0;
  if (utf16)
    start = 2;
  else if (got == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
    start = 3;
  // Skips just the mark: 2 bytes for UTF-16, 3 for UTF-8, none otherwise. Seeking also clears the
  // end-of-file state that a file shorter than 3 bytes has already set.
  if (std::fseek(file, start, SEEK_SET) != 0) return Result::ReadFailed;

  char line[kLanguageLineMax + 1];
  while (ReadTextLine(line, kLanguageLineMax, file, nullptr, utf16) != nullptr) {
    Entry entry;
    if (ParseLine(line, &entry)) entries_.push_back(std::move(entry));
  }
  // A null line ends the loop at the end of the file and on an error alike; the stream's flag
  // tells them apart. Entries read before an error stay in the list.
  return std::ferror(file) ? Result::ReadFailed : Result::Ok;
}

// Clearing here as well as in Read means a failed open leaves no entries from an earlier file.
// Binary mode keeps the bytes unaltered for the mark test and UTF-16 lines.
LanguageFile::Result LanguageFile::Load(const char* path) {
  entries_.clear();
  FILE* file = OpenFileRetry(path != nullptr ? path : "", "rb");
  if (file == nullptr) return Result::OpenFailed;
  Result result = Read(file);
  std::fclose(file);
  return result;
}

int32_t LanguageFile::ValidCount() const {
  int32_t count = 0;
  for (const Entry& entry : entries_)
    if (entry.slot >= 0) ++count;
  return count;
}

// "english.vlang" is looked up under the program folder's lang folder, while a name holding '/' is
// used exactly as configured.
std::string LanguageFilePath() {
  if (std::strchr(g_Config.VLangFile, '/') != nullptr) return g_Config.VLangFile;
  return std::string(ProgramFolder) + "/lang/" + g_Config.VLangFile;
}

int32_t WriteLanguageStrings(FILE* file) {
  const char* name = g_Config.VLangFile;
  std::string path = LanguageFilePath();
  LanguageFile language;
  switch (language.Load(path.c_str())) {
    case LanguageFile::Result::OpenFailed:
      LogPrintf(LOG_ERROR, "Could not open language file: %s", name);
      return 0;
    case LanguageFile::Result::Empty:
      LogPrintf(LOG_ERROR, "Could not parse language file: %s", name);
      return 0;
    case LanguageFile::Result::ReadFailed:
      LogPrintf(LOG_ERROR, "Failed to read from language file: %s", name);
      return 0;
    case LanguageFile::Result::Ok:
      break;
  }
  // One flag per slot, since a count of valid entries could be filled up by repeated names and
  // hide a missing text.
  std::vector<bool> present(STR_COUNT, false);
  for (const LanguageFile::Entry& entry : language.Entries()) {
    // The range test also guards the index into present below.
    if (entry.slot < 0 || entry.slot >= STR_COUNT) {
      LogPrintf(LOG_WARNING, "Invalid text entry \"%s\" in language file (%s)",
                entry.name.c_str(), name);
      continue;
    }
    // Texts go out before completeness is known, so a result of 0 does not mean that nothing was
    // written.
    WriteSettingString(file, entry.name.c_str(), entry.text.c_str());
    present[static_cast<size_t>(entry.slot)] = true;
  }
  // The search program refuses settings that lack any text: an index
  // deployed with them would answer every query with an error.
  std::string missing;
  for (int32_t slot = 0; slot < STR_COUNT; ++slot) {
    if (present[static_cast<size_t>(slot)]) continue;
    if (!missing.empty()) missing += ", ";
    missing += kLanguageStringNames[slot];
  }
  if (!missing.empty()) {
    LogPrintf(LOG_ERROR, "Missing text in VLANG file selected (%s): %s", name, missing.c_str());
    return 0;
  }
  return 1;
}
