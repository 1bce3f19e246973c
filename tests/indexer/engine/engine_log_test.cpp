// The log buffer's record format and wrap rule, the logger's buffer, console
// and file output, and the logging front end's counting and filtering.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/output_logger.h"
#include "indexer/engine/shared_status.h"

namespace {

// Follows the chain of records from offset 0 until the reader refuses one, which happens at a zero
// length or at a length that leaves the area. Nothing in the area is changed, so a test may call
// this repeatedly and see the same records.
std::vector<std::string> ReadAll(const uint8_t* area, size_t usable) {
  std::vector<std::string> texts;
  size_t offset = 0;
  size_t next = 0;
  LogRecordView view;
  while (ReadLogRecord(area, usable, offset, &view, &next)) {
    EXPECT_EQ(view.constant, kLogRecordConstant);
    // The text has no terminating zero, since the next record's header follows directly, so it
    // must be taken by length. The copy also keeps the result independent of the area.
    texts.emplace_back(view.text, view.length);
    offset = next;
  }
  return texts;
}

TEST(EngineLogBuffer, RecordsFollowEachOtherAndEndWithZero) {
  // A non-zero fill proves that the writer itself puts the zero length after the last record.
  std::vector<uint8_t> area(200, 0xEE);
  size_t position = 0;
  ASSERT_TRUE(WriteLogRecord(area.data(), area.size(), &position, "first", 5, 7, 1234));
  ASSERT_TRUE(WriteLogRecord(area.data(), area.size(), &position, "second", 6, 8, 1235));
  // A record is a 16 byte header plus its text, without padding: 16 + 5 = 21, then 16 + 6 more
  // gives 43. The second header therefore starts at the unaligned offset 21.
  EXPECT_EQ(position, 16u + 5 + 16 + 6);
  EXPECT_EQ(ReadLittleEndian32(area.data() + position), 0u);
  // In the header the length is at 0, the type at 4 and the time at 8, all little endian.
  EXPECT_EQ(ReadLittleEndian32(area.data() + 4), 7u);
  EXPECT_EQ(ReadLittleEndian32(area.data() + 8), 1234u);
  EXPECT_EQ(ReadAll(area.data(), area.size()), (std::vector<std::string>{"first", "second"}));
}

TEST(EngineLogBuffer, WrapsToTheStartWithoutWaiting) {
  std::vector<uint8_t> area(64, 0);
  size_t position = 0;
  std::string text(20, 'a');
  ASSERT_TRUE(WriteLogRecord(area.data(), area.size(), &position, text.data(), text.size(), 0, 1));
  // 36 bytes used; another 36 do not fit: the record goes to offset 0 even
  // though the reader has not emptied the buffer.
  std::string second(20, 'b');
  ASSERT_TRUE(WriteLogRecord(area.data(), area.size(), &position, second.data(), second.size(), 0, 2));
  // The same value as after the first record, because the second one again covers 0 to 36; only
  // the text read back shows that it wrapped.
  EXPECT_EQ(position, 36u);
  EXPECT_EQ(ReadAll(area.data(), area.size()), (std::vector<std::string>{second}));
}

TEST(EngineLogBuffer, EmptiedBufferRestartsAtOffsetZero) {
  std::vector<uint8_t> area(200, 0);
  size_t position = 0;
  WriteLogRecord(area.data(), area.size(), &position, "one", 3, 0, 1);
  WriteLogRecord(area.data(), area.size(), &position, "two", 3, 0, 1);
  // The reader's signal is a zero in the first length word. The writer's position still says 38
  // here, so it must look at that word as well.
  WriteLittleEndian32(area.data(), 0);  // the reader emptied it
  WriteLogRecord(area.data(), area.size(), &position, "three", 5, 0, 1);
  // 16 + 5 from offset 0; going on from 38 would have ended at 59.
  EXPECT_EQ(position, 21u);
  EXPECT_EQ(ReadAll(area.data(), area.size()), (std::vector<std::string>{"three"}));
}

TEST(EngineLogBuffer, EmptyTextWritesNoRecordThatWouldHideTheRest) {
  std::vector<uint8_t> area(200, 0);
  size_t position = 0;
  WriteLogRecord(area.data(), area.size(), &position, "one", 3, 0, 1);
  // Length 0 is the end mark. A record written with it at offset 19 would stop the reader there,
  // before "two".
  WriteLogRecord(area.data(), area.size(), &position, "", 0, 0, 1);
  WriteLogRecord(area.data(), area.size(), &position, "two", 3, 0, 1);
  EXPECT_EQ(ReadAll(area.data(), area.size()), (std::vector<std::string>{"one", "two"}));
}

TEST(EngineLogBuffer, ReaderStopsAtDamagedLengths) {
  std::vector<uint8_t> area(100, 0);
  size_t position = 0;
  WriteLogRecord(area.data(), area.size(), &position, "good", 4, 0, 1);
  // A record whose length runs past the end of the area, then one whose
  // header itself does not fit.
  WriteLittleEndian32(area.data() + position, 1000);
  EXPECT_EQ(ReadAll(area.data(), area.size()), (std::vector<std::string>{"good"}));
  LogRecordView view;
  size_t next = 0;
  // Offset 90 leaves 10 of the 100 bytes, less than a 16 byte header, and offset 500 lies outside
  // the area altogether.
  EXPECT_FALSE(ReadLogRecord(area.data(), area.size(), 90, &view, &next));
  EXPECT_FALSE(ReadLogRecord(area.data(), area.size(), 500, &view, &next));
}

TEST(EngineLogBuffer, TextLongerThanTheAreaIsCut) {
  // The header takes 16 of the 40 bytes, which leaves 24 for text. The record then fills the area
  // exactly, so the reader has to stop at the end without finding a zero length.
  std::vector<uint8_t> area(40, 0);
  size_t position = 0;
  std::string text(100, 'x');
  ASSERT_TRUE(WriteLogRecord(area.data(), area.size(), &position, text.data(), text.size(), 0, 1));
  EXPECT_EQ(ReadAll(area.data(), area.size()), (std::vector<std::string>{std::string(24, 'x')}));
}

// Gives each test a new logger, made the active one, with its own buffer and a file in its own
// temporary folder. g_Config and g_Stats are still shared by the whole process, so tests compare
// counters with values taken beforehand.
class EngineLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/vesk_logger_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    file_ = folder_ + "/core_indexlog.txt";
    buffer_.assign(kSharedLogUsableSize + 1, 0);
    logger_ = new OutputLogger();
    ASSERT_TRUE(logger_->SetLogFileName(file_.c_str()));
    logger_->SetBuffer(buffer_.data(), kSharedLogUsableSize, 0);
    logger_->SetCloseAfterWrite(true);
    SetActiveLogger(logger_);
    g_Config.LogDebugMode = 0;
  }
  void TearDown() override {
    // Detached before the delete, so that no later message reaches a destroyed logger.
    SetActiveLogger(nullptr);
    delete logger_;
    std::remove(file_.c_str());
    rmdir(folder_.c_str());
  }

  std::vector<std::string> FileLines() {
    std::ifstream in(file_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string folder_;
  std::string file_;
  // The logger writes straight into this storage, so it must not be resized while the logger is in
  // use.
  std::vector<uint8_t> buffer_;
  OutputLogger* logger_ = nullptr;
};

TEST_F(EngineLoggerTest, EveryMessageReachesBufferAndFile) {
  EXPECT_EQ(LogMessage("first line", LOG_INFO), 0);
  // The first two messages of a new logger return 0 and 1; a message that is not logged returns
  // -1.
  EXPECT_EQ(LogPrintf(LOG_WARNING, "value %d", 42), 1);
  EXPECT_EQ(ReadAll(buffer_.data(), kSharedLogUsableSize),
            (std::vector<std::string>{"first line", "value 42"}));
  std::vector<std::string> lines = FileLines();
  ASSERT_EQ(lines.size(), 2u);
  const std::regex form("09\\|[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\|value 42");
  EXPECT_TRUE(std::regex_match(lines[1], form)) << lines[1];
}

TEST_F(EngineLoggerTest, LineBreaksBecomeBlanksAndMilestonesGetTheTime) {
  // Each of the two line break characters becomes its own blank, hence two blanks in the expected
  // text.
  LogMessage("one\r\ntwo", LOG_INFO);
  LogMessage("Indexing completed", LOG_MILESTONE);
  std::vector<std::string> texts = ReadAll(buffer_.data(), kSharedLogUsableSize);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "one  two");
  EXPECT_TRUE(std::regex_match(texts[1], std::regex("Indexing completed at [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] "
                                                    "[0-9:]{8} [0-9]{4}")))
      << texts[1];
}

TEST_F(EngineLoggerTest, CountsBeforeFilteringAndDropsDebug) {
  int32_t errors = g_Stats.errors.load();
  int32_t warnings = g_Stats.warnings.load();
  int32_t broken = g_Stats.brokenLinks.load();
  EXPECT_EQ(LogMessage("debug text", LOG_DEBUG), -1);
  LogMessage("an error", LOG_ERROR);
  LogMessage("a warning", LOG_WARNING);
  LogMessage("http://x/missing", LOG_BROKEN);
  LogMessage("(not counted)", LOG_BROKEN);
  EXPECT_EQ(g_Stats.errors.load(), errors + 1);
  EXPECT_EQ(g_Stats.warnings.load(), warnings + 1);
  EXPECT_EQ(g_Stats.brokenLinks.load(), broken + 1);
  std::vector<std::string> texts = ReadAll(buffer_.data(), kSharedLogUsableSize);
  // The error, the warning and both broken link messages are logged, although only one of those
  // two was counted; the debug text is missing.
  EXPECT_EQ(texts.size(), 4u);
  g_Config.LogDebugMode = 1;
  EXPECT_GE(LogMessage("debug kept", LOG_DEBUG), 0);
  g_Config.LogDebugMode = 0;
}

TEST_F(EngineLoggerTest, ErrorsAreCountedWithoutALogger) {
  SetActiveLogger(nullptr);
  int32_t errors = g_Stats.errors.load();
  EXPECT_EQ(LogMessage("early error", LOG_ERROR), -1);
  EXPECT_EQ(g_Stats.errors.load(), errors + 1);
  SetActiveLogger(logger_);
}

TEST_F(EngineLoggerTest, MessageBoxLogsCaptionAndText) {
  // This 1 is not the message's number, which would be 0 for the first message of a new logger.
  EXPECT_EQ(MessageBox(nullptr, "the text", "The Caption"), 1);
  EXPECT_EQ(ReadAll(buffer_.data(), kSharedLogUsableSize),
            (std::vector<std::string>{"[The Caption] the text"}));
}

TEST_F(EngineLoggerTest, LongFormattedTextsAreCut) {
  std::string big(5000, 'y');
  LogPrintf(LOG_INFO, "%s", big.c_str());
  std::vector<std::string> texts = ReadAll(buffer_.data(), kSharedLogUsableSize);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].size(), static_cast<size_t>(kMaxLogTextLength));
}

TEST_F(EngineLoggerTest, SameFileNameInAnotherCaseKeepsTheFile) {
  LogMessage("kept", LOG_INFO);
  std::string upper = file_;
  // Starts behind the folder and its slash, so only the file name changes case and the folder
  // stays valid.
  for (size_t i = folder_.size() + 1; i < upper.size(); ++i) upper[i] = static_cast<char>(toupper(upper[i]));
  logger_->SetCloseAfterWrite(false);
  ASSERT_TRUE(logger_->SetLogToFile(true));  // reopens and truncates
  LogMessage("after", LOG_INFO);
  ASSERT_TRUE(logger_->SetLogFileName(upper.c_str()));
  LogMessage("same file", LOG_INFO);
  std::vector<std::string> lines = FileLines();
  // "kept" went with the truncation, leaving "after" and "same file". Both are readable while the
  // logger still holds the file open.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("same file"), std::string::npos);
}

TEST_F(EngineLoggerTest, FileLinesCarryTypeStampAndWholeTextInBothFileModes) {
  struct Case {
    int32_t type;
    std::string text;
    std::string head;  // the type as the line shows it
  };
  const std::vector<Case> cases = {
      {2, "short", "02"},
      {9, "a warning", "09"},
      {100, "wide type", "100"},
      {-1, "negative type", "-01"},
      {2, std::string(5000, 'z'), "02"},  // longer than one line's fixed buffer
  };
  const std::regex stamp("\\|[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\|");
  for (bool closeAfterWrite : {false, true}) {
    SCOPED_TRACE(closeAfterWrite ? "opened per line" : "held open");
    std::remove(file_.c_str());
    logger_->SetCloseAfterWrite(closeAfterWrite);
    if (!closeAfterWrite) ASSERT_TRUE(logger_->SetLogToFile(true));
    // Calls the logger directly, without the front end's filtering, counting and length limit, so
    // types such as 100 and -1 and the 5000 character text arrive unchanged.
    for (const Case& c : cases) logger_->Log(c.text.c_str(), c.type);
    logger_->SetCloseAfterWrite(true);  // closes a held file
    std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      const std::string& line = lines[i];
      const size_t headEnd = cases[i].head.size();
      // The stamp is 19 characters: 8 for the date, a blank, 8 for the time and a bar on each
      // side. The text thus starts at 21 after "02" and at 22 after "100" or "-01". A shorter line
      // would make substr throw.
      ASSERT_GE(line.size(), headEnd + 19) << line;
      EXPECT_EQ(line.substr(0, headEnd), cases[i].head);
      EXPECT_TRUE(std::regex_match(line.substr(headEnd, 19), stamp)) << line.substr(0, 40);
      EXPECT_EQ(line.substr(headEnd + 19), cases[i].text);
    }
  }
}

TEST_F(EngineLoggerTest, UnopenableLogFileTurnsFileLoggingOff) {
  // The parent folders do not exist, so opening fails and is reported, while the buffer output has
  // to go on working.
  ASSERT_FALSE(logger_->SetLogFileName((folder_ + "/missing/dir/log.txt").c_str()));
  LogMessage("still buffered", LOG_INFO);
  EXPECT_EQ(ReadAll(buffer_.data(), kSharedLogUsableSize),
            (std::vector<std::string>{"still buffered"}));
}

}  // namespace
