/*
 * Turns the page records of a finished index into a plain URL list, XML sitemaps, or both.
 * WriteSitemaps settles the base URL, reads the records one by one through ExistingPageReader and
 * passes each URL that gets through its filters to the entry writers, which escape it for XML.
 * SitemapFiles holds the output files under temporary names, so an early return discards them and
 * only Commit puts them in place. Settings come from g_Config, and TakeSitemapBaseUrl may fill in
 * the base URL there, so it has to run before anything builds or compares URLs.
 */
#include "indexer/core/sitemaps.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "indexer/core/existing_pages.h"
#include "indexer/core/finalize.h"
#include "indexer/engine/config_keys.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/hash_history.h"
#include "indexer/platform/index_failure.h"
#include "indexer/platform/shared_text.h"
#include "indexer/platform/url_path.h"

namespace {

constexpr const char kSitemapNamespace[] = "http://www.sitemaps.org/schemas/sitemap/0.9";

// The schemaLocation value is a pair separated by white space: the namespace, then the address of
// its schema file. That is why the namespace is passed three times, once for xmlns and twice for
// the pair.
void WriteHeader(FILE* file, const char* element, const char* schema) {
  fprintf(file,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<%s xmlns=\"%s\"\n"
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
          "xsi:schemaLocation=\"%s\n"
          "%s/%s\">\n",
          element, kSitemapNamespace, kSitemapNamespace, kSitemapNamespace, schema);
}

// One file being written under its temporary name.
struct OutputFile {
  std::string name;  // final name in #OUTDIR
  // Null once Commit has closed it, which keeps the destructor from closing it a second time.
  FILE* file = nullptr;
};

// Owns the temporary files from Create until Commit. Each early return in WriteSitemaps relies on
// the destructor to close and delete whatever is still listed here.
class SitemapFiles {
 public:
  ~SitemapFiles() {
    for (OutputFile& f : files_) {
      if (f.file != nullptr) fclose(f.file);
      unlink(TempPath(f.name).c_str());
    }
  }
  // Creates name's temporary file; null after logging failureFormat.
  FILE* Create(const std::string& name, const char* failureFormat) {
    FILE* file = fopen(TempPath(name).c_str(), "w");
    if (file == nullptr) {
      LogPrintf(LOG_ERROR, failureFormat, OutputPath(name.c_str()).c_str());
      return nullptr;
    }
    files_.push_back({name, file});
    return file;
  }
  // Closes every file and renames each over its final name. False (logged)
  // when a write failed; then nothing is renamed.
  bool Commit() {
    bool ok = true;
    for (OutputFile& f : files_) {
      // The error flag has to be read before fclose, after which the stream is gone. fclose itself
      // flushes buffered data, so a full disk may show up only in its result.
      bool written = !ferror(f.file);
      if (fclose(f.file) != 0) written = false;
      f.file = nullptr;
      if (!written) {
        LogPrintf(LOG_ERROR, "Error: Could not write sitemap file %s", OutputPath(f.name.c_str()).c_str());
        ok = false;
      }
    }
    // The files stay listed here, so the destructor still removes their temporary versions.
    if (!ok) return false;
    for (OutputFile& f : files_) {
      std::string temp = f.name + ".tmp";
      if (!ReplaceFile(temp.c_str(), f.name.c_str())) ok = false;
    }
    // With the list empty, the destructor has nothing left to close or delete.
    files_.clear();
    return ok;
  }

 private:
  static std::string TempPath(const std::string& name) { return OutputPath((name + ".tmp").c_str()); }
  std::vector<OutputFile> files_;
};

// The URL of a sitemap file: its name resolved against #SITEMAP_BASEURL.
std::string SitemapFileUrl(const char* name) {
  char url[kCfgUrlLen + 1];
  uint32_t length = sizeof url;
  // When the two cannot be combined, the name is simply appended to the base URL.
  if (UrlCombineA(g_Config.SitemapBaseURL, name, url, &length, URL_ESCAPE_UNSAFE) != 0) {
    return std::string(g_Config.SitemapBaseURL) + name;
  }
  return url;
}

void WriteIndexEntry(FILE* index, const char* name) {
  fprintf(index, "<sitemap>\n<loc>%s</loc>\n</sitemap>\n",
          SitemapXmlUrl(SitemapFileUrl(name).c_str()).c_str());
}

void WriteUrlEntry(FILE* file, const std::string& url, const ExistingPage& page) {
  fprintf(file, "<url>\n<loc>%s</loc>\n", SitemapXmlUrl(url.c_str()).c_str());
  time_t date = static_cast<time_t>(UnpackInteger(page.head.date, 4));
  struct tm local;
  // A stored date of 0 means no date is known, and the entry then gets no lastmod line. tm_year
  // counts from 1900 and tm_mon from 0, hence the additions below.
  if (date != 0 && localtime_r(&date, &local) != nullptr) {
    fprintf(file, "<lastmod>%.04d-%.02d-%.02d</lastmod>\n", local.tm_year + 1900,
            local.tm_mon + 1, local.tm_mday);
  }
  if (g_Config.SitemapUsePageBoost && page.head.boost != 0) {
    std::string priority = SitemapPriority(page.head.boost);
    if (!priority.empty()) fprintf(file, "<priority>%s</priority>\n", priority.c_str());
  }
  fputs("</url>\n", file);
}

// The key the spider's visited history gives a URL.
uint64_t UrlKey(const std::string& url) {
  return UrlHistoryKey(url.data(), url.size(), g_Config.SkipURLCase != 0);
}

// Makes sure an XML sitemap has a base URL. An empty one is replaced in g_Config by the crawl's
// base URL, unless that begins with '/' or '.', which marks a file path and not a web address. A
// false result ends WriteSitemaps before any file is created, the text sitemap included.
bool TakeSitemapBaseUrl() {
  if (!g_Config.SitemapXML || g_Config.SitemapBaseURL[0] != '\0') return true;
  if (g_Config.BaseURL[0] == '/' || g_Config.BaseURL[0] == '.') {
    LogMessage("Sitemap base URL not specified. This is required for XML sitemaps. Please specify "
               "this on the Sitemaps tab of the Configuration window.",
               LOG_ERROR);
    return false;
  }
  LogMessage("Sitemap base URL not specified ... using current base URL.", LOG_WARNING);
  CopyConfigText(g_Config.SitemapBaseURL, g_Config.BaseURL, sizeof g_Config.SitemapBaseURL - 1);
  return true;
}

}  // namespace

void WriteSitemapIndexHeader(FILE* file) { WriteHeader(file, "sitemapindex", "siteindex.xsd"); }

void WriteUrlsetHeader(FILE* file) { WriteHeader(file, "urlset", "sitemap.xsd"); }

// Scales the byte by 18 and rounds to one decimal after adding 0.05. Byte 10 gives 0.556, then
// 0.606, written as "0.6"; byte 1 gives 0.056, then 0.106, written as "0.1".
std::string SitemapPriority(uint8_t boostByte) {
  if (boostByte == 0) return "";
  float p = static_cast<float>(boostByte) / 18.0f;
  // Only byte 9 gets here with 0.5, and 9/18 is exact in a float, so the equality test is
  // reliable.
  if (p == 0.5f) return "";
  p += 0.05f;
  // Bytes 18 and 19 come to 1.05 and about 1.11 after the addition, above the protocol's maximum
  // of 1.0.
  if (p > 1.0f) p = 1.0f;
  char text[16];
  snprintf(text, sizeof text, "%.1f", static_cast<double>(p));
  return text;
}

// Works through the URL one UTF-8 sequence at a time. For example, "a&b" becomes "a&#38;b", and a
// complete multi-byte character is copied unchanged.
std::string SitemapXmlUrl(const char* url) {
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(url);
  const unsigned char* end = p + strlen(url);
  while (p < end) {
    unsigned char c = *p;
    switch (c) {
      case '"': out += "&#34;"; ++p; continue;
      case '&': out += "&#38;"; ++p; continue;
      case '\'': out += "&#39;"; ++p; continue;
      case '<': out += "&#60;"; ++p; continue;
      case '>': out += "&#62;"; ++p; continue;
      case '|': out += "&#124;"; ++p; continue;
      default: break;
    }
    // Control bytes are valid one-byte UTF-8, so they are forced to 0 here to be escaped like
    // broken sequences. The remaining length is passed so that a sequence cut off by the end of
    // the text is not read past it.
    size_t n = c < 0x20 || c == 0x7F ? 0 : Utf8SequenceLength(p, static_cast<size_t>(end - p));
    if (n == 0) {
      AppendPercentEscape(out, c);
      // Just one byte is skipped, so a valid character right after a broken one is still
      // recognised.
      ++p;
    } else {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    }
  }
  return out;
}

int32_t WriteSitemaps() {
  const IndexerConfig& c = g_Config;
  if (!c.SitemapTXT && !c.SitemapXML) return 1;
  if (!TakeSitemapBaseUrl()) return 0;
  ExistingPageReader pages;
  if (!pages.Open()) return 0;

  SitemapFiles files;
  FILE* text = nullptr;
  FILE* index = nullptr;
  FILE* sitemap = nullptr;
  if (c.SitemapTXT) {
    text = files.Create(kSitemapTextName, "Error: Could not open or write to sitemap text file: %s");
    if (text == nullptr) return 0;
  }
  if (c.SitemapXML) {
    index = files.Create(kSitemapIndexName, "Error: Could not open or write XML sitemap index file: %s");
    if (index == nullptr) return 0;
    WriteSitemapIndexHeader(index);
    sitemap = files.Create(kSitemapFirstName, "Error: Could not open or write XML sitemap file: %s");
    if (sitemap == nullptr) return 0;
    WriteUrlsetHeader(sitemap);
    // Each sitemap file is entered in the index as soon as it is started, here and at each later
    // split.
    WriteIndexEntry(index, kSitemapFirstName);
  }

  std::unique_ptr<HashHistory> seen;
  try {
    seen.reset(new HashHistory(c.MaxPagesLimit));
  } catch (const IndexFailure&) {
    LogMessage("Error: Could not allocate memory for sitemap URL history", LOG_ERROR);
    return 0;
  }
  int32_t fileCount = 1;
  int64_t written = 0;
  size_t baseLength = strlen(c.SitemapBaseURL);
  ExistingPage page;
  while (pages.Next(&page)) {
    if (!page.Live()) continue;
    std::string url = page.Url(c.UseUTF8 != 0);
    if (url.empty()) continue;
    uint64_t key = UrlKey(url);
    if (seen->Contains(key)) continue;
    // Written before the base URL filter below, so the text list can hold URLs that the XML
    // sitemaps leave out.
    if (text != nullptr) fprintf(text, "%s\n", url.c_str());
    if (sitemap == nullptr) continue;
    // A prefix comparison that ignores case, over the full length of the base URL.
    if (c.SitemapUseBaseURL && strncasecmp(url.c_str(), c.SitemapBaseURL, baseLength) != 0) continue;
    // Counts XML entries only. The count decides where files are split and whether the warning
    // about an empty sitemap is logged.
    ++written;
    // True for the first entry beyond a full file. Entry 40001 leaves remainder 1 and 40001 /
    // 40000 + 1 = 2, so it opens sitemap2.xml; entry 80001 opens sitemap3.xml. The first condition
    // keeps entry 1 from starting a second file.
    if (written > kSitemapUrlsPerFile && written % kSitemapUrlsPerFile == 1) {
      fputs("</urlset>\n", sitemap);
      char name[32];
      snprintf(name, sizeof name, kSitemapNumberedFormat,
               static_cast<int>(written / kSitemapUrlsPerFile + 1));
      // The finished file stays open in files until Commit, and only the pointer for further
      // writing moves on.
      sitemap = files.Create(name, "Error: Could not open or write XML sitemap file: %s");
      if (sitemap == nullptr) return 0;
      WriteUrlsetHeader(sitemap);
      WriteIndexEntry(index, name);
      ++fileCount;
    }
    WriteUrlEntry(sitemap, url, page);
    try {
      seen->Add(key);
    } catch (const IndexFailure&) {
      LogMessage("Error: Could not allocate memory for sitemap URL history", LOG_ERROR);
      return 0;
    }
  }
  // The index and the first sitemap are created together, so a sitemap here means that index is
  // set too.
  if (sitemap != nullptr) {
    fputs("</urlset>\n", sitemap);
    fputs("</sitemapindex>\n", index);
  }
  // The closing tags must be written by now, as Commit closes the files.
  if (!files.Commit()) return 0;

  if (c.SitemapTXT) LogMessage("Created text sitemap file (urllist.txt)", LOG_FILEIO);
  if (c.SitemapXML) {
    LogMessage("Created XML sitemap index file (sitemap_index.xml)", LOG_FILEIO);
    if (fileCount == 1) {
      LogMessage("Created XML sitemap file (sitemap.xml)", LOG_FILEIO);
    } else {
      LogPrintf(LOG_FILEIO, "Created XML sitemap files (sitemap.xml to sitemap%d.xml)", fileCount);
    }
    if (written == 0) {
      LogMessage("Empty XML sitemap created (no valid URLs found). Check if your Sitemap Base URL "
                 "is incorrect.",
                 LOG_WARNING);
    }
  }
  return 1;
}
