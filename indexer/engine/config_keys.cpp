/*
 * Describes the configuration keys as data: each row of kConfigKeys ties a key to a value kind, a
 * byte offset in IndexerConfig, a default and the rules for its value. Code that handles settings
 * finds a row with FindConfigKey or walks the table, then reaches the field through the
 * ConfigField accessor that fits the kind. Nothing checks that kind and field type agree, so the
 * row macros have to be chosen to match the declaration in IndexerConfig. The remaining functions
 * copy setting texts within a length limit and write flag names and extension rows to a stream.
 */
#include "indexer/engine/config_keys.h"

#include <climits>
#include <cstring>

#include "indexer/engine/indexer_config.h"

// Byte position of a member, narrowed to the 32 bits a row stores. offsetof is only guaranteed for
// standard-layout types, so virtual functions or similar additions to IndexerConfig would endanger
// every row built with it.
#define OFS(field) static_cast<uint32_t>(offsetof(IndexerConfig, field))

namespace {

// Names in the order they are written. A spelling that is only read must stay behind all written
// names, because writing stops after a leading part of the array. INDEXED and SCANNED share one
// field, so without that cut a set LogIndexed would come out as both names.
const ConfigFlagName kLogNames[] = {
    {"INDEXED", OFS(LogIndexed), 1, true},   {"SKIPPED", OFS(LogSkipped), 0, true},
    {"FILTERED", OFS(LogFiltered), 1, true}, {"INIT", OFS(LogInit), 1, true},
    {"DOWNLOAD", OFS(LogDownload), 1, true}, {"UPLOAD", OFS(LogUpload), 1, true},
    {"FILEIO", OFS(LogFileIO), 1, true},     {"PLUGIN", OFS(LogPlugin), 1, true},
    {"INFO", OFS(LogInfo), 1, true},         {"ERROR", OFS(LogError), 1, true},
    {"WARNING", OFS(LogWarning), 1, true},   {"QUEUE", OFS(LogQueue), 0, true},
    {"SUMMARY", OFS(LogSummary), 0, false},  {"THREAD", OFS(LogThread), 0, true},
    {"BROKEN", OFS(LogBroken), 1, true},
    // Older spelling of INDEXED; read only.
    {"SCANNED", OFS(LogIndexed), 1, true},
};

// Each name has a one-byte field of its own and there are no aliases, so the whole array is used
// for writing as well. A new name can be added at any place; its position only decides where it
// appears in the line.
const ConfigFlagName kIndexNames[] = {
    {"METADESC", OFS(IndexMetaDesc), 1, true}, {"CONTENT", OFS(IndexContent), 1, true},
    {"TITLE", OFS(IndexTitle), 1, true},       {"KEYWORDS", OFS(IndexKeywords), 1, true},
    {"FILENAME", OFS(IndexFilename), 0, true}, {"AUTHOR", OFS(IndexAuthor), 0, true},
    {"LINKTEXT", OFS(IndexLinkText), 1, true}, {"ALTTEXT", OFS(IndexAltText), 1, true},
    {"DCMETA", OFS(IndexDCMeta), 0, true},     {"PARAM", OFS(IndexParam), 0, true},
    {"URLDOMAIN", OFS(IndexURLDomain), 0, true}, {"URLPATH", OFS(IndexURLPath), 1, true},
};

// Same layout as the index names. TITLE and METADESC occur in both arrays but lead to different
// fields, so a name has meaning only together with the set it is looked up in.
const ConfigFlagName kResultNames[] = {
    {"NUMBER", OFS(DisplayNumber), 1, true},     {"TITLE", OFS(DisplayTitle), 1, true},
    {"METADESC", OFS(DisplayMetaDesc), 1, true}, {"CONTEXT", OFS(DisplayContext), 1, true},
    {"TERMS", OFS(DisplayTerms), 1, true},       {"SCORE", OFS(DisplayScore), 1, true},
    {"DATE", OFS(DisplayDate), 1, true},         {"URL", OFS(DisplayURL), 1, true},
    {"FILESIZE", OFS(DisplayFilesize), 1, true},
};

}  // namespace

// Taken from the array size, so adding a name to the index options needs no second change.
constexpr uint32_t kIndexNameCount = sizeof kIndexNames / sizeof kIndexNames[0];
constexpr uint32_t kResultNameCount = sizeof kResultNames / sizeof kResultNames[0];
// The first number covers the written names, the second the whole array: 15 names plus the alias
// SCANNED make 16. The 15 is typed by hand and must grow with each new written name; otherwise the
// last one before the alias would drop out of the output.
const ConfigFlagSet kLogOptionNames = {kLogNames, 15, sizeof kLogNames / sizeof kLogNames[0]};
// Both counts are equal because this set has no read-only spelling.
const ConfigFlagSet kIndexOptionNames = {kIndexNames, kIndexNameCount, kIndexNameCount};
const ConfigFlagSet kResultOptionNames = {kResultNames, kResultNameCount, kResultNameCount};

// Row builders. R: reset by ResetConfig; K: kept by it. W: written back.
#define ROW(key, kind, ofs, size, rule, defInt, defText, reset, written, bound, mn, mx, repl, \
            msg, onFlag, set, special)                                                       \
  {key, ConfigValueKind::kind, ofs, size, TextRule::rule, defInt, defText, reset, written,   \
   BoundRule::bound, mn, mx, repl, msg, onFlag, set, ConfigSpecial::special}
// The usual flag row: one-byte field, set to def by a reset, written back, no bounds. The field
// must be a uint8_t, since it is accessed through ConfigFieldU8.
#define NZ(key, field, def) \
  ROW(key, FlagNonZero, OFS(field), 0, Copy, def, nullptr, true, true, None, 0, 0, 0, nullptr, kNoField, nullptr, None)
// Like NZ, but the key is accepted without being written back. It still has a default and still
// appears in the DumpConfig listing, which ignores the written mark.
#define NZ_NOWRITE(key, field, def) \
  ROW(key, FlagNonZero, OFS(field), 0, Copy, def, nullptr, true, false, None, 0, 0, 0, nullptr, kNoField, nullptr, None)
// Like NZ, but a reset leaves the field alone, so the value survives from one configuration to the
// next and def is not applied by the reset.
#define NZ_KEEP(key, field, def) \
  ROW(key, FlagNonZero, OFS(field), 0, Copy, def, nullptr, false, true, None, 0, 0, 0, nullptr, kNoField, nullptr, None)
// Differs from NZ only in the value kind. Storage is the same single byte, and DumpConfig prints
// both kinds alike.
#define ONE(key, field, def) \
  ROW(key, FlagOne, OFS(field), 0, Copy, def, nullptr, true, true, None, 0, 0, 0, nullptr, kNoField, nullptr, None)
// Unbounded int32_t field with reset and write-back. Use INT_B instead where code relies on a
// range.
#define INT(key, field, def) \
  ROW(key, Int, OFS(field), 0, Copy, def, nullptr, true, true, None, 0, 0, 0, nullptr, kNoField, nullptr, None)
// Like INT, but not written back.
#define INT_NOWRITE(key, field, def) \
  ROW(key, Int, OFS(field), 0, Copy, def, nullptr, true, false, None, 0, 0, 0, nullptr, kNoField, nullptr, None)
// Neither reset nor written back. This is unlike NZ_KEEP and TXT_KEEP, which are kept by a reset
// but do get written.
#define INT_KEEP(key, field, def) \
  ROW(key, Int, OFS(field), 0, Copy, def, nullptr, false, false, None, 0, 0, 0, nullptr, kNoField, nullptr, None)
// Number with a range from mn to mx inclusive. With Replace, repl is the value used instead:
// #DLTHREADS: allows 1 to 10, and 25 becomes 2. Rows with Ignore or Clamp have no use for repl and
// pass 0.
#define INT_B(key, field, def, bound, mn, mx, repl) \
  ROW(key, Int, OFS(field), 0, Copy, def, nullptr, true, true, bound, mn, mx, repl, nullptr, kNoField, nullptr, None)
// Puts the offset of a second, one-byte field into the slot that LIMIT uses for its on-flag. The
// message stays null, and that is how DumpConfig tells the two uses apart, so do not add a message
// here without changing that test.
#define INT_GIVEN(key, field, def, given, bound, mn, mx, repl) \
  ROW(key, Int, OFS(field), 0, Copy, def, nullptr, true, true, bound, mn, mx, repl, nullptr, OFS(given), nullptr, None)
// Limits: a refused value is logged and leaves the setting as it was.
#define LIMIT(key, field, mn, mx, msg, onFlag) \
  ROW(key, Int, OFS(field), 0, Copy, 0, nullptr, false, true, Ignore, mn, mx, 0, msg, onFlag, nullptr, None)
// Text stored in a char array inside IndexerConfig. The size belongs to the particular field and
// must follow its declaration; the rule decides what an empty or short value does to the present
// text.
#define TXT(key, field, size, rule, def) \
  ROW(key, Text, OFS(field), size, rule, 0, def, true, true, None, 0, 0, 0, nullptr, kNoField, nullptr, None)
// Text that a reset leaves as it is, hence no default parameter. It is written back.
#define TXT_KEEP(key, field, size, rule) \
  ROW(key, Text, OFS(field), size, rule, 0, nullptr, false, true, None, 0, 0, 0, nullptr, kNoField, nullptr, None)
// Text with a default that is reset but not written back.
#define TXT_NOWRITE(key, field, size, rule, def) \
  ROW(key, Text, OFS(field), size, rule, 0, def, true, false, None, 0, 0, 0, nullptr, kNoField, nullptr, None)
// The key has no field of its own, because each name in the set brings its own offset. The row
// stores the address of the set, so the set must be an object that lives as long as the table.
#define SET(key, set) \
  ROW(key, FlagSet, kNoField, 0, Copy, 0, nullptr, true, true, None, 0, 0, 0, nullptr, kNoField, &set, None)
// The offset is passed ready-made and not wrapped in OFS, so that keys without a field in
// IndexerConfig can give kNoField. Reset and write-back are also chosen per row, and the last
// argument selects the code that handles the key.
#define SPECIAL(key, field, size, def, reset, written, special) \
  ROW(key, Special, field, size, Copy, def, nullptr, reset, written, None, 0, 0, 0, nullptr, kNoField, nullptr, special)
// A block of several lines, keyed by its start marker. Offset, size and default stay empty because
// the contents live in lists and tables that are reached through the special value.
#define SECTION(key, special) \
  ROW(key, Section, kNoField, 0, Copy, 0, nullptr, false, true, None, 0, 0, 0, nullptr, kNoField, nullptr, special)

// Largest page and word limits: page numbers and word IDs are 24-bit in the
// index files, so nothing beyond can be addressed; also keeps every size
// computed from them far from 32-bit overflow.
constexpr int32_t kMaxLimitValue = 16777215;

// One row per key, in listing order. FindConfigKey returns the first match, so a repeated key
// would hide the later row. The field's type dictates the macro: int32_t for the INT family and
// LIMIT, uint8_t for flags, char array for TXT. A flag declared with INT would be accessed as four
// bytes and would touch its neighbours. #USE_MAXWORDS_LIMIT: is spelled out with ROW because it is
// the only key of kind FlagPositive.
const ConfigKeyDef kConfigKeys[] = {
    TXT("#STARTDIR:", StartDir, kCfgDirLen, Copy, ""),
    TXT("#SPIDERURL:", SpiderURL, kCfgUrlLen, ShortClears, ""),
    TXT("#BASEURL:", BaseURL, kCfgUrlLen, Copy, ""),
    TXT_KEEP("#OUTDIR:", OutDir, kCfgDirLen, EmptyKeeps),
    // Start point types are 0..6; anything else gives the ordinary crawl.
    INT_B("#SPIDERURLTYPE:", SpiderURLType, 0, Replace, 0, 6, 0),
    ONE("#SPIDERURLUSELIMIT:", SpiderURLUseLimit, 0),
    INT("#SPIDERURLLIMIT:", SpiderURLLimit, 0),
    INT("#SPIDERURLBOOST:", SpiderURLBoost, 0),
    ONE("#USE-CRC:", UseCRC, 0),
    INT("#CURRENTMODE:", CurrentMode, 1),
    INT_B("#DLTHREADS:", DLThreads, 2, Replace, 1, 10, 2),
    ONE("#NOCACHE:", NoCache, 0),
    ONE("#BEEP-ON-FINISH:", BeepOnFinish, 0),
    INT_B("#THROTTLEDELAY:", ThrottleDelay, 0, Replace, 0, 15000, 0),
    SPECIAL("#OUTPUT:", OFS(Output), 0, 0, true, true, Output),
    INT_B("#OUTPUT_OS:", OutputOS, 0, Replace, 0, 3, 0),
    SPECIAL("#ISDOTNET:", OFS(IsDotNet), 0, 0, true, true, IsDotNet),
    NZ("#VERBOSE:", Verbose, 0),
    SPECIAL("#APPDATAPATH:", kNoField, kCfgPathLen, 0, false, false, AppDataPath),
    SPECIAL("#TVX_TEMPDATAPATH:", kNoField, 33000, 0, true, false, TvxTempDataPath),
    INT_NOWRITE("#TVX_DEVICETYPE:", TvxDeviceType, 0),
    TXT_NOWRITE("#TVX_MOUNTNAME:", TvxMountName, 33000, ShortKeeps, ""),
    INT_KEEP("#TVX_PARTITIONNUM:", TvxPartitionNum, 0),
    TXT_NOWRITE("#TVX_MOUNTPATH:", TvxMountPath, 33000, EmptyKeeps, ""),
    INT_B("#LOGMODE:", LogMode, 1, Ignore, 0, 2, 0),
    SET("#LOGOPTIONS:", kLogOptionNames),
    NZ("#LOGWRITETOFILE:", LogWriteToFile, 0),
    NZ("#LOGHTMLERRORS:", LogHTMLErrors, 1),
    // Default: ProgramFolder/temp/indexlog.txt (set by ResetConfig).
    TXT("#LOGWRITETOFILENAME:", LogWriteToFileName, kCfgPathLen, ShortKeeps, nullptr),
    NZ_KEEP("#LOGAPPENDDATETIME:", LogAppendDateTime, 0),
    NZ("#LOGDEBUGMODE:", LogDebugMode, 0),
    NZ("#SCAN_NOEXTENSION:", ScanNoExtension, 0),
    NZ("#SCAN_UNKNOWNEXTENSIONS:", ScanUnknownExtensions, 0),
    NZ("#SCAN_ALLEMAILATTACHMENTS:", ScanAllEmailAttachments, 0),
    NZ("#SCAN_FILELINKS:", ScanFileLinks, 0),
    NZ("#PARSEJSLINKS:", ParseJSLinks, 1),
    NZ("#SCAN_USELOCALDESCPATH:", ScanUseLocalDescPath, 0),
    TXT("#SCAN_LOCALDESCPATH:", ScanLocalDescPath, kCfgPathLen, EmptyKeeps, ""),
    NZ("#SCAN_ROBOTSTXT:", ScanRobotsTxt, 1),
    NZ("#SCAN_CHECKTHUMBS:", ScanCheckThumbs, 0),
    NZ("#REWRITELINKS:", RewriteLinks, 0),
    TXT("#REWRITEFIND:", RewriteFind, kCfgUrlLen, Copy, ""),
    TXT("#REWRITEWITH:", RewriteWith, kCfgUrlLen, Copy, ""),
    SET("#INDEXOPTIONS:", kIndexOptionNames),
    SET("#RESULTOPTIONS:", kResultOptionNames),
    NZ("#USE-UTF8:", UseUTF8, 0),
    INT("#CODEPAGE:", Codepage, 1252),
    NZ("#USESTEMMING:", UseStemming, 1),
    INT("#STEMALGO:", StemAlgo, 2),
    SPECIAL("#MAPACCENTS:", OFS(MapAccents), 0, 0, true, true, MapAccents),
    NZ("#DIGRAPHS:", Digraphs, 0),
    TXT("#VLANGFILE:", VLangFile, kCfgPathLen, ShortKeeps, "English.vlang"),
    NZ("#SKIPUNDERSCORE:", SkipUnderscore, 1),
    NZ("#SKIPURLCASE:", SkipURLCase, 0),
    // Words are 1 to 34 bytes long.
    INT_B("#MINWORDLEN:", MinWordLen, 2, Clamp, 1, 34, 0),
    INT("#FORMFORMAT:", FormFormat, 2),
    NZ("#HIGHLIGHTING:", Highlighting, 1),
    NZ("#GOTOHIGHLIGHT:", GotoHighlight, 0),
    NZ("#USEXML:", UseXML, 0),
    TXT("#XMLTITLE:", XMLTitle, 512, Copy, ""),
    TXT("#XMLDESC:", XMLDesc, 2000, Copy, ""),
    TXT("#XMLURL:", XMLURL, kCfgUrlLen, Copy, ""),
    TXT("#XMLXSLTURL:", XMLXSLTURL, kCfgUrlLen, Copy, ""),
    TXT("#XML_OPENSEARCH_DESCURL:", XMLOpenSearchDescURL, kCfgUrlLen, Copy, ""),
    NZ("#XMLHIGHLIGHT:", XMLHighlight, 0),
    NZ("#LOGGING:", Logging, 0),
    TXT("#LOGGING_FILE:", LoggingFile, kCfgPathLen, ShortKeeps, "./logs/searchwords.log"),
    NZ("#TIMING:", Timing, 0),
    NZ("#NOCHARSET:", NoCharset, 0),
    NZ("#ESCAPEURLSUTF8:", EscapeURLsUTF8, 1),
    NZ("#USEUTCTIME:", UseUTCTime, 0),
    NZ("#DEFAULT_TO_AND:", DefaultToAnd, 0),
    INT("#CONTEXTSIZE:", ContextSize, 30),
    // Below 1, every search would answer that the maximum was reached.
    INT_B("#MAXRESULTSPERQUERY:", MaxResultsPerQuery, 1000, Replace, 1, INT32_MAX, 1000),
    SPECIAL("#EXACTPHRASE:", OFS(ExactPhrase), 0, 500, true, true, ExactPhrase),
    TXT("#LINKTARGET:", LinkTarget, kCfgUrlLen, ShortKeeps, ""),
    SPECIAL("#TRUNCATESHOWURL:", OFS(TruncateShowURLLen), 0, kCfgUrlLen, true, true,
            TruncateShowURL),
    NZ("#SEARCHASSUBSTRING:", SearchAsSubstring, 0),
    NZ("#STRIPDIACRITICS:", StripDiacritics, 0),
    NZ("#NO_TOLOWER:", NoToLower, 0),
    NZ("#VESKINFO:", VeskInfo, 1),
    NZ("#BINUSEDESC:", BinUseDesc, 0),
    NZ("#BINEXTRACTSTRINGS:", BinExtractStrings, 0),
    NZ_NOWRITE("#BINSTRINGSPUNCT:", BinStringsPunct, 0),
    NZ_NOWRITE("#BINSTRINGSNUMBERS:", BinStringsNumbers, 0),
    INT_NOWRITE("#BINSTRINGSMINLEN:", BinStringsMinLen, 5),
    INT_NOWRITE("#BINSTRINGSMAXLEN:", BinStringsMaxLen, 1024),
    INT_NOWRITE("#BINSTRINGSREPEATCHAR:", BinStringsRepeatChar, 5),
    INT_NOWRITE("#BINSTRINGSCASECHANGE:", BinStringsCaseChange, 5),
    NZ("#USEDATETIME:", UseDateTime, 0),
    NZ("#DATERANGESEARCH:", DateRangeSearch, 0),
    NZ("#USEDOMAINDIVERSITY:", UseDomainDiversity, 1),
    INT("#DEFAULTSORT:", DefaultSort, 0),
    INT("#DATERANGEFORMAT:", DateRangeFormat, 0),
    NZ("#DOTNETUSEFORMTAGS:", DotNetUseFormTags, 0),
    NZ("#DOTNETUSEPOSTBACKS:", DotNetUsePostBacks, 1),
    TXT("#WORDJOINCHARS:", WordJoinChars, 15, Copy, "._-'"),
    NZ("#SPELLING:", Spelling, 0),
    INT_B("#SPELLINGWHENLESSTHAN:", SpellingWhenLessThan, 5, Replace, 1, INT32_MAX, 5),
    NZ("#PLUGINOPENNEWWINDOW:", PluginOpenNewWindow, 0),
    NZ("#PLUGINUSETIMEOUT:", PluginUseTimeout, 0),
    SPECIAL("#PLUGINTIMEOUTVALUE:", OFS(PluginTimeoutValue), 0, 0, false, true,
            PluginTimeoutValue),
    NZ("#VESKIMAGE:", UseVeskImage, 0),
    TXT("#LINKBACKURL:", LinkBackURL, kCfgUrlLen, EmptyKeeps, ""),
    NZ("#WIZARD_UPLOADREQD:", WizardUploadReqd, 1),
    TXT("#REPORTLOGFILE:", ReportLogFile, kCfgPathLen, EmptyKeeps, ""),
    TXT("#REPORTOUTDIR:", ReportOutDir, kCfgDirLen, EmptyKeeps, ""),
    NZ("#REPORTUSEDATES:", ReportUseDates, 0),
    INT_GIVEN("#REPORT_TOP10:", ReportTop10, 3, ReportTop10Given, None, 0, 0, 0),
    INT_GIVEN("#REPORT_TOPNR:", ReportTopNr, 3, ReportTopNrGiven, None, 0, 0, 0),
    INT_GIVEN("#REPORT_DAY:", ReportDay, 3, ReportDayGiven, None, 0, 0, 0),
    INT("#REPORT_DAY_TYPE:", ReportDayType, 0),
    INT_GIVEN("#REPORT_WEEK:", ReportWeek, 2, ReportWeekGiven, None, 0, 0, 0),
    INT("#REPORT_WEEK_TYPE:", ReportWeekType, 0),
    INT_GIVEN("#REPORT_MONTH:", ReportMonth, 3, ReportMonthGiven, None, 0, 0, 0),
    INT("#REPORT_MONTH_TYPE:", ReportMonthType, 0),
    INT_GIVEN("#REPORT_LISTALL:", ReportListAll, 100, ReportListAllGiven, Replace, 1, 49999, 100),
    INT("#WORDWEIGHT_TITLE:", WordWeightTitle, 3),
    INT("#WORDWEIGHT_DESC:", WordWeightDesc, 0),
    INT("#WORDWEIGHT_KEYWORDS:", WordWeightKeywords, 1),
    INT("#WORDWEIGHT_FILENAME:", WordWeightFilename, 0),
    INT("#WORDWEIGHT_HEADINGS:", WordWeightHeadings, 2),
    INT("#WORDWEIGHT_LINKTEXT:", WordWeightLinkText, 0),
    INT("#WORDWEIGHT_CONTENT:", WordWeightContent, -1),
    INT("#WORDWEIGHT_DENSITY:", WordWeightDensity, 1),
    INT("#WORDWEIGHT_SHORTURLS:", WordWeightShortURLs, 1),
    INT("#WORDWEIGHT_PROXIMITY:", WordWeightProximity, 1),
    SPECIAL("#USESRCPATH_SCRIPT:", OFS(SrcPathScript), kCfgPathLen, 0, false, true, SrcPathScript),
    SPECIAL("#USESRCPATH_TEMPLATE:", OFS(SrcPathTemplate), kCfgPathLen, 0, false, false,
            SrcPathTemplate),
    NZ("#USE-AUTH:", UseAuth, 0),
    NZ("#USE-COOKIES:", UseCookies, 1),
    SPECIAL("#AUTHINFO:", OFS(AuthUser), kCfgNameLen, 0, true, true, AuthInfo),
    NZ("#USE-COOKIELOGIN:", UseCookieLogin, 0),
    TXT("#COOKIELOGINURL:", CookieLoginURL, kCfgUrlLen, ShortKeeps, ""),
    TXT("#COOKIELOGINNAME:", CookieLoginName, kCfgNameLen, ShortKeeps, ""),
    TXT("#COOKIELOGINVALUE:", CookieLoginValue, kCfgNameLen, ShortKeeps, ""),
    TXT_KEEP("#COOKIEPARAMS:", CookieParams, kCfgUrlLen, ShortKeeps),
    SPECIAL("#COOKIEPASSNAME:", OFS(CookiePassName), kCfgNameLen, 0, true, true, CookiePassName),
    SECTION("#FTPINFO_START", FtpInfo),
    NZ("#FTPAUTO:", FtpAuto, 0),
    NZ("#FTPNOTEMPLATE:", FtpNoTemplate, 0),
    NZ("#FTPRENAMETMP:", FtpRenameTmp, 0),
    NZ("#FTPSETPERMISSIONS:", FtpSetPermissions, 1),
    NZ("#FTPUSEPASV:", FtpUsePasv, 0),
    INT_B("#OPTIMIZE_SETTING:", OptimizeSetting, 3, Ignore, 0, 8, 0),
    SECTION("#EXTENSIONS_START", Extensions),
    SECTION("#ADDSTARTURLS_START", AddStartURLs),
    SECTION("#ADDSTARTDIRS_START", AddStartDirs),
    SECTION("#SKIPPAGES_START", SkipPages),
    SECTION("#SKIPWORDS_START", SkipWords),
    NZ("#USECATS:", UseCats, 0),
    NZ("#USEDEFCATNAME:", UseDefCatName, 0),
    NZ("#SEARCHMULTICATS:", SearchMultiCats, 0),
    NZ("#DISPLAYCATSUMMARY:", DisplayCatSummary, 1),
    SECTION("#CATEGORIES_START", Categories),
    LIMIT("#MAXPAGES_LIMIT:", MaxPagesLimit, 1, kMaxLimitValue,
          "Invalid max files defined in .vcfg file. Setting skipped.", kNoField),
    LIMIT("#MAXWORDS_LIMIT:", MaxWordsLimit, 1, kMaxLimitValue,
          "Invalid max words defined in .vcfg file. Setting skipped.", kNoField),
    SPECIAL("#MAXFILESIZE_LIMIT:", OFS(MaxFileSizeLimit), 0, 0, false, true, MaxFileSizeLimit),
    ROW("#USE_MAXWORDS_LIMIT:", FlagPositive, OFS(UseMaxWordsLimit), 0, Copy, 0, nullptr, true,
        true, None, 0, 0, 0, nullptr, kNoField, nullptr, None),
    LIMIT("#DESCLENGTH_LIMIT:", DescLengthLimit, 10, 2000,
          "Description length defined in .vcfg file invalid. Setting skipped.", kNoField),
    LIMIT("#MAXPAGES_PER_STARTPT_LIMIT:", MaxPagesPerStartPtLimit, 1, kMaxLimitValue,
          "Invalid max pages (per start point) defined in .vcfg file. Setting skipped.",
          OFS(UseMaxPagesPerStartPtLimit)),
    LIMIT("#MAXWORDS_PER_PAGE_LIMIT:", MaxWordsPerPageLimit, 1, kMaxLimitValue,
          "Invalid max words (per page) defined in .vcfg file. Setting skipped.",
          OFS(UseMaxWordsPerPageLimit)),
    LIMIT("#TRUNCATE_TITLELEN:", TruncateTitleLen, 1, 511,
          "Invalid title length defined in .vcfg file. Setting skipped.", OFS(UseTruncateTitleLen)),
    TXT("#USERAGENTSTR:", UserAgentStr, 191, EmptyKeeps, ""),
    SECTION("#SYNONYMS_START", Synonyms),
    SECTION("#RECOMMENDED_START", Recommended),
    INT_B("#RECOMMENDED_MAX:", RecommendedMax, 3, Ignore, 1, INT32_MAX, 0),
    INT_B("#METAFIELD_MONEY_CURRENCY:", MetaFieldMoneyCurrency, 0, Ignore, 0, 3, 0),
    NZ("#METAFIELD_MONEY_SHOWDEC:", MetaFieldMoneyShowDec, 1),
    SECTION("#METAFIELD_START", MetaFields),
    NZ("#USEFILTER:", UseFilter, 0),
    SECTION("#FILTER_START", Filters),
    NZ("#USEAUTOCOMPLETE:", UseAutoComplete, 0),
    NZ("#USEAUTOCOMPLETE_IMPORT:", UseAutoCompleteImport, 0),
    INT("#AUTOCOMPLETE_IMPORTNUM:", AutoCompleteImportNum, 500),
    TXT_KEEP("#AUTOCOMPLETE_IMPORTURL:", AutoCompleteImportURL, kCfgUrlLen, EmptyKeeps),
    SECTION("#AUTOCOMPLETE_START", AutoComplete),
    NZ("#SITEMAP_TXT:", SitemapTXT, 0),
    NZ("#SITEMAP_XML:", SitemapXML, 0),
    NZ("#SITEMAP_UPLOAD:", SitemapUpload, 0),
    TXT("#SITEMAP_UPLOADPATH:", SitemapUploadPath, kCfgPathLen, EmptyKeeps, ""),
    NZ("#SITEMAP_USEPAGEBOOST:", SitemapUsePageBoost, 1),
    NZ("#SITEMAP_USEBASEURL:", SitemapUseBaseURL, 1),
    TXT("#SITEMAP_BASEURL:", SitemapBaseURL, kCfgPathLen, EmptyKeeps, ""),
};

// Must follow the complete table, since sizeof needs the final number of rows. Loops in other
// source files depend on this count, as they cannot take the size of the array themselves.
const size_t kConfigKeyCount = sizeof kConfigKeys / sizeof kConfigKeys[0];

// Linear search for a whole key, case-sensitive, with or without its closing colon. The argument
// must not include the value: "#LOGMODE:1" finds nothing. The result points into the constant
// table and is not to be freed; null means the key is unknown.
const ConfigKeyDef* FindConfigKey(const char* key) {
  if (key == nullptr) return nullptr;
  size_t len = strlen(key);
  // One closing colon is ignored on both sides. Section rows are stored without it, yet some
  // markers are printed with it, so "#SYNONYMS_START:" has to find "#SYNONYMS_START".
  if (len > 0 && key[len - 1] == ':') --len;
  for (size_t i = 0; i < kConfigKeyCount; ++i) {
    const char* k = kConfigKeys[i].key;
    size_t klen = strlen(k);
    if (klen > 0 && k[klen - 1] == ':') --klen;
    // Comparing the lengths first rules out prefix matches: "#LOGGING" has 8 characters and
    // "#LOGGING_FILE" has 13, so neither is taken for the other. It also keeps memcmp within both
    // strings.
    if (klen == len && memcmp(k, key, len) == 0) return &kConfigKeys[i];
  }
  return nullptr;
}

// Address of a one-byte flag. The offset is not checked, so rows with kNoField must be sorted out
// by the caller; the pointer refers to the live setting and is valid as long as config is.
uint8_t* ConfigFieldU8(IndexerConfig* config, uint32_t offset) {
  return reinterpret_cast<uint8_t*>(config) + offset;
}

int32_t* ConfigFieldI32(IndexerConfig* config, uint32_t offset) {
  // The detour through char* makes the offset count bytes. Added to an int32_t pointer it would be
  // multiplied by four and miss the field. Alignment is right as long as the offset comes from OFS
  // on an int32_t member.
  return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(config) + offset);
}

// Returns the address of the field itself, so it suits char arrays embedded in the structure. A
// member that is a pointer to text would have its pointer bytes read as characters.
char* ConfigFieldText(IndexerConfig* config, uint32_t offset) {
  return reinterpret_cast<char*>(config) + offset;
}

// Copies at most maxLen bytes and adds a terminator, so dst needs room for maxLen + 1. With maxLen
// 3, "abcdef" becomes "abc" and fills four bytes. The limit counts bytes, not characters. The
// source is not read beyond maxLen bytes, so it need not be terminated within them.
void CopyConfigText(char* dst, const char* src, size_t maxLen) {
  size_t n = 0;
  // A null source counts as empty text: n stays 0 and dst becomes an empty string.
  if (src != nullptr) {
    while (n < maxLen && src[n] != '\0') ++n;
    // memmove permits overlap, so a text can be shortened from the front within its own buffer.
    // The terminator is written only afterwards; set earlier, it could overwrite source bytes not
    // yet copied.
    memmove(dst, src, n);
  }
  dst[n] = '\0';
}

// Writes the name of each flag that is on, followed by a bar, as in "INDEXED|ERROR|", and nothing
// when all are off. Key and newline are left to the caller. The config is only read; it is not
// const because ConfigFieldU8 takes a plain pointer.
void WriteConfigFlagNames(FILE* out, IndexerConfig* config, const ConfigFlagSet& set) {
  // Runs over the written names only, which leaves out read-only spellings at the end of the
  // array.
  for (uint32_t i = 0; i < set.count; ++i) {
    if (*ConfigFieldU8(config, set.names[i].offset)) fprintf(out, "%s|", set.names[i].name);
  }
}

// Writes one extension as fields separated by bars, without a newline; the caller ends the line.
// Extension and file type are present in every row, the rest only when set. Extension ".png" with
// FileType 4 and UseThumbs 1 gives ".png|FILETYPE:4|USETHUMBS". Values are written as they are, so
// a bar inside one would look like a separator.
void WriteScanExtensionRow(FILE* out, const ScanExtensionEntry& r) {
  fprintf(out, "%s|FILETYPE:%d", r.Extension, r.FileType);
  if (r.ImageURL[0] != '\0') fprintf(out, "|IMGURL:%s", r.ImageURL);
  // The only field without a value: its presence alone means on. The thumbnail texts below do not
  // depend on it, so they are kept in the output while thumbnails are switched off.
  if (r.UseThumbs) fputs("|USETHUMBS", out);
  if (r.ThumbsExt[0] != '\0') fprintf(out, "|THUMBSEXT:%s", r.ThumbsExt);
  if (r.ThumbsPath[0] != '\0') fprintf(out, "|THUMBSPATH:%s", r.ThumbsPath);
  if (r.ThumbsPrefix[0] != '\0') fprintf(out, "|THUMBSPREFIX:%s", r.ThumbsPrefix);
  if (r.ThumbsPostfix[0] != '\0') fprintf(out, "|THUMBSPOSTFIX:%s", r.ThumbsPostfix);
}
