// The search program's answers over indexes VeskEngine wrote (driven by
// veskctl) for a table of query kinds, compared byte for byte with the
// answers recorded in tests/search/answers/<config>.txt. The answers must
// not change when the way the search reads the index changes: they are the
// same with the word index the run wrote beside the dictionary, without it
// (an index of an older version) and with a damaged one.
//
// To record the answers again (after a change that means to alter them):
//   VESK_RECORD_ANSWERS=1 ctest -R SearchAnswers
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/core/index_format.h"
#include "indexer/platform/shared_text.h"
#include "tests/search/search_fixture.h"
#include "tests/support/test_files.h"

using search_test::TempFolder;

namespace {

int Shell(const std::string& command) { return system(command.c_str()); }


// Query kinds: exact, missing, several words in both match modes, phrases,
// wildcards, excluded and site: words, paging, sorting, the feed, accents,
// stemmed forms, words the index skips, numbers and joined words; then all
// words sorted by date, later pages of date order and of the feed, and the
// suggestion list; then queries of three and four words in both modes, with
// excluded words, phrases and wildcards among them, and later pages of
// wildcards and phrases (the match positions of the shown results are found
// again after the ranking).
const std::vector<std::string> kQueries = {
    "",
    "vesk_query=bread",
    "vesk_query=nothingmatcheshere",
    "vesk_query=Bread",
    "vesk_query=bread+harbour",
    "vesk_query=bread+harbour&vesk_and=1",
    "vesk_query=bread+zzqq&vesk_and=1",
    "vesk_query=%22rye+bread%22",
    "vesk_query=%22bread+rye%22",
    "vesk_query=%22sourdough+bread%22+oven",
    "vesk_query=%22seeded+loaf+with+sunflower%22",
    "vesk_query=bak*",
    "vesk_query=*seeds",
    "vesk_query=lo?f",
    "vesk_query=*",
    "vesk_query=loaf+-pumpkin",
    "vesk_query=loaf&vesk_page=2",
    "vesk_query=loaf&vesk_per_page=5&vesk_page=3",
    "vesk_query=loaf&vesk_sort=1",
    "vesk_query=bread+site:notes",
    "vesk_query=bread&vesk_xml=1",
    "vesk_query=cr%C3%A8me",
    "vesk_query=creme",
    "vesk_query=cr%C3%AApes+caf%C3%A9",
    "vesk_query=baking",
    "vesk_query=bakers",
    "vesk_query=the",
    "vesk_query=1921",
    "vesk_query=555-0142",
    "vesk_query=x-ray",
    "vesk_query=don%27t",
    "vesk_query=bain-marie",
    "vesk_query=ordr",
    "vesk_query=harbor",
    "vesk_query=festival+pretzels",
    "vesk_query=bun",
    "vesk_query=seeded+loaf&vesk_and=1&vesk_sort=1",
    "vesk_query=loaf&vesk_sort=2&vesk_page=2",
    "vesk_query=loaf&vesk_xml=1&vesk_page=2&vesk_per_page=5",
    "vesk_query=bre&vesk_ac=1",
    "vesk_query=zz&vesk_ac=1",
    "vesk_query=seeded+loaf+sunflower",
    "vesk_query=seeded+loaf+sunflower&vesk_and=1",
    "vesk_query=loaf+seeds+pumpkin+grams&vesk_and=1",
    "vesk_query=bread+loaf+seeds+-pumpkin",
    "vesk_query=%22seeded+loaf%22+sunflower+pumpkin&vesk_and=1",
    "vesk_query=s*+loaf+b*",
    "vesk_query=s*&vesk_per_page=3&vesk_page=2",
    "vesk_query=*a*&vesk_per_page=4&vesk_page=3&vesk_sort=1",
    "vesk_query=%22seeded+loaf%22&vesk_per_page=2&vesk_page=2",
    "vesk_query=loaf+seeds+bread&vesk_xml=1&vesk_page=2&vesk_per_page=3",
};

struct AnswerConfig {
  const char* name;
  const char* settings;  // lines added to the configuration
};

class SearchAnswers : public ::testing::TestWithParam<AnswerConfig> {};

TEST_P(SearchAnswers, StayAsRecorded) {
  const AnswerConfig& config = GetParam();
  std::string root = TempFolder(std::string("answers_") + config.name);
  std::string source = std::string(VESK_SOURCE_DIR) + "/tests/search/answers";
  // Page dates come from the files: fixed, so the info lines are too.
  ASSERT_EQ(Shell("cp -a '" + source + "/site' '" + root + "/site' && find '" + root +
                  "/site' -exec touch -d '2024-03-05 12:00:00' {} + && cp -a '" +
                  std::string(VESK_DIST_DIR) + "' '" + root + "/dist' && mkdir -p '" + root + "/out'"),
            0);
  // A template of our own (the run keeps one it finds): the answers hold the
  // program's output, not the default template's styles.
  std::ofstream(root + "/out/search_template.html")
      << "<html><head><title>t</title></head><body>\n<!--VESKSEARCH-->\n</body></html>\n";
  std::ofstream(root + "/run.vcfg") << "__7_0\n#CURRENTMODE:0\n#STARTDIR:" << root << "/site\n"
                                    << "#BASEURL:http://localhost/\n#OUTDIR:" << root << "/out\n"
                                    << "#OUTPUT:CGI\n#OUTPUT_OS:1\n#EXTENSIONS_START\n.html|FILETYPE:0\n"
                                    << ".txt|FILETYPE:1\n#EXTENSIONS_END\n#SKIPWORDS_START\nthe\nand\n"
                                    << "#SKIPWORDS_END\n"
                                    << config.settings;
  ASSERT_EQ(Shell("cd '" + root + "/dist' && TZ=UTC timeout 120 ./veskctl run '" + root + "/run.vcfg' -p " + std::to_string(vesk_test::TestProjectId()) + " > '" + root +
                  "/run.log' 2>&1"),
            0)
      << vesk_test::ReadWholeFile(root + "/run.log");
  // The suggestion list comes from a file the site owner supplies.
  std::ofstream(root + "/out/vesk_autocomplete.vdat") << "bread roll\nBreakwater\nharbour walk\n";
  auto answersNow = [&]() {
    std::string all;
    for (const std::string& query : kQueries) {
      EXPECT_EQ(Shell("cd '" + root + "/out' && env -i TZ=UTC GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET "
                      "QUERY_STRING='" + query + "' ./search.cgi > '" + root + "/answer' 2>&1"),
                0)
          << query;
      // The search time is the one part of an answer that varies.
      std::string answer = std::regex_replace(vesk_test::ReadWholeFile(root + "/answer"),
                                              std::regex("<div class=\"searchtime\">[^\n]*|<vesk:searchtime>[^<]*"), "<searchtime>");
      all += "=== " + query + "\n" + answer + "\n";
    }
    return all;
  };
  std::string lookupPath = root + "/out/" + kDictionaryLookupFileName;
  const std::string lookup = vesk_test::ReadWholeFile(lookupPath);
  ASSERT_GT(lookup.size(), sizeof(DictionaryLookupHeader)) << "the run wrote no word index";
  std::string answers = answersNow();
  std::string expectedPath = source + "/" + config.name + ".txt";
  if (getenv("VESK_RECORD_ANSWERS")) {
    std::ofstream(expectedPath, std::ios::binary) << answers;
    GTEST_SKIP() << "recorded " << expectedPath;
  }
  std::string expected = vesk_test::ReadWholeFile(expectedPath);
  ASSERT_FALSE(expected.empty()) << "no recorded answers in " << expectedPath;
  // Compared query by query, so a failure names the query.
  auto split = [](const std::string& text) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < text.size()) {
      size_t next = text.find("\n=== ", at + 1);
      if (next == std::string::npos) next = text.size();
      parts.push_back(text.substr(at, next - at));
      at = next == text.size() ? next : next + 1;
    }
    return parts;
  };
  std::vector<std::string> got = split(answers), want = split(expected);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]);

  // The same answers from the dictionary alone, whatever became of the word index.
  struct Damage {
    const char* name;
    std::function<void(std::string*)> apply;  // null: no word index at all
  };
  // Where the entries begin: after the header and the line table.
  size_t entries = sizeof(DictionaryLookupHeader) +
                   sizeof(DictionaryLookupLine) *
                       UnpackInteger(reinterpret_cast<const uint8_t*>(lookup.data()) +
                                         offsetof(DictionaryLookupHeader, idCount), 4);
  const std::vector<Damage> damages = {
      {"missing", nullptr},
      {"cut short", [](std::string* f) { f->resize(f->size() - 3); }},
      {"of another dictionary", [](std::string* f) { (*f)[offsetof(DictionaryLookupHeader, dictionarySize)] ^= 1; }},
      {"line offsets past the dictionary",
       [](std::string* f) {
         for (size_t at = sizeof(DictionaryLookupHeader) + 5 * kFirstWordId; at + 5 <= f->size(); at += 5)
           (*f)[at + 4] = '\x7f';
       }},
      {"line offsets one byte on",
       [](std::string* f) {
         for (size_t at = sizeof(DictionaryLookupHeader) + 5 * (kFirstWordId + 1); at + 5 <= f->size(); at += 5)
           ++(*f)[at];
       }},
      {"a line offset on another word's line",
       [](std::string* f) {
         // ID 167's offset set to ID 168's.
         size_t at = sizeof(DictionaryLookupHeader) + sizeof(DictionaryLookupLine) * (kFirstWordId + 1);
         std::copy(f->begin() + static_cast<long>(at + 5), f->begin() + static_cast<long>(at + 10),
                   f->begin() + static_cast<long>(at));
       }},
      {"an entry naming another ID",
       [entries](std::string* f) {
         for (size_t at = entries; at + 8 <= f->size(); at += 8) (*f)[at + 5] ^= 1;
       }},
      {"entries pointing past the dictionary",
       [entries](std::string* f) {
         for (size_t at = entries; at + 8 <= f->size(); at += 8) (*f)[at + 4] = '\x7f';
       }},
  };
  for (const Damage& damage : damages) {
    std::remove(lookupPath.c_str());
    if (damage.apply) {
      std::string bytes = lookup;
      damage.apply(&bytes);
      std::ofstream(lookupPath, std::ios::binary) << bytes;
    }
    std::vector<std::string> again = split(answersNow());
    ASSERT_EQ(again.size(), got.size()) << damage.name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(again[i], got[i]) << "word index " << damage.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Search, SearchAnswers,
    ::testing::Values(
        AnswerConfig{"utf8_stemmed",
                     "#USE-UTF8:1\n#USESTEMMING:1\n#SPELLING:1\n#SPELLINGWHENLESSTHAN:3\n#USEDATETIME:1\n"
                     "#TIMING:1\n#SYNONYMS_START\nroll,bun\n#SYNONYMS_END\n"},
        AnswerConfig{"eightbit_substring", "#USE-UTF8:0\n#USESTEMMING:0\n#SEARCHASSUBSTRING:1\n"}),
    [](const ::testing::TestParamInfo<AnswerConfig>& info) { return std::string(info.param.name); });

}  // namespace
