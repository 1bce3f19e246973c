#include "indexer/acquire/url_list.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace {

// Sizes of the texts of one node: length plus terminator, 0 when absent.
size_t TextRoom(const char* text) { return text != nullptr ? strlen(text) + 1 : 0; }

// Copies text to *cursor (when present) and moves the cursor behind it.
char* PlaceText(char** cursor, const char* text) {
  if (text == nullptr) return nullptr;
  size_t room = strlen(text) + 1;
  char* placed = *cursor;
  memcpy(placed, text, room);
  *cursor += room;
  return placed;
}

// One zero-filled block of the header and the strings.
template <typename Node>
Node* AllocateNode(size_t textBytes, char** strings) {
  void* block = calloc(1, sizeof(Node) + textBytes);
  if (block == nullptr) return nullptr;
  *strings = static_cast<char*>(block) + sizeof(Node);
  return static_cast<Node*>(block);
}

// The same doubly linked append for both list kinds.
template <typename Node>
void LinkBehindTail(Node* node, Node** head, Node** cursor, Node** tail, int32_t* count) {
  node->Next = nullptr;
  node->Previous = *tail;
  if (*tail != nullptr) {
    (*tail)->Next = node;
  } else {
    *head = node;
  }
  *tail = node;
  ++*count;
  if (*cursor == nullptr) *cursor = node;
}

// Frees every node of a chain from node on.
template <typename Node>
void ReleaseChain(Node* node, void (*release)(Node*)) {
  while (node != nullptr) {
    Node* next = node->Next;
    release(node);
    node = next;
  }
}

}  // namespace

URLNode* MakeURLNode(int32_t kind, const char* url, const char* linkText,
                     const char* thirdText, int32_t linkOrigin, const char* referringPage,
                     uint8_t useLimit, int32_t pageLimit, int32_t boost) {
  if (url == nullptr) return nullptr;
  size_t bytes = TextRoom(url) + TextRoom(linkText) + TextRoom(thirdText) + TextRoom(referringPage);
  char* strings = nullptr;
  URLNode* node = AllocateNode<URLNode>(bytes, &strings);
  if (node == nullptr) return nullptr;
  node->Kind = kind;
  node->LinkOrigin = linkOrigin;
  node->UseLimit = useLimit;
  node->PageLimit = pageLimit;
  node->Boost = boost;
  node->URL = PlaceText(&strings, url);
  node->LinkText = PlaceText(&strings, linkText);
  node->ThirdText = PlaceText(&strings, thirdText);
  node->ReferringPage = PlaceText(&strings, referringPage);
  return node;
}

void ReleaseURLNode(URLNode* node) { free(node); }

URLList::URLList() = default;

URLList::~URLList() { Clear(); }

URLNode* URLList::AddUrl(const char* url, int32_t kind, const char* linkText,
                         const char* thirdText, int32_t linkOrigin, const char* referringPage,
                         uint8_t useLimit, int32_t pageLimit, int32_t boost) {
  URLNode* node = MakeURLNode(kind, url, linkText, thirdText, linkOrigin, referringPage, useLimit,
                              pageLimit, boost);
  if (node != nullptr) Append(node);
  return node;
}

void URLList::Append(URLNode* node) {
  if (node == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  LinkBehindTail(node, &head_, &cursor_, &tail_, &count_);
}

URLNode* URLList::PopFront() {
  std::lock_guard<std::mutex> lock(mutex_);
  URLNode* node = head_;
  if (node == nullptr) return nullptr;
  head_ = node->Next;
  if (head_ != nullptr) {
    head_->Previous = nullptr;
  } else {
    tail_ = nullptr;
  }
  if (cursor_ == node) cursor_ = head_;
  if (count_ > 0) --count_;
  node->Next = nullptr;
  node->Previous = nullptr;
  return node;
}

bool URLList::AtEnd() {
  std::lock_guard<std::mutex> lock(mutex_);
  return cursor_ == nullptr;
}

void URLList::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReleaseChain(head_, ReleaseURLNode);
  head_ = cursor_ = tail_ = nullptr;
  count_ = 0;
}

int32_t URLList::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

StartURLNode* MakeStartURLNode(const char* url, int32_t type, const char* secondText,
                               const char* baseURL, int32_t number, const char* fourthText,
                               uint8_t useLimit, int32_t pageLimit, int32_t boost,
                               const char* fifthText, const char* sixthText, int32_t value1,
                               int32_t value2) {
  if (url == nullptr) return nullptr;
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
  if (node != nullptr) Append(node);
  return node;
}

void StartURLList::Append(StartURLNode* node) {
  if (node == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  LinkBehindTail(node, &head_, &cursor_, &tail_, &count_);
}

bool StartURLList::Contains(const char* url) const {
  if (url == nullptr) return false;
  for (const StartURLNode* node = head_; node != nullptr; node = node->Next) {
    if (strcasecmp(node->URL, url) == 0) return true;
  }
  return false;
}
