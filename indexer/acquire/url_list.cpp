/*
 * Implements a linked queue whose head, cursor, tail and count change together under one mutex.
 * AddUrl builds the node before Append takes the lock, so copying the texts does not hold up other
 * threads. PopFront hands ownership of a node to the caller, while nodes still linked are released
 * by Clear, which the destructor also runs.
 */
#include "indexer/acquire/url_list.h"

#include <cstdlib>
#include <cstring>

#include "indexer/engine/url_node_chain.h"

using namespace url_node_chain;

URLNode* MakeURLNode(int32_t kind, const char* url, const char* linkText,
                     const char* thirdText, int32_t linkOrigin, const char* referringPage,
                     uint8_t useLimit, int32_t pageLimit, int32_t boost) {
  if (url == nullptr) return nullptr;
  // Each text placed below must be counted here, because the copies share the node's single
  // allocation.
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

// The strings lie inside the node's block, so this one free releases them too; a text pointer must
// not be freed by itself.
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
  // A cursor on the removed node moves to the new head, or it would point at memory the caller may
  // release.
  if (cursor_ == node) cursor_ = head_;
  if (count_ > 0) --count_;
  // The links are cleared so the detached node no longer points into the list.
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
