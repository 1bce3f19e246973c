// The spider's building blocks on their own: HttpSession against the test
// web server, the buffer queue's slots, and the download thread's texts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "indexer/acquire/buffer_queue.h"
#include "indexer/acquire/download_thread.h"
#include "indexer/acquire/http_session.h"
#include "indexer/engine/engine_state.h"
#include "indexer/platform/codes.h"
#include "indexer/platform/index_failure.h"
#include "tests/support/test_web_server.h"

// An allocation the machine cannot give returns null here, as it does
// without the sanitizers, instead of ending the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

namespace fs = std::filesystem;
using web_test::TestWebServer;

// Checks the spider's low-level parts without starting a run. One web server and one temporary
// site folder, made before the first HttpSession test and removed after the last, serve the whole
// suite, while each test makes its own session, so settings and abort flags don't leak between
// tests. Get drives one transfer from buffer to body result. The plain TEST cases further down
// need no server: they feed fixed inputs to the disposition parser, the error texts and the buffer
// queue.
class HttpSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PrepareHttpLibrary();
    // A stop of the run aborts every transfer; these tests run none.
    SetStopFlag(0);
    char pattern[] = "/tmp/vesk_session_site_XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern has to be a writable array and not a
    // pointer to a literal.
    site_ = mkdtemp(pattern);
    // The stream is a temporary, closed at the end of this statement, so the page is complete on
    // disk before the server starts.
    std::ofstream(site_ + "/page.html") << "<html><body>eleven byte</body></html>";
    server_ = new TestWebServer();
    ASSERT_TRUE(server_->Start(site_));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    fs::remove_all(site_);
  }
  // A GET of path into a buffer of the given capacity: (status, body result,
  // body).
  struct Fetched {
    int32_t status;
    int32_t body;
    std::string text;
  };
  // The buffer has to be set before Request, which fills it, and ReceiveBody afterwards tells how
  // the transfer ended. The buffer dies with this call, so each Get sets a new one, even on a
  // reused session. The byte past capacity is not announced to the session.
  Fetched Get(HttpSession& session, const std::string& path, size_t capacity) {
    std::vector<char> buffer(capacity + 1);
    session.SetReceiveBuffer(true, buffer.data(), capacity);
    Fetched out;
    out.status = session.Request(server_->Url(path).c_str(), 0, nullptr);
    size_t length = 0;
    out.body = session.ReceiveBody(buffer.data(), &length);
    // A body that is not complete gives an empty text, so partial bytes can't pass for a page.
    out.text.assign(buffer.data(), out.body == kBodyComplete ? length : 0);
    return out;
  }
  static std::string site_;
  static TestWebServer* server_;
};
std::string HttpSessionTest::site_;
TestWebServer* HttpSessionTest::server_ = nullptr;

TEST_F(HttpSessionTest, SessionSettingsAndTheirBounds) {
  HttpSession session;
  EXPECT_STREQ(session.UserAgent(), kDefaultUserAgent);
  // The session appends the nine characters of " [VSKBOT]". 191 + 9 gives the 200 checked below;
  // 192 is refused, and the agent set before stays in place.
  EXPECT_FALSE(session.SetUserAgent(std::string(192, 'a').c_str()));
  EXPECT_STREQ(session.UserAgent(), kDefaultUserAgent);
  EXPECT_TRUE(session.SetUserAgent(std::string(191, 'a').c_str()));
  EXPECT_EQ(std::strlen(session.UserAgent()), 200u);
  EXPECT_STREQ(session.UserAgent() + 191, " [VSKBOT]");
  EXPECT_TRUE(session.SetCredentials("alice", "secret"));
  EXPECT_FALSE(session.SetCredentials("bob", ""));
  EXPECT_FALSE(session.SetCredentials("", "pw"));
  HttpSession refused;
  // The session number is the argument plus one: 65534 gives 65535, the last one accepted, and
  // 65535 would give 65536, one more than 16 bits hold.
  EXPECT_EQ(refused.Init(65535, nullptr), 0);
  HttpSession last;
  EXPECT_EQ(last.Init(65534, nullptr), 1);
  EXPECT_EQ(last.SessionNumber(), 65535u);
  EXPECT_EQ(last.State(), 10u);
  last.Cleanup();
  EXPECT_EQ(last.State(), 11u);
}

TEST_F(HttpSessionTest, BodiesAreCompleteOnlyWhenTheyFitAndArriveWhole) {
  HttpSession session;
  ASSERT_EQ(session.Init(0, nullptr), 1);
  // The status alone does not tell whether a body is usable: a cut or reset transfer still reports
  // 200, and a 404 can have a complete body. Eleven bytes fit a capacity of exactly 11 and fail at
  // 10, with or without nolength in the query.
  const struct {
    const char* path;
    size_t capacity;
    int32_t status;
    int32_t body;
  } cases[] = {
      {"/image?size=11", 11, 200, kBodyComplete},
      {"/image?size=11", 10, 200, kBodyTooLarge},
      {"/image?size=11&nolength", 10, 200, kBodyTooLarge},
      {"/short", 100000, 200, kBodyIncomplete},
      {"/reset", 100000, 200, kBodyIncomplete},
      {"/status/404", 1000, 404, kBodyComplete},
  };
  // One session runs all the cases in turn, so a transfer that failed must not spoil the next one.
  for (const auto& c : cases) {
    Fetched got = Get(session, c.path, c.capacity);
    EXPECT_EQ(got.status, c.status) << c.path << " " << c.capacity;
    EXPECT_EQ(got.body, c.body) << c.path << " " << c.capacity;
  }
  Fetched page = Get(session, "/page.html", 1000);
  EXPECT_EQ(page.text, "<html><body>eleven byte</body></html>");
  uint64_t length = 0;
  // The header getters answer for the latest response, so they have to follow the Get they belong
  // to.
  ASSERT_TRUE(session.GetContentLength(&length));
  EXPECT_EQ(length, page.text.size());
  char type[64];
  ASSERT_TRUE(session.GetContentType(type, sizeof type));
  EXPECT_STREQ(type, "text/html");
}

TEST_F(HttpSessionTest, RedirectsComeBackAndDispositionLastsOneResponse) {
  HttpSession session;
  ASSERT_EQ(session.Init(0, nullptr), 1);
  // The 302 is handed to the caller instead of being followed; the target is then read as a full
  // URL, host and port included.
  EXPECT_EQ(Get(session, "/redirect/302/page.html", 1000).status, 302);
  char target[2084];
  ASSERT_TRUE(session.GetRedirectUrl(target, sizeof target));
  EXPECT_EQ(std::string(target), server_->Url("/page.html"));
  EXPECT_EQ(Get(session, "/download?name=report.pdf", 1000).status, 200);
  char value[1100];
  ASSERT_TRUE(session.GetContentDisposition(value, sizeof value));
  // The rest of the header line: its leading blank and its line end too.
  EXPECT_EQ(std::string(value), " attachment; filename=\"report.pdf\"\r\n");
  // This response has no disposition header. If the session kept the old one, page.html would be
  // taken for report.pdf.
  EXPECT_EQ(Get(session, "/page.html", 1000).status, 200);
  EXPECT_FALSE(session.GetContentDisposition(value, sizeof value));
}

TEST_F(HttpSessionTest, OnlyHttpAndHttpsAreSpokenAndAbortEndsTransfers) {
  HttpSession session;
  ASSERT_EQ(session.Init(0, nullptr), 1);
  for (const char* url : {"ftp://127.0.0.1/", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
    std::vector<char> buffer(100);
    session.SetReceiveBuffer(true, buffer.data(), 99);
    EXPECT_EQ(session.Request(url, 0, nullptr), kHttpNoConnection) << url;
  }
  // The flag is raised before the request starts, so a transfer begun afterwards must see it too;
  // otherwise the stalled path would hold up the test.
  session.SetAbort(true);
  EXPECT_EQ(session.State(), 4u);
  Fetched stalled = Get(session, "/stall", 100000);
  EXPECT_EQ(stalled.body, kBodyAborted);
}

// The values look as GetContentDisposition returns them, with the leading blank and sometimes the
// line end, so the parser has to cope with both. Blanks inside the quotes are trimmed, and an
// empty quoted name counts as no name.
TEST(DispositionNameTest, FileNameOfEachForm) {
  const struct {
    const char* value;
    const char* name;  // "" when none
  } cases[] = {
      {" attachment; filename=\"report.pdf\"\r\n", "report.pdf"},
      {" attachment; filename=plain.txt; size=3", "plain.txt"},
      {" attachment; filename*=UTF-8''report.pdf\r\n", "report.pdf"},
      {" attachment; filename*=UTF-8'en'notes.txt", "notes.txt"},
      {" attachment; filename=\"  spaced.doc  \"", "spaced.doc"},
      {" attachment; filename=\"\"", ""},
      {" inline", ""},
  };
  for (const auto& c : cases) {
    char out[256];
    bool found = ParseDispositionFileName(c.value, out, sizeof out);
    EXPECT_EQ(found, c.name[0] != '\0') << c.value;
    // out is not initialised here, so the parser must leave an empty string in it even when it
    // returns false.
    EXPECT_STREQ(out, c.name) << c.value;
  }
  // The name is 260 characters long and would fit the 512 bytes of out, so the refusal comes from
  // the parser's own limit and not from the caller's buffer.
  std::string tooLong = " attachment; filename=" + std::string(256, 'x') + ".pdf";
  char out[512];
  EXPECT_FALSE(ParseDispositionFileName(tooLong.c_str(), out, sizeof out));
}

// Codes 6 and 12017 must write an empty text rather than leave out untouched, since the buffer
// starts uninitialised. 99 gets the general sentence.
TEST(DownloadErrorTextTest, TextOfEachResult) {
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {
      {14, "http://h/a (File size limit exceeded)"},
      {30, "Failed to read file located at http://h/a"},
      {6, ""},
      {12017, ""},
      {99, "Error while downloading from http://h/a"},
  };
  for (const auto& c : cases) {
    char out[256];
    GetDownloadErrorText(c.code, out, sizeof out, "http://h/a");
    EXPECT_STREQ(out, c.text) << c.code;
  }
}

TEST(BufferQueueTest, SlotsGoFreeTakenReadyAndBack) {
  BufferQueue queue(3, 16);
  DownloadBuffer* slots[3];
  for (DownloadBuffer*& slot : slots) ASSERT_NE(slot = queue.TakeFreeBuffer(), nullptr);
  // With all three slots taken the queue returns null at once instead of waiting for a release.
  EXPECT_EQ(queue.TakeFreeBuffer(), nullptr);
  EXPECT_EQ(queue.GetTakenCount(), 3);
  EXPECT_EQ(queue.TakeReadyBuffer(), nullptr);
  // Ready slots count as taken and are handed out lowest first.
  EXPECT_TRUE(queue.MarkBufferReady(slots[2]));
  EXPECT_TRUE(queue.MarkBufferReady(slots[0]));
  EXPECT_EQ(queue.GetTakenCount(), 3);
  // Slot 2 was marked first, yet slot 0 comes out first: the order follows the position, not the
  // time of marking.
  EXPECT_EQ(queue.TakeReadyBuffer(), slots[0]);
  EXPECT_EQ(queue.TakeReadyBuffer(), slots[2]);
  std::strcpy(slots[1]->data, "document");
  // "document" and its zero take 9 of the 16 bytes, so descText points just behind them into the
  // same buffer. Release has to clear the pointer as well, or the next user of the slot would find
  // a stale description.
  slots[1]->descText = slots[1]->data + 9;
  EXPECT_TRUE(queue.ReleaseBuffer(slots[1]));
  EXPECT_EQ(slots[1]->data[0], '\0');
  EXPECT_EQ(slots[1]->descText, nullptr);
  // Taking a ready slot does not free it: slots 0 and 2 still count until they are released, which
  // leaves slot 1 as the only one to hand out next.
  EXPECT_EQ(queue.GetTakenCount(), 2);
  EXPECT_EQ(queue.TakeFreeBuffer(), slots[1]);
  EXPECT_FALSE(queue.ReleaseBuffer(nullptr));
  EXPECT_FALSE(queue.MarkBufferReady(nullptr));
  EXPECT_EQ(queue.Capacity(), 16u);
}

TEST(BufferQueueTest, MemoryThatCannotBeHadFailsWithItsMessage) {
  // A known starting status proves that the failing constructor itself changes it.
  CurrentEngineStatus = STATUS_READY;
  try {
    // Half of the size_t range is more than an allocator can give, so the constructor has to throw
    // and FAIL is not reached.
    BufferQueue queue(3, SIZE_MAX / 2);
    FAIL() << "no memory error";
  } catch (const IndexFailure& failure) {
    EXPECT_STREQ(failure.text, kBufferOutOfMemory);
    // The failure carries a run status, while the global engine status checked below is a separate
    // value; both have to be set.
    EXPECT_EQ(failure.status, RUN_OUT_OF_MEMORY);
  }
  EXPECT_EQ(CurrentEngineStatus.load(), static_cast<uint32_t>(STATUS_OUT_OF_MEMORY));
}

}  // namespace
