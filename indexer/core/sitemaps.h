// Sitemaps of a finished index: the text sitemap and the XML sitemaps
// (Sitemaps 0.9 protocol) in the output folder.
//
// Files (LF line ends, all in #OUTDIR):
//   urllist.txt         #SITEMAP_TXT: one URL per line, every live page
//   sitemap_index.xml   #SITEMAP_XML: one <sitemap> entry per sitemap file
//   sitemap.xml, sitemap2.xml, ...   at most kSitemapUrlsPerFile <url> entries
//                       each: <loc>, <lastmod> (local date of the page date,
//                       when known), <priority> (from the page boost, with
//                       #SITEMAP_USEPAGEBOOST); each URL once; with
//                       #SITEMAP_USEBASEURL only URLs under #SITEMAP_BASEURL.
// A URL in the XML files has '"' '&' '\'' '<' '>' '|' written as numeric
// entities; control bytes and bytes that are not part of a valid UTF-8
// sequence are written percent-escaped, so every file is well-formed XML.
// Every file is written under a ".tmp" name and renamed when all are
// complete; a failure leaves the sitemaps of before as they were.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr int32_t kSitemapUrlsPerFile = 40000;
constexpr const char kSitemapTextName[] = "urllist.txt";
constexpr const char kSitemapIndexName[] = "sitemap_index.xml";
constexpr const char kSitemapFirstName[] = "sitemap.xml";
constexpr const char kSitemapNumberedFormat[] = "sitemap%d.xml";  // 2, 3, ...

// Writes the sitemaps #SITEMAP_TXT and #SITEMAP_XML ask for from the final
// page-data and page-info files of #OUTDIR. 1 when written; 0 after a logged
// failure (a missing input or a file that cannot be written). A failure does
// not fail the run.
int32_t WriteSitemaps();

// The five header lines of the sitemap index and of a sitemap file.
void WriteSitemapIndexHeader(FILE* file);
void WriteUrlsetHeader(FILE* file);

// The priority text of a stored boost byte (1..19: boost + 10), or "" when
// the page gets no priority line (byte 0, or boost -1 whose priority is the
// protocol's default 0.5).
std::string SitemapPriority(uint8_t boostByte);

// A URL as a sitemap's <loc> holds it (the escapes above).
std::string SitemapXmlUrl(const char* url);
