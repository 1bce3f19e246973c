// The additional start points that the configuration names (one list of
// start URLs, one of start folders), held by the settings record.
//
// Every node is one zero-filled allocation: the fixed header followed by
// copies of its strings, each with its terminating zero; absent texts take
// no room. A node is released with ReleaseStartURLNode.
#pragma once

#include <cstdint>
#include <mutex>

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
