// Thread-safe doubly linked URL lists.
//
// URLList is the spider's queue of URLs waiting to be downloaded: the
// indexing thread appends, the download threads take from the front.
// StartURLList holds the additional start points that the configuration
// names (one list of start URLs, one of start folders).
//
// Every node is one zero-filled allocation: the fixed header followed by
// copies of its strings, each with its terminating zero; absent texts take
// no room. A node is released with ReleaseURLNode / ReleaseStartURLNode.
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

struct StartURLNode {
  int32_t Type;            // StartPointType (0 for a start folder)
  int32_t Number;          // 0
  char* URL;               // URL or folder
  char* SecondText;        // null
  char* BaseURL;
  char* FourthText;        // null in this system
  char* FifthText;         // null in this system
  char* SixthText;         // null in this system
  int32_t Value1;          // 0
  int32_t Value2;          // 0
  uint8_t UseLimit;
  int32_t PageLimit;
  int32_t Boost;
  StartURLNode* Next;
  StartURLNode* Previous;
};

StartURLNode* MakeStartURLNode(const char* url, int32_t type, const char* secondText,
                               const char* baseURL, int32_t number, const char* fourthText,
                               uint8_t useLimit, int32_t pageLimit, int32_t boost,
                               const char* fifthText, const char* sixthText, int32_t value1,
                               int32_t value2);
void ReleaseStartURLNode(StartURLNode* node);

class StartURLList {
 public:
  StartURLList();
  virtual ~StartURLList();  // releases every node
  StartURLList(const StartURLList&) = delete;
  StartURLList& operator=(const StartURLList&) = delete;

  // Makes a node and appends it; null when url is null or memory runs out.
  StartURLNode* AddUrl(const char* url, int32_t type, const char* secondText,
                       const char* baseURL, int32_t number, const char* fourthText,
                       uint8_t useLimit, int32_t pageLimit, int32_t boost,
                       const char* fifthText, const char* sixthText, int32_t value1,
                       int32_t value2);
  void Append(StartURLNode* node);
  // Case-insensitive search by URL; takes no lock (used while no crawl runs).
  bool Contains(const char* url) const;
  // Walk from Head() by the nodes' Next links while no crawl writes the list.
  StartURLNode* Head() const { return head_; }
  int32_t Count() const { return count_; }

 private:
  int32_t count_ = 0;
  StartURLNode* head_ = nullptr;
  StartURLNode* cursor_ = nullptr;
  StartURLNode* tail_ = nullptr;
  std::mutex mutex_;
};
