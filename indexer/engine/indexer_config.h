// IndexerConfig: the indexer's one process-wide settings record.
//
// Every setting of a .vcfg configuration file lives here with its built-in
// default; each field names the configuration key it holds. The record is
// one block: 8-bit flags, 32-bit signed numbers and NUL-terminated text
// arrays of N+1 bytes for a text of at most N bytes. Row tables and list
// heads are inside the block; list nodes and the two start-point lists are
// heap objects the block points to.
//
// Lifecycle: main zeroes the block, start-up sets the four limit defaults
// (InitStartupLimits), ResetConfig sets every other default, the
// configuration reader fills it; from then on it is read by every thread of
// a run without locking (written only while the main thread runs alone).
#pragma once

#include <cstddef>
#include <cstdint>

#include "indexer/engine/config_lists.h"
#include "indexer/platform/codes.h"
#include "indexer/platform/limits.h"

class StartURLList;  // start_url_list.h

// Text sizes (usable bytes; arrays have one more for the terminator).
constexpr int kCfgUrlLen = static_cast<int>(kMaxUrlChars);
// A configured path holds as many characters as a local path buffer has
// bytes.
constexpr int kCfgPathLen = static_cast<int>(kMaxPath);
constexpr int kCfgDirLen = 256;
constexpr int kCfgNameLen = 50;

// Row table sizes (rows including the empty end row).
constexpr int kScanExtensionRows = 101;     // at most 100 used
constexpr int kMaxScanExtensions = 100;
constexpr int kSkipPageRows = 1001;         // at most 1,000 patterns
constexpr int kSkipWordRows = 401;          // at most 400 words
constexpr int kContentFilterRows = 400;     // at most 399 filters
constexpr int kAutoCompleteRows = 5000;     // at most 4,999 words

struct ScanExtensionEntry {
  int32_t FileType;                      // a FileType code
  char Extension[256 + 1];               // with its leading '.'
  char ImageURL[kCfgUrlLen + 1];         // IMGURL:
  uint8_t UseThumbs;                     // USETHUMBS
  char ThumbsPath[kCfgUrlLen + 1];       // THUMBSPATH: folder or URL
  char ThumbsPrefix[256 + 1];            // THUMBSPREFIX:
  char ThumbsPostfix[256 + 1];           // THUMBSPOSTFIX:
  char ThumbsExt[259 + 1];               // THUMBSEXT:
};

struct SkipPageEntry {
  char Pattern[kCfgPathLen + 1];
};

struct SkipWordEntry {
  char Word[35 + 1];
};

struct ContentFilterEntry {
  char Filter[35 + 1];  // a leading '-' marks an exclusion
};

struct AutoCompleteEntry {
  char Word[51];  // at most 35 characters filled
};

// #OUTPUT values (same numbers as OutputPlatform).
constexpr int32_t kOutputPHP = 0;
constexpr int32_t kOutputASP = 1;
constexpr int32_t kOutputJSFILE = 2;
constexpr int32_t kOutputCGI = 3;

struct IndexerConfig {
  // --- start point, crawl and spider ---
  char StartDir[kCfgDirLen + 1];                // #STARTDIR
  char BaseURL[kCfgUrlLen + 1];                 // #BASEURL
  char OutDir[kCfgDirLen + 1];                  // #OUTDIR
  char SpiderURL[kCfgUrlLen + 1];               // #SPIDERURL
  int32_t SpiderURLType;                        // #SPIDERURLTYPE (StartPointType)
  uint8_t SpiderURLUseLimit;                    // #SPIDERURLUSELIMIT
  int32_t SpiderURLLimit;                       // #SPIDERURLLIMIT
  int32_t SpiderURLBoost;                       // #SPIDERURLBOOST
  int32_t TvxDeviceType;                        // #TVX_DEVICETYPE
  int32_t TvxPartitionNum;                      // #TVX_PARTITIONNUM
  char TvxMountPath[33000 + 1];                 // #TVX_MOUNTPATH
  char TvxMountName[33000 + 1];                 // #TVX_MOUNTNAME
  StartURLList* AddStartURLs;                   // #ADDSTARTURLS_START section, or null
  StartURLList* AddStartDirs;                   // #ADDSTARTDIRS_START section, or null
  int32_t DLThreads;                            // #DLTHREADS (1..10)
  uint8_t NoCache;                              // #NOCACHE
  uint8_t BeepOnFinish;                         // #BEEP-ON-FINISH

  // --- limits (values not touched by ResetConfig) ---
  int32_t MaxWordsLimit;                        // #MAXWORDS_LIMIT
  int32_t MaxPagesLimit;                        // #MAXPAGES_LIMIT
  uint32_t MaxFileSizeLimit;                    // #MAXFILESIZE_LIMIT (bytes)
  int32_t DescLengthLimit;                      // #DESCLENGTH_LIMIT
  int32_t MaxPagesPerStartPtLimit;              // #MAXPAGES_PER_STARTPT_LIMIT
  int32_t MaxWordsPerPageLimit;                 // #MAXWORDS_PER_PAGE_LIMIT
  int32_t TruncateTitleLen;                     // #TRUNCATE_TITLELEN
  uint8_t UseMaxWordsLimit;                     // #USE_MAXWORDS_LIMIT (> 0 turns it on)
  uint8_t UseMaxPagesPerStartPtLimit;           // on when #MAXPAGES_PER_STARTPT_LIMIT is valid
  uint8_t UseMaxWordsPerPageLimit;              // on when #MAXWORDS_PER_PAGE_LIMIT is valid
  uint8_t UseTruncateTitleLen;                  // on when #TRUNCATE_TITLELEN is valid
  uint8_t UseTruncateShowURL;                   // #TRUNCATESHOWURL not 0
  int32_t TruncateShowURLLen;                   // #TRUNCATESHOWURL length (2,083 when off)

  // --- row tables ---
  ScanExtensionEntry ScanExtensions[kScanExtensionRows];  // #EXTENSIONS_START
  SkipWordEntry SkipWords[kSkipWordRows];                 // #SKIPWORDS_START
  SkipPageEntry SkipPages[kSkipPageRows];                 // #SKIPPAGES_START
  uint8_t UseFilter;                            // #USEFILTER
  uint8_t UseIncludeFilter;                     // set when a #FILTER_START row lacks a leading '-'
  ContentFilterEntry ContentFilters[kContentFilterRows];  // #FILTER_START

  // --- scanning ---
  uint8_t ScanNoExtension;                      // #SCAN_NOEXTENSION
  uint8_t ScanUnknownExtensions;                // #SCAN_UNKNOWNEXTENSIONS
  uint8_t ScanFileLinks;                        // #SCAN_FILELINKS
  uint8_t ParseJSLinks;                         // #PARSEJSLINKS
  uint8_t ScanAllEmailAttachments;              // #SCAN_ALLEMAILATTACHMENTS
  uint8_t BinUseDesc;                           // #BINUSEDESC
  uint8_t ScanUseLocalDescPath;                 // #SCAN_USELOCALDESCPATH
  char ScanLocalDescPath[kCfgPathLen + 1];      // #SCAN_LOCALDESCPATH
  uint8_t ScanCheckThumbs;                      // #SCAN_CHECKTHUMBS

  // --- converter (plugin) settings; ResetPluginSettings sets them ---
  uint8_t PluginPdfMeta;                        // #PLUGIN_USEMETA PDF
  uint8_t PluginPdfDescFile;                    // #PLUGIN_DESCFILES PDF
  uint8_t PluginPdfUsePassword;                 // #PLUGIN_PDF_USEPASSWORD
  int32_t PluginPdfMethod;                      // #PLUGIN_PDF_METHOD
  char PluginPdfPassword[40 + 1];               // line after #PLUGIN_PDF_USEPASSWORD (scrambled in the file)
  uint8_t PluginPdfHighlight;                   // #PLUGIN_PDF_HIGHLIGHT
  uint8_t PluginDocMeta;                        // #PLUGIN_USEMETA DOC
  uint8_t PluginDocDescFile;                    // #PLUGIN_DESCFILES DOC
  uint8_t PluginXlsMeta;                        // #PLUGIN_USEMETA XLS
  uint8_t PluginXlsDescFile;                    // #PLUGIN_DESCFILES XLS
  uint8_t PluginPptMeta;                        // #PLUGIN_USEMETA PPT
  uint8_t PluginPptDescFile;                    // #PLUGIN_DESCFILES PPT
  uint8_t PluginWpdMeta;                        // #PLUGIN_USEMETA WPD
  uint8_t PluginWpdDescFile;                    // #PLUGIN_DESCFILES WPD
  uint8_t PluginSwfMeta;                        // #PLUGIN_USEMETA SWF
  uint8_t PluginSwfDescFile;                    // #PLUGIN_DESCFILES SWF
  uint8_t PluginRtfMeta;                        // #PLUGIN_USEMETA RTF
  uint8_t PluginRtfDescFile;                    // #PLUGIN_DESCFILES RTF
  uint8_t PluginDjvuMeta;                       // #PLUGIN_USEMETA DJVU
  uint8_t PluginDjvuDescFile;                   // #PLUGIN_DESCFILES DJVU
  uint8_t PluginMp3Meta;                        // #PLUGIN_USEMETA MP3
  uint8_t PluginMp3DescFile;                    // #PLUGIN_DESCFILES MP3
  uint8_t PluginMp3Technical;                   // #PLUGIN_USETECHNICAL MP3
  uint8_t PluginDwfMeta;                        // #PLUGIN_USEMETA DWF
  uint8_t PluginDwfDescFile;                    // #PLUGIN_DESCFILES DWF
  uint8_t PluginDwfTechnical;                   // #PLUGIN_USETECHNICAL DWF
  uint8_t PluginImageMeta;                      // #PLUGIN_USEMETA IMAGE
  uint8_t PluginImageDescFile;                  // #PLUGIN_DESCFILES IMAGE
  uint8_t PluginImageTechnical;                 // #PLUGIN_USETECHNICAL IMAGE
  int32_t PluginImgMinFileSize;                 // #PLUGIN_IMG_MINFILESIZE (KiB)
  uint8_t PluginOfficeMeta;                     // #PLUGIN_USEMETA OFFICE
  uint8_t PluginOfficeDescFile;                 // #PLUGIN_DESCFILES OFFICE
  uint8_t PluginOfficeTextOnly;                 // #PLUGIN_TEXTONLY OFFICE
  uint8_t PluginBtDescFile;                     // #PLUGIN_DESCFILES BT
  uint8_t PluginMhtDescFile;                    // #PLUGIN_DESCFILES MHT
  uint8_t PluginZipDescFile;                    // #PLUGIN_DESCFILES ZIP
  int32_t PluginZipExtract;                     // #PLUGIN_ZIP_EXTRACT (0: archives not opened)

  // --- #INDEXOPTIONS ---
  uint8_t IndexMetaDesc;                        // #INDEXOPTIONS METADESC
  uint8_t IndexTitle;                           // #INDEXOPTIONS TITLE
  uint8_t IndexContent;                         // #INDEXOPTIONS CONTENT
  uint8_t IndexKeywords;                        // #INDEXOPTIONS KEYWORDS
  uint8_t IndexFilename;                        // #INDEXOPTIONS FILENAME
  uint8_t IndexAuthor;                          // #INDEXOPTIONS AUTHOR
  uint8_t IndexLinkText;                        // #INDEXOPTIONS LINKTEXT
  uint8_t IndexAltText;                         // #INDEXOPTIONS ALTTEXT
  uint8_t IndexDCMeta;                          // #INDEXOPTIONS DCMETA
  uint8_t IndexParam;                           // #INDEXOPTIONS PARAM
  uint8_t IndexURLDomain;                       // #INDEXOPTIONS URLDOMAIN
  uint8_t IndexURLPath;                         // #INDEXOPTIONS URLPATH
  // --- #RESULTOPTIONS (search side) ---
  uint8_t DisplayNumber;                        // #RESULTOPTIONS NUMBER
  uint8_t DisplayTitle;                         // #RESULTOPTIONS TITLE
  uint8_t DisplayMetaDesc;                      // #RESULTOPTIONS METADESC
  uint8_t DisplayContext;                       // #RESULTOPTIONS CONTEXT
  uint8_t DisplayTerms;                         // #RESULTOPTIONS TERMS
  uint8_t DisplayScore;                         // #RESULTOPTIONS SCORE
  uint8_t DisplayDate;                          // #RESULTOPTIONS DATE
  uint8_t DisplayURL;                           // #RESULTOPTIONS URL
  uint8_t DisplayFilesize;                      // #RESULTOPTIONS FILESIZE

  // --- word weights ---
  int32_t WordWeightTitle;                      // #WORDWEIGHT_TITLE
  int32_t WordWeightDesc;                       // #WORDWEIGHT_DESC
  int32_t WordWeightKeywords;                   // #WORDWEIGHT_KEYWORDS
  int32_t WordWeightFilename;                   // #WORDWEIGHT_FILENAME
  int32_t WordWeightHeadings;                   // #WORDWEIGHT_HEADINGS
  int32_t WordWeightDensity;                    // #WORDWEIGHT_DENSITY
  int32_t WordWeightLinkText;                   // #WORDWEIGHT_LINKTEXT
  int32_t WordWeightShortURLs;                  // #WORDWEIGHT_SHORTURLS
  int32_t WordWeightProximity;                  // #WORDWEIGHT_PROXIMITY
  int32_t WordWeightContent;                    // #WORDWEIGHT_CONTENT

  // --- categories and settings lists ---
  uint8_t UseCats;                              // #USECATS
  uint8_t SearchMultiCats;                      // #SEARCHMULTICATS
  uint8_t DisplayCatSummary;                    // #DISPLAYCATSUMMARY
  uint8_t UseDefCatName;                        // #USEDEFCATNAME
  char DefCatName[kCfgNameLen + 1];             // first line of #CATEGORIES_START
  CategoryList* Categories;                     // #CATEGORIES_START (always present after ResetConfig)
  SynonymList* Synonyms;                        // #SYNONYMS_START, or null
  RecommendedLinkList* RecommendedLinks;        // #RECOMMENDED_START, or null
  int32_t RecommendedMax;                       // #RECOMMENDED_MAX
  MetaFieldList* MetaFields;                    // #METAFIELD_START, or null
  int32_t MetaFieldMoneyCurrency;               // #METAFIELD_MONEY_CURRENCY (0..3)
  uint8_t MetaFieldMoneyShowDec;                // #METAFIELD_MONEY_SHOWDEC

  // --- language, authentication ---
  uint8_t UseStemming;                          // #USESTEMMING
  int32_t StemAlgo;                             // #STEMALGO
  uint8_t UseUTF8;                              // #USE-UTF8
  uint8_t UseAuth;                              // #USE-AUTH
  uint8_t UseCookies;                           // #USE-COOKIES
  char AuthUser[kCfgNameLen + 1];               // #AUTHINFO user name
  char AuthPassword[kCfgNameLen + 1];           // line after #AUTHINFO (scrambled in the file); never log it
  uint8_t UseCookieLogin;                       // #USE-COOKIELOGIN
  char CookieLoginURL[kCfgUrlLen + 1];          // #COOKIELOGINURL
  char CookieLoginName[kCfgNameLen + 1];        // #COOKIELOGINNAME
  char CookieLoginValue[kCfgNameLen + 1];       // #COOKIELOGINVALUE
  char CookiePassName[kCfgNameLen + 1];         // #COOKIEPASSNAME
  char CookiePassword[kCfgNameLen + 1];         // line after #COOKIEPASSNAME (scrambled in the file); never log it
  char CookieParams[kCfgUrlLen + 1];            // #COOKIEPARAMS

  // --- output and search side ---
  int32_t Output;                               // #OUTPUT (kOutputPHP/ASP/JSFILE/CGI = OutputPlatform)
  int32_t OutputOS;                             // #OUTPUT_OS (0..3)
  uint8_t IsDotNet;                             // #ISDOTNET
  uint8_t DotNetUseFormTags;                    // #DOTNETUSEFORMTAGS
  uint8_t DotNetUsePostBacks;                   // #DOTNETUSEPOSTBACKS
  uint8_t UseDateTime;                          // #USEDATETIME
  uint8_t UseVeskImage;                         // #VESKIMAGE
  int32_t DefaultSort;                          // #DEFAULTSORT
  uint8_t DateRangeSearch;                      // #DATERANGESEARCH
  int32_t DateRangeFormat;                      // #DATERANGEFORMAT
  uint8_t UseDomainDiversity;                   // #USEDOMAINDIVERSITY
  uint8_t UseUTCTime;                           // #USEUTCTIME
  uint8_t MapAccents;                           // #MAPACCENTS (any line turns it on)
  uint8_t MapAccentsAccents;                    // #MAPACCENTS sub-flag, NOACCENTS turns it off
  uint8_t MapAccentsUmlauts;                    // #MAPACCENTS sub-flag, NOUMLAUTS turns it off
  uint8_t MapAccentsLigatures;                  // #MAPACCENTS sub-flag, NOLIGATURES turns it off
  uint8_t Digraphs;                             // #DIGRAPHS
  int32_t MinWordLen;                           // #MINWORDLEN
  uint8_t SkipUnderscore;                       // #SKIPUNDERSCORE
  uint8_t SkipURLCase;                          // #SKIPURLCASE
  char WordJoinChars[15 + 1];                   // #WORDJOINCHARS
  int32_t FormFormat;                           // #FORMFORMAT
  uint8_t Highlighting;                         // #HIGHLIGHTING
  uint8_t GotoHighlight;                        // #GOTOHIGHLIGHT
  uint8_t Logging;                              // #LOGGING
  char LoggingFile[kCfgPathLen + 1];            // #LOGGING_FILE
  uint8_t Timing;                               // #TIMING
  int32_t ContextSize;                          // #CONTEXTSIZE
  char LinkTarget[kCfgUrlLen + 1];              // #LINKTARGET (search side uses it when not empty)
  uint8_t SearchAsSubstring;                    // #SEARCHASSUBSTRING
  uint8_t NoToLower;                            // #NO_TOLOWER
  uint8_t StripDiacritics;                      // #STRIPDIACRITICS
  uint8_t DefaultToAnd;                         // #DEFAULT_TO_AND
  uint8_t Spelling;                             // #SPELLING
  int32_t SpellingWhenLessThan;                 // #SPELLINGWHENLESSTHAN
  int32_t Codepage;                             // #CODEPAGE
  uint8_t UseXML;                               // #USEXML
  char XMLTitle[512 + 1];                       // #XMLTITLE
  char XMLDesc[2000 + 1];                       // #XMLDESC
  char XMLURL[kCfgUrlLen + 1];                  // #XMLURL
  char XMLOpenSearchDescURL[kCfgUrlLen + 1];    // #XML_OPENSEARCH_DESCURL
  char XMLXSLTURL[kCfgUrlLen + 1];              // #XMLXSLTURL
  uint8_t XMLHighlight;                         // #XMLHIGHLIGHT
  char VLangFile[kCfgPathLen + 1];              // #VLANGFILE
  uint8_t VeskInfo;                             // #VESKINFO
  uint8_t AllowExactPhrase;                     // #EXACTPHRASE not 0
  int32_t ExactPhrase;                          // #EXACTPHRASE number (written back only)
  int32_t MaxResultsPerQuery;                   // #MAXRESULTSPERQUERY
  uint8_t UseSrcPath;                           // set by #USESRCPATH_SCRIPT / #USESRCPATH_TEMPLATE
  char SrcPathScript[kCfgPathLen + 1];          // #USESRCPATH_SCRIPT
  char SrcPathTemplate[kCfgPathLen + 1];        // #USESRCPATH_TEMPLATE (kept only)
  char LinkBackURL[kCfgUrlLen + 1];             // #LINKBACKURL

  // --- reports (kept and written back) ---
  char ReportLogFile[kCfgPathLen + 1];          // #REPORTLOGFILE
  char ReportOutDir[kCfgDirLen + 1];            // #REPORTOUTDIR
  uint8_t ReportUseDates;                       // #REPORTUSEDATES
  int32_t ReportTop10;                          // #REPORT_TOP10
  int32_t ReportTopNr;                          // #REPORT_TOPNR
  int32_t ReportDay;                            // #REPORT_DAY
  int32_t ReportWeek;                           // #REPORT_WEEK
  int32_t ReportMonth;                          // #REPORT_MONTH
  uint8_t ReportTop10Given;                     // #REPORT_TOP10 occurred in the file
  uint8_t ReportTopNrGiven;                     // #REPORT_TOPNR occurred
  uint8_t ReportDayGiven;                       // #REPORT_DAY occurred
  uint8_t ReportWeekGiven;                      // #REPORT_WEEK occurred
  uint8_t ReportMonthGiven;                     // #REPORT_MONTH occurred
  uint8_t ReportListAllGiven;                   // #REPORT_LISTALL occurred
  int32_t ReportListAll;                        // #REPORT_LISTALL (1..49,999)
  int32_t ReportDayType;                        // #REPORT_DAY_TYPE
  int32_t ReportWeekType;                       // #REPORT_WEEK_TYPE
  int32_t ReportMonthType;                      // #REPORT_MONTH_TYPE

  // --- upload (kept and written back) ---
  char FtpUser[100 + 1];                        // #FTPINFO_START line 3
  char FtpPassword[40 + 1];                     // #FTPINFO_START line 4 (scrambled in the file); never log it
  char FtpServer[kCfgUrlLen + 1];               // #FTPINFO_START line 1
  char FtpUploadPath[kCfgPathLen + 1];          // #FTPINFO_START line 5
  int32_t FtpPort;                              // #FTPINFO_START line 2
  uint8_t FtpAuto;                              // #FTPAUTO
  uint8_t FtpNoTemplate;                        // #FTPNOTEMPLATE
  uint8_t FtpUsePasv;                           // #FTPUSEPASV
  uint8_t FtpRenameTmp;                         // #FTPRENAMETMP
  uint8_t FtpSetPermissions;                    // #FTPSETPERMISSIONS

  // --- log ---
  int32_t LogMode;                              // #LOGMODE (0..2)
  uint8_t LogIndexed;                           // #LOGOPTIONS INDEXED (also SCANNED)
  uint8_t LogSkipped;                           // #LOGOPTIONS SKIPPED
  uint8_t LogFiltered;                          // #LOGOPTIONS FILTERED
  uint8_t LogInit;                              // #LOGOPTIONS INIT
  uint8_t LogDownload;                          // #LOGOPTIONS DOWNLOAD
  uint8_t LogUpload;                            // #LOGOPTIONS UPLOAD
  uint8_t LogFileIO;                            // #LOGOPTIONS FILEIO
  uint8_t LogPlugin;                            // #LOGOPTIONS PLUGIN
  uint8_t LogInfo;                              // #LOGOPTIONS INFO
  uint8_t LogError;                             // #LOGOPTIONS ERROR
  uint8_t LogWarning;                           // #LOGOPTIONS WARNING
  uint8_t LogQueue;                             // #LOGOPTIONS QUEUE
  uint8_t LogSummary;                           // #LOGOPTIONS SUMMARY (not reset)
  uint8_t LogThread;                            // #LOGOPTIONS THREAD
  uint8_t LogBroken;                            // #LOGOPTIONS BROKEN
  uint8_t LogWriteToFile;                       // #LOGWRITETOFILE
  uint8_t LogDebugMode;                         // #LOGDEBUGMODE
  uint8_t LogAppendDateTime;                    // #LOGAPPENDDATETIME
  char LogWriteToFileName[kCfgPathLen + 1];     // #LOGWRITETOFILENAME
  uint8_t LogHTMLErrors;                        // #LOGHTMLERRORS
  uint8_t NoCharset;                            // #NOCHARSET
  uint8_t EscapeURLsUTF8;                       // #ESCAPEURLSUTF8
  uint8_t WizardUploadReqd;                     // #WIZARD_UPLOADREQD
  int32_t OptimizeSetting;                      // #OPTIMIZE_SETTING (0..8)
  uint8_t UseCRC;                               // #USE-CRC
  uint8_t Verbose;                              // #VERBOSE
  uint8_t RewriteLinks;                         // #REWRITELINKS
  char RewriteFind[kCfgUrlLen + 1];             // #REWRITEFIND
  char RewriteWith[kCfgUrlLen + 1];             // #REWRITEWITH

  // --- sitemaps ---
  uint8_t SitemapXML;                           // #SITEMAP_XML
  uint8_t SitemapTXT;                           // #SITEMAP_TXT
  uint8_t SitemapUsePageBoost;                  // #SITEMAP_USEPAGEBOOST
  uint8_t SitemapUpload;                        // #SITEMAP_UPLOAD
  uint8_t SitemapUseBaseURL;                    // #SITEMAP_USEBASEURL
  char SitemapUploadPath[kCfgPathLen + 1];      // #SITEMAP_UPLOADPATH
  char SitemapBaseURL[kCfgPathLen + 1];         // #SITEMAP_BASEURL

  // --- crawl details, converters, binary strings ---
  int32_t ThrottleDelay;                        // #THROTTLEDELAY (ms, 0..15,000)
  uint8_t ScanRobotsTxt;                        // #SCAN_ROBOTSTXT
  char UserAgentStr[191 + 1];                   // #USERAGENTSTR
  int32_t CurrentMode;                          // #CURRENTMODE (1 spider, else offline)
  uint8_t PluginOpenNewWindow;                  // #PLUGINOPENNEWWINDOW
  uint8_t PluginUseTimeout;                     // #PLUGINUSETIMEOUT
  int32_t PluginTimeoutValue;                   // #PLUGINTIMEOUTVALUE (not reset)
  uint8_t BinExtractStrings;                    // #BINEXTRACTSTRINGS
  uint8_t BinStringsPunct;                      // #BINSTRINGSPUNCT
  uint8_t BinStringsNumbers;                    // #BINSTRINGSNUMBERS
  int32_t BinStringsMinLen;                     // #BINSTRINGSMINLEN
  int32_t BinStringsMaxLen;                     // #BINSTRINGSMAXLEN
  int32_t BinStringsRepeatChar;                 // #BINSTRINGSREPEATCHAR
  int32_t BinStringsCaseChange;                 // #BINSTRINGSCASECHANGE

  // --- autocomplete ---
  uint8_t UseAutoComplete;                      // #USEAUTOCOMPLETE
  AutoCompleteEntry AutoComplete[kAutoCompleteRows];  // #AUTOCOMPLETE_START
  uint8_t UseAutoCompleteImport;                // #USEAUTOCOMPLETE_IMPORT
  int32_t AutoCompleteImportNum;                // #AUTOCOMPLETE_IMPORTNUM
  char AutoCompleteImportURL[kCfgUrlLen + 1];   // #AUTOCOMPLETE_IMPORTURL
};

// The one settings record of the process.
extern IndexerConfig g_Config;

// Values kept outside the block (not covered by the settings checksum).
extern char g_TvxTempDataPath[33000 + 1];  // #TVX_TEMPDATAPATH, kept only
extern uint32_t g_ScanExtensionCount;      // used ScanExtensions rows (0..100)
extern uint64_t g_ConfigChecksum;          // Crc64 of g_Config after the last load/save; 0 while loading

// Largest #MAXFILESIZE_LIMIT accepted: read and text buffers of the limit
// plus two bytes each must stay allocatable.
constexpr uint32_t kMaxFileSizeLimitCap = 0x40000000u;  // 1 GiB

// Sets every default of the record except the values listed as not reset
// (#OUTDIR, the limit values, #PLUGINTIMEOUTVALUE, #COOKIEPARAMS, the source
// paths, #LOGAPPENDDATETIME, the SUMMARY log option, #TVX_PARTITIONNUM,
// #AUTOCOMPLETE_IMPORTURL, skip rows, start-point lists, plugin settings).
// Frees the synonym, recommended-link and meta-field lists and replaces the
// category list by an empty one.
void ResetConfig();

// Sets the four start-up limits (50,000 words, 1,000 pages, 1,048,576
// bytes, 150 characters) and the per-start-point and per-page limit values
// equal to the page and word limits. Start-up calls it before the load.
void InitStartupLimits();

// Empties one scan-extension row: file type FILETYPE_UNKNOWN_TEXT (2), all
// texts empty, thumbnails off.
void ResetScanExtension(ScanExtensionEntry* entry);
// All 101 rows of the record.
void ResetScanExtensions(IndexerConfig* config);

// Appends a scan-extension row; returns its index, or -1 when 100 rows are
// in use. The caller keeps extension <= 256 and image URL <= 2,083 bytes.
int32_t AddScanExtension(const char* extension, const char* imageURL);

// The FileType of an extension (with its dot): the type of the first
// scan-extension row with that extension (case-insensitive), else the
// built-in extension table; FILETYPE_UNKNOWN_TEXT for none.
FileType GetExtensionFileType(const char* extension);

// Sets every converter setting to its default (PDF password emptied).
void ResetPluginSettings();

// Turns '\' into '/' in every skip-page pattern and, with #USECATS on, in
// every category pattern. The spider run calls it before crawling.
void NormalizeConfigPaths();

// Turns '\' into '/' in every local path of the settings: #STARTDIR,
// #OUTDIR, the additional start folders, #SCAN_LOCALDESCPATH, #VLANGFILE,
// the script and template source paths, the report and log file paths and
// each extension row's thumbnail folder. The configuration readers call it
// once a file has been read. It is the one place where a '\' of a local
// path is read as a separator: every other path (a name from a folder
// listing above all) is used byte for byte. #LOGGING_FILE is the search program's, which opens it
// as written.
void NormalizeConfigFilePaths();

// Frees the settings lists and the two start-point lists and clears their
// pointers (engine shutdown).
void FreeConfigLists();
