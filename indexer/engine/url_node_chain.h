// The node handling that both URL list kinds share (the spider's URLList,
// acquire/url_list.h, and the start points' StartURLList,
// start_url_list.h): one zero-filled block per node with copies of its
// texts, the doubly linked append and the release of a chain.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace url_node_chain {

// Sizes of the texts of one node: length plus terminator, 0 when absent.
inline size_t TextRoom(const char* text) { return text != nullptr ? strlen(text) + 1 : 0; }

// Copies text to *cursor (when present) and moves the cursor behind it.
inline char* PlaceText(char** cursor, const char* text) {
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

}  // namespace url_node_chain
