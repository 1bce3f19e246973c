// A spider run's index data without the network: the page-run fixture with
// spider settings, a base URL, scan extensions and the run's URL queue, so
// that link extraction, queueing and downloaded-page processing can be fed
// pages directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "indexer/acquire/buffer_queue.h"
#include "indexer/acquire/filters.h"
#include "indexer/acquire/link_extraction.h"
#include "indexer/acquire/url_list.h"
#include "indexer/platform/url_path.h"
#include "tests/indexer/core/pages_run_support.h"

// One queued URL as the queue holds it.
struct QueuedUrl {
  std::string url;
  int32_t kind;
  int32_t origin;
  std::string linkText;
  std::string referring;
};

class SpiderUnitTest : public PageRunTest {
 protected:
  void SetUp() override {
    PageRunTest::SetUp();
    g_Config.CurrentMode = 1;
    std::snprintf(g_Config.BaseURL, sizeof g_Config.BaseURL, "http://e.com/");
    std::snprintf(g_Config.SpiderURL, sizeof g_Config.SpiderURL, "http://e.com/");
    ResetScanExtensions(&g_Config);
    for (const char* extension : {".html", ".htm", ".txt", ".pdf", ".php"}) {
      AddScanExtension(extension, "");
    }
    g_Config.ScanNoExtension = 0;
    g_Config.ScanUnknownExtensions = 0;
    for (SkipPageEntry& row : g_Config.SkipPages) row.Pattern[0] = '\0';
    g_Config.MaxPagesLimit = 100000;
    g_Config.UseMaxPagesPerStartPtLimit = 0;
    CurrentStartPoint.type = START_INDEX_AND_FOLLOW;
    CurrentStartPoint.boost = 0;
    queue_ = std::make_unique<URLList>();
    SpiderUrlQueue = queue_.get();
    ClearRobotsDisallow();
  }
  void TearDown() override {
    SpiderUrlQueue = nullptr;
    ClearRobotsDisallow();
    CurrentStartPoint.type = START_INDEX_AND_FOLLOW;
    PageRunTest::TearDown();
  }

  // Set-up of the run's index data (after the settings of a test).
  void StartSpider() {
    Start();
    std::snprintf(g_IndexSetup.currentBaseUrl, sizeof g_IndexSetup.currentBaseUrl, "%s",
                  g_Config.BaseURL);
  }

  // Takes every URL queued so far.
  std::vector<QueuedUrl> Queued() {
    std::vector<QueuedUrl> out;
    while (URLNode* node = queue_->PopFront()) {
      out.push_back({node->URL, node->Kind, node->LinkOrigin,
                     node->LinkText != nullptr ? node->LinkText : "",
                     node->ReferringPage != nullptr ? node->ReferringPage : ""});
      ReleaseURLNode(node);
    }
    return out;
  }
  std::vector<std::string> QueuedUrls() {
    std::vector<std::string> out;
    for (const QueuedUrl& q : Queued()) out.push_back(q.url);
    return out;
  }

  // Messages of one log type, in order.
  std::vector<std::string> LogLines(int32_t type) const {
    std::vector<std::string> out;
    for (size_t i = 0; i < logger_.messages.size(); ++i) {
      if (logger_.types[i] == type) out.push_back(logger_.messages[i]);
    }
    return out;
  }

  // Runs the HTML link scan over a page.
  void Scan(const std::string& pageUrl, const std::string& page) {
    std::vector<char> text(page.begin(), page.end());
    text.push_back('\0');
    ExtractLinks(text.data(), page.size(), pageUrl.c_str());
  }

  // A ready download buffer holding a document.
  struct Download {
    DownloadBuffer buffer;
    std::vector<char> data;
  };
  std::unique_ptr<Download> MakeDownload(const std::string& url, const std::string& body,
                                         int32_t type = FILETYPE_HTML, int32_t kind = 0) {
    auto d = std::make_unique<Download>();
    d->data.assign(body.begin(), body.end());
    d->data.resize(body.size() + 2, '\0');
    d->buffer.data = d->data.data();
    std::snprintf(d->buffer.url, sizeof d->buffer.url, "%s", url.c_str());
    d->buffer.byteCount = body.size();
    d->buffer.fileType = type;
    d->buffer.urlKind = kind;
    return d;
  }

  std::unique_ptr<URLList> queue_;
};
