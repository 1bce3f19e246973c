/*
 * Keeps four kinds of singly linked settings lists on shared templates, and one global table of
 * file extensions that cannot be handled. A list must be initialised before its first append,
 * because appending looks at First to tell an empty list from a filled one. An appended node
 * belongs to the list until the matching free call deletes it. Adding an extension can also switch
 * off a file type, and clearing the table does not switch that type on again.
 */
#include "indexer/engine/config_lists.h"

#include <cstring>

#include "indexer/platform/file_types.h"
#include "indexer/platform/text_utils.h"

UnsupportedExtensionList g_UnsupportedExtensions;

namespace {

// The three operations are the same for every list kind.
template <typename List, typename Node>
void AppendNode(List* list, Node* node) {
  // Cleared here, so a link left in the node cannot lengthen the list.
  node->Next = nullptr;
  if (list->First != nullptr) {
    list->Last->Next = node;
  } else {
    list->First = node;
  }
  list->Last = node;
  ++list->Count;
}

template <typename List>
void InitList(List* list) {
  list->Count = 0;
  list->First = nullptr;
  list->Last = nullptr;
}

template <typename List>
void FreeNodes(List* list) {
  if (list == nullptr) return;
  auto* node = list->First;
  while (node != nullptr) {
    // Read before the delete, since the link goes with the node.
    auto* next = node->Next;
    delete node;
    node = next;
  }
}

}  // namespace

void InitCategoryNode(CategoryNode* node) {
  node->Name[0] = '\0';
  node->Description[0] = '\0';
  node->Pattern[0] = '\0';
  node->Option = 0;
  node->Next = nullptr;
}
void InitCategoryList(CategoryList* list) { InitList(list); }
void AppendCategoryNode(CategoryList* list, CategoryNode* node) { AppendNode(list, node); }

void InitSynonymNode(SynonymNode* node) {
  node->Word[0] = '\0';
  node->Synonyms[0] = '\0';
  node->Next = nullptr;
}
void InitSynonymList(SynonymList* list) { InitList(list); }
void AppendSynonymNode(SynonymList* list, SynonymNode* node) { AppendNode(list, node); }

void InitRecommendedLinkNode(RecommendedLinkNode* node) {
  memset(node, 0, sizeof *node);
}
void InitRecommendedLinkList(RecommendedLinkList* list) { InitList(list); }
void AppendRecommendedLinkNode(RecommendedLinkList* list, RecommendedLinkNode* node) {
  AppendNode(list, node);
}

void InitMetaFieldNode(MetaFieldNode* node) {
  memset(node, 0, sizeof *node);
  // Tells a missing value from a real 0, because memset leaves Number at 0.
  node->Unset = 1;
}
void InitMetaFieldList(MetaFieldList* list) { InitList(list); }
void AppendMetaFieldNode(MetaFieldList* list, MetaFieldNode* node) { AppendNode(list, node); }

void FreeCategoryList(CategoryList* list) { FreeNodes(list); }
void FreeSynonymList(SynonymList* list) { FreeNodes(list); }
void FreeRecommendedLinkList(RecommendedLinkList* list) { FreeNodes(list); }
void FreeMetaFieldList(MetaFieldList* list) { FreeNodes(list); }

void AddUnsupportedExtension(const char* extension, int32_t fileType) {
  UnsupportedExtensionList& list = g_UnsupportedExtensions;
  if (list.Count < kMaxUnsupportedExtensions && extension != nullptr) {
    char* row = list.Extensions[list.Count];
    size_t n = strnlen(extension, sizeof list.Extensions[0] - 1);
    memcpy(row, extension, n);
    row[n] = '\0';
    ++list.Count;
    // Keeps an empty row behind the last filled one, where the lookup stops; a full table has no
    // such row and ends by its count.
    if (list.Count < kMaxUnsupportedExtensions) list.Extensions[list.Count][0] = '\0';
  }
  // Runs also for a null extension or a full table, so the type is disabled in those cases too.
  if (fileType >= 0 && fileType < kFileTypeCodeCount) FileTypeSupport[fileType] = 0;
}

void ClearUnsupportedExtensions() {
  g_UnsupportedExtensions.Count = 0;
  g_UnsupportedExtensions.Extensions[0][0] = '\0';
}

bool IsUnsupportedExtension(const char* extension) {
  if (extension == nullptr || extension[0] == '\0') return false;
  const UnsupportedExtensionList& list = g_UnsupportedExtensions;
  for (int i = 0; i < kMaxUnsupportedExtensions && i < list.Count; ++i) {
    if (list.Extensions[i][0] == '\0') break;
    if (_stricmp(list.Extensions[i], extension) == 0) return true;
  }
  return false;
}
