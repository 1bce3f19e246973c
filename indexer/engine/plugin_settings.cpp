/*
 * Keeps the converter settings in g_Config and moves them to and from configuration lines. Two
 * tables tie the name of a kind to the offsets of its flag bytes, so resetting, reading and
 * writing loop over the same rows. ReadPluginSetting matches a line against the known keys and
 * hands the value to a setter; older keys switch eight kinds together by a number, while newer
 * ones list names. WritePluginBlock writes the newer keys only, in one form for the file and one
 * for display.
 */
#include "indexer/engine/plugin_settings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "indexer/engine/config_keys.h"
#include "indexer/engine/config_line_reader.h"
#include "indexer/engine/config_reader.h"
#include "indexer/engine/config_value.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/platform/text_utils.h"

// Tables hold offsets instead of pointers; Flag turns one into a byte of g_Config.
#define OFS(field) static_cast<uint32_t>(offsetof(IndexerConfig, field))

namespace {

// One converter kind: its name in flag-set values and its flags.
struct PluginKind {
  // Searched for as a substring, ignoring case, so a new name must not contain another name or be
  // contained in one.
  const char* name;
  uint32_t descFile;   // description-file flag
  uint32_t meta;       // meta-data flag, or kNoField
  bool legacy;         // one of the eight kinds of the older keys
};

// In the writer's order of #PLUGIN_DESCFILES and #PLUGIN_USEMETA.
const PluginKind kKinds[] = {
    {"PDF", OFS(PluginPdfDescFile), OFS(PluginPdfMeta), true},
    {"DOC", OFS(PluginDocDescFile), OFS(PluginDocMeta), true},
    {"PPT", OFS(PluginPptDescFile), OFS(PluginPptMeta), true},
    {"RTF", OFS(PluginRtfDescFile), OFS(PluginRtfMeta), true},
    {"SWF", OFS(PluginSwfDescFile), OFS(PluginSwfMeta), true},
    {"WPD", OFS(PluginWpdDescFile), OFS(PluginWpdMeta), true},
    {"XLS", OFS(PluginXlsDescFile), OFS(PluginXlsMeta), true},
    {"DJVU", OFS(PluginDjvuDescFile), OFS(PluginDjvuMeta), true},
    {"IMAGE", OFS(PluginImageDescFile), OFS(PluginImageMeta), false},
    {"MP3", OFS(PluginMp3DescFile), OFS(PluginMp3Meta), false},
    {"DWF", OFS(PluginDwfDescFile), OFS(PluginDwfMeta), false},
    {"OFFICE", OFS(PluginOfficeDescFile), OFS(PluginOfficeMeta), false},
    {"BT", OFS(PluginBtDescFile), kNoField, false},
    {"MHT", OFS(PluginMhtDescFile), kNoField, false},
    {"ZIP", OFS(PluginZipDescFile), kNoField, false},
};

// Technical-data flags, in the writer's order.
struct TechnicalKind {
  const char* name;
  uint32_t flag;
};
const TechnicalKind kTechnical[] = {
    {"MP3", OFS(PluginMp3Technical)},
    {"IMAGE", OFS(PluginImageTechnical)},
    {"DWF", OFS(PluginDwfTechnical)},
};

// Image sizes are KiB; keep the byte count within a signed 32-bit number.
constexpr int32_t kMaxImageMinFileSizeKiB = INT32_MAX / 1024;

// The offset must be a real one: callers filter out kNoField first.
uint8_t& Flag(uint32_t offset) { return *ConfigFieldU8(&g_Config, offset); }

enum class Field { DescFile, Meta };

// Sets every flag of the chosen field, so a name absent from the list switches its kind off.
// "PDF|ZIP|" for DescFile sets two flags and clears the other thirteen; an empty value clears them
// all.
void SetFlagsFromNames(Field field, const char* value) {
  for (const PluginKind& kind : kKinds) {
    uint32_t offset = field == Field::DescFile ? kind.descFile : kind.meta;
    // BT, MHT and ZIP have no meta-data flag to write.
    if (offset == kNoField) continue;
    Flag(offset) = StrStrIA(value, kind.name) != nullptr ? 1 : 0;
  }
}

// Any non-zero number switches the eight legacy kinds on; the other seven keep their values. There
// is no kNoField test here, so a legacy row must have both offsets.
void SetLegacyFlags(Field field, const char* value) {
  uint8_t on = ParseConfigInt(value) != 0 ? 1 : 0;
  for (const PluginKind& kind : kKinds) {
    if (kind.legacy) Flag(field == Field::DescFile ? kind.descFile : kind.meta) = on;
  }
}

void ReadPdfPassword(ConfigLineReader& reader, const char* value) {
  // With 0 no further line is consumed, and a stored password stays in place although it is not
  // used.
  if (ParseConfigInt(value) == 0) {
    g_Config.PluginPdfUsePassword = 0;
    return;
  }
  g_Config.PluginPdfUsePassword = 1;
  // The password stands alone on the line after the key. If that line is missing or empty, the
  // stored password is kept and its use stays switched on.
  const char* line = reader.Next();
  if (line != nullptr && line[0] != '\0') {
    CopyConfigText(g_Config.PluginPdfPassword, line, 40);
    // The file holds the scrambled form. The writer calls the same function to scramble, so it has
    // to be its own inverse.
    ScramblePassword(g_Config.PluginPdfPassword);
  }
}

void SetPdfMethod(const char* value) {
  int32_t n = ParseConfigInt(value);
  // Negative numbers become 0; there is no upper limit here.
  g_Config.PluginPdfMethod = n > 0 ? n : 0;
}

// Each name is followed by a bar, the last one too, as in "PDF|DOC|". With no flag set the key is
// still written with an empty list, so reading it back clears the flags instead of leaving the
// defaults.
void WriteNames(FILE* file, const char* key, Field field) {
  fputs(key, file);
  for (const PluginKind& kind : kKinds) {
    uint32_t offset = field == Field::DescFile ? kind.descFile : kind.meta;
    if (offset != kNoField && Flag(offset)) fprintf(file, "%s|", kind.name);
  }
  fputc('\n', file);
}

}  // namespace

// Description files start switched off, meta and technical data switched on.
void ResetPluginSettings() {
  for (const PluginKind& kind : kKinds) {
    Flag(kind.descFile) = 0;
    if (kind.meta != kNoField) Flag(kind.meta) = 1;
  }
  for (const TechnicalKind& kind : kTechnical) Flag(kind.flag) = 1;
  g_Config.PluginOfficeTextOnly = 0;
  g_Config.PluginPdfUsePassword = 0;
  g_Config.PluginPdfPassword[0] = '\0';
  g_Config.PluginPdfMethod = 0;
  g_Config.PluginPdfHighlight = 1;
  g_Config.PluginImgMinFileSize = 5;
  g_Config.PluginZipExtract = 1;
}

// Keys are tried in turn and the first match handles the line. The older password and method keys
// share their handlers with the newer ones, so when both occur the later line wins.
bool ReadPluginSetting(ConfigLineReader& reader, const char* line) {
  const char* v;
  if ((v = MatchConfigKey(line, "#USE-DESCFILES:")) != nullptr) {
    SetLegacyFlags(Field::DescFile, v);
  } else if ((v = MatchConfigKey(line, "#USE-PLUGINMETA:")) != nullptr) {
    SetLegacyFlags(Field::Meta, v);
  } else if ((v = MatchConfigKey(line, "#USE-PLUGINPW:")) != nullptr) {
    ReadPdfPassword(reader, v);
  } else if ((v = MatchConfigKey(line, "#PDFTOTEXT_METHOD:")) != nullptr) {
    SetPdfMethod(v);
  } else if ((v = MatchConfigKey(line, "#PLUGIN_DESCFILES:")) != nullptr) {
    SetFlagsFromNames(Field::DescFile, v);
  } else if ((v = MatchConfigKey(line, "#PLUGIN_USEMETA:")) != nullptr) {
    SetFlagsFromNames(Field::Meta, v);
  } else if ((v = MatchConfigKey(line, "#PLUGIN_USETECHNICAL:")) != nullptr) {
    for (const TechnicalKind& kind : kTechnical) {
      Flag(kind.flag) = StrStrIA(v, kind.name) != nullptr ? 1 : 0;
    }
  } else if ((v = MatchConfigKey(line, "#PLUGIN_TEXTONLY:")) != nullptr) {
    g_Config.PluginOfficeTextOnly = StrStrIA(v, "OFFICE") != nullptr ? 1 : 0;
  } else if ((v = MatchConfigKey(line, "#PLUGIN_PDF_USEPASSWORD:")) != nullptr) {
    ReadPdfPassword(reader, v);
  } else if ((v = MatchConfigKey(line, "#PLUGIN_PDF_METHOD:")) != nullptr) {
    SetPdfMethod(v);
  } else if ((v = MatchConfigKey(line, "#PLUGIN_PDF_HIGHLIGHT:")) != nullptr) {
    // Only exactly 1 switches highlighting on; 2 counts as off, unlike the legacy flags, where any
    // non-zero number is on.
    g_Config.PluginPdfHighlight = ParseConfigInt(v) == 1 ? 1 : 0;
  } else if ((v = MatchConfigKey(line, "#PLUGIN_ZIP_EXTRACT:")) != nullptr) {
    int32_t n = ParseConfigInt(v);
    // Values above 1 are kept as they are, not reduced to a flag.
    g_Config.PluginZipExtract = n < 1 ? 0 : n;
  } else if ((v = MatchConfigKey(line, "#PLUGIN_IMG_MINFILESIZE:")) != nullptr) {
    int32_t n = ParseConfigInt(v);
    // The upper limit is 2,097,151 KiB, or 2,147,482,624 bytes; one KiB more would be 2^31 and
    // overflow a signed 32-bit byte count.
    g_Config.PluginImgMinFileSize =
        n < 1 ? 0 : (n > kMaxImageMinFileSizeKiB ? kMaxImageMinFileSizeKiB : n);
  } else {
    return false;
  }
  return true;
}

namespace {

// The order of the lines does not matter to the reader, except that the password must directly
// follow its key.
void WritePluginBlock(FILE* file, bool withPassword) {
  WriteNames(file, "#PLUGIN_DESCFILES:", Field::DescFile);
  WriteNames(file, "#PLUGIN_USEMETA:", Field::Meta);
  fputs("#PLUGIN_USETECHNICAL:", file);
  for (const TechnicalKind& kind : kTechnical) {
    if (Flag(kind.flag)) fprintf(file, "%s|", kind.name);
  }
  fputc('\n', file);
  fprintf(file, "#PLUGIN_TEXTONLY:%s\n", g_Config.PluginOfficeTextOnly ? "OFFICE" : "");
  if (!withPassword) {
    fprintf(file, "#PLUGIN_PDF_USEPASSWORD:%d (password %s)\n", g_Config.PluginPdfUsePassword,
            g_Config.PluginPdfPassword[0] != '\0' ? "set" : "none");
  } else if (g_Config.PluginPdfUsePassword && g_Config.PluginPdfPassword[0] != '\0') {
    // Scrambling works in place, so it is done on a copy and g_Config keeps the readable password.
    // If use is off or the password is empty, neither line is written, and a reader that starts
    // from the defaults ends with use off.
    char scrambled[sizeof g_Config.PluginPdfPassword];
    memcpy(scrambled, g_Config.PluginPdfPassword, sizeof scrambled);
    ScramblePassword(scrambled);
    fprintf(file, "#PLUGIN_PDF_USEPASSWORD:1\n%s\n", scrambled);
  }
  fprintf(file, "#PLUGIN_PDF_METHOD:%d\n", g_Config.PluginPdfMethod);
  fprintf(file, "#PLUGIN_PDF_HIGHLIGHT:%d\n", g_Config.PluginPdfHighlight);
  fprintf(file, "#PLUGIN_IMG_MINFILESIZE:%d\n", g_Config.PluginImgMinFileSize);
  fprintf(file, "#PLUGIN_ZIP_EXTRACT:%d\n", g_Config.PluginZipExtract);
}

}  // namespace

void WritePluginSettings(FILE* file) { WritePluginBlock(file, true); }

void WritePluginSettingsForDisplay(FILE* file) { WritePluginBlock(file, false); }
