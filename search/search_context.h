// The one process-wide search state: the settings read from settings.vdat
// over built-in defaults, the request, the loaded index data, the query
// words, the output buffers and the per-request counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "indexer/platform/limits.h"
#include "search/search_request.h"

struct sb_stemmer;
class DictionaryView;

constexpr int kQueryEscapedMax = 2135;  // escaped or URL-encoded copies, bytes
constexpr int kMaxQueryWords = 64;      // words searched per query; later ones are skipped
constexpr int kMaxWordSlots = kQueryMax / 2 + 1;  // every word of the longest query
constexpr int kLanguageStringCount = 49;
constexpr int kSectionCount = 19;
constexpr int kResultBytesPerResult = 7261;
constexpr int kSkippedWordsMax = 1694;

enum MetaFieldType : int32_t {
  META_NUMERIC = 0,
  META_TEXT = 1,
  META_DROPDOWN = 2,
  META_MULTI = 3,
  META_MONEY = 4,
};

enum MetaSearchMethod : int32_t {
  METHOD_EXACT = 0,
  METHOD_CONTAINS = 1,
  METHOD_LESS = 2,
  METHOD_AT_MOST = 3,
  METHOD_GREATER = 4,
  METHOD_AT_LEAST = 5,
};

struct SearchMetaField {
  char name[101];
  int32_t type;
  char showName[101];
  char formName[101];
  int32_t method;
  int32_t optionCount;
  char (*options)[65];  // optionCount texts for drop-down and multiple choice
};

// A growable output text (section buffers and the results buffer).
struct TextBuffer {
  char* text;
  size_t capacity;
  size_t length;
};


struct SpellingEntry {
  char key[5];
  int32_t ids[3];
};

struct RecommendedSlot {
  char keyword[500];
  int64_t page;
};

struct SearchSettings {
  int32_t UseUTF8 = 0;
  char Charset[1024] = "";
  int32_t Codepage = 0;
  int32_t NoCharset = 0;
  int32_t UseStemming = 0;
  int32_t StemmingAlgo = 2;
  int32_t MinWordLen = 0;
  int32_t Highlighting = 0;
  int32_t HighlightLimit = 30;
  int32_t GotoHighlight = 0;
  int32_t PdfHighlight = 0;
  int32_t FormFormat = 0;
  int32_t DisplayMetaDesc = 0;
  int32_t DisplayMetaFields = 0;
  int32_t DotNetUseFormTags = 1;
  int32_t DotNetUsePostBacks = 0;
  int32_t UseDateTime = 0;
  int32_t DisplayDate = 0;
  int32_t DefaultSort = 0;
  int32_t DateRangeSearch = 0;
  int32_t DateRangeFormat = 0;
  char DatePickerPath[kMaxUrl] = "";
  int32_t UseAutoComplete = 0;
  int32_t DisplayContext = 0;
  int32_t DisplayNumber = 0;
  int32_t DisplayTitle = 0;
  int32_t DisplayTerms = 0;
  int32_t DisplayScore = 0;
  int32_t DisplayURL = 0;
  int32_t TruncateShowURL = 0;
  int32_t DisplayFilesize = 0;
  int32_t UseVeskImage = 0;
  int32_t DisplayCatSummary = 0;
  char Version[1024] = "";
  int32_t Logging = 0;
  char LogFileName[256] = ".//logs//searchwords.log";
  int32_t MaxKeyWordLineLen = 32;
  int32_t OutputVariantBufferSize = 0;
  int32_t OutputBasewordBufferSize = 0;
  int32_t DictIDLen = 0;
  int32_t DictReservedLimit = 0;
  int32_t DictReservedPrefixes = 0;
  int32_t DictReservedSuffixes = 0;
  int32_t DictReservedNoSpaces = 0;
  int32_t FileTypePluginStart = 4;
  int32_t WordSplit = 0;
  int32_t VeskInfo = 1;
  int32_t Timing = 0;
  int32_t SearchAsSubstring = 0;
  int32_t ToLowerSearchWords = 0;
  int32_t ContextSize = 0;
  int32_t MaxContextKeywords = 0;
  int32_t MaxResultsPerQuery = 1000;
  int32_t WeightProximity = 0;
  int32_t AllowExactPhrase = 0;
  int32_t MaxContextSeeks = 0;
  int32_t XMLHighlight = 0;
  int32_t MapAccents = 0;
  char MetaMoneyCurrency[16] = "&#36;";
  int32_t MetaMoneyShowDec = 0;
  int32_t NumMetaFields = 0;
  int32_t UseMetaFields = 0;
  int32_t NumCatBytes = 0;
  int32_t NumCats = 0;
  int32_t UseXML = 0;
  char XMLTitle[1025] = "";
  char XMLDesc[2001] = "";
  char XMLURL[kMaxUrl] = "";
  char XMLXSLTURL[2086] = "";
  char XMLOpenSearchDescURL[kMaxUrl] = "";
  int32_t DefaultToAnd = 0;
  char LinkBackURL[2048] = "";
  int64_t PageInfoSize = 0;
  int32_t NumVariants = 0;
  int32_t NumPages = 0;
  int32_t NumKeywords = 0;
  int32_t SearchMultiCats = 0;
  int32_t UseCats = 0;
  int32_t RecommendedMax = 0;
  int32_t NumRecommended = 0;
  int32_t Recommended = 0;
  int32_t NumSpellings = 0;
  int32_t SpellingWhenLessThan = 0;
  int32_t Spelling = 0;
  char WordJoinChars[1024] = "";
  char LinkTarget[2048] = "";
  int32_t UseLinkTarget = 0;
  int32_t MaxSearchTime = 30;
  int32_t MaxMatches = 0;
};

struct QueryWord {
  char text[kQueryMax + 1];
  char unstemmed[kQueryMax + 1];
};

struct SearchContext {
  SearchSettings settings;

  // Fixed names and the folder they live in.
  char indexFolder[512] = "";
  char scriptName[2048] = "";
  char linkSeparator[6] = "?";

  // Lists read with the settings.
  char* languageStrings[kLanguageStringCount] = {};
  int32_t languageStringsRead = 0;
  char** categoryNames = nullptr;  // NumCats entries
  int32_t categoryNameCount = 0;
  SearchMetaField* metaFields = nullptr;  // NumMetaFields entries
  int32_t metaFieldCount = 0;
  int32_t accentCount = 0;
  char (*accentChars)[10] = nullptr;
  char (*normalChars)[5] = nullptr;

  // Output.
  TextBuffer sections[kSectionCount] = {};
  TextBuffer results = {};
  // Feed elements made before the feed head is written (XML mode).
  TextBuffer feedRecommended = {};
  TextBuffer feedSpelling = {};
  bool xmlMode = false;
  bool headerWritten = false;
  bool pageEnded = false;
  char linkTargetAttribute[2100] = "";

  // The run's request and what is made of its query.
  SearchRequest request;
  char queryEscaped[kQueryEscapedMax] = "";  // the prepared query, HTML-escaped
  char queryBoxEscaped[kQueryEscapedMax] = "";  // as submitted, HTML-escaped
  char queryEncoded[kQueryEscapedMax] = "";  // the prepared query, URL-encoded
  bool metaOnly = false;

  // Query words.
  QueryWord* words = nullptr;
  int32_t wordCount = 0;
  bool queryHasPhrase = false;
  sb_stemmer* stemmer = nullptr;

  // Index data.
  DictionaryView* dictionary = nullptr;  // vesk_dictionary.vdat, mapped
  int32_t keywordCount = 0;  // IDs in the dictionary
  const unsigned char* pageInfoBlock = nullptr;  // vesk_pageinfo.vdat, mapped
  size_t pageInfoMapSize = 0;
  const unsigned char** pageRecords = nullptr;  // where each record starts (pageRecordSize 0)
  size_t pageRecordSize = 0;  // the size of every record, when they share one
  int pageInfoFd = -1;  // vesk_pageinfo.vdat open for reads past the mapping (pageRecordSize > 0)
  SpellingEntry* spellings = nullptr;
  int32_t spellingCount = 0;
  RecommendedSlot* recommended = nullptr;
  int32_t recommendedCount = 0;
  FILE* pageDataFile = nullptr;
  FILE* pageTextFile = nullptr;
  FILE* wordmapFile = nullptr;
  int64_t wordmapSize = 0;  // its size when it was opened
  char* wordmapBuffer = nullptr;  // its stdio buffer, freed after it is closed
  unsigned char pageTextBuffer[128] = {};
  size_t pageTextFill = 0;
  size_t pageTextPos = 0;

  // Per-request counters.
  double startTime = 0;
  int32_t candidates = 0;  // pages that passed the filters
  int32_t allTermsCount = 0;
  int32_t totalMatches = 0;
  int32_t wordMatches[kMaxWordSlots] = {};
  int32_t wordPageTotals[kMaxWordSlots] = {};
  char skippedWords[kSkippedWordsMax + 1] = "";
  int32_t skippedCount = 0;
  bool skippedPhrase = false;
  int32_t notSearchedCount = 0;
  bool limitReached = false;
  int32_t pageTextReads = 0;
  char siteFilter[kQueryMax + 1] = "";
  int32_t resultCount = 0;
  char dateParams[80] = "";
};

extern SearchContext g_Search;

// Clears the per-request state and sets 10 results per page, page 1.
void ResetSearchState();
// Releases everything the search loaded; safe to call more than once.
void FreeSearchContext();

// The language string of a slot, or the empty text.
const char* LanguageString(int slot);
