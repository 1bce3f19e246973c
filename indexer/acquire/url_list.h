// The spider's thread-safe doubly linked queue of URLs waiting to be
// downloaded: the indexing thread appends, the download threads take from
// the front. (The configured start points are a StartURLList of the
// settings record, engine/start_url_list.h.)
//
// Every node is one zero-filled allocation: the fixed header followed by
// copies of its strings, each with its terminating zero; absent texts take
// no room. A node is released with ReleaseURLNode.
#pragma once

#include <cstdint>
#include <mutex>

struct URLNode {
  int32_t Kind;            // StartPointType of the URL
  int32_t LinkOrigin;      // 0 link or start point, 1 frame/iframe/embed, 6 found in script
  char* URL;               // always present
  char* LinkText;          // or null
  char* ThirdText;         // always null in this system
  char* ReferringPage;     // or null
  uint8_t UseLimit;        // start URL only
  int32_t PageLimit;       // start URL only
  int32_t Boost;           // start URL only
  URLNode* Next;
  URLNode* Previous;
};

// Makes a node holding copies of the texts; null when url is null or memory
// runs out.
URLNode* MakeURLNode(int32_t kind, const char* url, const char* linkText,
                     const char* thirdText, int32_t linkOrigin, const char* referringPage,
                     uint8_t useLimit, int32_t pageLimit, int32_t boost);
void ReleaseURLNode(URLNode* node);

class URLList {
 public:
  URLList();
  virtual ~URLList();  // releases every node under the mutex
  URLList(const URLList&) = delete;
  URLList& operator=(const URLList&) = delete;

  // Makes a node and appends it; null (list unchanged) when url is null or
  // memory runs out.
  URLNode* AddUrl(const char* url, int32_t kind, const char* linkText, const char* thirdText,
                  int32_t linkOrigin, const char* referringPage, uint8_t useLimit,
                  int32_t pageLimit, int32_t boost);
  // Links the node behind the tail; it becomes the cursor when there is none.
  void Append(URLNode* node);
  // Unlinks and returns the head (null when empty); the caller releases it.
  URLNode* PopFront();
  // True when nothing is left to hand out (the list is empty).
  bool AtEnd();
  // Releases every node.
  void Clear();
  int32_t Count();

 private:
  int32_t count_ = 0;
  URLNode* head_ = nullptr;
  URLNode* cursor_ = nullptr;
  URLNode* tail_ = nullptr;
  std::mutex mutex_;
};
