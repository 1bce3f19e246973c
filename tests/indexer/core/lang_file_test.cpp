// Language files: the three encodings, malformed and missing entries, and
// the shipped English file.
#include <gtest/gtest.h>

#include <algorithm>

#include "indexer/core/language_file.h"
#include "indexer/core/settings_file.h"
#include "indexer/core/settings_format.h"
#include "tests/indexer/core/settingsfile_test_support.h"

namespace {

using vesk_test::ReadWholeFile;
using vesk_test::SplitLines;
using vesk_test::WriteWholeFile;

// UTF-16LE bytes of a UTF-8 text (BMP characters only; enough for tests).
std::string ToUtf16Le(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    if (c < 0x80) {
      cp = c;
      i += 1;
    } else if ((c & 0xE0) == 0xC0) {
      // The lead byte gives five bits and the next one six: C3 A9 becomes 0x03 << 6 | 0x29 = 0xE9,
      // written below as E9 00.
      cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
      i += 2;
    } else {
      // Everything else is taken as a three-byte sequence: E2 82 AC gives 0x2000 | 0x80 | 0x2C =
      // 0x20AC, written as AC 20.
      cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
      i += 3;
    }
    out += static_cast<char>(cp & 0xFF);
    out += static_cast<char>(cp >> 8);
  }
  return out;
}

// All 49 entries, "STR_X=Text n", in slot order (or reversed).
std::string AllEntries(bool reversed, const char* lineEnd = "\n") {
  std::string text;
  for (int32_t i = 0; i < STR_COUNT; ++i) {
    // Reversed, the first line gets slot 48 and the last slot 0. The text carries the slot number,
    // not the line number, so a test can tell which entry it sees.
    int32_t slot = reversed ? STR_COUNT - 1 - i : i;
    text += std::string(kLanguageStringNames[slot]) + "=Text " + std::to_string(slot) + lineEnd;
  }
  return text;
}

// The base fixture supplies the folders (program_, out_, root_) and the logger_ whose messages the
// tests search. Files written through Path land in the lang folder, where WriteStrings finds them
// by bare name.
class LanguageFileTest : public vesk_test::ProgramFolderTest {
 protected:
  std::string Path(const char* name) { return program_ + "/lang/" + name; }

  // Runs WriteLanguageStrings for the named file into a CGI settings stream
  // and returns the lines written.
  std::vector<std::string> WriteStrings(const char* name, int32_t* result) {
    // WriteLanguageStrings receives only the stream; the output kind and the language file reach
    // it through the global configuration, so both must be set before the call.
    g_Config.Output = OUTPUT_CGI;
    std::snprintf(g_Config.VLangFile, sizeof g_Config.VLangFile, "%s", name);
    std::string outPath = out_ + "/strings.txt";
    FILE* out = std::fopen(outPath.c_str(), "wb");
    // Not an ASSERT, because gtest's fatal assertions can only be used in functions that return
    // void.
    EXPECT_NE(out, nullptr);
    *result = WriteLanguageStrings(out);
    // Closing flushes the buffered lines, so this has to come before the file is read back.
    std::fclose(out);
    return SplitLines(ReadWholeFile(outPath));
  }
};

TEST_F(LanguageFileTest, EntryLinesSplitIntoNameAndText) {
  struct Case {
    const char* line;
    bool entry;
    const char* name;
    const char* text;
    bool valid;
  };
  // Blanks around '=' are not trimmed: they stay in the name and text, and a name with a trailing
  // blank no longer matches a known one.
  const Case cases[] = {
      {"STR_RESULTS_FOR=Results for", true, "STR_RESULTS_FOR", "Results for", true},
      {"STR_RESULTS_FOR = Results for", true, "STR_RESULTS_FOR ", " Results for", false},
      {"STR_OR=", true, "STR_OR", "", true},
      {"STR_OR=a=b", true, "STR_OR", "a=b", true},  // '=' inside the text stays
      {"  STR_OR=or", true, "STR_OR", "or", true},  // the name starts at STR_
      {"STR_NOT_A_NAME=x", true, "STR_NOT_A_NAME", "x", false},
      {"STR_OR", true, "STR_OR", "", false},  // no '=': no text, reported
      {"# STR_OR=commented", false, "", "", false},
      {"x", false, "", "", false},
      {"no entry here", false, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LanguageFile::Entry entry;
    ASSERT_EQ(LanguageFile::ParseLine(c.line, &entry), c.entry);
    // For a line that is no entry only the return value is checked, not what was left in entry.
    if (!c.entry) continue;
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.text, c.text);
    // A negative slot marks an entry that is kept for reporting but cannot be used: an unknown
    // name, or a known one without '='.
    EXPECT_EQ(entry.slot >= 0, c.valid);
  }
  LanguageFile::Entry entry;
  // Text over the limit is cut to kLanguageTextMax, and the line still counts as an entry.
  std::string longLine = "STR_OR=" + std::string(700, 'x');
  ASSERT_TRUE(LanguageFile::ParseLine(longLine.c_str(), &entry));
  EXPECT_EQ(entry.text.size(), static_cast<size_t>(kLanguageTextMax));
}

TEST_F(LanguageFileTest, AllThreeEncodingsReadTheSame) {
  // STR_RESULTS_FOR appears here and again in AllEntries, so each file holds 50 entries, all of
  // them valid. The accented letter is what tells a converted text from a mangled one.
  const std::string body = "# comment\nSTR_RESULTS_FOR=R\xc3\xa9sultats pour\n" + AllEntries(false);
  WriteWholeFile(Path("utf8.vlang"), "\xef\xbb\xbf" + body);
  WriteWholeFile(Path("utf8nobom.vlang"), body);
  WriteWholeFile(Path("utf16.vlang"), "\xff\xfe" + ToUtf16Le(body));
  std::string crlf = body;
  // The step of 2 passes the inserted CR and its line feed; a step of 1 would find the same line
  // feed again and never end.
  for (size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2) crlf.insert(at, "\r");
  WriteWholeFile(Path("utf16crlf.vlang"), "\xff\xfe" + ToUtf16Le(crlf));

  for (const char* name : {"utf8.vlang", "utf8nobom.vlang", "utf16.vlang", "utf16crlf.vlang"}) {
    SCOPED_TRACE(name);
    LanguageFile file;
    ASSERT_EQ(file.Load(Path(name).c_str()), LanguageFile::Result::Ok);
    ASSERT_EQ(file.Entries().size(), 50u);
    EXPECT_EQ(file.ValidCount(), 50);
    EXPECT_EQ(file.Entries()[0].name, "STR_RESULTS_FOR");
    EXPECT_EQ(file.Entries()[0].text, "R\xc3\xa9sultats pour");
    // Index 49 is the last of the 50 entries, which is slot 48 because the extra line at the front
    // shifts all others by one.
    EXPECT_EQ(file.Entries()[49].text, "Text 48");
  }
  // An 8-bit file is used as it is, in the index's code page.
  WriteWholeFile(Path("latin1.vlang"), "STR_RESULTS_FOR=R\xe9sultats\n");
  LanguageFile latin1;
  ASSERT_EQ(latin1.Load(Path("latin1.vlang").c_str()), LanguageFile::Result::Ok);
  ASSERT_EQ(latin1.Entries().size(), 1u);
  // E9 followed by 's' is not valid UTF-8, yet the byte must come through neither converted nor
  // dropped.
  EXPECT_EQ(latin1.Entries()[0].text, "R\xe9sultats");
}

TEST_F(LanguageFileTest, ReverseOrderIsWrittenInFileOrderAndComplete) {
  WriteWholeFile(Path("reverse.vlang"), AllEntries(true));
  int32_t result = 0;
  std::vector<std::string> lines = WriteStrings("reverse.vlang", &result);
  EXPECT_EQ(result, 1);
  ASSERT_EQ(lines.size(), static_cast<size_t>(STR_COUNT));
  // Slot 48 comes out first, so lines follow the file and are not sorted by slot.
  EXPECT_EQ(lines.front(), "STR_FORM_DATE_BUTTON = \"Text 48\"");
  EXPECT_EQ(lines.back(), "STR_FORM_SEARCHFOR = \"Text 0\"");
  EXPECT_FALSE(logger_.Has(LOG_ERROR, "Missing text")) << logger_.All();
}

TEST_F(LanguageFileTest, MissingAndMalformedEntriesAreReported) {
  std::string text = AllEntries(false);
  // Removes the whole line with its line feed; the length is right only while STR_OR is slot 40.
  text.erase(text.find("STR_OR="), std::string("STR_OR=Text 40\n").size());
  // Adds a known name spoilt by a blank, an unknown name, and a valid repeat whose quotes and
  // backslash need escaping in the output.
  text += "STR_RESULTS_FOR = spaced\nSTR_BOGUS=x\nSTR_SECONDS=sec \"quoted\" \\ back\n";
  WriteWholeFile(Path("broken.vlang"), text);
  int32_t result = 0;
  std::vector<std::string> lines = WriteStrings("broken.vlang", &result);
  // 48 valid entries plus the repeated STR_SECONDS: 49 written, yet STR_OR
  // is missing, and a search over such settings refuses every query.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(lines.size(), 49u);
  EXPECT_EQ(lines.back(), "STR_SECONDS = \"sec \\\"quoted\\\" \\\\ back\"");
  EXPECT_TRUE(logger_.Has(LOG_WARNING, "Invalid text entry \"STR_RESULTS_FOR \" in language file "
                                       "(broken.vlang)"))
      << logger_.All();
  EXPECT_TRUE(logger_.Has(LOG_WARNING, "Invalid text entry \"STR_BOGUS\""));
  EXPECT_TRUE(logger_.Has(LOG_ERROR, "Missing text in VLANG file selected (broken.vlang): STR_OR"))
      << logger_.All();

  // Without the repeat and without the first text: both are named.
  text.erase(text.find("STR_SECONDS=sec"));
  // The cut above dropped the repeat, which stood last; its search text "STR_SECONDS=sec" does not
  // match the original "STR_SECONDS=Text ..." line.
  text.erase(text.find("STR_FORM_SEARCHFOR="), std::string("STR_FORM_SEARCHFOR=Text 0\n").size());
  WriteWholeFile(Path("short.vlang"), text);
  lines = WriteStrings("short.vlang", &result);
  EXPECT_EQ(result, 0);
  // 49 texts less the two removed; the two invalid lines are still in the file but add nothing to
  // the output.
  EXPECT_EQ(lines.size(), 47u);
  // Missing names are listed by slot, 0 before 40.
  EXPECT_TRUE(logger_.Has(LOG_ERROR, "Missing text in VLANG file selected (short.vlang): "
                                     "STR_FORM_SEARCHFOR, STR_OR"))
      << logger_.All();
}

TEST_F(LanguageFileTest, UnreadableFilesAreErrors) {
  // Starts at 1 so that the failure has to store the 0 itself.
  int32_t result = 1;
  WriteWholeFile(Path("empty.vlang"), "");
  EXPECT_TRUE(WriteStrings("empty.vlang", &result).empty());
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(logger_.Has(LOG_ERROR, "Could not parse language file: empty.vlang"));

  // #VLANGFILE holding '/' is the whole path.
  std::string elsewhere = root_ + "/elsewhere.vlang";
  // Written outside the lang folder, so it can only be found if the configured value is used as a
  // path.
  WriteWholeFile(elsewhere, AllEntries(false));
  EXPECT_EQ(WriteStrings(elsewhere.c_str(), &result).size(), static_cast<size_t>(STR_COUNT));
  EXPECT_EQ(result, 1);
}

TEST_F(LanguageFileTest, ShippedEnglishFileHasEveryTextOnce) {
  LanguageFile file;
  ASSERT_EQ(file.Load((std::string(VESK_SOURCE_DIR) + "/lang/English.vlang").c_str()),
            LanguageFile::Result::Ok);
  EXPECT_EQ(file.ValidCount(), STR_COUNT);
  // The valid count alone could hide a gap, since a repeated entry makes up for a missing one;
  // counting per slot shows both.
  std::vector<int32_t> seen(STR_COUNT, 0);
  for (const LanguageFile::Entry& entry : file.Entries()) {
    // Has to stop the test here, as a negative slot would index outside seen on the next line.
    ASSERT_GE(entry.slot, 0) << entry.name;
    ++seen[entry.slot];
    EXPECT_FALSE(entry.text.empty()) << entry.name;
    EXPECT_EQ(entry.text.find('"'), std::string::npos) << entry.name;
  }
  for (int32_t slot = 0; slot < STR_COUNT; ++slot)
    EXPECT_EQ(seen[slot], 1) << kLanguageStringNames[slot];
}

}  // namespace
