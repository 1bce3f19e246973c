// Records of the settings lists and of the unsupported-extension list that
// the settings record (indexer_config.h) points to, with their operations.
//
// Each list has a head with a count and links to its first and last node;
// nodes are appended at the tail and freed all together. The nodes live on
// the heap from a configuration load until ResetConfig or shutdown.
#pragma once

#include <cstdint>

#include "indexer/platform/limits.h"

// --- categories -----------------------------------------------------------

struct CategoryNode {
  char Name[50 + 1];
  char Description[1000 + 1];
  char Pattern[kMaxUrl];  // URL patterns separated by ';'
  int32_t Option;          // not 0: a match gets no further category
  CategoryNode* Next;
};

struct CategoryList {
  int32_t Count;
  CategoryNode* First;
  CategoryNode* Last;
};

// --- synonyms -------------------------------------------------------------

struct SynonymNode {
  char Word[35 + 1];
  char Synonyms[103 + 1];  // words separated by ','; the reader stores <= 100
  SynonymNode* Next;
};

struct SynonymList {
  SynonymNode* First;
  SynonymNode* Last;
  int32_t Count;
};

// --- recommended links ----------------------------------------------------

struct RecommendedLinkNode {
  char Words[500 + 1];  // words or phrases for which the link is shown
  char URL[kMaxUrl];
  char Title[512 + 1];
  char Description[300 + 1];
  char ImageURL[kMaxUrl + 1];
  RecommendedLinkNode* Next;
};

struct RecommendedLinkList {
  int32_t Count;
  RecommendedLinkNode* First;
  RecommendedLinkNode* Last;
};

// --- custom meta fields ---------------------------------------------------

// Meta field types.
enum MetaFieldKind : uint32_t {
  METAFIELD_NUMBER = 0,
  METAFIELD_TEXT = 1,
  METAFIELD_DROPDOWN = 2,     // one item
  METAFIELD_MULTICHOICE = 3,  // several items
  METAFIELD_MONEY = 4,
};

constexpr int kMaxDropdownItems = 254;  // filled items; one empty row follows

struct DropdownItem {
  char Text[64 + 1];
};

struct MetaFieldNode {
  uint32_t Type;          // MetaFieldKind
  int32_t SearchMethod;   // search side
  MetaFieldNode* Next;
  char Name[100 + 1];     // META name in pages and form parameter name
  char ShowName[100 + 1];
  char FormName[100 + 1];
  // The current page's value (page parser fills it, page record stores it).
  uint8_t Unset;          // 1 = no value on this page
  char TextValue[255 + 1];
  uint32_t Number;        // for a drop-down field: the item's index
  uint32_t SelectedCount;
  uint32_t Selected[kMaxDropdownItems];
  DropdownItem Items[kMaxDropdownItems + 1];
};

struct MetaFieldList {
  int32_t Count;
  MetaFieldNode* First;
  MetaFieldNode* Last;
};

void InitCategoryNode(CategoryNode* node);
void InitCategoryList(CategoryList* list);
void AppendCategoryNode(CategoryList* list, CategoryNode* node);
void InitSynonymNode(SynonymNode* node);
void InitSynonymList(SynonymList* list);
void AppendSynonymNode(SynonymList* list, SynonymNode* node);
void InitRecommendedLinkNode(RecommendedLinkNode* node);
void InitRecommendedLinkList(RecommendedLinkList* list);
void AppendRecommendedLinkNode(RecommendedLinkList* list, RecommendedLinkNode* node);
// Empties the texts, zeroes type, method, number, count, selections and
// items, and sets Unset to 1.
void InitMetaFieldNode(MetaFieldNode* node);
void InitMetaFieldList(MetaFieldList* list);
void AppendMetaFieldNode(MetaFieldList* list, MetaFieldNode* node);

// Free every node reachable from the list's first node; the head itself is
// neither freed nor reset. A null list is allowed.
void FreeCategoryList(CategoryList* list);
void FreeSynonymList(SynonymList* list);
void FreeRecommendedLinkList(RecommendedLinkList* list);
void FreeMetaFieldList(MetaFieldList* list);

// --- extensions whose converter is missing --------------------------------

constexpr int kMaxUnsupportedExtensions = 100;

struct UnsupportedExtensionList {
  char Extensions[kMaxUnsupportedExtensions][256 + 1];  // with leading '.'
  int32_t Count;
};

extern UnsupportedExtensionList g_UnsupportedExtensions;

// Appends the extension (when fewer than 100 are listed) and, when the type
// is below 33, clears that FileType's enabled flag in the file-type table.
void AddUnsupportedExtension(const char* extension, int32_t fileType);
void ClearUnsupportedExtensions();
// False for null or ""; true when a listed extension equals it ignoring case.
bool IsUnsupportedExtension(const char* extension);
