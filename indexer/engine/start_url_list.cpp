/*
 * Builds start-point nodes and keeps them in a doubly linked list in the order they were appended.
 * A node and its text copies share one allocation, so the caller's strings need not outlive the
 * call and a single free releases everything. The list owns what is appended: its destructor frees
 * the chain. Appending and destruction take the mutex, while the search does not.
 */
#include "indexer/engine/start_url_list.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "indexer/engine/url_node_chain.h"

using namespace url_node_chain;

StartURLNode* MakeStartURLNode(const char* url, int32_t type, const char* secondText,
                               const char* baseURL, int32_t number, const char* fourthText,
                               uint8_t useLimit, int32_t pageLimit, int32_t boost,
                               const char* fifthText, const char* sixthText, int32_t value1,
                               int32_t value2) {
  if (url == nullptr) return nullptr;
  // Must count the same six texts that are placed below, because PlaceText does no bounds check. A
  // null text adds 0, an empty one 1 and "abc" 4.
  size_t bytes = TextRoom(url) + TextRoom(secondText) + TextRoom(baseURL) + TextRoom(fourthText) +
                 TextRoom(fifthText) + TextRoom(sixthText);
  char* strings = nullptr;
  StartURLNode* node = AllocateNode<StartURLNode>(bytes, &strings);
  if (node == nullptr) return nullptr;
  node->Type = type;
  node->Number = number;
  node->Value1 = value1;
  node->Value2 = value2;
  node->UseLimit = useLimit;
  node->PageLimit = pageLimit;
  node->Boost = boost;
  node->URL = PlaceText(&strings, url);
  node->SecondText = PlaceText(&strings, secondText);
  node->BaseURL = PlaceText(&strings, baseURL);
  node->FourthText = PlaceText(&strings, fourthText);
  node->FifthText = PlaceText(&strings, fifthText);
  node->SixthText = PlaceText(&strings, sixthText);
  return node;
}

void ReleaseStartURLNode(StartURLNode* node) { free(node); }

StartURLList::StartURLList() = default;

StartURLList::~StartURLList() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReleaseChain(head_, ReleaseStartURLNode);
}

StartURLNode* StartURLList::AddUrl(const char* url, int32_t type, const char* secondText,
                                   const char* baseURL, int32_t number, const char* fourthText,
                                   uint8_t useLimit, int32_t pageLimit, int32_t boost,
                                   const char* fifthText, const char* sixthText, int32_t value1,
                                   int32_t value2) {
  StartURLNode* node = MakeStartURLNode(url, type, secondText, baseURL, number, fourthText,
                                        useLimit, pageLimit, boost, fifthText, sixthText, value1,
                                        value2);
  // The texts are copied before Append takes the lock. The returned node stays owned by the list,
  // so the caller must not release it.
  if (node != nullptr) Append(node);
  return node;
}

void StartURLList::Append(StartURLNode* node) {
  if (node == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Linking overwrites Next and Previous, so the node must not already be in a list.
  LinkBehindTail(node, &head_, &cursor_, &tail_, &count_);
}

bool StartURLList::Contains(const char* url) const {
  if (url == nullptr) return false;
  for (const StartURLNode* node = head_; node != nullptr; node = node->Next) {
    if (strcasecmp(node->URL, url) == 0) return true;
  }
  return false;
}
