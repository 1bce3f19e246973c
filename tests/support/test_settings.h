// The settings record of the tests: the defaults of a plain offline run for
// the CGI platform over UTF-8 pages into one output folder, so that a test
// sets only the settings it is about.
#pragma once

#include <cstdio>
#include <string>

#include "indexer/engine/indexer_config.h"

namespace vesk_test {

// Resets g_Config (ResetConfig, InitStartupLimits) and sets: output folder
// outDir, CGI platform, offline mode, UTF-8; titles, content, descriptions
// and keywords indexed, nothing else (no author, Dublin Core, parameters,
// file names, URL parts, link or alt texts); words of one letter up, lower-
// cased, without stemming, accent mapping, join characters, skip words,
// content filters, duplicate checks, spelling, categories or word limits;
// no heading, density or content weights; context shown; descriptions of
// 150 bytes; unknown extensions not typed.
inline void UseTestSettings(const std::string& outDir) {
  ResetConfig();
  InitStartupLimits();
  std::snprintf(g_Config.OutDir, sizeof g_Config.OutDir, "%s", outDir.c_str());
  g_Config.Output = kOutputCGI;
  g_Config.OutputOS = 0;
  g_Config.CurrentMode = 0;
  g_Config.IndexTitle = 1;
  g_Config.IndexContent = 1;
  g_Config.IndexMetaDesc = 1;
  g_Config.IndexKeywords = 1;
  g_Config.IndexAuthor = 0;
  g_Config.IndexDCMeta = 0;
  g_Config.IndexParam = 0;
  g_Config.IndexFilename = 0;
  g_Config.IndexURLDomain = 0;
  g_Config.IndexURLPath = 0;
  g_Config.IndexLinkText = 0;
  g_Config.IndexAltText = 0;
  g_Config.MinWordLen = 1;
  g_Config.UseUTF8 = 1;
  g_Config.NoToLower = 0;
  g_Config.UseStemming = 0;
  g_Config.MapAccents = 0;
  g_Config.WordJoinChars[0] = '\0';
  g_Config.UseCRC = 0;
  g_Config.UseFilter = 0;
  g_Config.Spelling = 0;
  g_Config.UseCats = 0;
  g_Config.UseMaxWordsLimit = 0;
  g_Config.UseMaxWordsPerPageLimit = 0;
  g_Config.WordWeightHeadings = 0;
  g_Config.WordWeightDensity = 0;
  g_Config.WordWeightContent = 0;
  g_Config.DisplayContext = 1;
  g_Config.DescLengthLimit = 150;
  g_Config.ScanUnknownExtensions = 0;
  for (SkipWordEntry& row : g_Config.SkipWords) row.Word[0] = '\0';
  for (ContentFilterEntry& row : g_Config.ContentFilters) row.Filter[0] = '\0';
}

}  // namespace vesk_test
