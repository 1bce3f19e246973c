// The table of configuration keys: one row per key of a .vcfg file, in the
// order in which the reader tests them. The reader, ResetConfig, the settings
// dump and the writer all work from this one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct IndexerConfig;

enum class ConfigValueKind : uint8_t {
  FlagNonZero,  // u8: on for any non-zero number
  FlagOne,      // u8: on only for exactly 1
  FlagPositive, // u8: on for a number greater than 0
  Int,          // i32, with the row's bound rule
  Text,         // char[size + 1], with the row's text rule
  FlagSet,      // several names in one value, one u8 flag per name
  Special,      // handled by the reader itself (ConfigSpecial)
  Section,      // start key of a section (ConfigSpecial names it)
};

enum class TextRule : uint8_t {
  Copy,         // copied as it is; an empty value empties it
  EmptyKeeps,   // an empty value leaves the previous text
  ShortKeeps,   // a value of at most one character leaves the previous text
  ShortClears,  // a value of at most one character empties it
};

enum class BoundRule : uint8_t {
  None,
  Replace,      // outside [min, max] is logged and gives the row's replacement (its default)
  Ignore,       // outside [min, max] leaves the previous value
  Clamp,        // below min gives min, above max gives max
};

// Keys with handling of their own (single settings and sections).
enum class ConfigSpecial : uint8_t {
  None,
  Output, IsDotNet, AppDataPath, TvxTempDataPath, MapAccents, ExactPhrase,
  TruncateShowURL, PluginTimeoutValue, SrcPathScript, SrcPathTemplate,
  AuthInfo, CookiePassName, MaxFileSizeLimit,
  FtpInfo, Extensions, AddStartURLs, AddStartDirs, SkipPages, SkipWords,
  Categories, Synonyms, Recommended, MetaFields, Filters, AutoComplete,
};

// One name of a flag set and the flag it sets.
struct ConfigFlagName {
  const char* name;
  uint32_t offset;     // u8 field in IndexerConfig
  uint8_t defaultOn;
  bool reset;          // ResetConfig sets the default
};

struct ConfigFlagSet {
  const ConfigFlagName* names;
  uint32_t count;      // names the writer writes, in its order
  uint32_t readCount;  // names the reader accepts (count plus older aliases)
};

constexpr uint32_t kNoField = 0xFFFFFFFFu;

struct ConfigKeyDef {
  const char* key;             // as matched at the line start ("#DLTHREADS:")
  ConfigValueKind kind;
  uint32_t offset;             // field in IndexerConfig, kNoField when outside
  uint32_t size;               // Text: most bytes stored
  TextRule textRule;
  int32_t defaultInt;          // flags and numbers
  const char* defaultText;     // texts (null: "")
  bool reset;                  // ResetConfig sets the default
  bool writtenBack;            // the writer writes the key
  BoundRule bound;
  int32_t min, max, replacement;
  const char* refusedMessage;  // logged (LOG_INIT) when a value is refused
  uint32_t onFlagOffset;       // u8 raised when a value is stored, or kNoField
  const ConfigFlagSet* flagSet;
  ConfigSpecial special;
};

// The table in the reader's test order.
extern const ConfigKeyDef kConfigKeys[];
extern const size_t kConfigKeyCount;

// Flag sets (names in the writer's order).
extern const ConfigFlagSet kLogOptionNames;     // #LOGOPTIONS
extern const ConfigFlagSet kIndexOptionNames;   // #INDEXOPTIONS
extern const ConfigFlagSet kResultOptionNames;  // #RESULTOPTIONS

// The row of a key written with or without its ':' ("#DLTHREADS" finds
// "#DLTHREADS:"), or null.
const ConfigKeyDef* FindConfigKey(const char* key);

// Writes "NAME|" for each flag of the set that is on, in the writer's order.
void WriteConfigFlagNames(FILE* out, IndexerConfig* config, const ConfigFlagSet& set);

// Writes one scan-extension row as its section line holds it (".ext|FILETYPE:n"
// and the options that are set), without the line end.
struct ScanExtensionEntry;
void WriteScanExtensionRow(FILE* out, const ScanExtensionEntry& row);

// Field access of a row.
uint8_t* ConfigFieldU8(IndexerConfig* config, uint32_t offset);
int32_t* ConfigFieldI32(IndexerConfig* config, uint32_t offset);
char* ConfigFieldText(IndexerConfig* config, uint32_t offset);

// Copies at most maxLen bytes of src (null: "") into dst, which holds
// maxLen + 1 bytes, and terminates it.
void CopyConfigText(char* dst, const char* src, size_t maxLen);
